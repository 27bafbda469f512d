// The look check on small widgets whose colours and names are known, so that its readings can be trusted
// before it judges the tour: faint text and symbols are caught, readable ones pass, also on a gradient, and
// focusable controls are held to their names, and a scroll bar's handle is measured against its track.
#include "LookCheck.h"
#include "app/kit/KitStyle.h"
#include "support/KitSupport.h"

#include <QApplication>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace veldmark::test {
namespace {

// A window that paints a ground, one line of text and a small square symbol in the colours it is given.
class Swatch final : public QWidget {
public:
    struct Colors {
        QColor ground;
        QColor groundEnd; // a gradient to it from `ground` when valid
        QColor text;
        int textPixels = 13;
        QColor symbol; // no symbol when invalid
    };

    explicit Swatch(const Colors& colors) : m_colors(colors) {
        setAttribute(Qt::WA_DontShowOnScreen);
        resize(240, 80);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (m_colors.groundEnd.isValid()) {
            QLinearGradient gradient(0, 0, width(), 0);
            gradient.setColorAt(0, m_colors.ground);
            gradient.setColorAt(1, m_colors.groundEnd);
            painter.fillRect(rect(), gradient);
        } else {
            painter.fillRect(rect(), m_colors.ground);
        }
        QFont font = painter.font();
        font.setPixelSize(m_colors.textPixels);
        painter.setFont(font);
        painter.setPen(m_colors.text);
        painter.drawText(QRect(10, 10, 220, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("示例文字"));
        if (m_colors.symbol.isValid()) {
            QPixmap symbol(16, 16);
            symbol.fill(Qt::transparent);
            QPainter drawing(&symbol);
            drawing.fillRect(QRect(2, 2, 12, 12), m_colors.symbol);
            drawing.end();
            painter.drawPixmap(QPoint(10, 50), symbol);
        }
    }

private:
    Colors m_colors;
};

QStringList faultsOfKind(QWidget& window, const char* kind) {
    window.show();
    QStringList found;
    for (const QString& fault : lookFaults(window)) {
        if (fault.startsWith(QLatin1String(kind))) {
            found.append(fault);
        }
    }
    return found;
}

TEST(LookCheck, TextAndSymbolsAreMeasuredAgainstWhatIsBehindThem) {
    const QColor white(255, 255, 255);
    const QColor faint(176, 176, 176);    // 2.2:1 on white
    const QColor readable(116, 116, 116); // 4.65:1 on white
    struct Case {
        const char* name;
        Swatch::Colors colors;
        bool faintText;
        bool faintSymbol;
    };
    const Case cases[] = {
        {"faint text and symbol", {white, {}, faint, 13, faint}, true, true},
        {"readable text and symbol", {white, {}, readable, 13, readable}, false, false},
        {"large text wants 3:1 only", {white, {}, QColor(140, 140, 140), 22, {}}, false, false},
        {"large text under 3:1", {white, {}, faint, 22, {}}, true, false},
        // Every pixel of a gradient differs: the text's own colour is then the commonest in its box.
        {"white on a dark gradient", {QColor(15, 56, 59), QColor(36, 33, 48), white, 20, white}, false, false},
        {"dark on a dark gradient", {QColor(15, 56, 59), QColor(36, 33, 48), QColor(60, 70, 80), 13, {}}, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Swatch swatch(c.colors);
        EXPECT_EQ(faultsOfKind(swatch, "text under").size(), c.faintText ? 1 : 0)
            << faultsOfKind(swatch, "text under").join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(faultsOfKind(swatch, "icon under").size(), c.faintSymbol ? 1 : 0)
            << faultsOfKind(swatch, "icon under").join(QLatin1Char('\n')).toStdString();
    }
}

TEST(LookCheck, FocusableControlsSayWhatTheyShow) {
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    auto* column = new QVBoxLayout(&window);
    auto* save = new QPushButton(QStringLiteral("保存"), &window);
    save->setAccessibleName(QStringLiteral("确定"));
    auto* named = new QPushButton(QStringLiteral("取消"), &window);
    auto* unnamedList = new QListView(&window);
    unnamedList->setObjectName(QStringLiteral("unnamed"));
    auto* namedList = new QListView(&window);
    namedList->setObjectName(QStringLiteral("named"));
    namedList->setAccessibleName(QStringLiteral("文件"));
    for (QWidget* widget : {static_cast<QWidget*>(save), static_cast<QWidget*>(named),
                            static_cast<QWidget*>(unnamedList), static_cast<QWidget*>(namedList)}) {
        column->addWidget(widget);
    }
    window.resize(300, 400);

    const QStringList unnamed = faultsOfKind(window, "no accessible name");
    ASSERT_EQ(unnamed.size(), 1) << unnamed.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(unnamed.first().contains(QStringLiteral("#unnamed"))) << unnamed.first().toStdString();
    const QStringList mismatched = faultsOfKind(window, "accessible name");
    ASSERT_EQ(mismatched.size(), 1) << mismatched.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(mismatched.first().contains(QStringLiteral("\"确定\" does not say the shown \"保存\"")))
        << mismatched.first().toStdString();
}

TEST(LookCheck, AScrollBarShowsItsTrackAndItsHandleStandsOutOnIt) {
    const QString style = QApplication::style()->name();
    KitStyle::install(*qApp);
    // A foreground barely darker than the window leaves no shade of it at 3:1.
    QPalette faint = test::lightPalette();
    faint.setColor(QPalette::WindowText, QColor(205, 205, 205));
    struct Case {
        const char* name;
        std::optional<bool> dark; // the faint palette when empty
        int faults;
    };
    for (const Case& c :
         {Case{"light", false, 0}, Case{"dark", true, 0}, Case{"faint foreground", std::nullopt, 1}}) {
        SCOPED_TRACE(c.name);
        const QPalette saved = QApplication::palette();
        std::optional<AppearanceScope> appearance;
        if (c.dark) {
            appearance.emplace(*c.dark);
        } else {
            QApplication::setPalette(faint);
        }
        QWidget window;
        window.setAttribute(Qt::WA_DontShowOnScreen);
        auto* column = new QVBoxLayout(&window);
        auto* area = new QScrollArea(&window);
        auto* tall = new QWidget;
        tall->setMinimumHeight(2000);
        area->setWidget(tall);
        column->addWidget(area);
        window.resize(300, 400);
        const QStringList found = faultsOfKind(window, "scroll bar");
        EXPECT_EQ(found.size(), c.faults) << found.join(QLatin1Char('\n')).toStdString();
        appearance.reset();
        QApplication::setPalette(saved);
    }
    QApplication::setStyle(QStyleFactory::create(style));
}

} // namespace
} // namespace veldmark::test
