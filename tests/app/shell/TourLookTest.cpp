// Every stop of the screenshot tour, in both appearances, looked at as a user sees it: readable text and
// symbols, controls that stand out, nothing cut off, focusable controls named as they read, every widget in
// the kit's look.
#include "LookCheck.h"

#include "app/kit/KitStyle.h"
#include "support/KitSupport.h"
#include "support/TourRun.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace veldmark::test {
namespace {

// The tour's surroundings for one test: a fixture home as the process's HOME and XDG folders, the kit's style
// and the desktop's usual text, all put back afterwards.
class TourLook : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        const QString home = m_root.path() + QStringLiteral("/home");
        for (const auto& [name, value] : {std::pair{"HOME", home},
                                          {"XDG_DATA_HOME", home + QStringLiteral("/.local/share")},
                                          {"XDG_CONFIG_HOME", home + QStringLiteral("/.config")},
                                          {"XDG_CACHE_HOME", home + QStringLiteral("/.cache")}}) {
            m_saved.append({name, qgetenv(name)});
            qputenv(name, QFile::encodeName(value));
        }
        QDir().mkpath(home + QStringLiteral("/.local/share"));
        m_style = QApplication::style()->name();
        m_font = QApplication::font();
        KitStyle::install(*qApp);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPointSizeF(10);
        QApplication::setFont(font);
        m_fixture = std::make_unique<tour::Fixture>(m_root.path(), home);
        ASSERT_TRUE(m_fixture->ok());
    }

    void TearDown() override {
        m_fixture.reset();
        QApplication::setFont(m_font);
        QApplication::setStyle(QStyleFactory::create(m_style));
        for (const auto& [name, value] : m_saved) {
            qputenv(name, value);
        }
    }

    // Walks the stops `wanted` picks in one appearance and gathers the faults of what is in front at each
    // picture.
    QStringList faults(bool dark, const std::function<bool(const QString&)>& wanted) {
        AppearanceScope appearance(dark);
        QStringList found;
        tour::walk(*m_fixture, wanted, [&](QWidget& window, const QString& name) {
            tour::settle(100);
            for (QWidget* top : frontmost(window)) {
                for (const QString& fault : lookFaults(*top)) {
                    found.append(name + (dark ? QStringLiteral(" (dark): ") : QStringLiteral(" (light): ")) +
                                 fault);
                }
            }
        });
        return found;
    }

private:
    // The sheet in front (the window when none is up) and any popover or menu open over it.
    static QList<QWidget*> frontmost(QWidget& window) {
        QWidget* front = &window;
        for (bool deeper = true; deeper;) {
            deeper = false;
            for (QWidget* candidate : QApplication::topLevelWidgets()) {
                if (qobject_cast<QDialog*>(candidate) && candidate->isVisible() &&
                    candidate->parentWidget() == front) {
                    front = candidate;
                    deeper = true;
                    break;
                }
            }
        }
        QList<QWidget*> tops{front};
        for (QWidget* candidate : QApplication::topLevelWidgets()) {
            if (candidate->isVisible() && candidate != &window && !qobject_cast<QDialog*>(candidate) &&
                (candidate->windowType() == Qt::Popup ||
                 (candidate->windowFlags().testFlag(Qt::Tool) &&
                  candidate->windowFlags().testFlag(Qt::FramelessWindowHint)))) {
                tops.append(candidate);
            }
        }
        return tops;
    }

    QTemporaryDir m_root;
    QList<std::pair<const char*, QByteArray>> m_saved;
    QString m_style;
    QFont m_font;
    std::unique_ptr<tour::Fixture> m_fixture;
};

bool face(const QString& stop) {
    return !stop.startsWith(QStringLiteral("sheet-"));
}

// The sheets in two halves, so that each test stays well inside the time a test may take.
bool firstSheets(const QString& stop) {
    return stop.startsWith(QStringLiteral("sheet-")) && stop < QStringLiteral("sheet-showsE");
}

bool otherSheets(const QString& stop) {
    return stop.startsWith(QStringLiteral("sheet-")) && !firstSheets(stop);
}

TEST_F(TourLook, FacesReadAndStandOut) {
    for (const bool dark : {false, true}) {
        const QStringList found = faults(dark, face);
        EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(TourLook, FirstSheetsReadAndStandOut) {
    for (const bool dark : {false, true}) {
        const QStringList found = faults(dark, firstSheets);
        EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(TourLook, OtherSheetsReadAndStandOut) {
    for (const bool dark : {false, true}) {
        const QStringList found = faults(dark, otherSheets);
        EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
} // namespace veldmark::test
