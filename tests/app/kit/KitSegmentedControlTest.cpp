// The kit's segmented control: which ways of checking a segment report it, and what a screen reader is told.
#include "KitTestSupport.h"
#include "app/kit/KitSegmentedControl.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QSignalSpy>

namespace veldmark::test {
namespace {

using KitSegments = KitWidgetTest;

// One spy collects the reports of a click, a toggle from code, an accessible action and an arrow
// key, in that order, so the entry at each position belongs to a known step.
TEST_F(KitSegments, EveryWayOfCheckingASegmentButFollowingTheModelReportsIt) {
    KitSegmentedControl control(QStringLiteral("视图"));
    control.addSegment(QStringLiteral("改名"), std::nullopt, QStringLiteral("one"));
    control.addSegment(QStringLiteral("记录与撤销"), std::nullopt, QStringLiteral("two"));
    control.addSegment(QStringLiteral("画廊"), QStringLiteral("square.grid.2x2"), QStringLiteral("three"), true);
    present(control);
    QSignalSpy chosen(&control, &KitSegmentedControl::currentChanged);

    // Adding segments checks none of them, so the control starts without a choice.
    EXPECT_EQ(control.currentIndex(), -1);
    control.setCurrentIndex(0);
    EXPECT_EQ(control.currentIndex(), 0);
    EXPECT_EQ(chosen.count(), 0) << "following the model reports nothing";

    // Each step aims at a segment that isn't checked at that moment, since checking the current
    // one again would report nothing. The choice goes from 0 to 1, 2, back to 1, and then left to
    // 0.
    QTest::mouseClick(control.segment(1), Qt::LeftButton);
    control.segment(2)->toggle();
    // Gives the arrow key a starting point with a neighbour on its left. Moving the focus here
    // adds no report of its own, or the count below would be 5.
    control.segment(1)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(doAccessibleAction(control.segment(1), QAccessibleActionInterface::toggleAction()));
    QTest::keyClick(control.segment(1), Qt::Key_Left);
    // Must stop the test on failure, because the lines below read entries up to index 3.
    ASSERT_EQ(chosen.count(), 4);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 1);
    EXPECT_EQ(chosen.at(1).at(0).toInt(), 2);
    EXPECT_EQ(chosen.at(2).at(0).toInt(), 1);
    EXPECT_EQ(chosen.at(3).at(0).toInt(), 0) << "the arrow key checks the segment it moves to";
    EXPECT_EQ(control.currentIndex(), 0);

    // A checked segment stays checked when toggled again: one is always chosen.
    control.segment(0)->toggle();
    EXPECT_TRUE(control.segment(0)->isChecked());
    EXPECT_EQ(chosen.count(), 4);

    // Only the model's side can take the choice away: toggling the checked segment above left it
    // checked.
    control.setCurrentIndex(-1);
    EXPECT_EQ(control.currentIndex(), -1);
    EXPECT_EQ(chosen.count(), 4);
}

TEST_F(KitSegments, ASegmentIsACheckableButtonNamedByItsTitle) {
    KitSegmentedControl control(QStringLiteral("资料库"));
    control.addSegment(QStringLiteral("收纳 0"));
    control.addSegment(QStringLiteral("画廊"), QStringLiteral("square.grid.2x2"), {}, true);
    present(control);
    QAccessibleInterface* whole = QAccessible::queryAccessibleInterface(&control);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->text(QAccessible::Name), QStringLiteral("资料库"));
    // QAccessible owns this interface, so it is not deleted here. It is kept across setTitle below
    // to show that the name follows the title.
    QAccessibleInterface* first = QAccessible::queryAccessibleInterface(control.segment(0));
    EXPECT_EQ(first->text(QAccessible::Name), QStringLiteral("收纳 0"));
    EXPECT_TRUE(first->state().checkable);
    EXPECT_TRUE(first->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    control.setTitle(0, QStringLiteral("收纳 3"));
    EXPECT_EQ(first->text(QAccessible::Name), QStringLiteral("收纳 3"));
    EXPECT_EQ(control.segment(1)->toolTip(), QStringLiteral("画廊")) << "a symbol alone says its title on hover";
    // Masking first lets wider policies pass too, such as Qt::StrongFocus, which contains the tab
    // bit.
    EXPECT_GE(control.segment(0)->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
}

} // namespace
} // namespace veldmark::test
