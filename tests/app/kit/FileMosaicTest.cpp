// The gallery, timeline and space map of a scanned page, driven with the mouse, with the model's selection.
#include "app/kit/FileMosaic.h"

#include "PictureFixtures.h"
#include "app/shell/LookCheck.h"
#include "support/KitSupport.h"
#include "support/OpenedUrls.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryAppearance.h"
#include "app/kit/InventoryFileGlyph.h"
#include "app/kit/InventoryIconBadge.h"
#include "app/kit/KitStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPainter>
#include <QStyleFactory>
#include <QUrl>

namespace veldmark::test {
namespace {

QSet<QString> names(std::initializer_list<const char*> list) {
    QSet<QString> out;
    for (const char* name : list)
        out.insert(QString::fromUtf8(name));
    return out;
}

// For results whose order matters; names() makes a set for selections, where it does not.
QStringList inOrder(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* name : list)
        out << QString::fromUtf8(name);
    return out;
}

// Fixture for a mosaic over one scanned folder of four pictures. The selection lives in the model
// and the mosaic reaches it only through the binding, so tests click in the mosaic and read the
// result from the model.
class FileMosaicTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        openStore();
        for (const char* name : {"A.png", "B.png", "C.png", "D.png"})
            writeFile(path(QStringLiteral("page/")) + QString::fromUtf8(name), imageBytes({40, 40}));
        addSource(path(QStringLiteral("page")));
    }
    void TearDown() override {
        // The mosaic's callbacks hold a pointer to the model, so the mosaic goes first.
        m_mosaic.reset();
        ModelTest::TearDown();
    }

    // Gives the entry as scanned. Tests that change a size or date do so on their own copies, and
    // the url from here still finds the cell.
    FileEntry file(const char* name) { return scannedEntry(model(), QString::fromUtf8(name)); }
    QList<FileEntry> page(const QList<const char*>& names) {
        QList<FileEntry> files;
        for (const char* name : names)
            files << file(name);
        return files;
    }

    // Builds the mosaic under test and replaces the one before it. The files are shown in the
    // order given here, as no one calls FileLayout::ordered first.
    FileMosaic& mosaic(FileLayout layout, const QList<FileEntry>& files) {
        InventoryModel* shown = &model();
        FileMosaic::SelectionBinding binding{
            [shown] { return shown->pageSelection().value(); },
            [shown](const QSet<QString>& urls) { shown->pageSelection().setValue(urls); }};
        m_mosaic = std::make_unique<FileMosaic>(
            layout, files, binding, [shown](const FileEntry& entry) { return shown->dragPayload(entry); },
            [shown] { return shown->selectedFiles(); },
            [this](QMenu& menu, const QList<FileEntry>& entries) {
                // Records which files the menu was made for. The list is cleared first, so it
                // holds the files of the latest menu only.
                m_menu = &menu;
                m_menuFiles.clear();
                for (const FileEntry& entry : entries)
                    m_menuFiles << entry.relativePath;
                menu.addAction(QStringLiteral("显示简介"));
            },
            nullptr, &m_thumbnails.service);
        // The width matters to the gallery test, which expects four cards in one row.
        m_mosaic->resize(640, 480);
        m_mosaic->show();
        return *m_mosaic;
    }

    // cellRect answers in the mosaic's coordinates, but mouse events go to the viewport of the
    // view inside it, so the centre is mapped there. A file without a cell fails the check and the
    // test goes on with an empty rectangle. The list layout has no file view, so this must not be
    // used with it.
    QPoint centreOf(const char* name) {
        const std::optional<QRect> cell = m_mosaic->cellRect(file(name).url);
        EXPECT_TRUE(cell.has_value()) << name;
        return m_mosaic->fileView()->viewport()->mapFrom(m_mosaic.get(), cell.value_or(QRect()).center());
    }

    void click(const char* name, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(m_mosaic->fileView()->viewport(), Qt::LeftButton, modifiers, centreOf(name));
    }

    QSet<QString> selected() {
        QSet<QString> names;
        // The ids are the files' urls. The file name is enough to compare, as the page comes from
        // a single folder.
        for (const QString& url : model().selectedFileIDs())
            names.insert(QFileInfo(url).fileName());
        return names;
    }

    CountingThumbnails m_thumbnails;
    std::unique_ptr<FileMosaic> m_mosaic;
    QStringList m_menuFiles;
    // Becomes null when the menu is deleted, so a test can check that it still exists before
    // touching it.
    QPointer<QMenu> m_menu;
};

TEST_F(FileMosaicTest, ClicksSelectThroughTheCreatorsBinding) {
    mosaic(FileLayout::gallery, page({"A.png", "B.png", "C.png", "D.png"}));
    click("A.png");
    click("D.png", Qt::ShiftModifier);
    EXPECT_EQ(selected(), names({"A.png", "B.png", "C.png", "D.png"}));
    // The range runs from the anchor A and not from the last click on D, and it replaces the
    // selection: A to D shrinks to A and B.
    click("B.png", Qt::ShiftModifier);
    EXPECT_EQ(selected(), names({"A.png", "B.png"}));
    EXPECT_EQ(m_mosaic->anchor(), file("A.png").url);
    // Control takes B out of the selection, yet B becomes the anchor. The next Shift click
    // therefore selects B to D and drops A.
    click("B.png", Qt::ControlModifier);
    EXPECT_EQ(selected(), names({"A.png"}));
    EXPECT_EQ(m_mosaic->anchor(), file("B.png").url);
    click("D.png", Qt::ShiftModifier);
    EXPECT_EQ(selected(), names({"B.png", "C.png", "D.png"}));
}

TEST_F(FileMosaicTest, ShiftClickWithoutAnAnchorSelectsOnlyThatFile) {
    mosaic(FileLayout::space, page({"A.png", "B.png", "C.png", "D.png"}));
    // There is no anchor to start a range from, so the click acts like a plain one and sets the
    // anchor for the next range.
    click("C.png", Qt::ShiftModifier);
    EXPECT_EQ(selected(), names({"C.png"}));
    EXPECT_EQ(m_mosaic->anchor(), file("C.png").url);
}

TEST_F(FileMosaicTest, ContextMenuOffersTheRightFilesAndKeepsTheSelection) {
    mosaic(FileLayout::timeline, page({"A.png", "B.png", "C.png", "D.png"}));
    model().setSelectedFileIDs({file("A.png").url, file("B.png").url});

    // C is outside the selection, so the menu is for C alone, and opening it must leave A and B
    // selected.
    QMenu* menu = m_mosaic->showMenu(file("C.png"), QPoint(10, 10));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(m_menuFiles, inOrder({"C.png"}));
    EXPECT_EQ(selected(), names({"A.png", "B.png"}));
    menu->close();

    // B belongs to the selection, so this menu is for both selected files, in page order. The
    // event is sent straight to the viewport, the way a right click arrives, with the position in
    // viewport and in screen coordinates.
    QContextMenuEvent event(QContextMenuEvent::Mouse, centreOf("B.png"),
                            m_mosaic->fileView()->viewport()->mapToGlobal(centreOf("B.png")));
    QCoreApplication::sendEvent(m_mosaic->fileView()->viewport(), &event);
    EXPECT_EQ(m_menuFiles, inOrder({"A.png", "B.png"}));
    EXPECT_EQ(selected(), names({"A.png", "B.png"}));
    ASSERT_TRUE(m_menu);
    // sendEvent returned while the menu was open, so showing it does not block.
    EXPECT_TRUE(m_menu->isVisible());
    m_menu->close();
}

TEST_F(FileMosaicTest, DoubleClickOpensOnlyFilesKnownToBeHereOrInTheCloud) {
    // Has to exist before the double clicks, since the urls they open are read from it.
    OpenedUrls opened;
    QList<FileEntry> files = page({"A.png", "B.png", "C.png", "D.png"});
    // A keeps what the scan found. B is known to be unavailable and C has no known state, so
    // neither may open; D is in the cloud only and still opens.
    files[1].observedAvailability = FileAvailability::unavailable;
    files[2].observedAvailability.reset();
    files[3].observedAvailability = FileAvailability::cloudOnly;
    mosaic(FileLayout::gallery, files);
    for (const char* name : {"A.png", "B.png", "C.png", "D.png"})
        QTest::mouseDClick(m_mosaic->fileView()->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(name));
    EXPECT_EQ(opened.urls, (QList<QUrl>{QUrl::fromLocalFile(files[0].url), QUrl::fromLocalFile(files[3].url)}));
}

TEST_F(FileMosaicTest, TimelineGroupsByDayWithTheUndatedLast) {
    QList<FileEntry> files = page({"A.png", "B.png", "C.png", "D.png"});
    files[0].modifiedAt.reset();
    // Made without a zone, so these are local times, the same as the timeline groups by.
    files[1].modifiedAt = Date::fromDateTime(QDateTime(QDate(2024, 3, 5), QTime(9, 30)));
    files[2].modifiedAt = Date::fromDateTime(QDateTime(QDate(2024, 3, 6), QTime(23, 59)));
    files[3].modifiedAt = Date::fromDateTime(QDateTime(QDate(2024, 3, 5), QTime(18, 0)));
    mosaic(FileLayout::timeline, files);
    QStringList rows;
    const QAbstractItemModel* shown = m_mosaic->fileView()->model();
    for (int row = 0; row < shown->rowCount(); ++row) {
        const QModelIndex index = shown->index(row, 0);
        const QString detail = index.data(FileMosaic::kDetailRole).toString();
        // A day's heading has no detail text, which tells it from a file. It gets "# " here, so
        // one list of strings shows headings and files in their order.
        rows << (detail.isEmpty() ? QStringLiteral("# ") + index.data().toString()
                                  : index.data().toString() + QStringLiteral(" ") + detail);
    }
    // The later day comes first. Within the 5th, B at 9:30 stays before D at 18:00, because page
    // order is kept there. Dates and times go through Formatting, so the test does not depend on
    // how they are written.
    const QStringList expected{
        QStringLiteral("# ") + Formatting::date(*files[2].modifiedAt),
        QStringLiteral("C.png ") + Formatting::time(*files[2].modifiedAt),
        QStringLiteral("# ") + Formatting::date(*files[1].modifiedAt),
        QStringLiteral("B.png ") + Formatting::time(*files[1].modifiedAt),
        QStringLiteral("D.png ") + Formatting::time(*files[3].modifiedAt),
        QStringLiteral("# 日期未知"),
        QStringLiteral("A.png 未知"),
    };
    EXPECT_EQ(rows, expected);
    EXPECT_FALSE(m_mosaic->cellRect(file("A.png").url)->isEmpty());
}

TEST_F(FileMosaicTest, SpacePageWithoutKnownSizesHasNoTreemap) {
    QList<FileEntry> files = page({"A.png", "B.png", "C.png"});
    // Zero and unknown sizes add up to 0, which leaves no area to divide among tiles. The headline
    // counts the unknown size as nothing and shows a total of 0.
    files[0].size = 0;
    files[1].size.reset();
    files[2].size = 0;
    mosaic(FileLayout::space, files);
    EXPECT_FALSE(m_mosaic->showsTreemap());
    EXPECT_TRUE(m_mosaic->tiles().isEmpty());
    EXPECT_EQ(m_mosaic->spaceHeadline(), QStringLiteral("本页文件 · ") + Formatting::fileSize(0));
    const QAbstractItemModel* list = m_mosaic->fileView()->model();
    ASSERT_EQ(list->rowCount(), 3);
    // B stays in row 1, its place on the page, although the space order of FileLayout would put an
    // unknown size last.
    EXPECT_EQ(list->index(1, 0).data(FileMosaic::kDetailRole).toString(), QStringLiteral("大小未知"));
    EXPECT_EQ(list->index(0, 0).data(FileMosaic::kDetailRole).toString(), Formatting::fileSize(0));
}

TEST_F(FileMosaicTest, SpaceMapTilesTheFilesWithASize) {
    QList<FileEntry> files = page({"A.png", "B.png", "C.png", "D.png"});
    // The sizes add up to 1000, so the first file takes 0.6 of the map. A size of 0 has no area,
    // which is why four files give three tiles.
    const qint64 sizes[] = {600, 300, 100, 0};
    for (int i = 0; i < 4; ++i)
        files[i].size = sizes[i];
    FileMosaic& shown = mosaic(FileLayout::space, files);
    ASSERT_TRUE(shown.showsTreemap());
    const QList<FileTile> tiles = shown.tiles();
    ASSERT_EQ(tiles.size(), 3);
    EXPECT_EQ(tiles.at(0).file.url, files[0].url);
    // The whole width is worked back from the first tile: a tile 300 wide would mean a map of 500.
    // What the next line pins down is the tile's corner at 0, 0 and its full height.
    const QRectF whole(0, 0, tiles.at(0).rect.width() / 0.6, FileMosaic::kTreemapHeight);
    EXPECT_EQ(tiles.at(0).rect, QRectF(0, 0, whole.width() * 0.6, whole.height())) << "the largest file at the left";
    EXPECT_EQ(shown.spaceHeadline(), QStringLiteral("本页文件 · ") + Formatting::fileSize(1000));
    EXPECT_FALSE(shown.cellRect(files[3].url)->isEmpty()) << "the zero-byte file is still in the list";

    // A click on a tile selects its file like any cell.
    QWidget* treemap = shown.findChild<QWidget*>(QStringLiteral("mosaicTreemap"));
    // The tile's rectangle is in the treemap's own coordinates, so its centre can be clicked
    // without mapping. Tile 1 is B, the second largest.
    QTest::mouseClick(treemap, Qt::LeftButton, Qt::NoModifier, tiles.at(1).rect.center().toPoint());
    EXPECT_EQ(selected(), names({"B.png"}));
}

TEST_F(FileMosaicTest, ListLayoutDrawsNothing) {
    FileMosaic& shown = mosaic(FileLayout::list, page({"A.png", "B.png"}));
    EXPECT_EQ(shown.fileView(), nullptr);
    EXPECT_FALSE(shown.cellRect(file("A.png").url).has_value());
    EXPECT_FALSE(shown.showsTreemap());
    // A request still waiting in the pool would be missed, so the pool is drained before checking
    // that there was none.
    m_thumbnails.service.pool().waitForDone();
    EXPECT_EQ(m_thumbnails.count(), 0);
    // The same mosaic can change its layout later, and the file view and the cells exist from then
    // on.
    shown.setFileLayout(FileLayout::gallery);
    EXPECT_NE(shown.fileView(), nullptr);
    EXPECT_TRUE(shown.cellRect(file("A.png").url).has_value());
}

TEST_F(FileMosaicTest, GalleryCardsShowThumbnailsAndTellTheirFrames) {
    FileMosaic& shown = mosaic(FileLayout::gallery, page({"A.png", "B.png", "C.png", "D.png"}));
    // Painting the cards asks for their thumbnails, one for each of the four files.
    shown.repaint();
    QTRY_COMPARE(m_thumbnails.count(), 4);
    const QRect a = *shown.cellRect(file("A.png").url);
    const QRect b = *shown.cellRect(file("B.png").url);
    // A column includes the gap beside its card, so the card itself may be narrower than the
    // column by that gap.
    EXPECT_GE(a.width(), FileMosaic::kGalleryColumn - FileMosaic::kGalleryColumnGap);
    EXPECT_EQ(a.top(), b.top()) << "four cards of 138 points fit one row of 640";
    // QRect::right() is the last pixel inside the rectangle. A card from 0 with a width of 138
    // ends at 137, so a full gap gives a difference of the gap plus 1, and the bound leaves two
    // pixels for rounding.
    EXPECT_GE(b.left() - a.right(), FileMosaic::kGalleryColumnGap - 1);
}

TEST_F(FileMosaicTest, DragCarriesTheCreatorsTextAndTheUrls) {
    mosaic(FileLayout::gallery, page({"A.png", "B.png", "C.png"}));
    model().setSelectedFileIDs({file("A.png").url, file("C.png").url});
    // dragData hands over a plain pointer. No QDrag takes it here, so the test owns it and deletes
    // it.
    std::unique_ptr<QMimeData> selectedDrag(m_mosaic->dragData(file("C.png")));
    EXPECT_EQ(selectedDrag->text(), model().dragPayload(file("C.png")));
    // C is dragged but is part of the selection, so A goes along and comes first, as on the page.
    EXPECT_EQ(selectedDrag->urls(),
              (QList<QUrl>{QUrl::fromLocalFile(file("A.png").url), QUrl::fromLocalFile(file("C.png").url)}));
    // B is not selected, so it travels alone although A and C still are.
    std::unique_ptr<QMimeData> single(m_mosaic->dragData(file("B.png")));
    EXPECT_EQ(single->urls(), QList<QUrl>{QUrl::fromLocalFile(file("B.png").url)});
}

} // namespace
} // namespace veldmark::test


namespace veldmark::test {
namespace {

// Cards without a picture yet draw their kind's glyph from a tile kept per size and colour: it looks as the glyph
// drawn directly at the same whole-pixel place, for several kinds, sizes and pixel ratios.
TEST(FileGlyphTile, LooksAsTheGlyphDrawnDirectly) {
    struct Case {
        const char* name;
        const char* file;
        // The side is in points; the ratio gives the pixels per point.
        qreal side;
        qreal ratio;
    };
    const Case cases[] = {
        {"picture, card size", "/p/a.jpg", 60, 1}, {"document, small", "/p/b.pdf", 22, 1},
        {"folder-less name on a 2x screen", "/p/c", 60, 2}, {"archive at 1.5x", "/p/d.zip", 40, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto draw = [&](bool kept) {
            // The image has ratio times as many pixels, 150 by 150 at 1.5, and is told its ratio,
            // so the drawing code works in the same 100 points in each case.
            QImage image(QSize(100, 100) * c.ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.ratio);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            const QString url = QString::fromUtf8(c.file);
            const QRectF rect(10, 10, c.side, c.side);
            if (kept) {
                InventoryFileGlyph::paint(painter, rect, url);
            } else {
                // Moves the origin and draws at 0, 0, which is the same place as the rectangle
                // above. At each ratio used, 10 points are whole pixels (10, 15 or 20), so the two
                // drawings are not set apart by half a pixel.
                painter.translate(10, 10);
                InventoryIconBadge::paintTile(painter, QRectF(0, 0, c.side, c.side), InventoryAppearance::fileSymbol(url),
                                              InventoryAppearance::fileTint(url).color(), InventoryFileGlyph::kGlyphStyle);
            }
            // The painter must be finished with the image before the image is returned.
            painter.end();
            return image;
        };
        const QImage kept = draw(true);
        const QImage direct = draw(false);
        // The largest difference in a single channel of a single pixel, not an average, so one
        // wrong spot is enough to fail.
        int worst = 0;
        for (int y = 0; y < kept.height(); ++y) {
            for (int x = 0; x < kept.width(); ++x) {
                const QRgb a = kept.pixel(x, y);
                const QRgb b = direct.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        }
        EXPECT_LE(worst, 8) << "the kept tile differs from the glyph by more than rounding";
        // The centre of the glyph in pixels: a side of 40 at 1.5 gives (10 + 20) * 1.5 = 45.
        const int middle = int((10 + c.side / 2) * c.ratio);
        // Two empty images would also be equal, so this makes sure that the comparison had
        // something to compare.
        EXPECT_NE(direct.pixel(middle, middle), 0u) << "something was drawn";
    }
}

// Rows of glyphs as list delegates draw them: one row per size the lists use, one glyph per kind of file.
class GlyphRows final : public QWidget {
public:
    static constexpr int kSizes[] = {24, 28, 30, 32, 36};

    GlyphRows() {
        setObjectName(QStringLiteral("glyphRows"));
        // The widget counts as shown and can be painted, but no window appears on the screen.
        setAttribute(Qt::WA_DontShowOnScreen);
        // Twelve kinds by five sizes: 12 * 48 + 8 = 584 wide and 5 * 44 + 8 = 228 high. The 8 is
        // the margin that paintEvent starts from.
        resize(int(std::size(kUrls)) * 48 + 8, int(std::size(kSizes)) * 44 + 8);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // An opaque ground in the current appearance's colour, for the symbols to stand out
        // against.
        painter.fillRect(rect(), InventoryAppearance::elevated.color());
        for (int row = 0; row < int(std::size(kSizes)); ++row) {
            for (int column = 0; column < int(std::size(kUrls)); ++column) {
                const int side = kSizes[row];
                // The steps of 48 and 44 are larger than the biggest glyph, 36, so neighbours stay
                // at least 12 and 8 apart and do not touch.
                InventoryFileGlyph::paint(painter, QRectF(8 + column * 48, 8 + row * 44, side, side),
                                          QString::fromLatin1(kUrls[column]));
            }
        }
    }

private:
    // One name per kind of file. The paths need not exist, since the glyph is chosen from the
    // name; the last has no extension.
    static constexpr const char* kUrls[] = {"/p/a.pdf",  "/p/b.txt", "/p/c.xlsx", "/p/d.pptx", "/p/e.png",
                                            "/p/f.mp4",  "/p/g.mp3", "/p/h.tar.gz", "/p/i.py", "/p/j.json",
                                            "/p/k.sqlite", "/p/l"};
};

// Below the theme's design size a symbol's one-pixel strokes blur to half strength: every kind's symbol stands
// out at 3:1 at each size of the lists, in both appearances.
TEST(FileGlyphTile, EveryKindsSymbolStandsOutAtTheListSizesInBothAppearances) {
    // setStyle deletes the application's old style, so a pointer to it would dangle. The name is
    // kept instead, and the style is created again from it at the end.
    const QString saved = QApplication::style()->name();
    QApplication::setStyle(new KitStyle);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Comes before the rows, so they are created and painted in this appearance, and is
        // declared first so that it outlives them.
        AppearanceScope appearance(dark);
        GlyphRows rows;
        rows.show();
        // Comparing with an empty list prints the faults when it fails. As an EXPECT it also lets
        // the test go on to the line that restores the style.
        EXPECT_EQ(lookFaults(rows), QStringList());
    }
    QApplication::setStyle(QStyleFactory::create(saved));
}

} // namespace
} // namespace veldmark::test
