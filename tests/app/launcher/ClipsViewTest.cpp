// The clips sheet over the offscreen clipboard: capture, search, pins, the check mark, the confirmed clear and
// the error banner; and, through the window, that the clips outlive the sheet.
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/launcher/ClipsView.h"
#include "app/shell/WindowTestSupport.h"
#include "platform/Pasteboard.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QMessageBox>
#include <QPushButton>

namespace veldmark::test {
namespace {

// The system clipboard, except that writes can be refused.
class RefusingPasteboard final : public Pasteboard {
public:
    // Each call goes through a fresh SystemPasteboard, so the flag is the one piece of state this
    // class holds.
    PasteboardContents read() const override { return SystemPasteboard().read(); }
    // A refused write returns false and leaves the clipboard as it was, which lets a test check
    // both the banner and the unchanged mark.
    bool replaceText(const QString& text) override { return refuse ? false : SystemPasteboard().replaceText(text); }
    quint64 changeCount() const override { return SystemPasteboard().changeCount(); }
    bool refuse = false;
};

// Runs a ClipsView in a window of its own over a store the test can inspect. The helpers act
// through the child widgets and row rectangles a user would reach, then settle the event queue
// before the test looks at the result.
class ClipsSheet : public ::testing::Test {
protected:
    void SetUp() override {
        auto pasteboard = std::make_unique<RefusingPasteboard>();
        // The pointer is taken before the move, because the view owns the pasteboard from the next
        // line on while tests still need to set its refuse flag.
        m_pasteboard = pasteboard.get();
        m_sheet = std::make_unique<ClipsView>(m_store, std::move(pasteboard));
        m_sheet->show();
        // Row clicks need laid-out rectangles, and isVisible() is true only for widgets in a shown
        // window, so no test starts before the window is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_sheet.get()));
    }

    // Handling one event can post another, such as a layout after a model change, so the queue is
    // drained three times instead of once.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    static void setClipboard(const QString& text) { QGuiApplication::clipboard()->setText(text); }
    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }

    template <typename T>
    T* named(const QString& name) {
        // Null when the sheet has no child of that type and name.
        return m_sheet->findChild<T*>(name);
    }
    QLineEdit* query() { return named<QLineEdit>(ClipsView::kQueryName); }
    InventoryStatusBanner* banner() { return named<InventoryStatusBanner>(ClipsView::kBannerName); }
    QString bannerText() { return banner()->findChild<KitLabel*>(InventoryStatusBanner::kMessageName)->fullText(); }
    KitLabel* emptyText() { return named<KitLabel>(ClipsView::kEmptyName); }
    // The subtitle label is found by the words its text starts with. The result is empty when no
    // header label starts that way, which fails the comparison in the calling test.
    QString subtitle() {
        for (KitLabel* label : m_sheet->header()->findChildren<KitLabel*>()) {
            if (label->fullText().startsWith(QStringLiteral("仅本次会话"))) {
                return label->fullText();
            }
        }
        return {};
    }

    // Puts `text` on the clipboard and presses "收录当前文本".
    void capture(const QString& text) {
        setClipboard(text);
        named<QAbstractButton>(ClipsView::kCaptureName)->click();
        settle();
    }
    // Texts in the order the sheet lists them, with the current query applied; tests read m_store
    // when they need the hidden clips too.
    QStringList shown() {
        QStringList texts;
        for (const ClipStore::Clip& clip : m_sheet->shownClips()) {
            texts.append(clip.text);
        }
        return texts;
    }
    // -1 when the text is not listed, either because the clip is gone or because the query hides
    // it. press() and markedCopied() both test for that.
    int rowOf(const QString& text) { return int(shown().indexOf(text)); }
    void press(const QString& text, ClipsView::RowButton button) {
        const int row = rowOf(text);
        // A fatal assertion in a helper returns from the helper alone, so the calling test goes on
        // to its next line.
        ASSERT_GE(row, 0) << text.toStdString();
        auto* list = named<QListView>(ClipsView::kListName);
        // The row buttons are areas of the list's viewport and not widgets, so the click goes to
        // the centre of the rectangle the view reports for that row and button.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, m_sheet->buttonRect(row, button).center());
        settle();
    }
    bool markedCopied(const QString& text) {
        const int row = rowOf(text);
        auto* list = named<QListView>(ClipsView::kListName);
        // The row is tested first, so a clip that is not listed counts as unmarked and the model
        // is not asked for row -1.
        return row >= 0 && list->model()->index(row, 0).data(ClipListModel::CopiedRole).toBool();
    }
    // Presses "清空" and answers the confirmation with `answer`.
    void clearAll(const QString& answer) {
        named<QAbstractButton>(ClipsView::kClearName)->click();
        // click() has returned while the question is still open, so this works only as long as the
        // view shows the box without running a nested event loop for it.
        auto* box = m_sheet->findChild<QMessageBox*>(ClipsView::kConfirmationName);
        ASSERT_TRUE(box);
        ASSERT_TRUE(QTest::qWaitFor([box] { return box->isVisible(); }));
        EXPECT_EQ(box->text(), QStringLiteral("清空本次会话的全部片段（含置顶）？"));
        // The buttons are told apart by their visible text. An answer that matches none of them
        // presses nothing and leaves the box open.
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == answer) {
                button->click();
            }
        }
        settle();
        // processEvents() does not reliably deliver deferred deletions, so they are flushed by
        // hand. Otherwise a second clearAll() in the same test could find the closed box under the
        // same name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Declared before m_sheet and so destroyed after it: the view works on this store during its
    // whole life.
    ClipStore m_store;
    // Not owned. It points into the view and is valid as long as m_sheet is.
    RefusingPasteboard* m_pasteboard = nullptr;
    std::unique_ptr<ClipsView> m_sheet;
};

TEST_F(ClipsSheet, ACaptureEmptiesTheQueryAndTopsItsGroup) {
    capture(QStringLiteral("alpha"));
    capture(QStringLiteral("beta"));
    capture(QStringLiteral("gamma"));
    press(QStringLiteral("alpha"), ClipsView::RowButton::pin);
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("alpha"), QStringLiteral("gamma"), QStringLiteral("beta")})) << "pinned first, then newest first";

    QTest::keyClicks(query(), QStringLiteral("bet"));
    EXPECT_EQ(shown(), QStringList{QStringLiteral("beta")});
    // Taken while the query is still "bet". The query is emptied so that the whole list shows
    // again, and the existing beta moves ahead of gamma but stays below the pinned alpha.
    capture(QStringLiteral("beta"));
    EXPECT_TRUE(query()->text().isEmpty());
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));

    // A pinned text taken again stays one pinned clip, with a new date.
    const Date before = m_store.clips().last().date;
    capture(QStringLiteral("alpha"));
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));
    EXPECT_EQ(m_store.clips().size(), 3);
    EXPECT_TRUE(m_store.clips().first().pinned);
    // Equality is allowed, because two captures can fall on the same clock reading.
    EXPECT_GE(m_store.clips().first().date.seconds, before.seconds);
    EXPECT_EQ(subtitle(), QStringLiteral("仅本次会话 · 3 条"));
}

TEST_F(ClipsSheet, QueriesMatchTheTextAsTypedAndTheSubtitleCountsAll) {
    EXPECT_EQ(emptyText()->fullText(), QStringLiteral("尚无文本片段"));
    EXPECT_TRUE(emptyText()->isVisible());
    // With no clips there is nothing to clear, so the button is disabled from the start.
    EXPECT_FALSE(named<QAbstractButton>(ClipsView::kClearName)->isEnabled());
    capture(QStringLiteral("ab"));
    capture(QStringLiteral("Café au lait"));
    EXPECT_FALSE(emptyText()->isVisible());

    struct Case {
        const char* name;
        QString query;
        QStringList shown;
    };
    const QList<Case> cases{
        {"one space", QStringLiteral(" "), QStringList{QStringLiteral("Café au lait")}},
        {"case and accents fold", QStringLiteral("CAFE"), QStringList{QStringLiteral("Café au lait")}},
        {"no match", QStringLiteral("zz"), QStringList{}},
    };
    // "ab" has no space in it, so a query of one space that were trimmed away would list both
    // clips and fail the first case. setText() replaces the previous query, which keeps the cases
    // independent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        query()->setText(c.query);
        settle();
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(emptyText()->isVisible(), c.shown.isEmpty());
        // The count covers the store and not the matches: it stays at 2 even for "zz", which lists
        // nothing.
        EXPECT_EQ(subtitle(), QStringLiteral("仅本次会话 · 2 条"));
    }
    // The last case leaves a query without matches, and the wording then differs from the one for
    // a store without clips.
    EXPECT_EQ(emptyText()->fullText(), QStringLiteral("没有匹配片段"));
}

TEST_F(ClipsSheet, TheRowButtonsAnswerTheKeyboardAndAScreenReader) {
    capture(QStringLiteral("first"));
    capture(QStringLiteral("second"));
    auto* list = named<QListView>(ClipsView::kListName);
    ASSERT_NE(list, nullptr);
    // The newest clip comes first; Tab lands on its pin, Right moves to its copy button, Return copies.
    QApplication::setActiveWindow(m_sheet.get());
    // The Tab reason stands for arriving by keyboard. It puts the current button on the first row,
    // which is "second", the clip taken last.
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Return);
    settle();
    EXPECT_EQ(clipboardText(), QStringLiteral("second"));

    // The list has one column, so the row number also serves as the index of the accessible child.
    QAccessibleInterface* clip = QAccessible::queryAccessibleInterface(list)->child(rowOf(QStringLiteral("first")));
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->childCount(), 3);
    EXPECT_EQ(clip->child(0)->text(QAccessible::Name), QStringLiteral("置顶"));
    EXPECT_EQ(clip->child(1)->text(QAccessible::Name), QStringLiteral("复制文本"));
    EXPECT_EQ(clip->child(2)->text(QAccessible::Name), QStringLiteral("移除片段"));
    // The press goes through the accessibility interface, without mouse or focus, and must pin the
    // clip just as a click does.
    clip->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("first"), QStringLiteral("second")})) << "pinned first";
}

TEST_F(ClipsSheet, TheCheckMarkMovesAndLeavesWithItsClip) {
    capture(QStringLiteral("first"));
    capture(QStringLiteral("second"));
    press(QStringLiteral("first"), ClipsView::RowButton::copy);
    EXPECT_EQ(clipboardText(), QStringLiteral("first"));
    EXPECT_TRUE(markedCopied(QStringLiteral("first")));
    press(QStringLiteral("second"), ClipsView::RowButton::copy);
    EXPECT_FALSE(markedCopied(QStringLiteral("first")));
    EXPECT_TRUE(markedCopied(QStringLiteral("second")));

    press(QStringLiteral("second"), ClipsView::RowButton::remove);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("first")});
    // Removing the marked clip must not hand its mark to the clip that moves up into its row.
    EXPECT_FALSE(markedCopied(QStringLiteral("first")));
    // The same text taken again is a new clip, without the mark.
    capture(QStringLiteral("second"));
    EXPECT_FALSE(markedCopied(QStringLiteral("second")));
}

TEST_F(ClipsSheet, TheConfirmedClearRemovesEveryClipWhileAQueryHidesSome) {
    capture(QStringLiteral("keep me"));
    capture(QStringLiteral("x marks"));
    press(QStringLiteral("keep me"), ClipsView::RowButton::pin);
    QTest::keyClicks(query(), QStringLiteral("x"));
    // The pinned clip is now hidden by the query, so the clear below meets both a hidden and a
    // pinned clip.
    ASSERT_EQ(shown(), QStringList{QStringLiteral("x marks")});

    clearAll(QStringLiteral("取消"));
    EXPECT_EQ(m_store.clips().size(), 2);

    clearAll(QStringLiteral("清空"));
    EXPECT_TRUE(m_store.clips().isEmpty()) << "the hidden and the pinned clip go too";
    // The query survives the clear. That is why the empty text speaks of no match although the
    // store holds nothing at all.
    EXPECT_EQ(query()->text(), QStringLiteral("x"));
    EXPECT_EQ(emptyText()->fullText(), QStringLiteral("没有匹配片段"));
    EXPECT_EQ(subtitle(), QStringLiteral("仅本次会话 · 0 条"));
    EXPECT_FALSE(named<QAbstractButton>(ClipsView::kClearName)->isEnabled());
}

TEST_F(ClipsSheet, TheBannerIsReplacedDismissedAndClearedByASuccess) {
    capture(QStringLiteral("kept"));
    // Text made of white space alone counts as no usable text: a banner appears and no clip is
    // added.
    capture(QStringLiteral("  \n"));
    ASSERT_TRUE(banner()->isVisible());
    EXPECT_EQ(bannerText(), QStringLiteral("剪贴板中没有可用文本。"));

    // The clipboard takes ownership of the data in setMimeData(), so it is not deleted here.
    auto* secret = new QMimeData;
    secret->setText(QStringLiteral("hunter2"));
    // The text itself is perfectly readable; this hint is what must keep it out of the clips.
    secret->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(secret);
    // capture() would first put plain text on the clipboard and so replace the marked data, hence
    // the direct click.
    named<QAbstractButton>(ClipsView::kCaptureName)->click();
    settle();
    EXPECT_EQ(bannerText(), QStringLiteral("剪贴板标记为私密或临时内容，未收录。"));
    EXPECT_EQ(shown(), QStringList{QStringLiteral("kept")}) << "the secret never becomes a clip";

    banner()->findChild<QAbstractButton*>(InventoryStatusBanner::kDismissName)->click();
    EXPECT_FALSE(banner()->isVisible());

    // A refused copy keeps the mark where it was; the next success clears the banner.
    press(QStringLiteral("kept"), ClipsView::RowButton::copy);
    ASSERT_TRUE(markedCopied(QStringLiteral("kept")));
    capture(QStringLiteral("other"));
    m_pasteboard->refuse = true;
    press(QStringLiteral("other"), ClipsView::RowButton::copy);
    EXPECT_EQ(bannerText(), QStringLiteral("未能写入剪贴板。"));
    EXPECT_FALSE(markedCopied(QStringLiteral("other")));
    m_pasteboard->refuse = false;
    press(QStringLiteral("other"), ClipsView::RowButton::copy);
    // The banner of the refused copy goes without being dismissed, because the same copy now
    // succeeds.
    EXPECT_FALSE(banner()->isVisible());
    EXPECT_TRUE(markedCopied(QStringLiteral("other")));
}

TEST_F(ClipsSheet, AManyLineClipShowsThreeLinesAndCopiesAll) {
    const QString text = QStringLiteral("one\ntwo\nthree\nfour\nfive");
    capture(text);
    // Row 0 is the one clip there is. Five lines are cut to three, and the ellipsis on the third
    // tells that more follows.
    const QStringList lines = m_sheet->shownLines(0);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("one"));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("…"))) << lines[2].toStdString();
    press(text, ClipsView::RowButton::copy);
    // The cut is for display; the copy must come from the stored text.
    EXPECT_EQ(clipboardText(), text);
}

// Opens the sheet as the launcher does, so that the store belongs to the launcher and not to the
// fixture.
class ClipsTool : public WindowTest {};

TEST_F(ClipsTool, TheClipsOutliveTheSheet) {
    open();
    ASSERT_TRUE(window().toolAvailable(InventoryOverview::Tool::clips));
    QGuiApplication::clipboard()->setText(QStringLiteral("from the window"));
    window().openTool(InventoryOverview::Tool::clips);
    settleEvents();
    auto* sheet = presented<ClipsView>();
    ASSERT_TRUE(sheet);
    sheet->capture();
    // Left in the field on purpose: if the query outlived the sheet, the one clip would be hidden
    // at the second opening.
    sheet->findChild<QLineEdit*>(ClipsView::kQueryName)->setText(QStringLiteral("zz"));
    sheet->header()->closeButton()->click();
    settleEvents();
    EXPECT_FALSE(state().showsClips);

    window().openTool(InventoryOverview::Tool::clips);
    settleEvents();
    // Fetched anew, because the pointer from the first opening belongs to a sheet that has been
    // closed.
    sheet = presented<ClipsView>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(launcher().clips().clips().size(), 1);
    ASSERT_EQ(sheet->shownClips().size(), 1) << "a new presentation starts with an empty query";
    // Banner and check mark belong to one presentation, unlike the clips, and start out empty.
    EXPECT_FALSE(sheet->problem());
    EXPECT_FALSE(sheet->copied());
}

} // namespace
} // namespace veldmark::test
