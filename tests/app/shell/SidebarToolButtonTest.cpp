// The browser sidebar's tool row: its click, badge, hover fill and disabled look.
#include "app/kit/SidebarToolButton.h"
#include "support/TestSupport.h"

#include <QEnterEvent>
#include <QTest>

namespace veldmark::test {
namespace {

TEST(SidebarToolButton, HoverFillsOnlyAnEnabledButtonAndADisabledOneHasASecondarySymbol) {
    int clicks = 0;
    SidebarToolButton button(QStringLiteral("大文件 (≥100 MB)"), QStringLiteral("doc.text.magnifyingglass"),
                             InventoryAppearance::warning, QStringLiteral("12"));
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    button.resize(220, 32);
    button.show();
    EXPECT_EQ(button.toolTip(), QStringLiteral("大文件 (≥100 MB)"));
    EXPECT_EQ(button.sizeHint().height(), 32);
    EXPECT_EQ(button.symbolColor(), InventoryAppearance::warning);

    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.showsHoverFill());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    button.setEnabled(false);
    EXPECT_FALSE(button.showsHoverFill()) << "the pointer is still over it";
    EXPECT_EQ(button.symbolColor(), InventoryAppearance::secondary);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

} // namespace
} // namespace veldmark::test
