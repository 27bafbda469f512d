/*
 * Checks how a text becomes a layout and in which order each layout puts a page's files. There are
 * two ways from text to layout: fromRawValue gives nothing for an unknown text, while fromStored
 * falls back to the list. The ordering tests build their entries in memory and compare names only,
 * so a name such as "5th-early" tells why the file is there. The settings test runs in a temporary
 * home, and the timeline test fixes the time zone because days are local.
 */
#include "app/kit/FileLayout.h"
#include "app/model/Settings.h"
#include "support/KitSupport.h"
#include "support/TestSupport.h"

#include <QTimeZone>

namespace veldmark {
namespace {

// Size and date stay unset unless given. An unset size means unknown, which the space order treats
// differently from 0.
FileEntry entry(const QString& name, std::optional<qint64> size = std::nullopt,
                std::optional<QDateTime> modified = std::nullopt) {
    FileEntry file;
    file.url = QStringLiteral("/files/") + name;
    file.relativePath = name;
    file.size = size;
    if (modified) {
        file.modifiedAt = Date::fromDateTime(*modified);
    }
    return file;
}

QStringList texts(std::initializer_list<const char*> items) {
    QStringList result;
    for (const char* item : items) {
        result.append(QString::fromUtf8(item));
    }
    return result;
}

QStringList names(const QList<FileEntry>& entries) {
    QStringList result;
    for (const FileEntry& file : entries) {
        result.append(file.relativePath);
    }
    return result;
}

TEST(FileLayout, RawValuesMatchExactly) {
    struct Case {
        const char* name;
        QString text;
        std::optional<FileLayout> layout;
    };
    // The text must match to the letter: 列表 is a layout, but with a trailing space it is none, as
    // nothing is trimmed.
    const Case cases[] = {
        {"timeline", QStringLiteral("时间轴"), FileLayout::timeline},
        {"gallery", QStringLiteral("画廊"), FileLayout::gallery},
        {"Latin case name", QStringLiteral("timeline"), std::nullopt},
        {"trailing space", QStringLiteral("列表 "), std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileLayout::fromRawValue(c.text), c.layout);
    }
    const QList<FileLayout> all = FileLayout::allCases();
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all.at(0).rawValue(), QStringLiteral("列表"));
    EXPECT_EQ(all.at(3).symbol(), QStringLiteral("rectangle.split.3x3"));
}

using FileLayoutSetting = test::TemporaryHome;

TEST_F(FileLayoutSetting, AStoredTextThatNamesNoLayoutMeansTheList) {
    // Nothing has been stored in the fresh home yet, so this is the default.
    EXPECT_EQ(FileLayout::fromStored(Settings::shared().fileLayout()), FileLayout::list);
    Settings::shared().setFileLayout(QStringLiteral("画廊"));
    EXPECT_EQ(FileLayout::fromStored(Settings::shared().fileLayout()), FileLayout::gallery);
    // The enumerator's name is not the stored text, so it counts as unknown and gives the list
    // again.
    Settings::shared().setFileLayout(QStringLiteral("gallery"));
    EXPECT_EQ(FileLayout::fromStored(Settings::shared().fileLayout()), FileLayout::list);
}

TEST(FileLayout, ListAndGalleryKeepTheResultOrderAndEmptyStaysEmpty) {
    // Sorting by name or by size, largest first, would both put "a" in front, so "b" staying first
    // shows that no sort took place.
    const QList<FileEntry> files = {entry(QStringLiteral("b"), 1), entry(QStringLiteral("a"), 9)};
    for (const FileLayout layout : FileLayout::allCases()) {
        SCOPED_TRACE(layout.rawValue().toStdString());
        EXPECT_TRUE(layout.ordered({}).isEmpty());
    }
    EXPECT_EQ(names(FileLayout(FileLayout::list).ordered(files)), texts({"b", "a"}));
    EXPECT_EQ(names(FileLayout(FileLayout::gallery).ordered(files)), texts({"b", "a"}));
}

TEST(FileLayout, TimelineGroupsByLocalDayNewestFirstAndKeepsTheOrderWithinADay) {
    // Grouping uses the local zone and the dates below are made in Berlin time, so both must be
    // the same zone for the days to match.
    test::TimeZoneScope zone("Europe/Berlin");
    const QTimeZone berlin("Europe/Berlin");
    auto at = [&berlin](int day, int hour, int minute) {
        return QDateTime(QDate(2024, 3, day), QTime(hour, minute), berlin);
    };
    // The times of the 5th are 8:00, 0:01 and 18:30 in page order, neither rising nor falling, so
    // a sort by time within the day would show. The undated files stand first and last and must
    // both end up at the end.
    const QList<FileEntry> files = {
        entry(QStringLiteral("undated-1")),
        entry(QStringLiteral("5th-early"), 1, at(5, 8, 0)),
        entry(QStringLiteral("4th-late"), 1, at(4, 23, 59)),
        entry(QStringLiteral("5th-first-minute"), 1, at(5, 0, 1)),
        entry(QStringLiteral("5th-later"), 1, at(5, 18, 30)),
        entry(QStringLiteral("undated-2")),
    };
    // 23:59 of the 4th and 00:01 of the 5th are different days in Berlin (though one in UTC+8 would differ).
    EXPECT_EQ(names(FileLayout(FileLayout::timeline).ordered(files)),
              texts({"5th-early", "5th-first-minute", "5th-later", "4th-late", "undated-1", "undated-2"}));
}

TEST(FileLayout, SpaceSortsBySizeLargestFirstWithUnknownSizesLast) {
    // The two files of size 10 keep their order. Zero is a known size, so it comes before the file
    // without one.
    const QList<FileEntry> files = {entry(QStringLiteral("ten-1"), 10), entry(QStringLiteral("none")),
                                    entry(QStringLiteral("zero"), 0), entry(QStringLiteral("ten-2"), 10)};
    EXPECT_EQ(names(FileLayout(FileLayout::space).ordered(files)),
              texts({"ten-1", "ten-2", "zero", "none"}));
}

} // namespace
} // namespace veldmark
