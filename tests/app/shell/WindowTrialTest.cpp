// A user's walk through the real window as a screen reader meets it, through Qt's own accessibility
// interfaces (what the AT-SPI bridge serves): every button, toggle and check box on the home face, the
// browser, the settings and welcome faces and the rename sheet has a name and an action; text fields are
// named; pictures that only decorate stay off the bus. And every symbol the window draws on the way resolves.
#include "app/archive/RenameView.h"
#include "app/browser/BrowserFace.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/KitTestSupport.h"
#include "app/kit/SheetDialog.h"
#include "app/model/Settings.h"
#include "app/shell/WindowTestSupport.h"
#include "support/StartupFixtures.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmapCache>
#include <QSignalSpy>
#include <QTreeView>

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

// The first node under `node` in the bus's order with `role` and `name`.
QAccessibleInterface* findOnBus(QAccessibleInterface* node, QAccessible::Role role, const QString& name,
                                int depth = 0) {
    if (!node || !node->isValid() || depth > 60) {
        return nullptr;
    }
    if (node->role() == role && node->text(QAccessible::Name) == name) {
        return node;
    }
    for (int i = 0; i < node->childCount(); ++i) {
        if (QAccessibleInterface* found = findOnBus(node->child(i), role, name, depth + 1)) {
            return found;
        }
    }
    return nullptr;
}

class WindowTrial : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The startup items and background tasks of a fixture user, never this machine's.
        m_startup = std::make_unique<StartupMachine>();
        launcher().setStartupSource({m_startup->places(), nullptr});
        window().resize(1200, 760);
        open();
        addScanned(QStringLiteral("docs"), 6);
    }

    void TearDown() override {
        WindowTest::TearDown();
        m_startup.reset();
    }

    // A sheet that cannot close while it works (the startup items while they are read) is waited for.
    void settleSheet() {
        settleEvents();
        auto* sheet = qobject_cast<SheetDialog*>(window().sheets().current());
        if (sheet && !sheet->header()->closesWhileBusy()) {
            EXPECT_TRUE(QTest::qWaitFor([sheet] { return !sheet->header()->isBusy(); }, 20000));
        }
        settleEvents();
    }

    // Everything the bus shows of the window and of what it presents over itself.
    QList<Finding> onScreen() {
        settleSheet();
        QList<Finding> findings;
        walk(QAccessible::queryAccessibleInterface(&window()), findings);
        if (QDialog* sheet = window().sheets().current()) {
            walk(QAccessible::queryAccessibleInterface(sheet), findings);
        }
        return findings;
    }

    void expectClean(const char* place) {
        for (const Finding& finding : onScreen()) {
            ADD_FAILURE() << place << ": " << finding.what.toStdString() << ": "
                          << finding.where.toStdString();
        }
    }

    // The rename sheet over `files`, as the browser's menu presents it.
    RenameView* openRename(const QList<FileEntry>& files) {
        window().change([&files](WindowState& state) {
            state.renameFiles = files;
            state.showsRename = true;
        });
        settleEvents();
        return qobject_cast<RenameView*>(window().sheets().current());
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

    std::unique_ptr<StartupMachine> m_startup;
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
    RenameView* rename = openRename(files);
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

// A batch's undo is a real button laid inside the records tree, which Qt's item views keep off the bus: the
// tree serves it under its batch, and pressing it there undoes the batch.
TEST_F(WindowTrial, TheRenameRecordsUndoStandsOnTheBusUnderItsBatch) {
    const QList<FileEntry> files = model().inventory()->entries().mid(0, 3).toList();
    RenameView* rename = openRename(files);
    ASSERT_TRUE(rename);
    QTest::keyClicks(rename->findChild<QLineEdit*>(RenameView::kPrefixName), QStringLiteral("new-"));
    QSignalSpy prepared(rename, &RenameView::prepared);
    QTest::mouseClick(rename->findChild<QWidget*>(RenameView::kPreviewName), Qt::LeftButton);
    ASSERT_TRUE(prepared.wait(10000));
    QTest::mouseClick(rename->findChild<QWidget*>(RenameView::kRunName), Qt::LeftButton);
    const auto answer = [rename](const QString& choice) {
        QMessageBox* box = rename->confirmation();
        ASSERT_TRUE(box);
        QSignalSpy applied(rename, &RenameView::applied);
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == choice) {
                button->click();
            }
        }
        ASSERT_TRUE(applied.wait(10000));
    };
    answer(QStringLiteral("执行改名"));
    ASSERT_EQ(rename->history().size(), 1);
    ASSERT_TRUE(rename->reviewing());
    expectClean("rename records with a batch");

    QAccessibleInterface* undo = findOnBus(QAccessible::queryAccessibleInterface(rename), QAccessible::Button,
                                           QStringLiteral("撤销 3 项"));
    ASSERT_TRUE(undo) << "the undo is not on the bus";
    ASSERT_TRUE(undo->parent());
    EXPECT_EQ(undo->parent()->role(), QAccessible::TreeItem) << "under its batch's row";
    EXPECT_EQ(undo->parent()->indexOfChild(undo), 0);
    EXPECT_FALSE(undo->state().disabled);
    auto* records = rename->findChild<QTreeView*>(RenameView::kRecordsName);
    records->expand(records->model()->index(0, 0));
    EXPECT_EQ(undo->parent()->childCount(), 4) << "an open batch holds its button and its item lines";
    expectClean("rename records with a batch open");
    ASSERT_TRUE(undo->actionInterface());
    ASSERT_TRUE(undo->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    undo->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY(rename->confirmation() != nullptr); // a press is an animated click
    answer(QStringLiteral("撤销改名"));
    EXPECT_EQ(rename->result(), QStringLiteral("已撤销 3 项"));
    for (const FileEntry& file : files) {
        EXPECT_TRUE(QFileInfo::exists(file.url)) << file.url.toStdString();
    }
    QAccessibleInterface* spent = findOnBus(QAccessible::queryAccessibleInterface(rename),
                                            QAccessible::Button, QStringLiteral("撤销 0 项"));
    EXPECT_TRUE(!spent || spent->state().disabled) << "nothing left to undo";
    rename->reject();
    settleEvents();
}

// Every face and sheet the window can present, as the screenshot tour shows them: rows with buttons
// (duplicates, space, collections, clipboard) hold them as named buttons with an action.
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
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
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
            settleSheet();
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
