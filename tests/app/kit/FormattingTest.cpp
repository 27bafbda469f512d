#include "app/kit/Formatting.h"
#include "engine/core/FileSystem.h"
#include "support/KitSupport.h"
#include "support/TestSupport.h"

#include <QTimeZone>

namespace veldmark {
namespace {

TEST(Formatting, ByteCountsInTheFileAndMemoryStyles) {
    struct Case {
        const char* name;
        qint64 bytes;
        QString file;
        QString memory;
    };
    const Case cases[] = {
        {"below one unit", 532, QStringLiteral("532 字节"), QStringLiteral("532 字节")},
        {"one decimal kilobyte", 1000, QStringLiteral("1 kB"), QStringLiteral("1,000 字节")},
        {"one binary kilobyte", 1024, QStringLiteral("1 kB"), QStringLiteral("1 kB")},
        {"rounds up into the next unit", 999'999, QStringLiteral("1.0 MB"), QStringLiteral("977 kB")},
        {"megabytes", 1'234'567, QStringLiteral("1.2 MB"), QStringLiteral("1.2 MB")},
        {"gigabytes", 1'234'567'890, QStringLiteral("1.23 GB"), QStringLiteral("1.15 GB")},
        {"binary rounds up too", 1'048'575, QStringLiteral("1.0 MB"), QStringLiteral("1.0 MB")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Formatting::fileSize(c.bytes), c.file);
        EXPECT_EQ(Formatting::memorySize(c.bytes), c.memory);
    }
}

TEST(Formatting, DatesAndTimesInTheLocalZone) {
    test::TimeZoneScope zone("Asia/Shanghai");
    // 2024-03-04 17:30 UTC is already the 5th in Shanghai.
    const Date date = Date::fromDateTime(QDateTime(QDate(2024, 3, 4), QTime(17, 30), QTimeZone::utc()));
    EXPECT_EQ(Formatting::date(date), QStringLiteral("2024年3月5日"));
    EXPECT_EQ(Formatting::time(date), QStringLiteral("01:30"));
    EXPECT_EQ(Formatting::dateTime(date), QStringLiteral("2024年3月5日 01:30"));
}

TEST(Formatting, WholePercentages) {
    EXPECT_EQ(Formatting::percent(0.423), QStringLiteral("42%"));
    EXPECT_EQ(Formatting::percent(0), QStringLiteral("0%"));
    EXPECT_EQ(Formatting::percent(1), QStringLiteral("100%"));
}

using FormattingHome = test::TemporaryHome;

TEST_F(FormattingHome, TheTildeReplacesTheHomeFolderOnlyAtAComponentBoundary) {
    const QString home = QDir::homePath();
    struct Case {
        const char* name;
        QString path;
        QString shown;
    };
    const Case cases[] = {
        {"inside", home + QStringLiteral("/文稿/报告.pdf"), QStringLiteral("~/文稿/报告.pdf")},
        {"the home folder itself", home, QStringLiteral("~")},
        {"a sibling sharing the prefix", home + QStringLiteral("x/a"), home + QStringLiteral("x/a")},
        {"elsewhere", QStringLiteral("/opt/data"), QStringLiteral("/opt/data")},
        {"a name that is not UTF-8", home + FileSystem::decode(QByteArrayLiteral("/a\xff")), u"~/a\uFFFD"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Formatting::tildePath(c.path), c.shown);
    }
    EXPECT_EQ(Formatting::tildePaths(u"npm 全局包 · 1.2 · "_qs + home + u"/.npm/lib"_qs), u"npm 全局包 · 1.2 · ~/.npm/lib"_qs)
        << "each part of a detail line";
    EXPECT_EQ(Formatting::tildePaths(u"zsh · "_qs + home + u"/.zshrc:2"_qs), u"zsh · ~/.zshrc:2"_qs);
}

} // namespace
} // namespace veldmark
