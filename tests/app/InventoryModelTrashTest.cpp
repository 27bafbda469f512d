#include "model/InventoryModelTrash.h"

#include "TestSupport.h"

#include <QStringList>

namespace veldmark {
namespace {

QList<TrashTexts::Failure> failuresNamed(int count) {
    QList<TrashTexts::Failure> list;
    for (int i = 1; i <= count; ++i) {
        list.append({QStringLiteral("文件夹/文件%1.txt").arg(i), QStringLiteral("原因%1").arg(i)});
    }
    return list;
}

TEST(TrashTexts, StatusNamesTheMovedCount) {
    EXPECT_EQ(TrashTexts::status(3), QStringLiteral("已将 3 个文件移到废纸篓"));
}

TEST(TrashTexts, FailureTextListsAtMostSixFilesAndCountsTheRest) {
    struct Case {
        const char* name;
        int moved;
        int failed;
        QStringList expectedLines;
    };
    const QString line1 = QStringLiteral("文件夹/文件1.txt · 原因1");
    const QString line6 = QStringLiteral("文件夹/文件6.txt · 原因6");
    const Case cases[] = {
        {"one failure", 2, 1, {QStringLiteral("已移动 2 项，失败 1 项。"), line1}},
        {"exactly six: no remainder line", 0, 6, {QStringLiteral("已移动 0 项，失败 6 项。"), line1, QString(),
                                                   QString(), QString(), QString(), line6}},
        {"eight: remainder names two", 5, 8, {QStringLiteral("已移动 5 项，失败 8 项。"), line1, QString(),
                                              QString(), QString(), QString(), line6,
                                              QStringLiteral("另有 2 项失败")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = TrashTexts::failures(c.moved, failuresNamed(c.failed)).split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), c.expectedLines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!c.expectedLines.at(i).isNull()) {
                EXPECT_EQ(lines.at(i), c.expectedLines.at(i));
            }
        }
    }
}

} // namespace
} // namespace veldmark
