// The semantic search sheet as the window presents it over a scanned folder with indexed text: opening
// without a search, the button and Return, hits with their pills and excerpts, the busy header, a request
// that replaces a running search, failures as the empty state's title, and a pick that shows the file in its
// folder.
#include "app/search/SemanticSearchView.h"

#include "app/browser/BrowserTestSupport.h"
#include "app/browser/SheetParts.h"
#include "app/browser/SheetTestSupport.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/shell/SheetPresenter.h"

#include <QAccessible>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace veldmark::test {
namespace {

using View = SemanticSearchView;

// A search the test holds until it lets it go; it notices cancellation as the engine would.
struct HeldSearch {
    std::atomic_bool release{false};
    std::atomic_bool sawCancel{false};
    std::atomic_int started{0};
    std::optional<QList<SemanticHit>> ignoringCancel; // answered even when cancelled: a late outcome

    // The job refers to this object: it ends before the object does.
    ~HeldSearch() {
        release = true;
        QThreadPool::globalInstance()->waitForDone();
    }

    View::Search search() {
        return [this](const QString& query, const FileInventory& inventory, const CancellationToken& token) {
            ++started;
            while (!release && !token.isCancelled()) {
                QThread::yieldCurrentThread();
            }
            if (token.isCancelled()) {
                sawCancel = true;
                if (ignoringCancel) {
                    return *ignoringCancel;
                }
                throw Cancelled();
            }
            return SemanticSearch::search(query, inventory, token);
        };
    }
};

class SemanticSearchViewTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        const QString folder = path(QStringLiteral("docs"));
        writeFile(folder + QStringLiteral("/劳动合同.txt"), "甲方与乙方签订劳动合同，约定工作内容与报酬。");
        writeFile(folder + QStringLiteral("/会议纪要.txt"), "本季度销售会议讨论了华东市场的计划。");
        writeFile(folder + QStringLiteral("/合同范本/采购合同.txt"), "采购合同的付款条款。");
        writeFile(folder + QStringLiteral("/合同清单.bin"), QByteArray(16, '\x01'));
        ASSERT_TRUE(model().add(folder));
        ASSERT_TRUE(settle());
        model().setDocumentSearch(true, *model().sourceID());
        m_clock->advance(1);
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return !model().isScanning() && !model().indexingDocuments(); }, 20000));
        // The sub-folder's level loaded too, then back at the top.
        model().openFolder(QStringLiteral("合同范本"));
        m_clock->advance(1);
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return !model().isScanning() && !model().indexingDocuments(); }, 20000));
        model().openFolder(QString());
        ASSERT_TRUE(settle());
        showBrowser();
    }

    // Opens the sheet as the header's "语义搜索" does.
    View* open() {
        QWidget* button = face().findChild<QWidget*>(BrowserHeader::kSemanticName);
        EXPECT_TRUE(button && button->isEnabled());
        if (!button) {
            return nullptr;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        settleEvents();
        View* sheet = presented<View>();
        EXPECT_NE(sheet, nullptr);
        return sheet;
    }
    // The sheet the window presents, built with a held search.
    View* openHeld(HeldSearch& held) {
        window().sheets().setBuild(
            QStringLiteral("showsSemanticSearch"), [this, &held](QWidget* parent) -> QDialog* {
                return new View(
                    *model().source(), model().query(),
                    [this](const FileEntry& entry) { window().revealEntry(entry); }, parent, held.search());
            });
        return open();
    }

    static QLineEdit* edit(View* sheet) {
        return sheet->field()->findChild<QLineEdit*>(InventorySearchField::kTextName);
    }
    static QWidget* button(View* sheet) { return sheet->findChild<QWidget*>(View::kSearchName); }
    static InventoryEmptyState* emptyState(View* sheet) {
        return namedChild<InventoryEmptyState>(sheet, View::kEmptyName);
    }
    // Types `text` where the focus is, as a keyboard would (Chinese included).
    static void type(QWidget* widget, const QString& text) {
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text, Qt::NoModifier);
    }
    // Replaces the field's text by typing `text`, then presses Return there.
    static void submit(View* sheet, const QString& text) {
        edit(sheet)->setFocus();
        edit(sheet)->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(edit(sheet), Qt::Key_Backspace);
        } else {
            type(edit(sheet), text);
        }
        QTest::keyClick(edit(sheet), Qt::Key_Return);
    }
    // Whether one of the texts of `widget` is `text`.
    static bool shows(QWidget* widget, const QString& text) {
        for (const KitLabel* label : widget->findChildren<KitLabel*>()) {
            if (label->fullText() == text && label->isVisible()) {
                return true;
            }
        }
        return false;
    }
    static bool finished(View* sheet) {
        return QTest::qWaitFor([sheet] { return !sheet->working(); }, 20000);
    }
    // The hit rows as "<path>[ k]" lines.
    static QStringList rows(View* sheet) {
        QStringList result;
        const QAbstractItemModel* hits = sheet->hitList()->model();
        for (int row = 0; row < hits->rowCount(); ++row) {
            const QModelIndex index = hits->index(row, 0);
            result << index.data(View::kPathRole).toString() +
                          (index.data(View::kKeywordRole).toBool() ? QStringLiteral(" k") : QString());
        }
        return result;
    }
};

} // namespace

TEST_F(SemanticSearchViewTest, OpeningFillsTheFieldWithTheBrowserQueryButDoesNotSearch) {
    model().setQuery(QStringLiteral("合同"));
    settleEvents();
    View* sheet = open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("语义搜索"));
    EXPECT_EQ(edit(sheet)->text(), QStringLiteral("合同"));
    EXPECT_EQ(sheet->revision(), 0);
    EXPECT_FALSE(sheet->working());
    EXPECT_TRUE(emptyState(sheet)->isVisible());
    EXPECT_TRUE(shows(emptyState(sheet), View::kPromptTitle));
    EXPECT_TRUE(shows(emptyState(sheet), View::kHint));
    EXPECT_EQ(sheet->status(), std::nullopt);
    EXPECT_TRUE(button(sheet)->isEnabled());
    EXPECT_TRUE(sheet->header()->closeButton()->isEnabled());
    EXPECT_GE(sheet->minimumWidth(), 660);
    EXPECT_GE(sheet->minimumHeight(), 460);
}

TEST_F(SemanticSearchViewTest, ASearchShowsRankedHitsWithKeywordPillsAndExcerpts) {
    View* sheet = open();
    ASSERT_NE(sheet, nullptr);
    QSignalSpy searched(sheet, &View::searched);
    submit(sheet, QStringLiteral("合同"));
    ASSERT_TRUE(searched.count() > 0 || searched.wait(20000));
    // Keyword matches first (score + 1); the meeting notes share no word and are left out.
    const QStringList shown = rows(sheet);
    ASSERT_EQ(shown.size(), 3) << shown.join(QLatin1Char('|')).toStdString();
    for (const QString& line : shown) {
        EXPECT_TRUE(line.endsWith(QStringLiteral(" k"))) << line.toStdString();
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("合同清单.bin k")));
    EXPECT_FALSE(shown.join(QLatin1Char('|')).contains(QStringLiteral("会议纪要")));
    EXPECT_TRUE(sheet->hitList()->isVisible());
    EXPECT_FALSE(emptyState(sheet)->isVisible());

    const QAbstractItemModel* hits = sheet->hitList()->model();
    for (int row = 0; row < hits->rowCount(); ++row) {
        const QModelIndex index = hits->index(row, 0);
        const QString path = index.data(View::kPathRole).toString();
        SCOPED_TRACE(path.toStdString());
        if (path == QStringLiteral("合同清单.bin")) {
            EXPECT_EQ(index.data(View::kExcerptRole).toString(), QString())
                << "no text: an empty excerpt box";
        } else {
            EXPECT_TRUE(index.data(View::kExcerptRole).toString().contains(QStringLiteral("合同")));
        }
        // Each row is named on the accessibility bus: name, path, the pill and the excerpt.
        const QString name = index.data(Qt::AccessibleTextRole).toString();
        EXPECT_TRUE(name.startsWith(index.data(Qt::DisplayRole).toString() + QStringLiteral("，") + path));
        EXPECT_TRUE(name.contains(QStringLiteral("包含关键词")));
    }

    // A description in plain words ranks by shared words: the contract first, the meeting notes not at all.
    submit(sheet, QStringLiteral("找一下签订劳动合同的文档"));
    ASSERT_TRUE(finished(sheet));
    ASSERT_FALSE(rows(sheet).isEmpty());
    EXPECT_EQ(rows(sheet).first(), QStringLiteral("劳动合同.txt"));
    EXPECT_FALSE(rows(sheet).join(QLatin1Char('|')).contains(QStringLiteral("会议纪要")));

    // The field's edits do not change the results until the next request.
    type(edit(sheet), QStringLiteral("市场"));
    EXPECT_EQ(rows(sheet).first(), QStringLiteral("劳动合同.txt"));
    EXPECT_EQ(sheet->submitted(), QStringLiteral("找一下签订劳动合同的文档"));
}

TEST_F(SemanticSearchViewTest, SpacesDisableTheButtonButReturnStillSearchesAndFindsNothing) {
    View* sheet = open();
    ASSERT_NE(sheet, nullptr);
    edit(sheet)->setFocus();
    edit(sheet)->selectAll();
    QTest::keyClicks(edit(sheet), QStringLiteral("   "));
    EXPECT_FALSE(button(sheet)->isEnabled());
    QTest::keyClick(edit(sheet), Qt::Key_Return);
    EXPECT_EQ(sheet->revision(), 1);
    ASSERT_TRUE(finished(sheet));
    EXPECT_EQ(sheet->status(), QStringLiteral("未找到相关文档"));
    EXPECT_TRUE(shows(emptyState(sheet), View::kNothingFound));
}

TEST_F(SemanticSearchViewTest, WhileASearchRunsTheSheetStaysOpenAndReturnInAnEmptyFieldCancelsIt) {
    HeldSearch held;
    View* sheet = openHeld(held);
    ASSERT_NE(sheet, nullptr);
    submit(sheet, QStringLiteral("合同"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.started == 1; }, 20000));
    EXPECT_TRUE(sheet->working());
    EXPECT_TRUE(sheet->header()->isBusy());
    EXPECT_FALSE(button(sheet)->isEnabled());
    EXPECT_FALSE(sheet->header()->closeButton()->isEnabled());
    EXPECT_TRUE(shows(emptyState(sheet), View::kWorkingTitle));
    EXPECT_FALSE(emptyState(sheet)->showsMessage());
    // Neither Escape nor the close button closes it now.
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTest::mouseClick(sheet->header()->closeButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(presented<View>(), sheet);

    submit(sheet, QString());
    EXPECT_FALSE(sheet->working());
    EXPECT_FALSE(sheet->header()->isBusy());
    EXPECT_EQ(sheet->status(), std::nullopt);
    EXPECT_TRUE(shows(emptyState(sheet), View::kPromptTitle));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(held.sawCancel); }, 20000));
    settleEvents();
    EXPECT_FALSE(sheet->working()) << "the cancelled search changes nothing";
    EXPECT_TRUE(sheet->header()->closeButton()->isEnabled());
    QTest::keyClick(sheet, Qt::Key_Escape);
    settleEvents();
    EXPECT_EQ(presented<View>(), nullptr);
    EXPECT_FALSE(state().showsSemanticSearch);
}

TEST_F(SemanticSearchViewTest, ALateOutcomeOfAReplacedSearchIsDropped) {
    HeldSearch held;
    SemanticHit stale;
    stale.entry.url = path(QStringLiteral("docs/旧结果.txt"));
    stale.entry.relativePath = QStringLiteral("旧结果.txt");
    held.ignoringCancel = QList<SemanticHit>{stale};
    View* sheet = openHeld(held);
    ASSERT_NE(sheet, nullptr);
    submit(sheet, QStringLiteral("会议"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.started == 1; }, 20000));
    submit(sheet, QStringLiteral("合同"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.started == 2; }, 20000));
    held.release = true;
    ASSERT_TRUE(finished(sheet));
    settleEvents();
    EXPECT_TRUE(held.sawCancel);
    EXPECT_EQ(sheet->submitted(), QStringLiteral("合同"));
    EXPECT_FALSE(rows(sheet).isEmpty());
    EXPECT_FALSE(rows(sheet).contains(QStringLiteral("旧结果.txt")));
}

TEST_F(SemanticSearchViewTest, AFailureIsTheEmptyStatesTitleWithoutAnAlert) {
    window().sheets().setBuild(QStringLiteral("showsSemanticSearch"), [this](QWidget* parent) -> QDialog* {
        return new View(
            *model().source(), QString(), {}, parent,
            [](const QString&, const FileInventory&, const CancellationToken&) -> QList<SemanticHit> {
                throw SemanticSearch::Failure(SemanticSearch::Failure::Kind::unavailable);
            });
    });
    View* sheet = open();
    ASSERT_NE(sheet, nullptr);
    submit(sheet, QStringLiteral("合同"));
    ASSERT_TRUE(finished(sheet));
    EXPECT_EQ(sheet->status(), QStringLiteral("本机中文语义模型不可用。关键词搜索仍可使用。"));
    EXPECT_TRUE(sheet->hits().isEmpty());
    EXPECT_TRUE(shows(emptyState(sheet), QStringLiteral("本机中文语义模型不可用。关键词搜索仍可使用。")));
    EXPECT_TRUE(shows(emptyState(sheet), View::kHint));
    EXPECT_EQ(presented<KitAlert>(), nullptr);
}

TEST_F(SemanticSearchViewTest, PickingAHitByKeyboardShowsTheFileSelectedInItsFolder) {
    View* sheet = open();
    ASSERT_NE(sheet, nullptr);
    submit(sheet, QStringLiteral("采购合同"));
    ASSERT_TRUE(finished(sheet));
    ASSERT_FALSE(rows(sheet).isEmpty());
    ASSERT_EQ(rows(sheet).first(), QStringLiteral("合同范本/采购合同.txt k"));
    const QString url = sheet->hits().first().entry.url;

    // Down from the field reaches the hits; Return picks the current one.
    QTest::keyClick(edit(sheet), Qt::Key_Down);
    EXPECT_TRUE(sheet->hitList()->hasFocus());
    EXPECT_EQ(sheet->hitList()->currentIndex().row(), 0);
    QTest::keyClick(sheet->hitList(), Qt::Key_Return);
    settleEvents();
    EXPECT_EQ(presented<View>(), nullptr);
    EXPECT_FALSE(state().showsSemanticSearch);
    EXPECT_FALSE(state().showsOverview);
    EXPECT_EQ(model().folder(), QStringLiteral("合同范本"));
    EXPECT_EQ(model().selection(), std::optional<QString>(url));
    ASSERT_TRUE(searched());
    EXPECT_TRUE(list().rows()->rowOf(url).has_value()) << "the file shows in its folder's list";
}

TEST_F(SemanticSearchViewTest, TheFieldTheButtonAndTheResultsAreNamedAndReachableByTab) {
    View* sheet = open();
    ASSERT_NE(sheet, nullptr);
    const auto name = [](QObject* object) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
        return accessible ? accessible->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(name(edit(sheet)), QStringLiteral("描述要查找的文档"));
    EXPECT_EQ(name(button(sheet)), QStringLiteral("搜索"));
    EXPECT_EQ(name(sheet->hitList()), QStringLiteral("语义搜索结果"));
    EXPECT_EQ(name(sheet->header()->closeButton()), QStringLiteral("完成"));
    submit(sheet, QStringLiteral("合同"));
    ASSERT_TRUE(finished(sheet));
    // The rows are the list's children on the bus, each with its Chinese name.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sheet->hitList());
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->childCount(), 3);
    for (int i = 0; i < list->childCount(); ++i) {
        EXPECT_TRUE(list->child(i)->text(QAccessible::Name).contains(QStringLiteral("合同")));
    }
    // Tab goes from the field to "搜索", to the results, to "完成".
    sheet->activateWindow();
    QApplication::setActiveWindow(sheet);
    edit(sheet)->setFocus();
    QTest::keyClick(edit(sheet), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button(sheet));
    QTest::keyClick(button(sheet), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), sheet->hitList());
    QTest::keyClick(sheet->hitList(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), sheet->header()->closeButton());
}

TEST(SemanticSearchViewAlone, ASourceWithoutASnapshotIgnoresRequestsAndGoingAwayCancels) {
    InventorySource empty;
    empty.directory = QStringLiteral("/tmp/空");
    SemanticSearchView bare(empty, QStringLiteral("合同"), {});
    bare.search();
    EXPECT_FALSE(bare.working());
    EXPECT_EQ(bare.status(), std::nullopt);

    HeldSearch held;
    InventorySource source = empty;
    source.snapshot = FileInventory();
    auto sheet =
        std::make_unique<SemanticSearchView>(source, QStringLiteral("合同"), nullptr, nullptr, held.search());
    sheet->search();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.started == 1; }, 20000));
    sheet.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(held.sawCancel); }, 20000));
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace veldmark::test
