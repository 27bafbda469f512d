#include "app/development/EnvironmentSnapshotView.h"
#include "app/kit/Formatting.h"

#include "app/browser/SheetTestSupport.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/shell/WindowTestSupport.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "support/FixtureMachine.h"

#include <QAbstractItemModel>
#include <QFileDialog>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <atomic>
#include <cerrno>

using namespace veldmark;
using View = EnvironmentSnapshotView;
using RowKind = View::RowKind;
using test::FixtureMachine;
using test::namedChild;

namespace {

const QString kGolden = QStringLiteral(VELDMARK_FIXTURES_DIR "/development/environment-snapshot.json");

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Captures the test answers one at a time: each call waits until the test releases it, then gives what
// `answer` makes of its number. A cancellable call ends as soon as its token is cancelled.
class HeldCaptures {
public:
    using Answer = std::function<EnvironmentSnapshot::Captured(int call, const CancellationToken&)>;
    HeldCaptures(Answer answer, bool cancellable) : m_answer(std::move(answer)), m_cancellable(cancellable) {}

    View::Capture capture() {
        return [this](const CancellationToken& token) {
            const int call = m_calls.fetch_add(1);
            while (!m_gates[call].tryAcquire(1, 10)) {
                if (m_cancellable && token.isCancelled()) {
                    m_cancelled.fetch_add(1);
                    throw Cancelled();
                }
            }
            return m_answer(call, token);
        };
    }
    void release(int call) { m_gates[call].release(); }
    int calls() const { return m_calls.load(); }
    int cancelled() const { return m_cancelled.load(); }

private:
    Answer m_answer;
    bool m_cancellable;
    QSemaphore m_gates[8];
    std::atomic_int m_calls{0};
    std::atomic_int m_cancelled{0};
};

// The panels answer what the test put in them, and note what they were asked with.
struct AnsweringPanels {
    std::optional<QString> openAnswer;
    std::optional<QString> saveAnswer;
    QStringList asked; // "open <start>" or "save <proposed path>"

    View::Panels panels() {
        View::Panels p;
        p.open = [this](QWidget*, const QString& start, View::Chosen chosen) {
            asked.append(QStringLiteral("open ") + start);
            chosen(openAnswer);
        };
        p.save = [this](QWidget*, const QString& proposed, View::Chosen chosen) {
            asked.append(QStringLiteral("save ") + proposed);
            chosen(saveAnswer);
        };
        return p;
    }
};

class EnvironmentSnapshotSheetTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        open();
        // The machine of the golden file: a formula, an npm package, a pyenv Python, a desktop entry, a .zshrc.
        m.formula(m.system(QStringLiteral("/opt/homebrew")), QStringLiteral("node"), QStringLiteral("20.1.0"));
        m.npmPackage(m.home(QStringLiteral(".npm-global")), QStringLiteral("@vue/cli"),
                     QJsonObject{{QStringLiteral("name"), QStringLiteral("@vue/cli")},
                                 {QStringLiteral("version"), QStringLiteral("5.0.8")}});
        m.runtimeVersion(m.home(QStringLiteral(".pyenv/versions")), QStringLiteral("3.12.1"), {QStringLiteral("python3")});
        m.desktopEntry(m.home(QStringLiteral(".local/share/applications/editor.desktop")),
                       FixtureMachine::desktopEntryText(QStringLiteral("文本编辑器")));
        m.file(m.home(QStringLiteral(".zshrc")), "export EDITOR=vim\n");
    }

    void TearDown() override {
        delete m_sheet.data();
        QThreadPool::globalInstance()->waitForDone();
        WindowTest::TearDown();
    }

    View::Capture realCapture(EnvironmentSnapshot::Examine examine = {}) {
        return [machine = m.machine(), examine](const CancellationToken& token) {
            return EnvironmentSnapshot::capture(machine.home, token, machine, examine);
        };
    }

    // Opens the sheet over the window, window-modal as the presenter opens it.
    View* openSheet(View::Capture capture = {}) {
        m_sheet = new View(m.machine(), &window(), m_panels.panels(), capture ? std::move(capture) : realCapture());
        m_sheet->open();
        return m_sheet;
    }
    bool waitLoaded() {
        return QTest::qWaitFor([this] { return m_sheet && !m_sheet->loading(); }, 20000);
    }

    QAbstractItemModel* rows() { return namedChild<QListView>(m_sheet, View::kListName)->model(); }
    QStringList rowTexts(RowKind kind) {
        QStringList texts;
        for (int row = 0; row < rows()->rowCount(); ++row) {
            const QModelIndex index = rows()->index(row, 0);
            if (RowKind(index.data(View::kRowKindRole).toInt()) == kind) {
                texts.append(index.data().toString());
            }
        }
        return texts;
    }
    QStringList headings() { return rowTexts(RowKind::heading); }
    // The texts of the header's labels: the title and the subtitle.
    QStringList headerTexts() {
        QStringList texts;
        for (const KitLabel* label : m_sheet->header()->findChildren<KitLabel*>()) {
            texts.append(label->fullText());
        }
        return texts;
    }
    QWidget* current() {
        return qobject_cast<QStackedWidget*>(namedChild<QWidget>(m_sheet, View::kListName)->parentWidget())->currentWidget();
    }
    KitButton* button(const QString& name) { return namedChild<KitButton>(m_sheet, name); }
    InventoryStatusBanner* banner() { return namedChild<InventoryStatusBanner>(m_sheet, View::kBannerName); }
    QString write(const QString& name, const QByteArray& bytes) {
        const QString file = path(name);
        test::writeFile(file, bytes);
        return file;
    }

    FixtureMachine m;
    AnsweringPanels m_panels;
    QPointer<View> m_sheet;
};

TEST_F(EnvironmentSnapshotSheetTest, OpensLoadingThenListsThisMachine) {
    HeldCaptures held([capture = realCapture()](int, const CancellationToken& token) { return capture(token); }, true);
    View* sheet = openSheet(held.capture());
    EXPECT_TRUE(sheet->loading());
    EXPECT_TRUE(sheet->header()->isBusy());
    EXPECT_EQ(current()->objectName(), View::kLoadingName);
    bool saysLoading = false;
    for (const QLabel* label : current()->findChildren<QLabel*>()) {
        saysLoading = saysLoading || label->text() == QStringLiteral("正在盘点本机环境…");
    }
    EXPECT_TRUE(saysLoading);
    EXPECT_FALSE(button(View::kRescanName)->isEnabled());
    EXPECT_FALSE(button(View::kExportName)->isEnabled());
    EXPECT_TRUE(button(View::kImportName)->isEnabled());
    EXPECT_FALSE(banner()->isVisibleTo(sheet));

    QSignalSpy finished(sheet, &View::captureFinished);
    held.release(0);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_FALSE(sheet->header()->isBusy());
    EXPECT_EQ(current()->objectName(), View::kListName);
    EXPECT_EQ(headings(), QStringList{QStringLiteral("本机清单（5 项）")});
    EXPECT_EQ(rowTexts(RowKind::item),
              (QStringList{QStringLiteral("node · Homebrew · Homebrew · 20.1.0"),
                           QStringLiteral("@vue/cli · npm 全局包 · npm 全局目录 · 5.0.8"),
                           QStringLiteral("python3 · 工具链 · pyenv · 3.12.1"), QStringLiteral("文本编辑器 · 应用"),
                           QStringLiteral(".zshrc · 配置文件 · zsh")}));
    EXPECT_TRUE(headerTexts().contains(QStringLiteral("导出本机环境清单或导入旧机 JSON 清单对比差异")));
    EXPECT_TRUE(button(View::kRescanName)->isEnabled());
    EXPECT_TRUE(button(View::kExportName)->isEnabled());
    EXPECT_TRUE(m.commandsRun().isEmpty());
}

TEST_F(EnvironmentSnapshotSheetTest, ListsTheProblemsMetBelowTheList) {
    const QString fish = m.home(QStringLiteral(".config/fish"));
    View* sheet = openSheet(realCapture([fish](const QString& file, struct stat& status) {
        if (file.startsWith(fish)) {
            return EACCES;
        }
        return ::lstat(FileSystem::encode(file).constData(), &status) == 0 ? 0 : errno;
    }));
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(sheet->issues().size(), 1);
    EXPECT_EQ(headings(), (QStringList{QStringLiteral("本机清单（5 项）"), QStringLiteral("本机读取问题（1 项）")}));
    EXPECT_EQ(rowTexts(RowKind::issue),
              QStringList{fish + QStringLiteral("/config.fish · ") + SystemError::describe(EACCES)});
}

TEST_F(EnvironmentSnapshotSheetTest, ARescanShowsOnlyTheLaterResult) {
    // Each capture finds one application named after its number, and finishes even when replaced.
    HeldCaptures held(
        [](int call, const CancellationToken&) {
            EnvironmentSnapshot::Captured captured;
            captured.snapshot.items = {
                EnvironmentSnapshot::Item{QStringLiteral("应用"), QStringLiteral("第 %1 次").arg(call), std::nullopt, {}}};
            return captured;
        },
        false);
    View* sheet = openSheet(held.capture());
    QSignalSpy finished(sheet, &View::captureFinished);
    QSignalSpy dropped(sheet, &View::captureDropped);
    held.release(0);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(rowTexts(RowKind::item), QStringList{QStringLiteral("第 0 次 · 应用")});

    // "重新盘点" clears the list and shows the progress again.
    QTest::mouseClick(button(View::kRescanName), Qt::LeftButton);
    EXPECT_EQ(sheet->revision(), 1);
    EXPECT_TRUE(sheet->loading());
    EXPECT_FALSE(sheet->current().has_value());
    EXPECT_EQ(current()->objectName(), View::kLoadingName);
    EXPECT_FALSE(button(View::kRescanName)->isEnabled());
    // Captures number themselves as they start on the pool: wait for this one before starting the next, so
    // call 1 is the replaced one.
    QTRY_COMPARE_WITH_TIMEOUT(held.calls(), 2, 20000);

    // A newer one replaces it: the older one's outcome changes nothing, not even the loading state.
    sheet->rescan();
    held.release(1);
    ASSERT_TRUE(dropped.wait(20000));
    EXPECT_TRUE(sheet->loading());
    EXPECT_FALSE(sheet->current().has_value());
    EXPECT_EQ(current()->objectName(), View::kLoadingName);

    held.release(2);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(finished.size(), 2);
    EXPECT_EQ(sheet->revision(), 2);
    EXPECT_EQ(headings(), QStringList{QStringLiteral("本机清单（1 项）")});
    EXPECT_EQ(rowTexts(RowKind::item), QStringList{QStringLiteral("第 2 次 · 应用")});
}

TEST_F(EnvironmentSnapshotSheetTest, AnExportImportedBackShowsNoDifference) {
    View* sheet = openSheet();
    ASSERT_TRUE(waitLoaded());
    const QString exported = path(QStringLiteral("导出/本机.json"));
    test::makeFolder(FileSystem::parentPath(exported));
    m_panels.saveAnswer = exported;
    QTest::mouseClick(button(View::kExportName), Qt::LeftButton);
    EXPECT_EQ(m_panels.asked, QStringList{QStringLiteral("save ") + m.home() + QStringLiteral("/Linux 环境清单.json")});
    EXPECT_EQ(fileBytes(exported), fileBytes(kGolden)) << "the fixture machine is the golden file's";
    EXPECT_FALSE(sheet->error().has_value());

    m_panels.openAnswer = exported;
    QTest::mouseClick(button(View::kImportName), Qt::LeftButton);
    EXPECT_EQ(m_panels.asked.last(), QStringLiteral("open ") + m.home());
    EXPECT_EQ(sheet->baselineName(), QStringLiteral("本机.json"));
    EXPECT_EQ(headings(), QStringList{QStringLiteral("对比结果 · 本机.json（0 项差异）")});
    EXPECT_EQ(rowTexts(RowKind::identical), QStringList{QStringLiteral("两份已盘点清单完全一致")});
    EXPECT_TRUE(rowTexts(RowKind::item).isEmpty());
}

TEST_F(EnvironmentSnapshotSheetTest, ComparesWithABaselineAndKeepsItWhenAnImportFails) {
    View* sheet = openSheet();
    ASSERT_TRUE(waitLoaded());
    // The old machine had another Python, no node, and an application this one lacks.
    EnvironmentSnapshot old = *sheet->current();
    old.items.removeAt(0);
    old.items[1].version = QStringLiteral("3.11.4");
    old.items.append(EnvironmentSnapshot::Item{QStringLiteral("应用"), QStringLiteral("旧应用"), std::nullopt, QString()});
    old.items.append(old.items[1]);
    old.items[old.items.size() - 1].version = QStringLiteral("3.10.0");
    m_panels.openAnswer = write(QStringLiteral("旧机.json"), old.encoded());
    sheet->importSnapshot();
    EXPECT_TRUE(headerTexts().contains(QStringLiteral("正在对比旧机基线：旧机.json")));
    EXPECT_EQ(headings(), QStringList{QStringLiteral("对比结果 · 旧机.json（3 项差异）")});
    EXPECT_EQ(rowTexts(RowKind::difference),
              (QStringList{QStringLiteral("node · Homebrew · 本机新增 · 旧机 —  →  本机 20.1.0"),
                           QStringLiteral("python3 · 工具链 · 版本不同 · 旧机 3.10.0、3.11.4  →  本机 3.12.1"),
                           QStringLiteral("旧应用 · 应用 · 本机缺少 · 旧机 未知  →  本机 —")}));
    EXPECT_EQ(View::comparisonLine(sheet->differences().first()), QStringLiteral("旧机 —  →  本机 20.1.0"));

    // Another format version: the banner, and the comparison stays.
    m_panels.openAnswer = write(QStringLiteral("新格式.json"), R"({"format":2,"items":[]})");
    sheet->importSnapshot();
    ASSERT_TRUE(sheet->error().has_value());
    EXPECT_EQ(*sheet->error(), QStringLiteral("此环境清单的格式版本不受支持。"));
    EXPECT_TRUE(banner()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->baselineName(), QStringLiteral("旧机.json"));
    EXPECT_EQ(headings(), QStringList{QStringLiteral("对比结果 · 旧机.json（3 项差异）")});

    // Dismissing the banner clears the error; a FIFO chosen in the panel is refused at once.
    QTest::mouseClick(namedChild<QWidget>(banner(), InventoryStatusBanner::kDismissName), Qt::LeftButton);
    EXPECT_FALSE(sheet->error().has_value());
    EXPECT_FALSE(banner()->isVisibleTo(sheet));
    m_panels.openAnswer = m.fifo(path(QStringLiteral("pipe.json")));
    sheet->importSnapshot();
    EXPECT_EQ(sheet->error(), FileError(FileError::ReadUnknown, *m_panels.openAnswer).message());
    EXPECT_EQ(sheet->baselineName(), QStringLiteral("旧机.json"));
}

TEST_F(EnvironmentSnapshotSheetTest, CancelledPanelsChangeNothing) {
    View* sheet = openSheet();
    ASSERT_TRUE(waitLoaded());
    const QString proposed = m.home() + u'/' + View::kProposedName;
    QTest::mouseClick(button(View::kImportName), Qt::LeftButton);
    QTest::mouseClick(button(View::kExportName), Qt::LeftButton);
    EXPECT_EQ(m_panels.asked.size(), 2);
    EXPECT_FALSE(sheet->baseline().has_value());
    EXPECT_FALSE(sheet->error().has_value());
    EXPECT_FALSE(banner()->isVisibleTo(sheet));
    EXPECT_FALSE(QFileInfo::exists(proposed));
    EXPECT_EQ(headings(), QStringList{QStringLiteral("本机清单（5 项）")});
}

TEST_F(EnvironmentSnapshotSheetTest, AFailedExportShowsWhyAndASuccessfulOneClearsTheBanner) {
    View* sheet = openSheet();
    ASSERT_TRUE(waitLoaded());
    m_panels.saveAnswer = path(QStringLiteral("no-such-folder/清单.json"));
    sheet->exportSnapshot();
    ASSERT_TRUE(sheet->error().has_value());
    EXPECT_TRUE(banner()->isVisibleTo(sheet));

    const QString existing = write(QStringLiteral("清单.json"), "earlier bytes");
    m_panels.saveAnswer = existing;
    sheet->exportSnapshot();
    EXPECT_FALSE(sheet->error().has_value());
    EXPECT_FALSE(banner()->isVisibleTo(sheet));
    EXPECT_EQ(fileBytes(existing), fileBytes(kGolden));
    // The sheet says where the inventory was written.
    EXPECT_EQ(sheet->saved(), QStringLiteral("已导出本机清单到 ") + Formatting::tildePath(existing));
    EXPECT_TRUE(sheet->findChild<QWidget*>(View::kSavedName)->isVisibleTo(sheet));
    m_panels.saveAnswer = path(QStringLiteral("no-such-folder/清单.json"));
    sheet->exportSnapshot();
    EXPECT_FALSE(sheet->saved().has_value()) << "a failed export does not leave the last success standing";
}

TEST_F(EnvironmentSnapshotSheetTest, AFailedCaptureShowsTheEmptyStateAndTheBanner) {
    View* sheet = openSheet([](const CancellationToken&) -> EnvironmentSnapshot::Captured {
        throw SystemError(EIO, QStringLiteral("/opt/homebrew"));
    });
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(current()->objectName(), View::kEmptyName);
    ASSERT_TRUE(sheet->error().has_value());
    EXPECT_EQ(*sheet->error(), SystemError(EIO, QStringLiteral("/opt/homebrew")).message());
    EXPECT_TRUE(banner()->isVisibleTo(sheet));
    EXPECT_FALSE(button(View::kExportName)->isEnabled());
    EXPECT_TRUE(button(View::kRescanName)->isEnabled());
    // Another go starts by clearing the banner.
    sheet->rescan();
    EXPECT_FALSE(banner()->isVisibleTo(sheet));
}

TEST_F(EnvironmentSnapshotSheetTest, ClosingDuringACaptureCancelsIt) {
    HeldCaptures held([capture = realCapture()](int, const CancellationToken& token) { return capture(token); }, true);
    View* sheet = openSheet(held.capture());
    QSignalSpy finished(sheet, &View::captureFinished);
    QSignalSpy dropped(sheet, &View::captureDropped);
    QTRY_COMPARE_WITH_TIMEOUT(held.calls(), 1, 20000);
    // Closing works while the inventory is taken, and stops it.
    QTest::mouseClick(sheet->header()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_TRUE(dropped.wait(20000));
    EXPECT_EQ(held.cancelled(), 1);
    EXPECT_EQ(finished.size(), 0);
}

TEST_F(EnvironmentSnapshotSheetTest, KeyboardReachesTheControlsAndEveryControlHasAChineseName) {
    View* sheet = openSheet();
    ASSERT_TRUE(waitLoaded());
    sheet->activateWindow();
    QApplication::setActiveWindow(sheet);
    button(View::kRescanName)->setFocus(Qt::TabFocusReason);
    QSet<QString> reached;
    for (int i = 0; i < 8; ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        reached.insert(focused->objectName());
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    for (const QString& name : {View::kRescanName, View::kImportName, View::kExportName, View::kListName,
                                InventorySheetHeader::kCloseName}) {
        EXPECT_TRUE(reached.contains(name)) << name.toStdString();
    }
    for (QWidget* control : sheet->findChildren<QWidget*>()) {
        if (control->isVisibleTo(sheet) && control->focusPolicy() != Qt::NoFocus &&
            (qobject_cast<QAbstractButton*>(control) || qobject_cast<QListView*>(control))) {
            const QString name = control->accessibleName().isEmpty()
                                     ? (qobject_cast<QAbstractButton*>(control) ? qobject_cast<QAbstractButton*>(control)->text()
                                                                                : QString())
                                     : control->accessibleName();
            SCOPED_TRACE(control->objectName().toStdString());
            EXPECT_FALSE(name.isEmpty());
            EXPECT_TRUE(std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() >= 0x4E00; }))
                << name.toStdString();
        }
    }
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(EnvironmentSnapshotSheetTest, TheStandardPanelsAreWindowModalJsonDialogs) {
    View::Panels panels = View::Panels::standard();
    QWidget owner;
    std::optional<std::optional<QString>> answer;
    panels.save(&owner, m.home() + QStringLiteral("/Linux 环境清单.json"), [&](std::optional<QString> chosen) { answer = chosen; });
    auto* save = owner.findChild<QFileDialog*>(QStringLiteral("snapshotSavePanel"));
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->windowModality(), Qt::WindowModal);
    EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(save->nameFilters(), QStringList{QStringLiteral("JSON (*.json)")});
    EXPECT_EQ(save->directory().absolutePath(), m.home());
    EXPECT_EQ(save->selectedFiles(), QStringList{m.home() + QStringLiteral("/Linux 环境清单.json")});
    save->reject();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value()) << "cancelling answers nothing";

    answer.reset();
    const QString file = write(QStringLiteral("旧机.json"), "{}");
    panels.open(&owner, path(), [&](std::optional<QString> chosen) { answer = chosen; });
    auto* open = owner.findChild<QFileDialog*>(QStringLiteral("snapshotOpenPanel"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(open->directory().absolutePath(), path());
    open->selectFile(file);
    static_cast<QDialog*>(open)->accept();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, file);
}

TEST_F(EnvironmentSnapshotSheetTest, TheWindowOffersTheTool) {
    EXPECT_TRUE(window().toolAvailable(InventoryOverview::Tool::reconciliation));
}

} // namespace
