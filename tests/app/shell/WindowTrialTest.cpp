// A user's walk through the real window as a screen reader meets it, through Qt's own accessibility interfaces
// (what the AT-SPI bridge serves): every button, toggle and check box on the home face, the browser, the
// settings and welcome faces and the rename sheet has a name and an action; text fields are named; pictures
// that only decorate stay off the bus. And every symbol the window draws on the way resolves.
#include "app/archive/RenameView.h"
#include "app/browser/BrowserFace.h"
#include "app/kit/KitTestSupport.h"
#include "app/model/Settings.h"
#include "app/shell/WindowTestSupport.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLineEdit>
#include <QPixmapCache>

namespace veldmark::test {
namespace {

struct Finding {
    QString where;
    QString what;
};

QString describe(QAccessibleInterface* node) {
    QObject* object = node->object();
    QString text = object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("(item)");
    if (object && !object->objectName().isEmpty()) {
        text += QStringLiteral(" \"") + object->objectName() + QLatin1Char('"');
    }
    if (QAccessibleInterface* parent = node->parent(); parent && parent->object()) {
        text += QStringLiteral(" in ") + QString::fromLatin1(parent->object()->metaObject()->className());
        if (!parent->object()->objectName().isEmpty()) {
            text += QStringLiteral(" \"") + parent->object()->objectName() + QLatin1Char('"');
        }
    }
    return text;
}

bool isControl(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
        return true;
    default:
        return false;
    }
}

// Walks what is on screen under `node` as the bridge lists it.
void walk(QAccessibleInterface* node, QList<Finding>& findings, int depth = 0) {
    if (!node || !node->isValid() || depth > 60) {
        return;
    }
    const QAccessible::State state = node->state();
    if (state.invisible || state.offscreen) {
        return;
    }
    const QAccessible::Role role = node->role();
    const QString name = node->text(QAccessible::Name).trimmed();
    if (isControl(role)) {
        if (name.isEmpty()) {
            findings.append({describe(node), QStringLiteral("a control without a name")});
        }
        // A disabled control offers nothing to do, on the bus as on screen.
        QAccessibleActionInterface* actions = node->actionInterface();
        if (!state.disabled && (!actions || actions->actionNames().isEmpty())) {
            findings.append({describe(node), QStringLiteral("a control without an action")});
        }
    } else if (role == QAccessible::EditableText && name.isEmpty()) {
        findings.append({describe(node), QStringLiteral("a text field without a name")});
    } else if (role == QAccessible::Graphic && name.isEmpty()) {
        findings.append({describe(node), QStringLiteral("a picture on the bus that names nothing")});
    }
    // Rows of a long list are alike; their first ones stand for the rest.
    const int count = std::min(node->childCount(), 200);
    for (int i = 0; i < count; ++i) {
        walk(node->child(i), findings, depth + 1);
    }
}

class WindowTrial : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        window().resize(1200, 760);
        open();
        addScanned(QStringLiteral("docs"), 6);
    }

    // Everything the bus shows of the window and of what it presents over itself.
    QList<Finding> onScreen() {
        settleEvents();
        QList<Finding> findings;
        walk(QAccessible::queryAccessibleInterface(&window()), findings);
        if (QDialog* sheet = window().sheets().current()) {
            walk(QAccessible::queryAccessibleInterface(sheet), findings);
        }
        return findings;
    }

    void expectClean(const char* place) {
        for (const Finding& finding : onScreen()) {
            ADD_FAILURE() << place << ": " << finding.what.toStdString() << ": " << finding.where.toStdString();
        }
    }

    void enterStop(const QString& name) {
        for (const ScreenshotTour::Stop& stop : window().screenshotStops()) {
            if (stop.name == name) {
                stop.enter();
                settleEvents();
                return;
            }
        }
        ADD_FAILURE() << "no stop " << name.toStdString();
    }
};

TEST_F(WindowTrial, EveryControlOnTheWayHasANameAndAnAction) {
    window().change([](WindowState& state) { state.showsOverview = true; });
    expectClean("home face");

    window().change([](WindowState& state) { state.showsOverview = false; });
    for (const QString& layout : {QStringLiteral("列表"), QStringLiteral("画廊")}) {
        Settings::shared().setFileLayout(layout);
        settleEvents();
        expectClean("browser");
    }
    model().setSelection(path(QStringLiteral("docs/f0000.txt")));
    window().change([](WindowState& state) { state.showsInspector = true; });
    expectClean("browser with a selection and the inspector");

    const QList<FileEntry> files = model().inventory()->entries().mid(0, 3).toList();
    window().change([&files](WindowState& state) {
        state.renameFiles = files;
        state.showsRename = true;
    });
    settleEvents();
    auto* rename = qobject_cast<RenameView*>(window().sheets().current());
    ASSERT_TRUE(rename);
    expectClean("rename sheet");
    // A field with text shows its clear button.
    auto* find = rename->findChild<QLineEdit*>(RenameView::kFindName);
    QTest::keyClicks(find, QStringLiteral("f"));
    expectClean("rename sheet with a rule typed");
    rename->setReviewing(true);
    expectClean("rename records");
    rename->reject();
    settleEvents();

    for (const bool welcoming : {true, false}) {
        window().showSetup(welcoming);
        expectClean(welcoming ? "welcome face" : "settings face");
        window().change([](WindowState& state) { state.showsSetup = false; });
    }
}

// Every face and sheet the window can present, as the screenshot tour shows them: rows with buttons (duplicates,
// space, collections, clipboard) hold them as named buttons with an action.
TEST_F(WindowTrial, EveryStopOfTheTourHasNamesAndActions) {
    for (const ScreenshotTour::Stop& stop : window().screenshotStops()) {
        SCOPED_TRACE(stop.name.toStdString());
        if (stop.enter) {
            stop.enter();
        }
        expectClean(stop.name.toUtf8().constData());
        if (stop.leave) {
            stop.leave();
        }
        settleEvents();
    }
}

TEST_F(WindowTrial, EverySymbolTheWindowDrawsResolves) {
    static QStringList unresolved;
    unresolved.clear();
    QPixmapCache::clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.startsWith(QStringLiteral("SymbolTable:"))) {
            unresolved.append(text);
        }
    });
    for (const bool dark : {false, true}) {
        AppearanceScope appearance(dark);
        QPixmapCache::clear();
        for (const ScreenshotTour::Stop& stop : window().screenshotStops()) {
            if (stop.enter) {
                stop.enter();
            }
            settleEvents();
            window().grab();
            if (QDialog* sheet = window().sheets().current()) {
                sheet->grab();
            }
            if (stop.leave) {
                stop.leave();
            }
            settleEvents();
        }
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(unresolved, QStringList());
}

} // namespace
} // namespace veldmark::test
