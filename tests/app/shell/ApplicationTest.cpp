// What the program sets up before its first window, as a machine with no locale set (LANG=C) meets it.
#include "app/shell/Application.h"

#include "app/kit/FolderChooser.h"
#include "app/kit/Formatting.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDate>
#include <QFileDialog>
#include <QLabel>
#include <QAbstractProxyModel>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace veldmark::test {
namespace {

TEST(Application, SpeaksSimplifiedChineseWhateverTheMachinesLocaleSays) {
    QLocale::setDefault(QLocale::c());
    prepareApplication(*qApp);
    const QLocale locale;
    EXPECT_EQ(locale.language(), QLocale::Chinese);
    EXPECT_EQ(locale.territory(), QLocale::China);
    EXPECT_TRUE(
        locale.toString(QDate(2024, 3, 5), QLocale::LongFormat).contains(QStringLiteral("2024年3月5日")))
        << locale.toString(QDate(2024, 3, 5), QLocale::LongFormat).toStdString();
    // Qt's own dialogs: the folder chooser's words.
    QFileDialog chooser;
    chooser.setOption(QFileDialog::DontUseNativeDialog, true);
    chooser.setFileMode(QFileDialog::Directory);
    QStringList labels;
    for (QLabel* label : chooser.findChildren<QLabel*>()) {
        labels.append(label->text());
    }
    EXPECT_TRUE(labels.contains(QStringLiteral("目录："))) << labels.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Choose"), QStringLiteral("选择(&C)"));
    QLocale::setDefault(QLocale::system());
}

// The dialog's list of files: Qt writes kinds and dates in the machine's locale, which is C here.
TEST(Application, TheFileDialogsListReadsChineseKindsAndTheProgramsDates) {
    prepareApplication(*qApp);
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("报告")));
    QFileDialog panel(nullptr, QStringLiteral("选择"), root.path());
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    localizeFileList(panel);
    panel.setViewMode(QFileDialog::Detail);
    panel.show();
    const QAbstractItemModel* list = panel.proxyModel();
    ASSERT_NE(list, nullptr);
    QModelIndex folder;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QModelIndex top = panel.findChild<QTreeView*>(QStringLiteral("treeView"))->rootIndex();
        for (int row = 0; row < list->rowCount(top); ++row) {
            if (list->index(row, 0, top).data().toString() == QStringLiteral("报告")) {
                folder = list->index(row, 0, top);
                return true;
            }
        }
        return false;
    }, 5000));
    EXPECT_EQ(folder.siblingAtColumn(2).data().toString(), QStringLiteral("文件夹"));
    const QDateTime modified = QFileInfo(root.path() + QStringLiteral("/报告")).lastModified();
    EXPECT_EQ(folder.siblingAtColumn(3).data().toString(), Formatting::dateTime(Date::fromDateTime(modified)));
    EXPECT_TRUE(folder.siblingAtColumn(3).data().toString().contains(u'年'));
    QLocale::setDefault(QLocale::system());
}

} // namespace
} // namespace veldmark::test
