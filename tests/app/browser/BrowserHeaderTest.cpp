// The browser header on the real window: what it shows without a folder, the breadcrumbs, the history steps of
// typing and of the scope, the rescan button's state, the search box's trailing items and the recognized
// filters, and the routing of a submitted search text.
#include "app/browser/BrowserTestSupport.h"

#include "app/browser/CollectionMenu.h"
#include "app/browser/FilterBar.h"
#include "app/kit/InventoryKeycap.h"
#include "app/kit/TextStyles.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"

#include <QAccessibleActionInterface>
#include <QAction>
#include <QMenu>
#include <QToolButton>

namespace veldmark::test {
namespace {

// The fixture adds three ways to drive the header as a user would: give the search field the
// focus, type text of any script into it, and pick a scope from its menu. The tests then compare
// the header's widgets with the model and the window's state. Those that need the field to react
// to focus call focusField() first, since it also activates the window, and the helpers for focus
// and scope drain the events before they return.
class BrowserHeaderTest : public BrowserTest {
protected:
    QLineEdit* field() { return header().searchField(); }

    // Gives the search field the keyboard focus in the active window.
    void focusField() {
        // The window is activated first, because hasFocus() stays false for a field in an inactive
        // window. The focus arrives later, hence the wait.
        window().activateWindow();
        header().focusSearch();
        ASSERT_TRUE(QTest::qWaitFor([this] { return field()->hasFocus(); }, 2000));
        settleEvents();
    }

    // Types any text, key by key, as a keyboard without an input method would.
    void type(const QString& text) {
        // QTest::keyClicks() works with Latin-1 characters, so Chinese text needs events built by
        // hand. The key code is 0 and the character travels as the event's text, which is what a
        // line edit inserts.
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(field(), &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(field(), &release);
        }
    }

    void chooseScope(FileSearchScope scope) {
        // Actions are matched by their text, which is the scope's raw value, and triggered without
        // opening the menu. If none matches nothing happens, and it is the caller's next
        // expectation that notices.
        for (QAction* action : header().scopeMenu()->actions()) {
            if (action->text() == FileSearchScopes::rawValue(scope)) {
                action->trigger();
            }
        }
        settleEvents();
    }
};

TEST_F(BrowserHeaderTest, WithoutAFolderOnlyTheTitleSearchAndADisabledDuplicateCheckShow) {
    showBrowser();
    EXPECT_EQ(named<KitLabel>(BrowserHeader::kTitleName)->fullText(), QStringLiteral("文件清单"));
    // No folder has been added, so what depends on one is hidden. The duplicate check differs: it
    // keeps its place and is only disabled.
    EXPECT_FALSE(named<QWidget>(BrowserHeader::kContentPillName)->isVisible());
    EXPECT_FALSE(named<QWidget>(BrowserHeader::kRescanName)->isVisible());
    EXPECT_FALSE(named<QWidget>(BrowserHeader::kNavigationName)->isVisible());
    QWidget* duplicates = named<QWidget>(BrowserHeader::kDuplicatesName);
    EXPECT_TRUE(duplicates->isVisible());
    EXPECT_FALSE(duplicates->isEnabled());
    EXPECT_EQ(results().shownFace(), ResultArea::Face::noFolder);
    EXPECT_TRUE(named<QWidget>(ResultArea::kChooseFolderName)->isEnabled());
}

// A segment can become checked through an accessibility action, from code or by an arrow key, with
// no mouse click in any of them. The view therefore has to follow the checked state and not a
// click.
TEST_F(BrowserHeaderTest, ALayoutSegmentCheckedWithoutAClickStillSwitchesTheView) {
    addScanned(QStringLiteral("docs"), 3);
    showBrowser();
    // The starting layout matters: every step below moves to a different one (gallery, timeline,
    // space, then list again), so each expectation proves a real switch.
    ASSERT_EQ(results().shownLayout(), FileLayout(FileLayout::list));
    const auto segment = [this](FileLayout layout) {
        return named<QAbstractButton>(BrowserHeader::layoutSegmentName(layout));
    };
    // A screen reader's Toggle.
    QAbstractButton* gallery = segment(FileLayout::gallery);
    EXPECT_EQ(gallery->accessibleName(), QStringLiteral("画廊"));
    ASSERT_TRUE(doAccessibleAction(gallery, QAccessibleActionInterface::toggleAction()));
    settleEvents();
    EXPECT_TRUE(gallery->isChecked());
    EXPECT_EQ(results().shownLayout(), FileLayout(FileLayout::gallery));
    // toggle() from code.
    segment(FileLayout::timeline)->toggle();
    settleEvents();
    EXPECT_EQ(results().shownLayout(), FileLayout(FileLayout::timeline));
    // The arrow key from the checked segment.
    window().activateWindow();
    segment(FileLayout::timeline)->setFocus(Qt::TabFocusReason);
    // Right checks the next segment, and space comes after timeline.
    QTest::keyClick(segment(FileLayout::timeline), Qt::Key_Right);
    settleEvents();
    EXPECT_EQ(results().shownLayout(), FileLayout(FileLayout::space));
    EXPECT_TRUE(segment(FileLayout::space)->isChecked());
    // A layout stored elsewhere checks its segment and sends nothing back.
    Settings::shared().setFileLayout(FileLayout(FileLayout::list).rawValue());
    settleEvents();
    EXPECT_TRUE(segment(FileLayout::list)->isChecked());
    EXPECT_EQ(results().shownLayout(), FileLayout(FileLayout::list));
}

TEST_F(BrowserHeaderTest, DropDownsDrawTheirChevronAfterTheirTitleNotOverIt) {
    addScanned(QStringLiteral("docs"), 3);
    showBrowser();
    const QString names[] = {BrowserHeader::kScopeName, FilterBar::kSortName, CollectionMenu::kName};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        auto* button = named<QToolButton>(name);
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isVisible());
        ASSERT_FALSE(button->text().isEmpty());
        // Room for the title and, after it, a chevron: the style's arrow laid over the title leaves none.
        const int title = QFontMetrics(TextStyles::font(TextStyle::callout)).horizontalAdvance(button->text());
        const int symbols = button->icon().isNull() ? 0 : button->iconSize().width();
        // The 12 pixels are the room kept for the chevron. A title 60 wide with an icon of 16
        // needs a button at least 88 wide.
        EXPECT_GE(button->width(), title + symbols + 12);
        const QImage image = button->grab().toImage();
        const QRect after(image.width() - 12, 0, 12, image.height());
        EXPECT_GE(renderedContrast(image, after), 2.0) << "the chevron after the title";
        // Beside the title, centred on it; the style's arrow sits in the corner below the last character.
        int top = image.height();
        // The range starts out empty, with top at the image height and bottom at -1. If no row
        // shows enough contrast it stays that way, and the assertion after the loop fails instead
        // of averaging meaningless numbers. In an image 28 high, a chevron in rows 12 to 16 has
        // its middle at 14 and passes, while one in rows 18 to 22 has it at 20, which is 6 off and
        // fails.
        int bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            if (renderedContrast(image, QRect(after.left(), y, after.width(), 1)) >= 2.0 &&
                renderedContrast(image, QRect(0, y, image.width(), 1)) >= 2.0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        ASSERT_GE(bottom, top);
        EXPECT_NEAR((top + bottom) / 2.0, image.height() / 2.0, 2.5) << "the chevron is centred beside the title";
        // In this mode the whole button opens the menu, with no separate arrow part to hit.
        EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
        EXPECT_TRUE(button->menu()) << "a click anywhere opens the menu";
    }
}

TEST_F(BrowserHeaderTest, BreadcrumbsOfThreeLevelsOpenTheirFolder) {
    // The deep file brings the folders a, b and c into being, and top.txt gives the root a file of
    // its own.
    writeFile(path(QStringLiteral("docs/a/b/c/x.txt")), "x");
    writeFile(path(QStringLiteral("docs/top.txt")), "t");
    ASSERT_TRUE(model().add(path(QStringLiteral("docs"))));
    ASSERT_TRUE(settle());
    showBrowser();
    QWidget* crumbs = named<QWidget>(BrowserHeader::kBreadcrumbsName);
    EXPECT_EQ(crumbs->toolTip(), QStringLiteral("根目录"));
    EXPECT_FALSE(named<QWidget>(BrowserHeader::kUpName)->isEnabled());
    // At the root there is a single crumb, and there is no level to go up to.
    ASSERT_EQ(header().breadcrumbButtons().size(), 1);
    EXPECT_FALSE(header().breadcrumbButtons().first()->isEnabled()) << "the folder shown is not offered again";

    model().openFolder(QStringLiteral("a/b/c"));
    ASSERT_TRUE(settle());
    // The buttons are fetched again after the move, because their number depends on the folder:
    // the root plus one for each of the three levels makes four.
    const QList<QAbstractButton*> buttons = header().breadcrumbButtons();
    ASSERT_EQ(buttons.size(), 4);
    QStringList titles;
    for (QAbstractButton* button : buttons) {
        titles << button->text();
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("根目录"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(crumbs->toolTip(), QStringLiteral("a/b/c"));
    EXPECT_TRUE(named<QWidget>(BrowserHeader::kUpName)->isEnabled());
    // Index 0 is the root and 1 is a, so index 2 is b, and the click leads to a/b.
    QTest::mouseClick(buttons.at(2), Qt::LeftButton);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().folder(), QStringLiteral("a/b"));
}

TEST_F(BrowserHeaderTest, OnlyTheFirstTypedCharacterAddsABackStep) {
    addScanned(QStringLiteral("docs"), 3);
    showBrowser();
    // Counted after the setup, so steps added while preparing do not matter.
    const qsizetype before = model().history().past.size();
    focusField();
    // Two keys but one step: f turns an empty query into a text and is recorded, while 0 only
    // extends it. The 1 typed below adds nothing either.
    QTest::keyClicks(field(), QStringLiteral("f0"));
    EXPECT_EQ(model().query(), QStringLiteral("f0"));
    EXPECT_EQ(model().history().past.size(), before + 1);
    QTest::keyClick(field(), Qt::Key_1);
    EXPECT_EQ(model().history().past.size(), before + 1);

    // A text set to follow the model (here: going back) is no edit of the user's.
    ASSERT_TRUE(searched());
    // Going back uses up the one step and empties the field. If setting the field's text counted
    // as typing, the history would grow again and the last count would be too high.
    model().navigate(false);
    ASSERT_TRUE(searched());
    EXPECT_EQ(field()->text(), QString());
    EXPECT_EQ(model().history().past.size(), before);
}

// The key hint and the clear button are never both visible: the hint needs an empty field without
// the focus, while the clear button needs text.
TEST_F(BrowserHeaderTest, TheClearButtonEmptiesTheSearchAndRefocusesTheField) {
    addScanned(QStringLiteral("docs"), 3);
    showBrowser();
    auto* key = named<InventoryKeycap>(BrowserHeader::kFindKeyName);
    QWidget* clear = named<QWidget>(BrowserHeader::kClearName);
    EXPECT_TRUE(key->isVisible());
    EXPECT_EQ(key->text(), QStringLiteral("Ctrl+F"));
    EXPECT_FALSE(clear->isVisible());
    focusField();
    EXPECT_FALSE(key->isVisible()) << "no key hint while the field has the focus";
    QTest::keyClicks(field(), QStringLiteral("f"));
    settleEvents();
    EXPECT_TRUE(clear->isVisible());
    // The focus is taken away so that the text is the only reason left for the hint to stay
    // hidden.
    field()->clearFocus();
    settleEvents();
    EXPECT_FALSE(key->isVisible()) << "the clear button replaces the hint while there is text";
    QTest::mouseClick(clear, Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(model().query(), QString());
    EXPECT_TRUE(QTest::qWaitFor([this] { return field()->hasFocus(); }, 2000));
}

TEST_F(BrowserHeaderTest, AScopeSwitchAddsABackStepOnlyOutsideAPlainFolder) {
    addScanned(QStringLiteral("docs"), 3);
    showBrowser();
    const qsizetype before = model().history().past.size();
    // There is no query yet, so the scope changes but no step is recorded.
    chooseScope(FileSearchScope::folder);
    EXPECT_EQ(model().searchScope(), FileSearchScope::folder);
    EXPECT_EQ(model().history().past.size(), before);

    // Setting the query from code leaves the history as it was, so the count taken at the start
    // still holds for the next check.
    model().setQuery(QStringLiteral("f"));
    settleEvents();
    chooseScope(FileSearchScope::folder);
    EXPECT_EQ(model().history().past.size(), before) << "the same scope again is no switch";
    // With a query in place the scope decides what is found, and this real switch is recorded.
    chooseScope(FileSearchScope::loaded);
    EXPECT_EQ(model().history().past.size(), before + 1);
}

TEST_F(BrowserHeaderTest, RescanIsOffOnlyWhileThisSourcesShownLevelIsScanned) {
    const QUuid other = addScanned(QStringLiteral("other"), 1);
    writeFile(path(QStringLiteral("docs/sub/s.txt")), "s");
    // Added last, so docs is the source on show while the other one is scanned in the first case.
    const QUuid docs = addScanned(QStringLiteral("docs"), 2);
    // Opening sub and returning gives that level a scan of its own, so a change in it can be
    // refreshed later while the root is on show.
    model().openFolder(QStringLiteral("sub"));
    ASSERT_TRUE(settle());
    model().openFolder(QString());
    ASSERT_TRUE(settle());
    showBrowser();
    QWidget* rescan = named<QWidget>(BrowserHeader::kRescanName);
    struct Case {
        const char* name;
        std::function<void()> scan;
        QUuid source;
        QString level;
        bool enabled;
    };
    const QList<Case> cases{
        {"another source", [&] { model().startScan(other); }, other, QString(), true},
        {"another level of this source, refreshed after a change there",
         [&] {
             // The order counts: the reported change reaches the model as a queued call, which is
             // delivered at once here, and only then is the clock moved on by half a second to let
             // the refresh start.
             m_monitors.running(path(QStringLiteral("docs")))->changed(QStringList{path(QStringLiteral("docs/sub/s.txt"))});
             QCoreApplication::sendPostedEvents(&model(), QEvent::MetaCall);
             m_clock->advance(0.5);
         },
         docs, QStringLiteral("sub"), true},
        {"the level shown", [&] { model().startScan(docs); }, docs, QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock is held before the scan starts, so the scan cannot finish before the button is
        // looked at. Releasing it lets the scan end, after which the button must be on again in
        // every case.
        m_clock->hold();
        c.scan();
        settleEvents();
        // Without this check an enabled button could simply mean that no scan was running.
        ASSERT_EQ(model().scanningID(), c.source);
        EXPECT_EQ(model().scanningFolder(), c.level);
        EXPECT_EQ(rescan->isEnabled(), c.enabled);
        m_clock->release();
        ASSERT_TRUE(settle());
        EXPECT_TRUE(rescan->isEnabled());
    }
}

TEST_F(BrowserHeaderTest, RecognizedFiltersShowWhileTypingAndApplyWithoutTakingTheFocus) {
    addScanned(QStringLiteral("docs"), 3);
    showBrowser();
    auto* recognized = named<KitButton>(BrowserHeader::kRecognizedName);
    focusField();
    type(QStringLiteral("季度视频"));
    settleEvents();
    // The typed text is split in two: 视频 is recognized as a file kind and 季度 is left as the search
    // word. Applying it below sets the kind to video and the query to 季度.
    ASSERT_TRUE(recognized->isVisible());
    EXPECT_EQ(recognized->title(), QStringLiteral("路径 · 季度 · 视频"));
    // The text stays as it is, so the button disappears for lack of focus alone.
    field()->clearFocus();
    settleEvents();
    EXPECT_FALSE(recognized->isVisible());

    focusField();
    // The button is visible only while the field has the focus. If pressing it took the focus
    // away, it would hide before the click was complete.
    QTest::mouseClick(recognized, Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(model().fileFilters().kind, InventoryFileFilters::Kind::video);
    EXPECT_EQ(model().query(), QStringLiteral("季度"));
    EXPECT_FALSE(field()->hasFocus()) << "the text became filters";
}

TEST_F(BrowserHeaderTest, ASubmittedTextIsRoutedByWhatItSays) {
    addScanned(QStringLiteral("docs"), 3);
    showBrowser();
    struct Case {
        const char* name;
        QString text;
        QString query;
        InventoryFileFilters::Size size;
        bool diagnosis = false;
    };
    const QList<Case> cases{
        {"a filter phrase", QStringLiteral("  超过100MB的大文件 "), QString(), InventoryFileFilters::Size::large},
        {"a plain word", QStringLiteral("报告"), QStringLiteral("报告"), InventoryFileFilters::Size::any},
        // A diagnosis phrase opens the shell sheet over the home face; the text stays.
        {"a diagnosis", QStringLiteral("解释 git"), QStringLiteral("解释 git"), InventoryFileFilters::Size::any, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filters are reset for each case, because the first one leaves the size at large and
        // the next expects any.
        model().setFileFilters(InventoryFileFilters{});
        model().setQuery(c.text);
        settleEvents();
        focusField();
        // Return submits the text. The filter phrase, spaces around it included, turns into a size
        // and leaves the query empty, while a plain word stays a query and sets no filter.
        QTest::keyClick(field(), Qt::Key_Return);
        settleEvents();
        EXPECT_EQ(model().query(), c.query);
        EXPECT_EQ(model().fileFilters().size, c.size);
        EXPECT_EQ(state().showsOverview, c.diagnosis);
        EXPECT_EQ(state().showsShell, c.diagnosis);
        // The diagnosis leaves a sheet open over the window. It is closed here so that the steps
        // after the loop start without one.
        if (QDialog* open = window().sheets().current()) {
            open->reject();
            settleEvents();
        }
    }

    model().setQuery(QStringLiteral("整理"));
    // Routed directly instead of through Return. The query is emptied at once, but the wish to
    // open the archive is kept in the state until the search for the emptied query has finished.
    window().routeQuery();
    EXPECT_EQ(model().query(), QString());
    EXPECT_TRUE(state().opensArchiveAfterSearch);
    ASSERT_TRUE(searched());
    EXPECT_FALSE(state().opensArchiveAfterSearch) << "taken once the search has run";
}

// Controls whose sheet exists follow their own conditions; the duplicate check needs two matches.
TEST_F(BrowserHeaderTest, TheDuplicateCheckNeedsTwoMatchesOnceItsSheetExists) {
    addScanned(QStringLiteral("one"), 1);
    BrowserWindow hooks;
    hooks.state = [this]() -> const WindowState& { return state(); };
    hooks.change = [this](const std::function<void(WindowState&)>& edit) { window().change(edit); };
    // Every sheet is reported as available, so only the number of matches can still disable the
    // button.
    hooks.sheetAvailable = [](const QString&) { return true; };
    BrowserHeader standalone(model(), hooks);
    QWidget* duplicates = standalone.findChild<QWidget*>(BrowserHeader::kDuplicatesName);
    // This header stands outside the window, so the test refreshes it by hand after each change to
    // the model.
    standalone.refresh();
    EXPECT_FALSE(duplicates->isEnabled());
    // A second file next to the one already there raises the matches from one to two, the smallest
    // number that can contain a duplicate.
    writeFile(path(QStringLiteral("one/f0001.txt")), "2");
    model().startScan(*model().sourceID());
    ASSERT_TRUE(settle());
    standalone.refresh();
    EXPECT_EQ(model().matches().size(), 2);
    EXPECT_TRUE(duplicates->isEnabled());
    EXPECT_EQ(duplicates->toolTip(), QStringLiteral("检查全部匹配文件的重复内容"));
    settleEvents();
    EXPECT_TRUE(named<QWidget>(BrowserHeader::kDuplicatesName)->isEnabled()) << "the window's sheet is built";
}

} // namespace
} // namespace veldmark::test
