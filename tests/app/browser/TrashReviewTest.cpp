// The Trash review sheet on its own: the counts, the marks, long paths and copying them, and cancelling.
#include "app/browser/TrashReview.h"

#include "app/kit/InventorySheetHeader.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace veldmark::test {
namespace {

// Builds trash requests by hand and opens the review sheet on them without a model. A request
// carries the chosen entries and, in its second field, the URLs of those outside the current page;
// the sheet turns these into its counts and row marks. The tests click, select and press keys,
// then read the dialog result, the clipboard or a counter that the confirm callback raises.
FileEntry entry(const QString& relativePath) {
    FileEntry file;
    file.url = QStringLiteral("/data/") + relativePath;
    file.relativePath = relativePath;
    file.observedAvailability = FileAvailability::local;
    return file;
}

TEST(TrashReviewSheet, OneFileOnThePageIsCountedAndNotMarked) {
    // The second field is empty, so the one entry counts as on the page: one in total, none
    // elsewhere.
    const InventoryModel::TrashRequest request{QUuid::createUuid(), {}, QUuid::createUuid(), {entry(QStringLiteral("a.txt"))}};
    int confirmed = 0;
    TrashReview review(request, [&confirmed] { ++confirmed; });
    EXPECT_EQ(TrashReview::subtitle(request), QStringLiteral("共 1 项 · 其中 0 项不在当前页"));
    EXPECT_EQ(review.confirmButton()->text(), QStringLiteral("移到回收站（1）"));
    EXPECT_FALSE(review.list()->model()->index(0, 0).data(TrashReviewRows::OutsideRole).toBool());
    EXPECT_EQ(review.header()->closeButton()->text(), QStringLiteral("取消"));

    review.show();
    review.header()->closeButton()->click();
    EXPECT_EQ(confirmed, 0) << "cancelling moves nothing";
    EXPECT_EQ(review.result(), QDialog::Rejected);

    // The first sheet has already ended as rejected, so confirming needs a new one. Both share the
    // counter, and a value of 1 shows that only the second added to it.
    TrashReview again(request, [&confirmed] { ++confirmed; });
    again.show();
    again.confirmButton()->click();
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(again.result(), QDialog::Accepted);
}

TEST(TrashReviewSheet, LongPathsWrapInsideTheirRowAndCanBeCopied) {
    // Twelve times seven characters plus the six of the file name make a path of 90 characters.
    const QString longPath = QStringLiteral("很长的目录名/").repeated(12) + QStringLiteral("报告.pdf");
    const FileEntry far = entry(QStringLiteral("b.txt"));
    const InventoryModel::TrashRequest request{
        QUuid::createUuid(), {far.url}, QUuid::createUuid(), {entry(QStringLiteral("a.txt")), entry(longPath), far}};
    TrashReview review(request, [] {});
    review.show();
    QListView* list = review.list();
    // Row heights are read after show(), because the wrapping depends on the width the list has
    // been given.
    const int shortRow = list->sizeHintForRow(0);
    const int longRow = list->sizeHintForRow(1);
    EXPECT_GT(longRow, shortRow + 10) << "the long path takes several lines";
    EXPECT_LE(list->visualRect(list->model()->index(1, 0)).width(), list->viewport()->width());
    EXPECT_TRUE(list->model()->index(2, 0).data(TrashReviewRows::OutsideRole).toBool());

    // Row 1 is selected before row 0, yet the copied text follows the order of the rows, with one
    // line break between the paths and none at the end.
    list->selectionModel()->select(list->model()->index(1, 0), QItemSelectionModel::Select);
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::Select);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a.txt\n") + longPath);
}

} // namespace
} // namespace veldmark::test
