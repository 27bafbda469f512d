// The batch-rename sheet driven as a user would, on a real model over a temporary store with a scanned folder,
// and the rename journal of the temporary data home.
#include "app/archive/RenameView.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/model/InventoryModelTestSupport.h"
#include "engine/archive/ArchiveTestSupport.h"
#include "support/KitSupport.h"

#include <QAccessibleActionInterface>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace veldmark::test {
namespace {

using Call = ScriptedSystem::Call;
using State = ArchiveBatch::State;

// Holds every thread that reaches it until opened.
class Gate {
public:
    // The count is raised and announced under the lock before blocking, so a test can see that a
    // worker has arrived while it is still held. Once m_open is true the predicate passes at once
    // and later callers go straight through.
    void wait() {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    // Stays true after the gate opens, because m_waiting is never lowered. It returns at once
    // instead of blocking, so a test can poll it with qWaitFor while the event loop keeps running.
    bool reached() {
        std::unique_lock lock(m_mutex);
        return m_waiting > 0;
    }
    // There is no way to close the gate again, so a test that needs a second hold needs a second
    // Gate.
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    // Guards both m_waiting and m_open, which the test thread and the held threads share.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_open = false;
};

class RenameViewTest : public ModelTest {
protected:
    // The sheet was built on the model, so it is destroyed first. Pending work must then drain
    // before the base class takes the model's surroundings down.
    void TearDown() override {
        m_view.reset();
        ASSERT_TRUE(drain());
        ModelTest::TearDown();
    }

    QString root() { return path(QStringLiteral("docs")); }

    // Writes the files (each holding its own name) and scans them as a folder source whose named collection
    // "合集", hand-made collection "精选" and the shelf all hold `collected`.
    void scan(const QStringList& names, const QStringList& collected = {}) {
        for (const QString& name : names) {
            writeFile(root() + QLatin1Char('/') + name, name.toUtf8());
        }
        InventorySource source = InventorySource::create(root(), *m_locator);
        source.collections = QMap<QString, QSet<QString>>{{QStringLiteral("合集"), {collected.begin(), collected.end()}}};
        // Has to be set before references() is called below, since that stamps this id into the
        // members of the album and of the tray.
        m_sourceID = source.id;
        makeFolder(path(QStringLiteral("data")));
        {
            // The inner scope destroys this writer before openStore() runs, so the model opens a
            // store whose content is already saved.
            InventoryStore writer(path(QStringLiteral("data/inventory.sqlite")));
            writer.save(source);
            writer.saveAlbums({LibraryAlbum::make(QStringLiteral("精选"), references(collected))});
        }
        openStore();
        model().setSourceID(m_sourceID);
        model().startScan(m_sourceID);
        // The scan has to finish here, because entries() dereferences model().inventory() without
        // checking it.
        ASSERT_TRUE(settle());
        ASSERT_TRUE(model().inventory().has_value());
        model().setTray(references(collected));
    }

    // Builds references under the scanned source's id. Duplicate paths collapse, and an empty list
    // gives an empty set, which is what scan() stores when no collected names are passed.
    QSet<LibraryReference> references(const QStringList& paths) const {
        QSet<LibraryReference> set;
        for (const QString& path : paths) {
            set.insert({m_sourceID, path});
        }
        return set;
    }

    // The scanned records of `names`, in that order.
    QList<FileEntry> entries(const QStringList& names) {
        QList<FileEntry> found;
        for (const QString& name : names) {
            found.append(scanned(model().inventory()->entries().toList(), name));
        }
        return found;
    }

    // Where the folder source's references stand: the named collection, the hand-made one, the shelf.
    struct References {
        QSet<QString> collection;
        QSet<QString> album;
        QSet<QString> shelf;
        // Compares the three sets member by member, so one EXPECT_EQ covers the collection, the
        // album and the shelf, and order plays no part.
        friend bool operator==(const References&, const References&) = default;
    };
    // Reads the model's present state. The collection comes from the source with m_sourceID and
    // stays empty if that source is missing or has no collections. Album members and shelf items
    // are merged by path without looking at their source, which suffices because scan() stores a
    // single source and a single album.
    References references() {
        References now;
        for (const InventorySource& source : model().sources()) {
            if (source.id == m_sourceID && source.collections) {
                now.collection = source.collections->value(QStringLiteral("合集"));
            }
        }
        for (const LibraryAlbum& album : model().albums()) {
            for (const LibraryReference& member : album.members) {
                now.album.insert(member.path);
            }
        }
        for (const LibraryReference& item : model().tray()) {
            now.shelf.insert(item.path);
        }
        return now;
    }
    // The expected value when the three places agree: everywhere({"new-a.txt"}) means that the
    // collection, the album and the shelf hold just that path.
    static References everywhere(std::initializer_list<const char*> paths) {
        QSet<QString> set;
        for (const char* p : paths) {
            set.insert(QString::fromUtf8(p));
        }
        return {set, set, set};
    }

    // Replaces an earlier sheet and returns once the new one has loaded its records. A test passes
    // its own journal to script the file system calls beneath it. The check is an EXPECT because
    // ASSERT macros need a function returning void.
    RenameView& open(const QList<FileEntry>& files, std::optional<ArchiveJournal> journal = std::nullopt) {
        m_view = std::make_unique<RenameView>(model(), files, nullptr, journal);
        QSignalSpy reloaded(m_view.get(), &RenameView::reloaded);
        m_view->show();
        // wait() counts emissions that arrive after it starts, so the reload has to be reported
        // from the event loop and not from inside show().
        EXPECT_TRUE(reloaded.wait(10000));
        return *m_view;
    }
    RenameView& view() { return *m_view; }

    // Looks a widget up by object name and type. A miss records a failure carrying the name and
    // still returns null, so a caller that dereferences the result relies on the widget being
    // there.
    template <typename T>
    T* child(const QString& name) {
        T* found = m_view->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // The header's title and subtitle.
    QStringList headerTexts() {
        QStringList texts;
        for (const KitLabel* label : m_view->header()->findChildren<KitLabel*>()) {
            // Hidden labels are skipped, so a text counts as shown only if the user could see it.
            if (label->isVisible()) {
                texts.append(label->fullText());
            }
        }
        return texts;
    }
    QListView* list() { return child<QListView>(RenameView::kListName); }

    // Sends key events to the field as a user would, so text is added to what the field already
    // holds and is not set in one go.
    void type(const QString& field, const QString& text) {
        QTest::keyClicks(child<QLineEdit>(field), text);
    }
    // The ASSERT leaves this helper, not the test that called it, so a missing widget fails the
    // test while its remaining steps still run.
    void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    // The spy is connected before the click so that the signal cannot be missed. A timeout ends
    // this helper alone, which is why tests that dereference the preview often assert has_value()
    // first.
    void preview() {
        QSignalSpy prepared(m_view.get(), &RenameView::prepared);
        click(child<QWidget>(RenameView::kPreviewName));
        ASSERT_TRUE(prepared.wait(10000));
    }
    // One text per row in row order, so a test can compare the whole preview with a single list.
    QStringList outcomes() {
        QStringList texts;
        for (int row = 0; row < list()->model()->rowCount(); ++row) {
            texts.append(list()->model()->index(row, 0).data(RenameView::kOutcomeRole).toString());
        }
        return texts;
    }
    // visualRect() gives viewport coordinates, so the click goes to the viewport and not to the
    // list itself. switchRect() narrows the row's rectangle to the part that toggles it.
    void clickSwitch(int row) {
        const QRect rect = list()->visualRect(list()->model()->index(row, 0));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, RenameView::switchRect(rect).center());
    }
    // Answers the confirmation with `button` and, for a run, waits for its end.
    void confirm(const QString& title, const QString& message, const QString& button) {
        // The confirmation must already be open when this is called; after an animated press the
        // caller has to wait for it first.
        QMessageBox* box = m_view->confirmation();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), title);
        EXPECT_EQ(box->informativeText(), message);
        QSignalSpy applied(m_view.get(), &RenameView::applied);
        // The button is picked by its visible text. If none matches, nothing is clicked and the
        // wait below times out, so a changed label shows up as a failure.
        for (QAbstractButton* choice : box->buttons()) {
            if (choice->text() == button) {
                choice->click();
            }
        }
        // Cancelling starts no run, so applied would not arrive and waiting for it would use up
        // the full ten seconds and fail.
        if (button != QStringLiteral("取消")) {
            ASSERT_TRUE(applied.wait(10000));
        }
        EXPECT_EQ(m_view->confirmation(), nullptr);
    }
    // Batches are the top-level rows of the records tree, and the items of a batch are the
    // children of its row.
    QModelIndex batchRow(int row) { return child<QTreeView>(RenameView::kRecordsName)->model()->index(row, 0); }
    // The button is the widget set on the batch's index. The cast gives null when the row has none
    // or it is not a button.
    QAbstractButton* undoButton(int row) {
        return qobject_cast<QAbstractButton*>(child<QTreeView>(RenameView::kRecordsName)->indexWidget(batchRow(row)));
    }
    // Requires the button to exist but not to be enabled. Qt drops mouse input to a disabled
    // widget, so this can also show that a spent undo does nothing.
    void clickUndo(int row) {
        QAbstractButton* button = undoButton(row);
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The confirmations name the folder with symbolic links resolved, whereas the header is
    // compared with the plain root(). The two texts differ when the temporary folder is reached
    // through a link.
    QString rootText() { return Formatting::tildePath(FileSystem::realPath(root())); }

    // Set by scan(); references() and the source switching in the busy test depend on it.
    QUuid m_sourceID;
    // Null until open() is called, so view(), child() and the helpers built on them need a sheet
    // opened first.
    std::unique_ptr<RenameView> m_view;
};

// changedPaths() maps old paths to new ones from the batch before and after a run. It is called
// without a sheet, so this test needs no fixture.
TEST(RenameViewPaths, UndoReportsOnlyWhatTheBatchHadMovedThere) {
    const auto item = [](const char* source, const char* destination, State state) {
        ArchiveBatch::Item it;
        it.source = QString::fromUtf8(source);
        it.destination = QString::fromUtf8(destination);
        it.state = state;
        return it;
    };
    // The batch as it stood before the run: the first two files had been moved and the third had
    // failed.
    ArchiveBatch handed;
    handed.items = {item("a.txt", "x.txt", State::moved), item("b.txt", "y.txt", State::moved),
                    item("c.txt", "z.txt", State::failed)};
    ArchiveBatch undone = handed;
    undone.items[0].state = State::reverted;
    undone.items[1].state = State::moved; // its move back failed
    undone.items[2].state = State::reverted; // reverted, though the batch never had it moved
    using Moves = QHash<QString, QString>;
    const auto text = [](const char* t) { return QString::fromUtf8(t); };
    // For an undo an item must go from moved to reverted. The first does, giving x.txt to a.txt;
    // the second is still moved, and the third was failed beforehand, so both are left out.
    EXPECT_EQ(RenameView::changedPaths(handed, undone, true), (Moves{{text("x.txt"), text("a.txt")}}));

    ArchiveBatch executed = handed;
    executed.items[2].state = State::moved;
    // For a forward run the final state decides. All three items end as moved and are reported
    // from source to destination, including the two that were already moved in the batch handed
    // in.
    EXPECT_EQ(RenameView::changedPaths(handed, executed, false),
              (Moves{{text("a.txt"), text("x.txt")}, {text("b.txt"), text("y.txt")}, {text("c.txt"), text("z.txt")}}));
}

// Without files the sheet starts on the records side. The rename side can still be reached, but
// offers just a notice and a way back to the records.
TEST_F(RenameViewTest, OpenedWithoutFiles_ShowsRecordsAndNoFilesUnderRename) {
    scan({QStringLiteral("a.txt")});
    open({});
    EXPECT_TRUE(view().reviewing());
    EXPECT_TRUE(headerTexts().contains(QStringLiteral("本机改名记录")));
    EXPECT_TRUE(child<QWidget>(RenameView::kRecordsEmptyName)->isVisible());
    EXPECT_EQ(child<KitLabel>(RenameView::kRecordsEmptyName)->fullText(), QStringLiteral("暂无改名记录"));
    EXPECT_TRUE(QDir(ArchiveJournal::renames().directory()).exists()) << "listing made the journal folder";

    click(child<QWidget>(RenameView::kRenameSegmentName));
    EXPECT_FALSE(view().reviewing());
    EXPECT_TRUE(child<QWidget>(RenameView::kNoFilesName)->isVisible());
    EXPECT_TRUE(headerTexts().contains(Formatting::tildePath(root())));

    click(child<QWidget>(RenameView::kShowRecordsName));
    EXPECT_TRUE(view().reviewing());
}

// Replacing x with y gives one row of each kind: box.txt becomes boy.txt, cat.txt has no x and
// stays as it is, and hex.txt would become hey.txt, which is already on disk. hey.txt is scanned
// but not handed to the sheet, so the clash comes from outside the batch.
TEST_F(RenameViewTest, Preview_ShowsEachOutcome_SwitchesOnlyWhereTheFileCanBeRenamed) {
    scan({QStringLiteral("box.txt"), QStringLiteral("cat.txt"), QStringLiteral("hex.txt"), QStringLiteral("hey.txt")});
    open(entries({QStringLiteral("box.txt"), QStringLiteral("cat.txt"), QStringLiteral("hex.txt")}));
    EXPECT_FALSE(view().reviewing());
    EXPECT_EQ(list()->model()->index(0, 0).data().toString(), QStringLiteral("box.txt")) << "the files before a preview";

    type(RenameView::kFindName, QStringLiteral("x"));
    type(RenameView::kReplacementName, QStringLiteral("y"));
    preview();
    ASSERT_TRUE(view().preview().has_value());
    EXPECT_EQ(outcomes(), (QStringList{QStringLiteral("boy.txt"), QStringLiteral("不变"), QStringLiteral("目标路径已存在")}));
    const auto color = [this](int row) { return list()->model()->index(row, 0).data(Qt::ForegroundRole).value<QColor>(); };
    EXPECT_EQ(color(0), InventoryAppearance::teal.color());
    EXPECT_EQ(color(1), InventoryAppearance::teal.color());
    EXPECT_EQ(color(2), InventoryAppearance::danger.color());
    // The unavailable count covers the clash alone; the unchanged row is not counted as a problem,
    // and it keeps the same colour as the usable one.
    EXPECT_EQ(child<KitLabel>(RenameView::kFooterTextName)->fullText(), QStringLiteral("共 3 项 · 1 项不可用"));
    auto* run = child<KitButton>(RenameView::kRunName);
    EXPECT_EQ(run->title(), QStringLiteral("重命名 1 项"));
    EXPECT_TRUE(run->isEnabled());

    // Both clicks land on the spot where a switch would be, to show that these rows ignore them.
    clickSwitch(1);
    clickSwitch(2);
    EXPECT_FALSE(view().preview()->items[1].selected) << "an unchanged name cannot be chosen";
    EXPECT_FALSE(view().preview()->items[2].selected) << "nor one with an issue";
    clickSwitch(0);
    EXPECT_FALSE(view().preview()->items[0].selected);
    // The button's title follows the selection, from 1 to 0 and back to 1, and the button is
    // disabled while nothing is chosen.
    EXPECT_EQ(run->title(), QStringLiteral("重命名 0 项"));
    EXPECT_FALSE(run->isEnabled());
    clickSwitch(0);
    EXPECT_EQ(run->title(), QStringLiteral("重命名 1 项"));
}

// The same sheet serves all the cases, so edits pile up: each round takes a new preview under the
// rule left by the rounds before, then makes one more edit, which must drop that preview.
TEST_F(RenameViewTest, AnyRuleEdit_ClearsThePreview) {
    scan({QStringLiteral("a b.txt")});
    open(entries({QStringLiteral("a b.txt")}));
    // The inner lambda copies the field name because it runs later in the loop, after the
    // reference passed to the outer one has gone.
    const auto typing = [this](const QString& field) { return [this, field] { type(field, QStringLiteral("z")); }; };
    const auto flipping = [this](const QString& name) { return [this, name] { click(child<QWidget>(name)); }; };
    struct Case {
        const char* name;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"find", typing(RenameView::kFindName)},
        {"replacement", typing(RenameView::kReplacementName)},
        {"prefix", typing(RenameView::kPrefixName)},
        {"suffix", typing(RenameView::kSuffixName)},
        {"keep name", flipping(RenameView::kKeepNameName)},
        {"tidy", flipping(RenameView::kTidyName)},
        {"date", flipping(RenameView::kDatePrefixName)},
        {"number", flipping(RenameView::kNumberedName)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preview();
        ASSERT_TRUE(view().preview().has_value());
        EXPECT_TRUE(child<QWidget>(RenameView::kRunName)->isVisible());
        c.edit();
        EXPECT_FALSE(view().preview().has_value());
        EXPECT_FALSE(child<QWidget>(RenameView::kRunName)->isVisible());
        EXPECT_EQ(list()->model()->index(0, 0).data().toString(), QStringLiteral("a b.txt"));
    }
    // Shows that the edits reached the rule and did not merely clear the preview. Each switch was
    // flipped once, so keepName went from on to off and numbered from off to on.
    EXPECT_EQ(view().rule().prefix, QStringLiteral("z"));
    EXPECT_FALSE(view().rule().keepName);
    EXPECT_TRUE(view().rule().numbered);
}

// One rename and its undo, followed through the files on disk, the batch's record and the model's
// references. One of the four files is made to fail, so the counts of the two runs differ.
TEST_F(RenameViewTest, ExecuteThenUndo_RenamesListsTheBatchAndReferencesFollow) {
    const QStringList names{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt"),
                            QStringLiteral("d.txt")};
    scan(names, {QStringLiteral("a.txt")});
    open(entries(names));
    type(RenameView::kPrefixName, QStringLiteral("new-"));
    preview();
    EXPECT_EQ(child<KitButton>(RenameView::kRunName)->title(), QStringLiteral("重命名 4 项"));
    // The plan already covers d.txt, so the changed content makes its rename fail when the batch
    // runs. The confirmation still says 4 items, while the result is 3 done and 1 failed.
    writeFile(root() + QStringLiteral("/d.txt"), "edited after planning");

    click(child<QWidget>(RenameView::kRunName));
    ASSERT_TRUE(view().pending().has_value());
    confirm(QStringLiteral("确认修改所选文件名？"), rootText() + QStringLiteral(" · 4 项"), QStringLiteral("执行改名"));
    EXPECT_EQ(view().result(), QStringLiteral("完成 3 项 · 失败 1 项"));
    EXPECT_TRUE(child<QWidget>(RenameView::kResultName)->isVisible());
    EXPECT_FALSE(view().problem().has_value());
    EXPECT_TRUE(view().reviewing());
    EXPECT_FALSE(view().busy());
    EXPECT_EQ(treeOf(root()).keys(), (QStringList{QStringLiteral("d.txt"), QStringLiteral("new-a.txt"),
                                                  QStringLiteral("new-b.txt"), QStringLiteral("new-c.txt")}));
    // Only a.txt was collected, so b.txt and c.txt must not enter the sets although they were
    // renamed too.
    EXPECT_EQ(references(), everywhere({"new-a.txt"}));
    ASSERT_EQ(view().history().size(), 1);
    auto* records = child<QTreeView>(RenameView::kRecordsName);
    EXPECT_TRUE(records->isVisible());
    // The failed item stays listed under its batch, with the reason as its state.
    EXPECT_EQ(records->model()->rowCount(batchRow(0)), 4);
    EXPECT_EQ(records->model()->index(0, 0, batchRow(0)).data().toString(),
              QStringLiteral("a.txt → new-a.txt · 已改名"));
    EXPECT_EQ(records->model()->index(3, 0, batchRow(0)).data().toString(),
              QStringLiteral("d.txt → new-d.txt · 文件已变化或无法核实原件"));

    click(child<QWidget>(RenameView::kRenameSegmentName));
    EXPECT_TRUE(child<QWidget>(RenameView::kNoFilesName)->isVisible()) << "a new batch needs a new sheet";
    click(child<QWidget>(RenameView::kRecordsSegmentName));

    // The row's undo is a real button: named, in the Tab order, pressed by a screen reader.
    QAbstractButton* undo = undoButton(0);
    ASSERT_TRUE(undo);
    // The undo offers 3 items, not 4, because d.txt was not renamed and has nothing to go back to.
    EXPECT_EQ(undo->accessibleName(), QStringLiteral("撤销 3 项"));
    EXPECT_TRUE(undo->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(undo->isVisible());
    EXPECT_TRUE(records->visualRect(batchRow(0)).contains(undo->geometry())) << "at its row's end";
    ASSERT_TRUE(doAccessibleAction(undo, QAccessibleActionInterface::pressAction()));
    QTRY_VERIFY(view().confirmation() != nullptr); // a press is an animated click
    confirm(QStringLiteral("撤销这批改名？"), rootText() + QStringLiteral(" · 3 项"), QStringLiteral("撤销改名"));
    EXPECT_FALSE(view().problem().has_value());
    EXPECT_EQ(view().result(), QStringLiteral("已撤销 3 项")) << "what the undo did, not the rename's result";
    EXPECT_EQ(treeOf(root()).keys(), names);
    EXPECT_EQ(references(), everywhere({"a.txt"}));
    EXPECT_EQ(records->model()->index(0, 0, batchRow(0)).data().toString(),
              QStringLiteral("a.txt → new-a.txt · 已撤销"));

    clickUndo(0);
    EXPECT_EQ(view().confirmation(), nullptr) << "nothing left to undo: the button is disabled";
}

// A cancelled run must leave the sheet usable: the pending batch is dropped, but the preview stays
// and the sheet is not consumed, so the user can press run again.
TEST_F(RenameViewTest, Cancelling_TheConfirmationChangesNothing) {
    scan({QStringLiteral("a.txt")});
    open(entries({QStringLiteral("a.txt")}));
    type(RenameView::kSuffixName, QStringLiteral("-1"));
    preview();
    click(child<QWidget>(RenameView::kRunName));
    confirm(QStringLiteral("确认修改所选文件名？"), rootText() + QStringLiteral(" · 1 项"), QStringLiteral("取消"));
    EXPECT_FALSE(view().pending().has_value());
    EXPECT_FALSE(view().busy());
    EXPECT_FALSE(view().consumed());
    EXPECT_TRUE(view().preview().has_value());
    EXPECT_EQ(treeOf(root()).keys(), QStringList{QStringLiteral("a.txt")});
}

// A run that breaks off halfway must still carry over the renames that did happen. Every file is
// collected, so the references show exactly which ones moved.
TEST_F(RenameViewTest, JournalFailingAfterTheSecondRename_ShowsTheErrorAndKeepsMembership) {
    const QStringList names{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt"),
                            QStringLiteral("d.txt")};
    scan(names, names);
    auto system = std::make_shared<ScriptedSystem>();
    // Atomic because the hook can run on a worker thread and not on the test's own.
    std::atomic<int> renames = 0;
    system->before = [&renames](Call call, int) {
        if (call == Call::rename) {
            ++renames;
        }
        // The hook runs before the call it is told about, and a non-zero return makes that call
        // fail with that error. The second rename raises the count to 2 but itself gets 0 and goes
        // ahead; the next sync or journal call then fails, leaving a.txt and b.txt renamed and
        // c.txt and d.txt untouched.
        return (call == Call::sync || call == Call::journal) && renames >= 2 ? EIO : 0;
    };
    open(entries(names), ArchiveJournal(ArchiveJournal::renames().directory(), system));
    type(RenameView::kPrefixName, QStringLiteral("new-"));
    preview();
    click(child<QWidget>(RenameView::kRunName));
    confirm(QStringLiteral("确认修改所选文件名？"), rootText() + QStringLiteral(" · 4 项"), QStringLiteral("执行改名"));

    ASSERT_TRUE(view().problem().has_value());
    EXPECT_TRUE(view().problem()->contains(SystemError::describe(EIO))) << view().problem()->toStdString();
    EXPECT_TRUE(child<QWidget>(RenameView::kProblemName)->isVisible());
    EXPECT_EQ(treeOf(root()).keys(), (QStringList{QStringLiteral("c.txt"), QStringLiteral("d.txt"),
                                                  QStringLiteral("new-a.txt"), QStringLiteral("new-b.txt")}));
    EXPECT_EQ(references(), everywhere({"new-a.txt", "new-b.txt", "c.txt", "d.txt"}));
    // The sheet counts as used even though the run failed, unlike after a cancel.
    EXPECT_TRUE(view().consumed());
    EXPECT_FALSE(view().busy());
}

// Holding the first read of the plan keeps the sheet busy for as long as the test needs, so what
// it refuses in that state can be checked without racing the worker.
TEST_F(RenameViewTest, WhileBusy_EscapeCloseAndASecondPreviewDoNothing) {
    scan({QStringLiteral("a.txt")});
    auto system = std::make_shared<ScriptedSystem>();
    auto gate = std::make_shared<Gate>();
    // The hook holds its own share of the gate, so the gate lives as long as the scripted system
    // can still call it.
    system->before = [gate](Call call, int) {
        if (call == Call::read) {
            gate->wait();
        }
        return 0;
    };
    open(entries({QStringLiteral("a.txt")}), ArchiveJournal(ArchiveJournal::renames().directory(), system));
    type(RenameView::kPrefixName, QStringLiteral("x-"));

    // With no source chosen the click must not start a plan. The source is restored afterwards so
    // that the next click does.
    model().setSourceID(std::nullopt);
    click(child<QWidget>(RenameView::kPreviewName));
    EXPECT_FALSE(view().busy()) << "no folder source: nothing to plan against";
    model().setSourceID(m_sourceID);

    QSignalSpy prepared(&view(), &RenameView::prepared);
    click(child<QWidget>(RenameView::kPreviewName));
    ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate->reached(); }, 10000));
    EXPECT_TRUE(view().busy());
    EXPECT_FALSE(view().header()->closeButton()->isEnabled());
    EXPECT_FALSE(child<QWidget>(RenameView::kRecordsSegmentName)->isEnabled());
    EXPECT_FALSE(child<QWidget>(RenameView::kPrefixName)->isEnabled());
    QTest::keyClick(&view(), Qt::Key_Escape);
    view().reject();
    view().prepare();
    // Delivers whatever the three attempts may have queued, so a delayed close would show in the
    // check that follows.
    QCoreApplication::processEvents();
    EXPECT_TRUE(view().isVisible());

    // The spy was connected before the first click, so a second plan finishing along with the held
    // one would raise its count above 1.
    gate->open();
    ASSERT_TRUE(prepared.wait(10000));
    EXPECT_EQ(prepared.size(), 1) << "the second preview never started";
    EXPECT_EQ(view().preview()->items.first().destination, QStringLiteral("x-a.txt"));
    // The same key closes the sheet once it is idle, so the earlier refusal was due to the busy
    // state.
    QTest::keyClick(&view(), Qt::Key_Escape);
    EXPECT_FALSE(view().isVisible());
}

// Following the renamed files must not depend on the sheet that started the run, since the sheet
// may be gone before the run ends.
TEST_F(RenameViewTest, SheetClosedDuringARun_TheModelStillFollowsTheRenamedFiles) {
    scan({QStringLiteral("a.txt")}, {QStringLiteral("a.txt")});
    auto system = std::make_shared<ScriptedSystem>();
    auto gate = std::make_shared<Gate>();
    system->before = [gate](Call call, int) {
        // Holding the rename alone lets the preview below finish normally; the worker stops just
        // before the file is moved.
        if (call == Call::rename) {
            gate->wait();
        }
        return 0;
    };
    open(entries({QStringLiteral("a.txt")}), ArchiveJournal(ArchiveJournal::renames().directory(), system));
    type(RenameView::kPrefixName, QStringLiteral("new-"));
    preview();
    // Starts the run directly, without the confirmation; false means renaming forward and not
    // undoing.
    view().apply(*view().preview(), false);
    ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate->reached(); }, 10000));
    m_view.reset(); // the window closing takes the sheet with it

    gate->open();
    // There is no sheet left to emit applied, so the test polls the model until the collection,
    // the album and the shelf have the new name.
    ASSERT_TRUE(QTest::qWaitFor([this] { return references() == everywhere({"new-a.txt"}); }, 10000));
}

} // namespace
} // namespace veldmark::test
