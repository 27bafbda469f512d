// The shell sheet "终端与变量" in the main window, built through the launcher controller on a real model over a
// temporary store, reading a fixture home and system root, with a clipboard of the test's own. Probe and
// verification lines are produced by real zsh and bash sessions in the fixture home.
#include "app/shell/StandInSheets.h"
#include "app/shell/WindowTestSupport.h"
#include "app/shellenv/ShellCommandPage.h"
#include "app/shellenv/ShellConfigurationPage.h"
#include "app/shellenv/ShellVariablesEditor.h"
#include "app/shellenv/ShellView.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitSegmentedControl.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitWidgets.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/history/JournalSystem.h"
#include "engine/history/OperationJournal.h"
#include "support/FakePasteboard.h"
#include "support/ShellFixtures.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>

#include <sys/stat.h>

namespace veldmark::test {
namespace {

using Shell = ShellDiagnostics::Shell;

// A file that cannot be opened reads as empty bytes, so a missing file and an empty one look the
// same to callers. The comparisons below use non-empty expected content, which makes a vanished
// start-up file fail them too.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Drives the sheet through its named controls and the window's state. The services are replaced in
// SetUp, before the window is opened, and a test may replace one again as long as it does so
// before the sheet that should use it is opened.
class ShellSheet : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // This must stay a reference: the assignments below have to reach the window's own
        // services, not a copy.
        ShellServices& services = window().shellServices();
        services.machine = machine(QStringLiteral("/usr/bin/zsh"));
        services.pasteboard = sharing(m_pasteboard);
        // The answer is read from the fixture when the panel would be shown, so a test can change
        // m_chosenFolder between two clicks without installing a new function. An unset optional
        // plays the user cancelling the panel.
        services.chooseFolder = [this](QWidget*, const QString& start) {
            m_chooserStarts.append(start);
            return m_chosenFolder;
        };
        // No real lookup takes place, so the result does not depend on what is installed on the
        // test machine. Asking for xclip gives "/usr/bin/xclip", or an empty string once
        // m_programMissing is set.
        services.findProgram = [this](const QString& name) {
            m_programsLookedFor.append(name);
            return m_programMissing ? QString() : QStringLiteral("/usr/bin/") + name;
        };
    }

    // The fixture home with SHELL set to `shell` (nothing when empty), and `extra` variables.
    DevelopmentInventory::Machine machine(const QString& shell, const QHash<QString, QString>& extra = {}) {
        QProcessEnvironment environment = m_home.environment();
        if (!shell.isEmpty()) {
            environment.insert(QStringLiteral("SHELL"), shell);
        }
        // The extra variables go in after SHELL, so an entry named SHELL here would replace the
        // one from the first argument.
        for (auto entry = extra.begin(); entry != extra.end(); ++entry) {
            environment.insert(entry.key(), entry.value());
        }
        return DevelopmentInventory::Machine{m_home.home(), m_home.systemRoot(), environment};
    }

    // Opens the window, then the sheet after `edit` of the window's state; the sheet presented.
    ShellView* openSheet(const std::function<void(WindowState&)>& edit = {}) {
        // Tests that loop call this once for each case, so the window is opened the first time
        // only and later calls just present a new sheet.
        if (!window().isVisible()) {
            open();
        }
        // The edit and the flag go into one change, with the flag last. The sheet is thus built
        // from the finished state, including a searched declaration or a command that the edit put
        // there.
        window().change([&edit](WindowState& state) {
            if (edit) {
                edit(state);
            }
            state.showsShell = true;
        });
        settleEvents();
        // A value-returning function cannot use ASSERT, so a missing sheet is reported here and
        // returned as null. Callers follow up with their own ASSERT_NE before they touch the
        // sheet.
        auto* sheet = presented<ShellView>();
        EXPECT_NE(sheet, nullptr);
        return sheet;
    }

    void closeSheet(ShellView* sheet) {
        // Rejecting is what Escape does to a dialog, so the window learns of the closing in the
        // usual way. Events are settled afterwards so that its state has caught up before the next
        // opening.
        sheet->reject();
        settleEvents();
    }

    template <typename T = QAbstractButton>
    static T* control(QWidget* sheet, const QString& name) {
        // Both the type and the object name must match, and the search covers the whole tree below
        // the given widget. Asking for the wrong widget class therefore fails just like a wrong
        // name.
        auto* found = sheet->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    static void click(QWidget* sheet, const QString& name) {
        QAbstractButton* button = control(sheet, name);
        // Qt ignores click() on a disabled button, so without this check a test would carry on as
        // if the press had happened. The ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        button->click();
        settleEvents();
    }

    static void type(QWidget* sheet, const QString& name, const QString& text) {
        auto* edit = control<QLineEdit>(sheet, name);
        // Real key events are sent instead of calling setText, so the sheet sees typing as a user
        // would cause it. Selecting everything first makes the text replace the old content. An
        // empty text sends no keys and would leave the field as it was.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        settleEvents();
    }

    static void pickShell(ShellView* sheet, Shell shell) {
        auto* picker = control<QToolButton>(sheet, ShellView::kShellPickerName);
        // The entry is found by object name, not by its visible title. If no entry matches,
        // nothing is triggered and the sheet stays on its present shell.
        for (QAction* action : picker->menu()->actions()) {
            if (action->objectName() == QStringLiteral("shell-") + ShellDiagnostics::rawValue(shell)) {
                action->trigger();
            }
        }
        settleEvents();
    }

    static void showPage(ShellView* sheet, ShellPage page) {
        auto* bar = control<KitSegmentedControl>(sheet, ShellView::kPageBarName);
        // The page's place in ShellRules::pages() is used as the segment number, so the bar has to
        // show its segments in the order of that list.
        bar->segment(int(ShellRules::pages().indexOf(page)))->click();
        settleEvents();
    }

    // The banner's text, empty while none shows.
    static QString banner(ShellView* sheet) {
        auto* strip = control<InventoryStatusBanner>(sheet, ShellView::kBannerName);
        // The strip exists even while it is hidden, so its visibility has to be asked before its
        // text. Otherwise an old message could be taken for a current one.
        if (!strip->isVisible()) {
            return {};
        }
        return strip->findChild<KitLabel*>(InventoryStatusBanner::kMessageName)->fullText();
    }

    static QString labelText(QWidget* sheet, const QString& name) {
        auto* label = control<KitLabel>(sheet, name);
        return label ? label->fullText() : QString();
    }

    // The line the shell's real session prints for the probe of `command`.
    QString probeLine(Shell shell, const QString& command) {
        // The session runs the same capture command that the sheet puts on the clipboard, without
        // the pipe to a copy program. A change to the probe is therefore tried against a real
        // shell and against the reader in one test.
        return m_home.run(shell, ShellDiagnostics::captureCommand(command, shell));
    }

    // The remembered changes, as stored.
    static QList<ConfigChange> storedChanges() {
        // Reads the settings and not the sheet's state, so a check with this shows what outlives
        // the sheet.
        return ShellRules::decodeChanges(Settings::shared().shellConfigurationChanges());
    }

    // Used both to plant an unsuitable folder and to read the records back, so it has to name the
    // folder that the sheet's own write uses.
    QString journalFolder() const { return FileSystem::applicationDataFolder() + QStringLiteral("/.operation-history"); }

    // Adds `name` = `value` on the variables page through the form, up to the preview.
    void preview(ShellView* sheet, const QString& name, const QString& value) {
        // The add button has to be enabled when this is called. A refused preview is not reported
        // here: the form stays open and the banner tells why, so callers check state().preview or
        // the banner themselves.
        click(sheet, ShellVariablesEditor::kAddName);
        type(sheet, ShellVariablesEditor::kNameFieldName, name);
        type(sheet, ShellVariablesEditor::kValueFieldName, value);
        click(sheet, ShellVariablesEditor::kPreviewName);
    }

    ShellFixtureHome m_home;
    FakePasteboard m_pasteboard;
    // Unset means that the folder panel is cancelled.
    std::optional<QString> m_chosenFolder;
    QStringList m_chooserStarts;
    bool m_programMissing = false;
    // Each lookup is added in order, including those that find nothing, so a test can compare the
    // whole list and notice a lookup too many.
    QStringList m_programsLookedFor;
};

// --- opening ---

TEST_F(ShellSheet, OpensOnTheShellFolderAndPageItWasAskedFor) {
    const QString bashrc = m_home.writeUserFile(Shell::bash, QStringLiteral(".bashrc"),
                                                "alias ll='ls -lah'\nexport EDITOR=nano\n");
    std::optional<ShellVariable> alias;
    // The loop keeps the last declaration it is given. The file holds one alias, and the query
    // "ll" expected by the later cases depends on that alias being the one kept.
    for (const ShellVariable& declaration : ShellDiagnostics::variables(m_home.home(), Shell::bash, true)) {
        alias = declaration;
    }
    ASSERT_TRUE(alias);
    struct Case {
        const char* name;
        QString shell; // SHELL; empty: unset
        std::function<void(WindowState&)> edit;
        Shell expectedShell;
        ShellPage page;
        QString directory;
        QString query;
        // What a new window starts with. Cases that do not set a command expect this default to
        // come through unchanged.
        QString command = QStringLiteral("node");
    };
    // SHELL is judged by its last path part, so fish in an unusual folder still counts, while an
    // unset or unsupported shell falls back to zsh. A searched declaration beats SHELL: with
    // /usr/bin/fish set, the bash alias still opens bash.
    const QList<Case> cases{
        {"fish anywhere", QStringLiteral("/opt/local/shells/fish"), {}, Shell::fish, ShellPage::variables,
         m_home.home() + QStringLiteral("/.config/fish"), {}},
        {"SHELL unset", QString(), {}, Shell::zsh, ShellPage::variables, m_home.home(), {}},
        {"another shell", QStringLiteral("/bin/tcsh"), {}, Shell::zsh, ShellPage::variables, m_home.home(), {}},
        {"a searched bash alias", QStringLiteral("/usr/bin/fish"),
         [&alias](WindowState& state) { state.searchShell = std::pair(Shell::bash, *alias); }, Shell::bash,
         ShellPage::aliases, m_home.home(), QStringLiteral("ll")},
        {"a diagnosis with a target", QStringLiteral("/usr/bin/zsh"),
         [&alias](WindowState& state) {
             // Both requests are made at once. The diagnosis decides the page, while the shell and
             // the query still come from the searched alias.
             state.searchShell = std::pair(Shell::bash, *alias);
             state.shellCommand = QStringLiteral("  git ");
             state.opensShellDiagnosis = true;
         },
         Shell::bash, ShellPage::command, m_home.home(), QStringLiteral("ll"), QStringLiteral("  git ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaced while no sheet is open, since the shell and folder of a sheet are settled when
        // it opens.
        window().shellServices().machine = machine(c.shell);
        ShellView* sheet = openSheet(c.edit);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->state().shell, c.expectedShell);
        EXPECT_EQ(sheet->state().page, c.page);
        EXPECT_EQ(sheet->state().directory, c.directory);
        EXPECT_EQ(sheet->state().query, c.query);
        EXPECT_EQ(sheet->state().command, c.command);
        if (c.page == ShellPage::command) {
            EXPECT_EQ(control<QLineEdit>(sheet, ShellCommandPage::kCommandName)->text(), c.command) << "not trimmed";
        }
        closeSheet(sheet);
        // The command outlives the sheet, so it is put back by hand together with the diagnosis
        // flag. Otherwise a case added after the last one would inherit "  git " and open on the
        // wrong page.
        window().change([](WindowState& state) {
            state.shellCommand = QStringLiteral("node");
            state.opensShellDiagnosis = false;
        });
    }
    EXPECT_FALSE(state().searchShell) << "closing forgets the searched declaration";
    Q_UNUSED(bashrc);
}

// Two ways lead to the diagnosis page besides the state flags used above: a typed query, whose
// leading word is cut off to leave "git", and a request made while another sheet is showing.
TEST_F(ShellSheet, TypedDiagnosisAndTheDevelopmentSheetOpenTheDiagnosisPage) {
    open();
    model().setQuery(QStringLiteral("诊断 git"));
    window().routeQuery();
    settleEvents();
    ShellView* sheet = presented<ShellView>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->state().page, ShellPage::command);
    EXPECT_EQ(sheet->state().command, QStringLiteral("git"));
    closeSheet(sheet);
    EXPECT_EQ(state().shellCommand, QStringLiteral("git")) << "the command stays for the next opening";

    standIn(window(), {QStringLiteral("showsDevelopment")});
    window().change([](WindowState& state) { state.showsDevelopment = true; });
    settleEvents();
    // Called while the development sheet is still up. The shell sheet has to appear after a single
    // round of settled events, with no further action by the user.
    window().diagnoseCommand(QStringLiteral("python3"));
    settleEvents();
    sheet = presented<ShellView>();
    ASSERT_NE(sheet, nullptr) << "the shell sheet follows the development sheet";
    EXPECT_EQ(sheet->state().page, ShellPage::command);
    EXPECT_EQ(sheet->state().command, QStringLiteral("python3"));
}

// --- change detection ---

TEST_F(ShellSheet, RemembersStartupFilesAndRecordsWhatChangedOutsideBetweenReadings) {
    // Four files are laid out: two zsh files in the home, one zsh file under the system root and
    // one for bash. The bash file must stay out of the first reading because only the selected
    // shell's files are read.
    const QString zprofile = m_home.writeUserFile(Shell::zsh, QStringLiteral(".zprofile"), "export A=1\n");
    const QString zshrc = m_home.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"), "export B=1\n");
    m_home.writeSystemFile(QStringLiteral("/etc/zsh/zshrc"), "export SYSTEM=1\n");
    m_home.writeUserFile(Shell::bash, QStringLiteral(".bashrc"), "export C=1\n");

    ShellView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->state().changes.isEmpty()) << "the first reading records nothing";
    const QMap<QString, QString> remembered =
        ShellRules::decodeFingerprints(Settings::shared().shellConfigurationFingerprints());
    // A QMap gives its keys in ascending order, so the expected list has to be sorted by path:
    // .zprofile before .zshrc, and the home before the system root.
    EXPECT_EQ(remembered.keys(), (QStringList{zprofile, zshrc, m_home.systemRoot() + QStringLiteral("/etc/zsh/zshrc")}));

    writeFile(zshrc, "export B=2\n");
    click(sheet, ShellVariablesEditor::kRefreshName);
    ASSERT_EQ(storedChanges().size(), 1);
    EXPECT_EQ(storedChanges().first().path, zshrc);
    // The refresh before this one stored the new digest along with the change. This reading
    // compares with that digest and so finds nothing.
    click(sheet, ShellVariablesEditor::kRefreshName);
    EXPECT_EQ(storedChanges().size(), 1) << "an unchanged file adds nothing";

    writeFile(zprofile, "export A=2\n");
    writeFile(zshrc, "export B=3\n");
    click(sheet, ShellVariablesEditor::kRefreshName);
    const QList<ConfigChange> changes = storedChanges();
    // One earlier change plus two from this reading. Since "zs" sorts after "zp", descending order
    // puts .zshrc at index 0 and .zprofile at 1, and the older .zshrc entry moves to index 2.
    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes.at(0).path, zshrc) << "one reading's changes in descending path order, at the front";
    EXPECT_EQ(changes.at(1).path, zprofile);
    EXPECT_EQ(sheet->state().changes, changes);

    pickShell(sheet, Shell::bash);
    EXPECT_EQ(sheet->state().directory, m_home.home());
    // The three zsh digests plus the one for .bashrc. If a reading replaced the whole map, only
    // the bash entry would remain, and going back to zsh would start again without anything to
    // compare.
    EXPECT_EQ(ShellRules::decodeFingerprints(Settings::shared().shellConfigurationFingerprints()).size(), 4)
        << "the other shell's digests are kept";
    pickShell(sheet, Shell::zsh);
    EXPECT_EQ(storedChanges().size(), 3) << "switching back records nothing";

    // No start-up file has changed since the last reading, so this also shows that a refresh
    // writes the list back when it has nothing to add.
    Settings::shared().setShellConfigurationChanges("garbage{");
    click(sheet, ShellVariablesEditor::kRefreshName);
    const QJsonDocument stored = QJsonDocument::fromJson(Settings::shared().shellConfigurationChanges());
    EXPECT_TRUE(stored.isArray()) << "garbage is replaced by a valid list";
}

// --- the diagnosis ---

TEST_F(ShellSheet, CopiesTheProbeAndFilesTheSessionResultItReadsBack) {
    // The result line comes from a real zsh, so a machine without it fails here with a clear cause
    // and not later at the row checks.
    ASSERT_TRUE(ShellFixtureHome::installed(Shell::zsh));
    const QString tool = m_home.command(QStringLiteral("mytool"));
    ShellView* sheet = openSheet([](WindowState& state) {
        // The blanks are deliberate: the field keeps them, yet the probe copied below is built for
        // "mytool" without them.
        state.shellCommand = QStringLiteral(" mytool ");
        state.opensShellDiagnosis = true;
    });
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(control(sheet, ShellCommandPage::kImportName)->isEnabled());

    click(sheet, ShellCommandPage::kCopyName);
    EXPECT_EQ(m_pasteboard.text(), ShellDiagnostics::captureCommand(QStringLiteral("mytool"), Shell::zsh) +
                                       QStringLiteral(" | xclip -selection clipboard"));
    EXPECT_EQ(banner(sheet), QStringLiteral("诊断命令已复制，请在要检查的 zsh 会话中运行。"));

    // The clipboard still holds the copied command itself. The sheet has to recognise its own text
    // and say that no result has arrived, and must not treat it as a malformed result.
    click(sheet, ShellCommandPage::kImportName);
    EXPECT_EQ(banner(sheet), QStringLiteral("剪贴板还没有新结果，请在终端运行复制的命令。"));
    EXPECT_TRUE(control(sheet, ShellCommandPage::kImportName)->isEnabled()) << "the read can be tried again";

    m_pasteboard.setImage();
    click(sheet, ShellCommandPage::kImportName);
    EXPECT_EQ(banner(sheet), QStringLiteral("剪贴板中没有可读取的文本。"));

    // This is what the user's terminal would have piped back. Reading it ends the pending read, so
    // the button is disabled again until the next copy, unlike after the two failed tries above.
    m_pasteboard.setText(probeLine(Shell::zsh, QStringLiteral("mytool")));
    click(sheet, ShellCommandPage::kImportName);
    EXPECT_EQ(banner(sheet), QStringLiteral("已读取 mytool 的会话结果。"));
    ShellObservationModel* rows = sheet->commandPage()->model();
    ASSERT_EQ(rows->rowCount(), 1);
    EXPECT_EQ(rows->index(0).data(ShellObservationModel::KindRole).toString(), QStringLiteral("可执行文件"));
    EXPECT_EQ(rows->index(0).data(ShellObservationModel::PathRole).toString(), tool);
    EXPECT_FALSE(control(sheet, ShellCommandPage::kImportName)->isEnabled());

    // A pending read is withdrawn by typing.
    click(sheet, ShellCommandPage::kCopyName);
    EXPECT_TRUE(control(sheet, ShellCommandPage::kImportName)->isEnabled());
    type(sheet, ShellCommandPage::kCommandName, QStringLiteral("mytool2"));
    EXPECT_FALSE(control(sheet, ShellCommandPage::kImportName)->isEnabled());
    EXPECT_EQ(rows->rowCount(), 0) << "results show for the name typed";

    // Another program's line that is no probe result.
    type(sheet, ShellCommandPage::kCommandName, QStringLiteral("mytool"));
    // The row returns without a new read: results are kept by command name, and the list shows
    // those that belong to the name now in the field.
    EXPECT_EQ(rows->rowCount(), 1);
    click(sheet, ShellCommandPage::kCopyName);
    // The line names ls while the pending probe is for mytool, so it is refused even though a
    // clipboard text is there to read.
    m_pasteboard.setText(QStringLiteral("VRK1\tls\tcommand\t/bin/ls"));
    click(sheet, ShellCommandPage::kImportName);
    EXPECT_EQ(banner(sheet), QStringLiteral("采集结果与当前命令不匹配"));
}

// The program that carries the result back is chosen by WAYLAND_DISPLAY: wl-copy when it is set,
// xclip otherwise. It is looked up before the probe is copied, because a probe piped into a
// missing program would never bring a result back.
TEST_F(ShellSheet, TheHandBackFollowsTheSessionAndAMissingCopyProgramCopiesNothing) {
    struct Case {
        const char* name;
        QHash<QString, QString> environment;
        bool missing;
        QString program;
        QString suffix;
        QString error;
    };
    const QList<Case> cases{
        {"X11", {}, false, QStringLiteral("xclip"), QStringLiteral(" | xclip -selection clipboard"), {}},
        {"Wayland", {{QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0")}}, false,
         QStringLiteral("wl-copy"), QStringLiteral(" | wl-copy"), {}},
        {"xclip missing", {}, true, QStringLiteral("xclip"), {},
         QStringLiteral("未找到 xclip，无法把终端结果带回剪贴板。")},
        {"wl-copy missing", {{QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0")}}, true,
         QStringLiteral("wl-copy"), {}, QStringLiteral("未找到 wl-copy，无法把终端结果带回剪贴板。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window().shellServices().machine = machine(QStringLiteral("/bin/bash"), c.environment);
        m_programMissing = c.missing;
        // Cleared before the sheet opens, so the exact list checked below covers the opening as
        // well: one lookup in all, made by the Return key.
        m_programsLookedFor.clear();
        // A known text that the missing-program cases must find unchanged. It also clears out the
        // probe left by the case before.
        m_pasteboard.setText(QStringLiteral("before"));
        ShellView* sheet = openSheet([](WindowState& state) {
            state.shellCommand = QStringLiteral("git");
            state.opensShellDiagnosis = true;
        });
        ASSERT_NE(sheet, nullptr);
        QTest::keyClick(control<QLineEdit>(sheet, ShellCommandPage::kCommandName), Qt::Key_Return);
        settleEvents();
        EXPECT_EQ(m_programsLookedFor, QStringList{c.program});
        if (c.missing) {
            EXPECT_EQ(banner(sheet), c.error);
            EXPECT_EQ(m_pasteboard.text(), QStringLiteral("before")) << "nothing is copied";
            EXPECT_FALSE(control(sheet, ShellCommandPage::kImportName)->isEnabled());
        } else {
            EXPECT_EQ(m_pasteboard.text(), ShellDiagnostics::captureCommand(QStringLiteral("git"), Shell::bash) + c.suffix)
                << "Return in the field copies the probe";
        }
        closeSheet(sheet);
    }
}

// --- the configuration page ---

TEST_F(ShellSheet, TheConfigurationPageWritesTheHomeFolderAsATildeOnScreenAndForTheScreenReader) {
    m_home.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"), "export EDITOR=vim\n");
    ShellView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    showPage(sheet, ShellPage::configuration);
    // The fixture home stands for the user's home while the page is read.
    const QByteArray before = qgetenv("HOME");
    qputenv("HOME", m_home.home().toUtf8());
    // The folder rows got their text when the page was built, under the real HOME, so they have to
    // write it again. The evidence rows are asked for their text inside this stretch and need no
    // refresh.
    for (ShellDirectoryRow* row : sheet->findChildren<ShellDirectoryRow*>()) {
        row->refresh();
    }
    QStringList evidence;
    ShellConfigurationModel* rows = sheet->configurationPage()->model();
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QModelIndex index = rows->index(row);
        if (ShellConfigurationModel::Kind(index.data(ShellConfigurationModel::KindRole).toInt()) ==
            ShellConfigurationModel::Kind::evidence) {
            evidence.append(index.data(Qt::AccessibleTextRole).toString());
        }
    }
    KitLabel* directory = nullptr;
    for (KitLabel* label : sheet->configurationPage()->findChildren<KitLabel*>(ShellDirectoryRow::kPathName)) {
        directory = label;
    }
    const QString shownDirectory = directory ? directory->fullText() : QString();
    const QString spokenDirectory = directory ? directory->accessibleName() : QString();
    qputenv("HOME", before);
    ASSERT_FALSE(evidence.isEmpty());
    // The fixture may keep zsh files directly in the home or in a folder below it, so both places
    // are accepted. The 1 after the colon is the line number of the file's only declaration.
    EXPECT_TRUE(evidence.first().contains(QStringLiteral(" · ~/.zshrc:1")) ||
                evidence.first().contains(QStringLiteral(" · ~/.config/zsh/.zshrc:1")))
        << evidence.first().toStdString();
    EXPECT_TRUE(shownDirectory.startsWith(u'~')) << shownDirectory.toStdString();
    // The spoken text must be the shown one with a lead-in, so the screen reader gets the short
    // path too and not the full one.
    EXPECT_EQ(spokenDirectory, QStringLiteral("配置目录 ") + shownDirectory);
}

// The filter applies to the evidence rows only. Failures and changes have to stay listed under
// every filter, so the loop checks them again for each case.
TEST_F(ShellSheet, TheConfigurationPageFiltersEvidenceByNameAndListsFailuresAndChangesInFull) {
    m_home.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"),
                         "export PATH=\"$HOME/bin:$PATH\"\nexport MANPATH=/usr/share/man\nexport EDITOR=vim\n"
                         "path+=(/opt/tools)\n");
    // A folder stands where a start-up file is expected. It exists but cannot be read as a file,
    // which gives exactly one failure for the heading to count.
    QDir().mkpath(m_home.userFile(Shell::zsh, QStringLiteral(".zlogin")));
    QList<ConfigChange> older;
    // More entries than the page shows, so the limit of 20 can be seen. The stored list must still
    // hold all 25 at the end.
    for (int i = 0; i < 25; ++i) {
        older.append({QUuid::createUuid(), QStringLiteral("/changed/%1").arg(i), Date{double(i)}});
    }
    Settings::shared().setShellConfigurationChanges(ShellRules::encodeChanges(older));

    ShellView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    showPage(sheet, ShellPage::configuration);
    ShellConfigurationPage* page = sheet->configurationPage();
    // Section titles and notes are gathered together because the message for an empty result is a
    // note and not a heading. The model is read afresh on each call, so the helper can be used
    // again after the filter changes.
    const auto heads = [page] {
        QStringList found;
        ShellConfigurationModel* rows = page->model();
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex index = rows->index(row);
            const auto kind = ShellConfigurationModel::Kind(index.data(ShellConfigurationModel::KindRole).toInt());
            if (kind == ShellConfigurationModel::Kind::head || kind == ShellConfigurationModel::Kind::note) {
                found.append(index.data(ShellConfigurationModel::TitleRole).toString());
            }
        }
        return found;
    };
    const auto names = [page] {
        QStringList found;
        ShellConfigurationModel* rows = page->model();
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex index = rows->index(row);
            if (ShellConfigurationModel::Kind(index.data(ShellConfigurationModel::KindRole).toInt()) ==
                ShellConfigurationModel::Kind::evidence) {
                found.append(index.data(ShellConfigurationModel::TitleRole).toString());
            }
        }
        return found;
    };
    const auto changeRows = [page] {
        int count = 0;
        ShellConfigurationModel* rows = page->model();
        for (int row = 0; row < rows->rowCount(); ++row) {
            // The comparison counts as 1 or 0, so the sum is the number of change rows.
            count += ShellConfigurationModel::Kind(rows->index(row).data(ShellConfigurationModel::KindRole).toInt()) ==
                     ShellConfigurationModel::Kind::change;
        }
        return count;
    };
    const QStringList all = names();
    ASSERT_TRUE(all.contains(QStringLiteral("PATH")) && all.contains(QStringLiteral("MANPATH")));

    struct Case {
        const char* name;
        QString filter;
        QStringList kept;
        QString head;
    };
    const QList<Case> cases{
        {"PATH with blanks", QStringLiteral("  PATH "), {}, {}},
        {"lower case", QStringLiteral("path"), {}, {}},
        {"nothing matches", QStringLiteral("zzz"), {}, QStringLiteral("静态配置证据（0）")},
    };
    // The expected names are taken from the unfiltered list with the same rule: the text may stand
    // anywhere in the name and in either case. This keeps the test independent of how many rows
    // the PATH declarations give; EDITOR is the one that must drop out.
    QStringList pathNames;
    for (const QString& name : all) {
        if (name.contains(QStringLiteral("PATH"), Qt::CaseInsensitive)) {
            pathNames.append(name);
        }
    }
    EXPECT_TRUE(pathNames.contains(QStringLiteral("MANPATH")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first filter has blanks on both sides. Unless they are trimmed no name could contain
        // it, and the comparison with pathNames would fail.
        sheet->setQuery(c.filter);
        settleEvents();
        if (c.head.isEmpty()) {
            EXPECT_EQ(names(), pathNames);
        } else {
            EXPECT_TRUE(names().isEmpty());
            EXPECT_TRUE(heads().contains(c.head));
            EXPECT_TRUE(heads().contains(QStringLiteral("没有匹配的名称")));
        }
        EXPECT_TRUE(heads().contains(QStringLiteral("读取失败（1）"))) << "failures ignore the filter";
        EXPECT_TRUE(heads().contains(QStringLiteral("配置变动")));
        EXPECT_EQ(changeRows(), 20) << "the newest 20 of 25";
    }
    // Starting from a different filter makes it visible that the button replaces the text and does
    // not merely leave PATH in place.
    sheet->setQuery(QStringLiteral("EDITOR"));
    click(sheet, ShellConfigurationPage::kPathButtonName);
    EXPECT_EQ(sheet->state().query, QStringLiteral("PATH")) << "查看 PATH replaces the filter";
    EXPECT_EQ(storedChanges().size(), 25) << "nothing is removed from the stored list";

    // Choosing a folder closes the form and the pending verification, and reads the folder.
    const QString other = m_home.home() + QStringLiteral("/other");
    QDir().mkpath(other);
    writeFile(other + QStringLiteral("/.zshrc"), "export ONLY_HERE=1\n");
    showPage(sheet, ShellPage::variables);
    EXPECT_TRUE(sheet->state().query.isEmpty()) << "a page change clears the filter";
    click(sheet, ShellVariablesEditor::kAddName);
    // The form is left open with a name typed, so the cancelled panel has something to lose and
    // the accepted one has something to clear.
    type(sheet, ShellVariablesEditor::kNameFieldName, QStringLiteral("X"));
    m_chosenFolder.reset();
    click(sheet, ShellDirectoryRow::kChooseName);
    EXPECT_TRUE(sheet->state().editing) << "a cancelled panel changes nothing";
    m_chosenFolder = other;
    click(sheet, ShellDirectoryRow::kChooseName);
    EXPECT_EQ(m_chooserStarts.last(), m_home.home()) << "the panel starts in the folder shown";
    EXPECT_FALSE(sheet->state().editing);
    EXPECT_TRUE(sheet->state().variable.isEmpty());
    EXPECT_EQ(sheet->state().directory, other);
    // The chosen folder holds one file with one declaration. A count above one would mean that
    // rows from the former folder were left over.
    ASSERT_EQ(sheet->state().variables.size(), 1);
    EXPECT_EQ(sheet->state().variables.first().name, QStringLiteral("ONLY_HERE"));
}

// --- the editor, the write and the undo ---

// The real system calls, noting when the journal record gets its name and when the start-up file is replaced,
// with the start-up file's bytes at the moment the record was named.
class RecordingSystem : public JournalSystem {
public:
    // The order of entries is what the write test compares, so nothing else may be added here.
    QStringList calls;
    QByteArray fileWhenRecorded;
    // Has to be set before the first write. Left empty, it would make fileWhenRecorded empty as
    // well.
    QString file;

    int renameExclusive(int dirFd, const QByteArray& from, const QByteArray& to) override {
        // The real call comes first, so the entry is added once the record has had its chance to
        // get its name. The result is passed on unchanged, which lets the caller meet real errors.
        // The ".json" ending tells journal records from start-up files.
        const int result = JournalSystem::renameExclusive(dirFd, from, to);
        if (to.endsWith(".json")) {
            calls.append(QStringLiteral("record named"));
            fileWhenRecorded = readFile(file);
        } else {
            calls.append(QStringLiteral("file replaced"));
        }
        return result;
    }
    int exchange(int dirFd, const QByteArray& first, const QByteArray& second) override {
        // Noted before the real call and whatever its result, so a test that finds no such entry
        // knows that a replacement was not even tried.
        calls.append(QStringLiteral("file replaced"));
        return JournalSystem::exchange(dirFd, first, second);
    }
};

// The file has one declaration that can be changed, one that is sensitive and PATH, which serves
// for the duplicate check. The form is walked through a refusal, an addition and a change in turn,
// on the same sheet.
TEST_F(ShellSheet, TheFormChecksNamesExactlyKeepsValuesAndPreviewsTheExactLines) {
    m_home.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"),
                         "export PATH=\"/opt/bin:$PATH\"\nexport EDITOR=nano\nexport API_TOKEN=abc\n");
    ShellView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    ShellVariablesEditor* editor = sheet->editor();

    const int token = editor->rowOf(QStringLiteral("API_TOKEN"));
    ASSERT_GE(token, 0);
    const QModelIndex tokenRow = editor->model()->index(token);
    const QList<KitCardList::Button> tokenButtons = editor->table()->cardDelegate()->buttons(tokenRow);
    ASSERT_EQ(tokenButtons.size(), 1) << "a sensitive declaration has no edit button";
    EXPECT_EQ(tokenButtons.first().id, ShellVariablesEditor::kOpenButton);
    // The value must not leak through the text given to screen readers either, which should say
    // only that the variable is sensitive.
    EXPECT_FALSE(tokenRow.data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("abc")));
    EXPECT_TRUE(tokenRow.data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("敏感变量")));

    // The duplicate check is exact, and sees rows the filter hides.
    sheet->setQuery(QStringLiteral("zzz"));
    EXPECT_EQ(editor->model()->rowCount(), 0);
    EXPECT_EQ(control<InventoryEmptyState>(sheet, ShellVariablesEditor::kEmptyName)->isVisible(), true);
    preview(sheet, QStringLiteral("PATH"), QStringLiteral("/x"));
    EXPECT_EQ(banner(sheet), QStringLiteral("配置中已有同名变量。请从对应行打开修改。"));
    EXPECT_TRUE(sheet->state().editing) << "the form stays open";
    EXPECT_FALSE(sheet->state().preview);
    type(sheet, ShellVariablesEditor::kNameFieldName, QStringLiteral("path"));
    click(sheet, ShellVariablesEditor::kPreviewName);
    // The name now differs from PATH in case, so it is no duplicate. Only that refusal is ruled
    // out here; whether zsh's own "path" gets a preview is left open.
    EXPECT_NE(banner(sheet), QStringLiteral("配置中已有同名变量。请从对应行打开修改。"));

    // A new declaration: the name trimmed, the value as typed, only the "+ " line.
    type(sheet, ShellVariablesEditor::kNameFieldName, QStringLiteral(" NEW_VAR "));
    type(sheet, ShellVariablesEditor::kValueFieldName, QStringLiteral("  a b  "));
    click(sheet, ShellVariablesEditor::kPreviewName);
    ASSERT_TRUE(sheet->state().preview) << banner(sheet).toStdString();
    EXPECT_EQ(sheet->state().preview->name, QStringLiteral("NEW_VAR"));
    // An addition has no earlier line, so the optional is empty and the "- " label stays hidden.
    EXPECT_FALSE(sheet->state().preview->beforeLine);
    EXPECT_TRUE(sheet->state().preview->afterLine.contains(QStringLiteral("'  a b  '")));
    EXPECT_FALSE(control<QWidget>(sheet, ShellVariablesEditor::kBeforeLineName)->isVisible());
    EXPECT_EQ(labelText(sheet, ShellVariablesEditor::kAfterLineName), QStringLiteral("+ ") + sheet->state().preview->afterLine);
    // A preview must match the fields it was made from. If it survived this edit, confirming would
    // write a line that the user no longer sees in the form.
    type(sheet, ShellVariablesEditor::kValueFieldName, QStringLiteral("  a b  c"));
    EXPECT_FALSE(sheet->state().preview) << "typing drops the preview";
    click(sheet, ShellVariablesEditor::kCancelName);
    EXPECT_FALSE(sheet->state().editing);

    // A change: only the value field, "- " above "+ ".
    sheet->setQuery(QString());
    const int editorRow = editor->rowOf(QStringLiteral("EDITOR"));
    ASSERT_GE(editorRow, 0);
    editor->table()->press(editorRow, 0);
    settleEvents();
    EXPECT_EQ(labelText(sheet, ShellVariablesEditor::kFormTitleName), QStringLiteral("修改 EDITOR"));
    EXPECT_FALSE(control<QLineEdit>(sheet, ShellVariablesEditor::kNameFieldName)->isVisible());
    EXPECT_EQ(control<QLineEdit>(sheet, ShellVariablesEditor::kValueFieldName)->text(), QStringLiteral("nano"));
    type(sheet, ShellVariablesEditor::kValueFieldName, QStringLiteral("vim"));
    click(sheet, ShellVariablesEditor::kPreviewName);
    ASSERT_TRUE(sheet->state().preview) << banner(sheet).toStdString();
    EXPECT_TRUE(control<QWidget>(sheet, ShellVariablesEditor::kBeforeLineName)->isVisible());
    EXPECT_EQ(labelText(sheet, ShellVariablesEditor::kBeforeLineName), QStringLiteral("- export EDITOR=nano"));
    // Only the start is checked, because the quoting of the new value is not the point here. The
    // line above is checked in full, since it has to repeat the file's own text.
    EXPECT_TRUE(labelText(sheet, ShellVariablesEditor::kAfterLineName).startsWith(QStringLiteral("+ export EDITOR=")));

    // A page change closes the form.
    showPage(sheet, ShellPage::aliases);
    EXPECT_FALSE(sheet->state().editing);
    EXPECT_FALSE(sheet->state().preview);
}

// Adding a variable opens the edit panel under the table: at the sheet's first size and at its smallest the
// panel's buttons stay inside the sheet and the table keeps whole rows without scrolling sideways.
TEST_F(ShellSheet, TheEditPanelFitsInsideTheSheetAndTheTableKeepsItsRows) {
    QByteArray many;
    // Enough rows to overflow the table, so the check for vertical scrolling means something.
    for (int i = 0; i < 12; ++i) {
        many += "export VARIABLE_" + QByteArray::number(i) + "=value" + QByteArray::number(i) + "\n";
    }
    m_home.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"), many);
    for (const bool smallest : {false, true}) {
        SCOPED_TRACE(smallest ? "smallest" : "first size");
        ShellView* sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        if (smallest) {
            sheet->resize(sheet->minimumSize());
            settleEvents();
        }
        // Going as far as the preview shows the buttons of the form and those of the preview
        // together, which is when the panel needs the most height.
        preview(sheet, QStringLiteral("VISUAL"), QStringLiteral("vim"));
        settleEvents();
        for (const QString& name : {ShellVariablesEditor::kCancelPreviewName, ShellVariablesEditor::kConfirmName,
                                    ShellVariablesEditor::kPreviewName, ShellVariablesEditor::kCancelName}) {
            QWidget* button = control<QWidget>(sheet, name);
            ASSERT_TRUE(button->isVisible()) << name.toStdString();
            // The button's corner is mapped into the sheet's coordinates and its whole rectangle
            // is tested, so a button cut off at the edge fails as well as one fully outside.
            const QRect where(button->mapTo(sheet, QPoint(0, 0)), button->size());
            EXPECT_TRUE(sheet->rect().contains(where)) << name.toStdString() << " lies outside the sheet";
        }
        KitCardList* table = control<KitCardList>(sheet, ShellVariablesEditor::kTableName);
        // The first row's height serves as the measure: the visible area must hold at least four
        // such rows even with the panel open.
        EXPECT_GE(table->viewport()->height(), 4 * table->visualRect(table->model()->index(0, 0)).height());
        EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0) << "the rows fit the table's width";
        EXPECT_GT(table->verticalScrollBar()->maximum(), 0) << "twelve and more rows scroll";
        closeSheet(sheet);
    }
}

// One preview is confirmed under several conditions that must stop the write, then a fresh one
// goes through. Each refusal has to leave the start-up file's bytes alone, and the success has to
// save its journal record first.
TEST_F(ShellSheet, WritesOnlyAfterItsRecordIsSavedAndNeverOverAnUnsafeJournalOrAChangedFile) {
    const QByteArray original = "export EDITOR=nano\n";
    const QString zshrc = m_home.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"), original);
    RecordingSystem system;
    system.file = zshrc;
    window().shellServices().system = &system;
    ShellView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    preview(sheet, QStringLiteral("PAGER"), QStringLiteral("less"));
    ASSERT_TRUE(sheet->state().preview) << banner(sheet).toStdString();

    const QString journal = journalFolder();
    const QString elsewhere = path(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    // The target is open to its owner alone, so its permissions give no ground for a refusal. The
    // first case can then fail only because the journal folder is a link.
    QFile::setPermissions(elsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The link and the folder below are made by hand, and neither can be created until the parent
    // folder exists.
    QDir().mkpath(QFileInfo(journal).path());
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const QList<Case> unsafe{
        {"a link", [&] { ASSERT_TRUE(QFile::link(elsewhere, journal)); }},
        {"0755", [&] {
             ASSERT_TRUE(QDir().mkpath(journal));
             ASSERT_EQ(::chmod(QFile::encodeName(journal).constData(), 0755), 0);
         }},
    };
    for (const Case& c : unsafe) {
        SCOPED_TRACE(c.name);
        c.make();
        click(sheet, ShellVariablesEditor::kConfirmName);
        EXPECT_FALSE(banner(sheet).isEmpty());
        EXPECT_TRUE(sheet->state().error);
        EXPECT_EQ(readFile(zshrc), original) << "the file is untouched";
        EXPECT_FALSE(system.calls.contains(QStringLiteral("file replaced")));
        EXPECT_TRUE(sheet->state().preview) << "the preview stays for another try";
        // The order matters. QFile::remove deletes a link without touching its target and does
        // nothing to a folder; the recursive removal then clears the folder of the second case.
        // Run first, it could follow the link into the target.
        QFile::remove(journal);
        QDir(journal).removeRecursively();
    }

    // Changed in another editor since the preview.
    writeFile(zshrc, "export EDITOR=emacs\n");
    click(sheet, ShellVariablesEditor::kConfirmName);
    EXPECT_EQ(banner(sheet), QStringLiteral("配置已改动，请重新读取并预览"));
    EXPECT_EQ(readFile(zshrc), QByteArray("export EDITOR=emacs\n"));
    EXPECT_TRUE(sheet->state().preview);
    click(sheet, ShellVariablesEditor::kRefreshName);
    EXPECT_FALSE(sheet->state().preview) << "a new reading drops the preview";
    EXPECT_TRUE(sheet->state().editing) << "and keeps the form";

    // Refused attempts may have left entries, and the list compared below must hold only those of
    // the successful write.
    system.calls.clear();
    const QByteArray before = readFile(zshrc);
    click(sheet, ShellVariablesEditor::kPreviewName);
    click(sheet, ShellVariablesEditor::kConfirmName);
    EXPECT_EQ(banner(sheet), QStringLiteral("已写入 .zshrc。可在新的 Shell 会话中核对。"));
    // Exactly these two, in this order. The bytes checked next prove the same from the other side,
    // as they were read at the moment the record got its name.
    EXPECT_EQ(system.calls, (QStringList{QStringLiteral("record named"), QStringLiteral("file replaced")}));
    EXPECT_EQ(system.fileWhenRecorded, before) << "the record was saved before the file changed";
    // The refused write's record stays beside the new one.
    const QList<OperationJournal::Record> records = OperationJournal(journal).records();
    // One record from the write refused over the changed file and one from the success. Those of
    // the journal cases went away with their folders. The newest comes first.
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.first().title, QStringLiteral("环境变量 · PAGER"));
    EXPECT_EQ(records.first().edit->replacement, readFile(zshrc));
    EXPECT_FALSE(sheet->state().editing);
    EXPECT_TRUE(control<QWidget>(sheet, ShellVariablesEditor::kRecentCardName)->isVisible());
    EXPECT_FALSE(control<QWidget>(sheet, ShellVariablesEditor::kVerifiedName)->isVisible()) << "no pill before a check";
    ASSERT_FALSE(storedChanges().isEmpty()) << "the edited file was read before: its change is recorded";
    EXPECT_EQ(storedChanges().first().path, zshrc);
    // The recording system is a local variable, and the window outlives this test body, so its
    // pointer has to be withdrawn before the variable goes away.
    window().shellServices().system = nullptr;
}

// Follows one edit from the form through the check in a terminal to the undo. The file starts with
// a comment and an alias, which must come through the write and the undo unchanged.
TEST_F(ShellSheet, ANewBashUserAddsAVariableChecksItInANewTerminalAndUndoesIt) {
    ASSERT_TRUE(ShellFixtureHome::installed(Shell::bash));
    const QByteArray original = "# my settings\nalias ll='ls -l'\n";
    const QString bashrc = m_home.writeUserFile(Shell::bash, QStringLiteral(".bashrc"), original);
    window().shellServices().machine = machine(QStringLiteral("/bin/bash"));
    ShellView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->state().shell, Shell::bash);

    preview(sheet, QStringLiteral("EDITOR"), QStringLiteral("vim"));
    EXPECT_EQ(labelText(sheet, ShellVariablesEditor::kAfterLineName), QStringLiteral("+ export EDITOR='vim'"));
    click(sheet, ShellVariablesEditor::kConfirmName);
    EXPECT_EQ(banner(sheet), QStringLiteral("已写入 .bashrc。可在新的 Shell 会话中核对。"));
    EXPECT_TRUE(readFile(bashrc).contains("export EDITOR='vim'"));
    // Taken as a copy, because the window's entry is removed by the undo at the end. The
    // verification command used in both sessions comes from this edit.
    const ManagedVariableEdit written = state().lastVariableEdits.value(Shell::bash);
    EXPECT_EQ(written.name, QStringLiteral("EDITOR"));

    EXPECT_FALSE(control(sheet, ShellVariablesEditor::kReadVerificationName)->isEnabled());
    click(sheet, ShellVariablesEditor::kCopyVerificationName);
    EXPECT_EQ(m_pasteboard.text(), written.verificationCommand() + QStringLiteral(" | xclip -selection clipboard"));
    EXPECT_EQ(banner(sheet), QStringLiteral("验证命令已复制，请在新开的 bash 会话中运行。"));
    click(sheet, ShellVariablesEditor::kReadVerificationName);
    EXPECT_EQ(banner(sheet), QStringLiteral("剪贴板还没有新结果，请在终端运行复制的命令。"));
    EXPECT_TRUE(control(sheet, ShellVariablesEditor::kReadVerificationName)->isEnabled());

    // A session that did not read the start-up files: the value differs.
    m_pasteboard.setText(m_home.run(Shell::bash, written.verificationCommand(), false));
    click(sheet, ShellVariablesEditor::kReadVerificationName);
    auto* pill = control<InventoryStatusPill>(sheet, ShellVariablesEditor::kVerifiedName);
    ASSERT_TRUE(pill->isVisible());
    EXPECT_EQ(pill->text(), QStringLiteral("新会话中的值不一致"));
    EXPECT_FALSE(control(sheet, ShellVariablesEditor::kReadVerificationName)->isEnabled());

    // A new terminal: the line pasted back passes.
    click(sheet, ShellVariablesEditor::kCopyVerificationName);
    EXPECT_FALSE(pill->isVisible()) << "a new copy withdraws the pill";
    m_pasteboard.setText(m_home.run(Shell::bash, written.verificationCommand(), true));
    click(sheet, ShellVariablesEditor::kReadVerificationName);
    EXPECT_EQ(pill->text(), QStringLiteral("新会话验证通过"));

    // Reopened, the card is there without the pill.
    closeSheet(sheet);
    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(control<QWidget>(sheet, ShellVariablesEditor::kRecentCardName)->isVisible());
    EXPECT_FALSE(control<QWidget>(sheet, ShellVariablesEditor::kVerifiedName)->isVisible());
    EXPECT_FALSE(control(sheet, ShellVariablesEditor::kReadVerificationName)->isEnabled());
    // Last edits are kept for each shell, so zsh has none to show. Switching back to bash must
    // bring the card and its undo button back.
    pickShell(sheet, Shell::zsh);
    EXPECT_FALSE(control<QWidget>(sheet, ShellVariablesEditor::kRecentCardName)->isVisible()) << "another shell hides it";
    pickShell(sheet, Shell::bash);
    click(sheet, ShellVariablesEditor::kUndoName);
    EXPECT_EQ(banner(sheet), QStringLiteral("已撤销 EDITOR 的写入"));
    EXPECT_EQ(readFile(bashrc), original) << "byte for byte";
    EXPECT_FALSE(state().lastVariableEdits.contains(Shell::bash));
    EXPECT_FALSE(control<QWidget>(sheet, ShellVariablesEditor::kPanelName)->isVisible());
}

// Each shell remembers a single last edit. The second write takes the place of the first, and the
// alias written at the end takes the place of both, as aliases and variables share that entry.
TEST_F(ShellSheet, ASecondWriteReplacesTheFirstAndUndoRefusesAFileEditedByHand) {
    const QString zshrc = m_home.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"), "export A=1\n");
    ShellView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    preview(sheet, QStringLiteral("FIRST"), QStringLiteral("1"));
    click(sheet, ShellVariablesEditor::kConfirmName);
    preview(sheet, QStringLiteral("SECOND"), QStringLiteral("2"));
    click(sheet, ShellVariablesEditor::kConfirmName);
    EXPECT_EQ(state().lastVariableEdits.value(Shell::zsh).name, QStringLiteral("SECOND"));

    // The added comment touches neither declaration, yet the undo refuses: it does not try to pick
    // its own line out of a file that has changed since the write.
    const QByteArray edited = readFile(zshrc) + "# mine\n";
    writeFile(zshrc, edited);
    click(sheet, ShellVariablesEditor::kUndoName);
    EXPECT_EQ(banner(sheet), QStringLiteral("配置已改动，请重新读取并预览"));
    EXPECT_EQ(readFile(zshrc), edited);
    EXPECT_TRUE(control<QWidget>(sheet, ShellVariablesEditor::kRecentCardName)->isVisible()) << "the card stays";

    // An alias edit's card offers only the undo.
    showPage(sheet, ShellPage::aliases);
    click(sheet, ShellVariablesEditor::kAddName);
    EXPECT_FALSE(control(sheet, ShellVariablesEditor::kPreviewName)->isEnabled());
    type(sheet, ShellVariablesEditor::kNameFieldName, QStringLiteral("gs"));
    type(sheet, ShellVariablesEditor::kValueFieldName, QStringLiteral("   "));
    EXPECT_FALSE(control(sheet, ShellVariablesEditor::kPreviewName)->isEnabled()) << "blanks are no expansion";
    type(sheet, ShellVariablesEditor::kValueFieldName, QStringLiteral("git status"));
    click(sheet, ShellVariablesEditor::kPreviewName);
    click(sheet, ShellVariablesEditor::kConfirmName);
    // The hand edit blocks the undo of the older write but not a new one, whose preview was made
    // after that edit.
    EXPECT_TRUE(state().lastVariableEdits.value(Shell::zsh).isAlias) << banner(sheet).toStdString();
    EXPECT_TRUE(control<QWidget>(sheet, ShellVariablesEditor::kRecentCardName)->isVisible());
    // The two buttons exist but are hidden, since there is no check in a new session for an alias.
    EXPECT_FALSE(control(sheet, ShellVariablesEditor::kCopyVerificationName)->isVisible());
    EXPECT_FALSE(control(sheet, ShellVariablesEditor::kReadVerificationName)->isVisible());
    EXPECT_TRUE(control(sheet, ShellVariablesEditor::kUndoName)->isVisible());
}

// Starts with the focus on the first segment and goes on by keyboard alone. The names for screen
// readers are checked on each page reached, because each shows different controls.
TEST_F(ShellSheet, PagesSwitchWithTheKeyboardEveryControlIsNamedAndEscapeCloses) {
    m_home.writeUserFile(Shell::zsh, QStringLiteral(".zshrc"), "export EDITOR=nano\nalias ll='ls -l'\n");
    ShellView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    auto* bar = control<KitSegmentedControl>(sheet, ShellView::kPageBarName);
    bar->segment(0)->setFocus(Qt::TabFocusReason);
    for (const ShellPage page : {ShellPage::aliases, ShellPage::configuration, ShellPage::command}) {
        // The key goes to whatever has the focus at that moment, so each step also depends on the
        // focus having moved along with the selection. Three presses lead from the first page to
        // the last.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        settleEvents();
        EXPECT_EQ(sheet->state().page, page);
        for (QWidget* widget : sheet->findChildren<QWidget*>()) {
            // Hidden controls belong to other pages or to a closed form and are skipped. Of the
            // rest, only buttons and text fields are required to have a name.
            if (!widget->isVisible() || !(qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget))) {
                continue;
            }
            QAccessibleInterface* item = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(item, nullptr);
            EXPECT_FALSE(item->text(QAccessible::Name).isEmpty()) << widget->objectName().toStdString();
        }
    }
    // The focus is still on the page bar, not on the sheet, so the key also has to get past the
    // focused control before the sheet can close.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settleEvents();
    EXPECT_EQ(presented<ShellView>(), nullptr);
    EXPECT_FALSE(state().showsShell);
}

} // namespace
} // namespace veldmark::test
