// The sheet header and its dialog, the banner, the empty state, the step progress and the card, built offscreen
// and driven with QTest.
#include "KitTestSupport.h"
#include "app/kit/InventoryCard.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryIconBadge.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventorySpinner.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/InventoryStepProgress.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SheetDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace veldmark::test {
namespace {

using KitContainers = KitWidgetTest;

TEST_F(KitContainers, ABusySheetKeepsItsCloseButtonDisabledAndIgnoresEscape) {
    SheetDialog sheet(QStringLiteral("归档"), QStringLiteral("/home/a/文稿"), QStringLiteral("archivebox"));
    int closes = 0;
    sheet.header()->setClose([&] {
        ++closes;
        sheet.dismiss();
    });
    auto* extra = new QPushButton(QStringLiteral("刷新"));
    sheet.header()->addControl(extra);
    sheet.resize(600, 300);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));

    QPushButton* close = sheet.header()->closeButton();
    EXPECT_EQ(close->objectName(), InventorySheetHeader::kCloseName);
    EXPECT_EQ(close->text(), QStringLiteral("完成"));
    EXPECT_FALSE(sheet.header()->spinner()->isVisible());

    sheet.header()->setBusy(true);
    EXPECT_TRUE(sheet.header()->spinner()->isVisible());
    EXPECT_TRUE(sheet.header()->spinner()->isSpinning());
    EXPECT_FALSE(close->isEnabled());
    EXPECT_TRUE(extra->isEnabled()); // the caller's controls stay as the caller made them
    // The spinner comes before the extra controls.
    EXPECT_LT(sheet.header()->spinner()->geometry().left(), extra->geometry().left());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    sheet.close(); // the window's close button goes the same way
    QApplication::processEvents();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(closes, 0);

    sheet.header()->setBusy(false);
    EXPECT_TRUE(close->isEnabled());
    EXPECT_FALSE(sheet.header()->spinner()->isVisible());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

TEST_F(KitContainers, ASheetThatClosesWhileBusyKeepsItsSpinnerAndAnswersEscape) {
    SheetDialog sheet(QStringLiteral("重复文件检查"), std::nullopt, QStringLiteral("doc.on.doc"));
    int closes = 0;
    sheet.header()->setClose([&] { ++closes; });
    sheet.header()->setBusy(true);
    sheet.header()->setClosesWhileBusy(true);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_TRUE(sheet.header()->spinner()->isVisible());
    EXPECT_TRUE(sheet.header()->closeButton()->isEnabled());
    QTest::mouseClick(sheet.header()->closeButton(), Qt::LeftButton);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(closes, 2);

    sheet.header()->setClosesWhileBusy(false);
    EXPECT_FALSE(sheet.header()->closeButton()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(closes, 2);
}

TEST_F(KitContainers, TheCloseButtonRunsTheCloseActionAndAHeaderShowsOnlyWhatItIsGiven) {
    SheetDialog sheet(QStringLiteral("历史"), QString(), std::nullopt);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // No symbol: no tile; an empty subtitle: only the title line.
    EXPECT_FALSE(sheet.header()->findChild<InventoryIconBadge*>()->isVisible());
    int visibleLabels = 0;
    for (QLabel* label : sheet.header()->findChildren<QLabel*>()) {
        visibleLabels += label->isVisible() ? 1 : 0;
    }
    EXPECT_EQ(visibleLabels, 1);
    // The default close action dismisses the sheet.
    QTest::mouseClick(sheet.header()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());

    // A close action that rejects the dialog itself does not go round in circles.
    SheetDialog second(QStringLiteral("历史"), std::nullopt, std::nullopt);
    second.header()->setClose([&second] { second.reject(); });
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    QTest::keyClick(&second, Qt::Key_Escape);
    EXPECT_FALSE(second.isVisible());
}

TEST_F(KitContainers, ABannerOffersACloseButtonOnlyWithOnDismiss) {
    InventoryStatusBanner plain(InventoryStatusBanner::Kind::error, QStringLiteral("无法读取目录。"));
    EXPECT_FALSE(plain.hasDismissButton());
    EXPECT_EQ(InventoryStatusBanner::symbol(plain.kind()), QStringLiteral("exclamationmark.circle.fill"));
    EXPECT_EQ(InventoryStatusBanner::color(plain.kind()), InventoryAppearance::danger);

    int dismissed = 0;
    InventoryStatusBanner closable(InventoryStatusBanner::Kind::success, QStringLiteral("已完成。"),
                                   [&dismissed] { ++dismissed; });
    present(closable);
    auto* button = closable.findChild<QToolButton*>(InventoryStatusBanner::kDismissName);
    ASSERT_TRUE(button && button->isVisible());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("关闭"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("关闭提示"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(closable.isVisible()); // the caller decides whether it goes
}

TEST_F(KitContainers, AnEmptyStateWithAnEmptyMessageShowsIconTitleAndActions) {
    InventoryEmptyState empty(QStringLiteral("暂无文件"), QStringLiteral("doc"), QString());
    empty.addControl(new QPushButton(QStringLiteral("添加扫描目录")));
    present(empty);
    EXPECT_FALSE(empty.showsMessage());
    EXPECT_TRUE(empty.findChild<QPushButton*>()->isVisible());
    // A long message wraps within 420 and gets the height of all its lines, though it is centred.
    empty.setMessage(QStringLiteral("添加一个目录后，这里会列出它的文件、它们的变化、重复的文件以及占用空间最多的文件，"
                                    "并在目录发生变化时自动刷新。"));
    empty.resize(800, 500);
    QApplication::processEvents();
    EXPECT_TRUE(empty.showsMessage());
    auto* message = empty.findChild<QLabel*>(InventoryEmptyState::kMessageName);
    ASSERT_TRUE(message);
    EXPECT_LE(message->width(), 420);
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));
    EXPECT_GT(message->height(), 2 * message->fontMetrics().height() - 2);
}

TEST_F(KitContainers, StepsShowTheirIdsAndConnectorsFollowThePreviousStep) {
    using State = InventoryStepProgress::Step::State;
    InventoryStepProgress progress({{10, QStringLiteral("预览"), State::completed},
                                    {20, QStringLiteral("执行"), State::active},
                                    {30, QStringLiteral("核验"), State::pending}});
    EXPECT_EQ(progress.badgeContent(0), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(progress.badgeContent(1), QStringLiteral("20"));
    EXPECT_EQ(progress.badgeContent(2), QStringLiteral("30"));
    EXPECT_EQ(progress.connectorColor(0), InventoryAppearance::success.opacity(0.45));
    EXPECT_EQ(progress.connectorColor(1), InventoryAppearance::hairline);

    // The number is the id, not the position.
    progress.setSteps({{10, QStringLiteral("预览"), State::pending},
                       {20, QStringLiteral("执行"), State::active},
                       {30, QStringLiteral("核验"), State::pending}});
    EXPECT_EQ(progress.badgeContent(0), QStringLiteral("10"));

    // One step has no connector; none draws an empty row.
    InventoryStepProgress single({{1, QStringLiteral("预览"), State::failed}});
    InventoryStepProgress none;
    EXPECT_EQ(single.badgeContent(0), QStringLiteral("exclamationmark.circle.fill"));
    EXPECT_LT(single.sizeHint().width(), progress.sizeHint().width());
    EXPECT_EQ(none.sizeHint().width(), 0);
    EXPECT_FALSE(progress.grab().isNull());
}

TEST_F(KitContainers, TextsAndSymbolButtonsRecolourWhenTheAppearanceSwitches) {
    AppearanceScope light(false);
    InventorySheetHeader header(QStringLiteral("归档"), QStringLiteral("~/文稿"), QStringLiteral("archivebox"));
    InventoryStatusBanner banner(InventoryStatusBanner::Kind::info, QStringLiteral("提示"), [] {});
    present(header);
    auto subtitleColour = [&header] {
        KitLabel* subtitle = nullptr;
        for (KitLabel* label : header.findChildren<KitLabel*>()) {
            if (label->fullText() == QStringLiteral("~/文稿")) {
                subtitle = label;
            }
        }
        return subtitle ? subtitle->palette().color(QPalette::WindowText) : QColor();
    };
    auto* dismiss = banner.findChild<QToolButton*>(InventoryStatusBanner::kDismissName);
    const QColor lightText = subtitleColour();
    const qint64 lightIcon = dismiss->icon().cacheKey();
    EXPECT_EQ(lightText, InventoryAppearance::secondary.color());
    {
        AppearanceScope dark(true);
        QApplication::processEvents(); // the palette reaches the widgets through posted events
        EXPECT_EQ(subtitleColour(), InventoryAppearance::secondary.color());
        EXPECT_NE(subtitleColour(), lightText);
        EXPECT_NE(dismiss->icon().cacheKey(), lightIcon);
    }
    QApplication::processEvents();
    EXPECT_EQ(subtitleColour(), lightText);
}

TEST_F(KitContainers, ACardPadsItsContentInsideItsFace) {
    InventoryCard card(12, 10);
    auto* content = new QLabel(QStringLiteral("内容"));
    card.addContent(content);
    present(card);
    const QRectF face = card.face();
    EXPECT_GE(content->geometry().left(), face.left() + 12 - 0.5);
    EXPECT_GE(content->geometry().top(), face.top() + 12 - 0.5);
    EXPECT_LE(content->geometry().right(), face.right() - 12 + 0.5);
}

} // namespace
} // namespace veldmark::test
