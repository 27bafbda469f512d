// How a sheet stands out from the window it covers: the dim over the window while the sheet shows, and the
// shadow the sheet casts where the desktop places windows as asked, in both appearances.
#include "KitTestSupport.h"
#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitSheetFrame.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>
#include <QTimer>

namespace veldmark::test {
namespace {

using veldmark::InventoryAppearance::relativeLuminance;

using KitSheetFrame = KitWidgetTest;

// The shadow darkens just outside the sheet, fades out at its reach, falls a little lower than it rises, and
// leaves the sheet's own area untouched.
TEST_F(KitSheetFrame, TheShadowFadesAroundTheSheetAndNeverInsideIt) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        AppearanceScope appearance(dark);
        const QColor window = InventoryAppearance::composite(veldmark::KitSheetFrame::dimColor(),
                                                             InventoryAppearance::panel.color());
        QImage image(300, 240, QImage::Format_RGB32);
        image.fill(window);
        const QRectF sheet(60, 50, 180, 120);
        {
            QPainter painter(&image);
            veldmark::KitSheetFrame::paintShadow(painter, sheet);
        }
        // How much darker than the window a pixel is, in grey levels.
        const auto darkness = [&](int x, int y) { return qGray(window.rgb()) - qGray(image.pixel(x, y)); };
        EXPECT_EQ(image.pixel(150, 110), window.rgb()) << "inside the sheet";
        EXPECT_GE(darkness(150, 172), 6) << "just below the sheet";
        EXPECT_GT(darkness(150, 172), darkness(150, 180)) << "fading outwards";
        EXPECT_GT(darkness(150, 172), darkness(150, 47)) << "lower than it rises";
        const int reach = veldmark::KitSheetFrame::kShadowReach;
        EXPECT_EQ(image.pixel(150, 170 + reach + 6), window.rgb()) << "nothing beyond its reach";
        EXPECT_EQ(image.pixel(60 - reach - 2, 110), window.rgb());
    }
}

// A sheet dims the window while it shows; the window's picture gets the sheet's shadow only where the
// platform places windows where asked (never offscreen, where a sheet's place on the screen is not its place
// in a picture).
TEST_F(KitSheetFrame, TheWindowIsDimmedWhileTheSheetShows) {
    QWidget window;
    window.resize(500, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QColor plain = window.grab().toImage().pixelColor(10, 10);
    QDialog sheet(&window);
    veldmark::KitSheetFrame::attach(&sheet);
    sheet.resize(200, 150);
    sheet.show();
    QTest::qWait(50);
    QWidget* dim = window.findChild<QWidget*>(QString::fromLatin1(veldmark::KitSheetFrame::kDimName));
    ASSERT_TRUE(dim && dim->isVisible());
    EXPECT_EQ(veldmark::KitSheetFrame::drawsShadows(), QGuiApplication::platformName() == u"xcb");
    const QImage dimmed = window.grab().toImage();
    EXPECT_LT(relativeLuminance(dimmed.pixelColor(10, 10)), relativeLuminance(plain));
    if (!veldmark::KitSheetFrame::drawsShadows()) {
        EXPECT_EQ(dimmed.pixel(10, 10), dimmed.pixel(250, 200)) << "one even veil, no shadow";
    }
    sheet.hide();
    QTest::qWait(50);
    EXPECT_FALSE(window.findChild<QWidget*>(QString::fromLatin1(veldmark::KitSheetFrame::kDimName)));
}

// The edge stays over every widget added to the sheet; a task's timer or watcher added to it repaints
// nothing.
TEST_F(KitSheetFrame, TheEdgeStaysOnTopAndObjectsAddedToTheSheetRepaintNothing) {
    // Counts the paint events it gets.
    class Face : public QWidget {
    public:
        using QWidget::QWidget;
        int paints = 0;

    protected:
        void paintEvent(QPaintEvent*) override { ++paints; }
    };
    QDialog sheet;
    veldmark::KitSheetFrame::attach(&sheet);
    auto* face = new Face(&sheet);
    face->resize(200, 150);
    sheet.resize(200, 150);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QTest::qWait(50);
    const auto edge = [&sheet] {
        return sheet.findChild<QWidget*>(QString::fromLatin1(veldmark::KitSheetFrame::kEdgeName));
    };
    ASSERT_TRUE(edge());

    const int paints = face->paints;
    new QTimer(&sheet);
    new QObject(&sheet);
    QTest::qWait(50);
    EXPECT_EQ(face->paints, paints);

    auto* later = new QWidget(&sheet);
    later->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ChildAdded);
    const QList<QWidget*> widgets = sheet.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(widgets.last(), edge()) << "the edge is drawn over the widget added last";
}

} // namespace
} // namespace veldmark::test
