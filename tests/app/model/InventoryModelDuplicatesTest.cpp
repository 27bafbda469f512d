// The duplicate check of the model: one check at a time, cancellation, failures and the window closing.
#include "InventoryModelTestSupport.h"

#include <QFile>
#include <QThreadPool>

namespace veldmark::test {
namespace {

class InventoryModelDuplicates : public ModelTest {
protected:
    // "a.txt" and "b.txt" share their content; "c.txt" has its own of the same size. Large enough that a
    // check is still running when the test looks at it.
    QUuid addFolder() {
        const QByteArray same(8 << 20, 's');
        QByteArray other = same;
        other[other.size() - 1] = 'o';
        writeFile(path(QStringLiteral("src/a.txt")), same);
        writeFile(path(QStringLiteral("src/b.txt")), same);
        writeFile(path(QStringLiteral("src/c.txt")), other);
        return addSource(path(QStringLiteral("src")));
    }
    bool checked() {
        return QTest::qWaitFor([this] { return !model().checkingDuplicates(); }, 20000);
    }
    // Lets every background job end and its continuation arrive.
    void drain() {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

TEST_F(InventoryModelDuplicates, Check_PublishesTheReportAndIgnoresASecondRequest) {
    openStore();
    addFolder();
    const QList<FileEntry> all = model().matches();
    ASSERT_EQ(all.size(), 3);

    model().findDuplicates(all);
    EXPECT_TRUE(model().checkingDuplicates());
    EXPECT_TRUE(model().showsDuplicates());
    model().findDuplicates(all.mid(2)); // ignored: a check runs
    ASSERT_TRUE(checked());
    ASSERT_TRUE(model().duplicateReport().has_value());
    ASSERT_EQ(model().duplicateReport()->groups.size(), 1);
    EXPECT_EQ(model().duplicateReport()->groups.first().entries.size(), 2);
    EXPECT_TRUE(model().showsDuplicates());
}

TEST_F(InventoryModelDuplicates, NoFilesOrNoSource_ChangesNothing) {
    openStore();
    addFolder();
    const QList<FileEntry> all = model().matches();
    model().findDuplicates({});
    model().setSourceID(std::nullopt);
    model().findDuplicates(all);
    EXPECT_FALSE(model().checkingDuplicates());
    EXPECT_FALSE(model().showsDuplicates());
    EXPECT_FALSE(model().duplicateReport().has_value());
}

TEST_F(InventoryModelDuplicates, CancelledOrSuspendedCheck_DropsItsLateResult) {
    openStore();
    addFolder();
    const QList<FileEntry> all = model().matches();
    model().findDuplicates(all);
    model().cancelDuplicateCheck();
    EXPECT_FALSE(model().checkingDuplicates());
    drain();
    EXPECT_FALSE(model().duplicateReport().has_value());
    EXPECT_TRUE(model().showsDuplicates()) << "the sheet stays requested until the window clears it";

    model().setShowsDuplicates(false);
    model().findDuplicates(all);
    model().suspend();
    EXPECT_FALSE(model().checkingDuplicates());
    drain();
    EXPECT_FALSE(model().duplicateReport().has_value());
}

TEST_F(InventoryModelDuplicates, UnreachableFolder_EndsWithTheErrorAndNoSheet) {
    openStore();
    addFolder();
    const QList<FileEntry> all = model().matches();
    ASSERT_TRUE(QFile::rename(path(QStringLiteral("src")), path(QStringLiteral("away"))));
    model().findDuplicates(all);
    ASSERT_TRUE(checked());
    EXPECT_FALSE(model().showsDuplicates());
    EXPECT_FALSE(model().duplicateReport().has_value());
    EXPECT_TRUE(model().storageError().has_value());
}

} // namespace
} // namespace veldmark::test
