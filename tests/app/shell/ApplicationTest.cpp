// What the program sets up before its first window, as a machine with no locale set (LANG=C) meets it.
#include "app/shell/Application.h"

#include <QApplication>
#include <QDate>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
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

} // namespace
} // namespace veldmark::test
