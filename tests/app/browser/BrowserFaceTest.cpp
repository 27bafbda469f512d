// The browser face on the real window: the quick look (Space, its refusals, its list, its window), the
// remembered scroll position and its restoration, and a move to the Trash from the Delete key to the Trash.
#include "app/browser/BrowserTestSupport.h"

#include "app/browser/TrashReview.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/PictureFixtures.h"
#include "app/kit/InventorySheetHeader.h"

#include "support/DocumentFixtures.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QPushButton>

namespace veldmark::test {
namespace {

// The fixture adds to BrowserTest what real key presses need: an active window and a key sent to
// the widget that holds the focus. A typical test writes files, lets the model scan them, shows
// the browser, acts, and then drains the events before it reads the window's state. activate() has
// to run after showBrowser() and before key(), because a widget receives the keyboard focus only
// in an active window.
class BrowserFaceTest : public BrowserTest {
protected:
    // The window system grants activation some time after the request, so this waits up to two
    // seconds for it. A failed assertion here leaves only this helper: the calling test is marked
    // failed but carries on.
    void activate() {
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == &window(); }, 2000));
    }
    // Presses a key where the keyboard focus is.
    void key(Qt::Key key) {
        // With no focused widget Qt returns null, and the key then goes to the window itself.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window();
        QTest::keyClick(target, key);
        settleEvents();
    }
    FilePreviewDialog* previewWindow() { return face().previewWindow(); }
};

TEST_F(BrowserFaceTest, SpaceLooksAtTheSelectedFileButTypesIntoAFocusedField) {
    // One file for each kind of content: text, a picture, and bytes that are shown as a glyph. The
    // names a, b and c fix the order in which the arrows step further down.
    writeFile(path(QStringLiteral("docs/a.txt")), "第一行\n");
    writeFile(path(QStringLiteral("docs/b.png")), imageBytes({40, 30}));
    writeFile(path(QStringLiteral("docs/c.bin")), QByteArray(64, '\x01'));
    ASSERT_TRUE(model().add(path(QStringLiteral("docs"))));
    ASSERT_TRUE(settle());
    showBrowser();
    activate();
    const QString a = path(QStringLiteral("docs/a.txt"));
    model().setSelection(a);
    settleEvents();
    // The list needs the focus here, since Space does something else when a text field has it.
    list().setFocus();
    key(Qt::Key_Space);
    EXPECT_EQ(state().previewURL, a);
    // The preview gets the whole page, not just the selected file, so that the arrows have
    // somewhere to go.
    EXPECT_EQ(state().previewItems,
              (QStringList{a, path(QStringLiteral("docs/b.png")), path(QStringLiteral("docs/c.bin"))}));
    ASSERT_TRUE(previewWindow() && previewWindow()->isVisible());
    // The content can arrive after the window is visible, and reading the optional while it is
    // empty would be undefined, so the test waits for a value first.
    QTRY_VERIFY(previewWindow()->content().has_value());
    EXPECT_EQ(previewWindow()->content()->kind, FilePreviewDialog::Content::Kind::text);
    EXPECT_EQ(previewWindow()->content()->text, QStringLiteral("第一行\n"));

    // The arrows step through the list and the window's state follows; the end of the list stops them.
    struct Step {
        Qt::Key key;
        const char* name;
        FilePreviewDialog::Content::Kind kind;
    };
    // From a.txt the first Right reaches b.png and the second c.bin. The third stays on c.bin,
    // which shows that the list does not wrap round to a.txt.
    for (const Step& step : {Step{Qt::Key_Right, "docs/b.png", FilePreviewDialog::Content::Kind::picture},
                             Step{Qt::Key_Right, "docs/c.bin", FilePreviewDialog::Content::Kind::glyph},
                             Step{Qt::Key_Right, "docs/c.bin", FilePreviewDialog::Content::Kind::glyph}}) {
        QTest::keyClick(previewWindow(), step.key);
        settleEvents();
        EXPECT_EQ(state().previewURL, path(QString::fromUtf8(step.name)));
        QTRY_VERIFY(previewWindow()->content().has_value());
        EXPECT_EQ(previewWindow()->content()->kind, step.kind);
    }
    // Closing hides the window but keeps the object, which is why it can still be asked for its
    // visibility below.
    QTest::keyClick(previewWindow(), Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(previewWindow()->isVisible());
    EXPECT_EQ(state().previewURL, std::nullopt);

    // The preview was the window in use until now, so the browser has to become active again
    // before its search field can take the focus.
    activate();
    header().focusSearch();
    ASSERT_TRUE(QTest::qWaitFor([this] { return header().searchField()->hasFocus(); }, 2000));
    settleEvents();
    key(Qt::Key_Space);
    // The same key that opened the preview from the list ends up as text here, and the state stays
    // without a preview.
    EXPECT_EQ(header().searchField()->text(), QStringLiteral(" "));
    EXPECT_EQ(state().previewURL, std::nullopt);
}

// One dialog is opened twice on the same file and the two drawn sizes are compared. The first
// opening is the delicate one, because a dialog that has never been shown has no settled size to
// fit a picture into.
TEST_F(BrowserFaceTest, TheFirstLookShowsAPictureOrPageAtItsFittedSizeAsTheSecondDoes) {
    const QByteArray page = "0.1 0.4 0.6 rg 20 20 260 160 re f";
    // A page of 300 by 200 points with one filled rectangle. The references number the objects by
    // their place in the list (catalogue 1, page tree 2, page 3, contents 4), so the order of the
    // entries matters.
    writeFile(path(QStringLiteral("docs/page.pdf")),
              pdfFile({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R >>",
                       "<< /Length " + QByteArray::number(page.size()) + " >>\nstream\n" + page + "\nendstream"}));
    writeFile(path(QStringLiteral("docs/photo.png")), imageBytes({1600, 1000}));
    for (const char* name : {"docs/page.pdf", "docs/photo.png"}) {
        SCOPED_TRACE(name);
        const QString file = path(QString::fromUtf8(name));
        // A window of its own each time, as the browser's first quick look has.
        FilePreviewDialog preview(&window());
        QList<QSize> shown;
        for (int opening = 0; opening < 2; ++opening) {
            // Each opening has its own spy, connected before the load starts, so a signal from the
            // first opening cannot count for the second.
            QSignalSpy loaded(&preview, &FilePreviewDialog::loaded);
            preview.showItems({file}, file);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
            ASSERT_TRUE(loaded.wait(10000));
            settleEvents();
            ASSERT_EQ(preview.content()->kind, FilePreviewDialog::Content::Kind::picture);
            auto* picture = preview.findChild<QLabel*>(FilePreviewDialog::kPictureName);
            ASSERT_TRUE(picture && picture->isVisible());
            // The logical size leaves out the pixmap's device pixel ratio, which makes it
            // comparable with the dialog's width on any screen.
            shown.append(picture->pixmap().deviceIndependentSize().toSize());
            preview.close();
            settleEvents();
        }
        EXPECT_EQ(shown.at(0), shown.at(1));
        // Fitted into the window, not shown as a dot.
        EXPECT_GE(shown.at(0).width(), preview.width() / 2);
    }
}

// A look needs both a record that says the file is local and the file itself on the disk. Being on
// the current page is not required.
TEST_F(BrowserFaceTest, OnlyALocalOriginalIsLookedAt) {
    addScanned(QStringLiteral("docs"), 2);
    showBrowser();
    // Entries are built by hand so that the recorded availability can disagree with the disk:
    // f0000.txt exists, yet is recorded once as cloud-only and once as never verified.
    const auto entry = [this](const char* name, std::optional<FileAvailability> availability) {
        FileEntry file;
        file.url = path(QString::fromUtf8(name));
        file.relativePath = QFileInfo(file.url).fileName();
        file.observedAvailability = availability;
        return file;
    };
    // Written after the scan and in a folder the model was not given, so it is on the disk but not
    // on the page.
    writeFile(path(QStringLiteral("elsewhere/loose.txt")), "x");
    struct Case {
        const char* name;
        FileEntry file;
        bool shown;
    };
    const QList<Case> cases{
        {"cloud-only", entry("docs/f0000.txt", FileAvailability::cloudOnly), false},
        {"never verified", entry("docs/f0000.txt", std::nullopt), false},
        {"recorded here, gone from the disk", entry("docs/gone.txt", FileAvailability::local), false},
        {"here, but not on the page", entry("elsewhere/loose.txt", FileAvailability::local), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both values are cleared before each case. Otherwise the second and third refusals could
        // pass on the error left by the one before.
        window().change([](WindowState& s) {
            s.previewURL.reset();
            s.previewError.reset();
        });
        settleEvents();
        face().preview(c.file);
        settleEvents();
        if (c.shown) {
            EXPECT_EQ(state().previewURL, c.file.url);
            EXPECT_EQ(state().previewItems, QStringList{c.file.url}) << "a file off the page is shown alone";
            EXPECT_EQ(state().previewError, std::nullopt);
        } else {
            EXPECT_EQ(state().previewURL, std::nullopt);
            EXPECT_EQ(state().previewError, QStringLiteral("本地原件不可用"));
            auto* banner = named<InventoryStatusBanner>(ResultArea::kPreviewBannerName);
            EXPECT_TRUE(banner->isVisible());
            EXPECT_EQ(banner->kind(), InventoryStatusBanner::Kind::warning);
        }
    }
}

// The list is computed from the page, the layout and the file alone, so no window or fixture is
// needed.
TEST(PreviewList, FollowsTheLayoutAndLeavesOutFilesNotHere) {
    const auto entry = [](const char* url, std::optional<qint64> size, double day,
                          FileAvailability availability = FileAvailability::local) {
        FileEntry file;
        file.url = QString::fromUtf8(url);
        file.size = size;
        // A higher day is a later date, one day being 86400 seconds: small (2) is newer than
        // middle (1), and middle is newer than large (0).
        file.modifiedAt = Date{800000000.0 + day * 86400};
        file.observedAvailability = availability;
        return file;
    };
    // Page order, date and size each give a different sequence of the three local files, so a
    // wrong sort cannot pass by chance. The cloud file is the newest and the second largest, so it
    // would show up in every order if it were not left out.
    const QList<FileEntry> page{entry("/d/small", 1, 2), entry("/d/cloud", 50, 3, FileAvailability::cloudOnly),
                                entry("/d/large", 90, 0), entry("/d/middle", 10, 1)};
    struct Case {
        const char* name;
        FileLayout layout;
        FileEntry file;
        QStringList items;
    };
    // The chosen file does not move to the front: the space case asks for middle, and the list
    // still starts with large. Only a file that is not on the page replaces the list with itself.
    const QList<Case> cases{
        {"list order", FileLayout::list, page[0], {QStringLiteral("/d/small"), QStringLiteral("/d/large"), QStringLiteral("/d/middle")}},
        {"timeline: newest day first", FileLayout::timeline, page[2],
         {QStringLiteral("/d/small"), QStringLiteral("/d/middle"), QStringLiteral("/d/large")}},
        {"space: largest first", FileLayout::space, page[3],
         {QStringLiteral("/d/large"), QStringLiteral("/d/middle"), QStringLiteral("/d/small")}},
        {"a file not among them", FileLayout::gallery, entry("/d/other", 1, 0), {QStringLiteral("/d/other")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BrowserFace::previewList(page, c.layout, c.file), c.items);
    }
}

TEST_F(BrowserFaceTest, TheAnchorIsTheRowAtMostTwelvePointsAboveTheTop) {
    // Sixty rows make the list tall enough to scroll the tenth one to the top.
    addScanned(QStringLiteral("docs"), 60);
    showBrowser();
    const QString tenth = path(QStringLiteral("docs/f0010.txt"));
    const QString eleventh = path(QStringLiteral("docs/f0011.txt"));
    // visualRect() is relative to the visible part, so adding the scroll value gives the row's
    // place in the whole list, which is also the scroll value that puts it at the top.
    const int top = list().visualRect(row(tenth)).top() + list().verticalScrollBar()->value();
    // Here the row starts 12 pixels above the edge and still counts as the anchor. One pixel
    // further it no longer does, and the next row takes over.
    list().verticalScrollBar()->setValue(top + 12);
    QTRY_COMPARE(model().scrollAnchor(), std::optional<QString>(tenth));
    list().verticalScrollBar()->setValue(top + 13);
    QTRY_COMPARE(model().scrollAnchor(), std::optional<QString>(eleventh));

    // Going back to this place brings the row to the top again.
    list().verticalScrollBar()->setValue(top);
    QTRY_COMPARE(model().scrollAnchor(), std::optional<QString>(tenth));
    // The place has to be stored before the query changes, because the new results start at the
    // top again.
    model().rememberPosition();
    // This matches f0030 to f0039 only. The anchor f0010 is not among them, so it can come back
    // only from what was remembered.
    model().setQuery(QStringLiteral("f003"));
    ASSERT_TRUE(searched());
    EXPECT_EQ(list().verticalScrollBar()->value(), 0);
    model().navigate(false);
    ASSERT_TRUE(searched());
    EXPECT_EQ(model().scrollAnchor(), std::optional<QString>(tenth));
    EXPECT_EQ(list().visualRect(row(tenth)).top(), 0);
}

TEST_F(BrowserFaceTest, DeleteAsksForTheTrashReviewAndOnlyConfirmingMovesTheFiles) {
    // With 501 files the last one, f0500, falls off the current page, so the selection includes a
    // file the list does not show.
    makeFiles(path(QStringLiteral("big")), 501);
    ASSERT_TRUE(model().add(path(QStringLiteral("big"))));
    ASSERT_TRUE(settle());
    showBrowser();
    activate();
    // The number is padded to four digits: 0 gives f0000.txt and 500 gives f0500.txt.
    const auto file = [this](int n) { return path(QStringLiteral("big/f%1.txt").arg(n, 4, 10, QLatin1Char('0'))); };
    model().setSelectedFileIDs({file(0), file(1), file(500)});
    settleEvents();
    list().setFocus();

    // Nothing while a search runs.
    model().setQuery(QStringLiteral("f"));
    settleEvents();
    // This proves that the search is still running. If it had already ended, the refusal below
    // would be tested for nothing.
    ASSERT_TRUE(model().searching());
    key(Qt::Key_Delete);
    EXPECT_FALSE(model().trashRequest().has_value());
    model().setQuery(QString());
    ASSERT_TRUE(searched());
    // Selected anew, so that the next Delete does not depend on what the two query changes left
    // selected.
    model().setSelectedFileIDs({file(0), file(1), file(500)});
    settleEvents();
    list().setFocus();

    key(Qt::Key_Delete);
    auto* review = presented<TrashReview>();
    ASSERT_TRUE(review != nullptr);
    EXPECT_EQ(review->size(), TrashReview::kSize);
    EXPECT_EQ(TrashReview::subtitle(review->request()), QStringLiteral("共 3 项 · 其中 1 项不在当前页"));
    EXPECT_EQ(review->confirmButton()->text(), QStringLiteral("移到回收站（3）"));
    // Collects the names of the rows flagged as outside the page. Exactly one may carry the flag,
    // matching the count in the subtitle.
    QStringList marked;
    for (int row = 0; row < review->list()->model()->rowCount(); ++row) {
        const QModelIndex index = review->list()->model()->index(row, 0);
        if (index.data(TrashReviewRows::OutsideRole).toBool()) {
            marked << index.data().toString();
        }
    }
    EXPECT_EQ(marked, QStringList{QStringLiteral("f0500.txt")});

    // Closing counts as a cancel: the request is dropped and the files stay where they are.
    review->header()->closeButton()->click();
    settleEvents();
    EXPECT_EQ(presented<TrashReview>(), nullptr);
    EXPECT_FALSE(model().trashRequest().has_value());
    EXPECT_TRUE(QFileInfo::exists(file(0)));

    activate();
    list().setFocus();
    // The selection outlives the cancel, so Delete opens the review again without selecting
    // anything.
    key(Qt::Key_Delete);
    // Fetched again, because the earlier pointer belongs to the sheet that was closed.
    review = presented<TrashReview>();
    ASSERT_TRUE(review != nullptr);
    review->confirmButton()->click();
    // The move does not finish within the click. The status gets its value when there is a result,
    // so the disk is checked only after that.
    ASSERT_TRUE(QTest::qWaitFor([this] { return model().trashStatus().has_value(); }, 20000));
    settleEvents();
    EXPECT_EQ(presented<TrashReview>(), nullptr);
    for (int n : {0, 1, 500}) {
        EXPECT_FALSE(QFileInfo::exists(file(n)));
        // The files keep their names in the Trash of a home folder that lies inside the test's own
        // directory.
        EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("home/.local/share/Trash/files/f%1.txt").arg(n, 4, 10, QLatin1Char('0')))));
    }
    auto* banner = named<InventoryStatusBanner>(ResultArea::kTrashBannerName);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->kind(), InventoryStatusBanner::Kind::success);
    // Dismissing clears the status in the model, and the banner goes with it.
    QTest::mouseClick(banner->findChild<QWidget*>(InventoryStatusBanner::kDismissName), Qt::LeftButton);
    settleEvents();
    EXPECT_FALSE(model().trashStatus().has_value());
    EXPECT_FALSE(banner->isVisible());
}

} // namespace
} // namespace veldmark::test
