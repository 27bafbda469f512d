/*
 * Checks how one set of filters narrows and orders file records by kind, size, date, folder and
 * sort key. The table-driven tests build small inputs with entry(), apply one filter against a
 * fixed kNow in Berlin time, and compare relative paths, so both membership and order count. They
 * pin down the overload that takes a list of records. The last two tests then use the list
 * overload that takes positions as the reference for the overloads reading a FileInventory
 * snapshot, first with plain positions and then with a reused workspace. A change to the rules
 * therefore shows up in the small tables, while a divergence between the two paths shows up on the
 * generated records.
 */
#include "engine/inventory/InventoryFileFilters.h"

#include "engine/core/Error.h"

#include <QJsonObject>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace veldmark;
using Filters = InventoryFileFilters;

namespace {

// A record made from a path alone has size 1 and no date, so it is neither empty nor unsized, and
// a date window drops it.
FileEntry entry(const QString& path, std::optional<qint64> size = 1,
                std::optional<Date> modified = std::nullopt) {
    FileEntry e;
    e.relativePath = path;
    e.url = QStringLiteral("/root/") + path;
    e.size = size;
    e.modifiedAt = modified;
    return e;
}

// Keeps the order of the entries, so comparing two results of this function checks the sort as
// well as the selection.
QStringList paths(const QList<FileEntry>& entries) {
    QStringList list;
    for (const FileEntry& e : entries) {
        list.append(e.relativePath);
    }
    return list;
}

// The zone lives inside the function because kNow is initialised at namespace scope through
// local(), which needs it. A function-local static is built on that first call, whatever the
// initialisation order of other globals.
const QTimeZone& berlin() {
    static const QTimeZone zone(QByteArrayLiteral("Europe/Berlin"));
    return zone;
}

// Reads the arguments as Berlin wall time and gives seconds since the epoch. The offset follows
// the date: 12:00 on 31 March 2026 is 10:00 UTC, while 12:00 on 24 March is 11:00 UTC.
Date local(int y, int mo, int d, int h, int mi, int s) {
    return Date::fromUnix(double(QDateTime(QDate(y, mo, d), QTime(h, mi, s), berlin()).toMSecsSinceEpoch()) /
                          1000.0);
}

const Date kNow = local(2026, 3, 31, 12, 0, 0); // two days after the spring change to summer time

// Records in a few folders with every kind of name, some without a size or a date, sizes and dates that
// often tie.
QList<FileEntry> generatedRecords(int count) {
    // The folders "a" and "ab" share their first letter, so comparing prefixes without the slash
    // would mix them up. "报告/2024" gives records that lie below "报告" but never directly in it.
    const QStringList folders{QString(), QStringLiteral("a"), QStringLiteral("a/b"), QStringLiteral("ab"),
                              QStringLiteral("报告/2024"), QStringLiteral("a/b/c/d/e")};
    const QStringList names{QStringLiteral("x.pdf"), QStringLiteral("Y.PDF"), QStringLiteral("photo.JPG"),
                            QStringLiteral("noext"), QStringLiteral(".png"), QStringLiteral("表.xlsx"),
                            QStringLiteral("film.webm"), QStringLiteral("setup.dmg"), QStringLiteral("a.key"),
                            QStringLiteral("notes.md")};
    QList<FileEntry> records;
    // The fixed seed gives the same records on every run. Unsigned arithmetic wraps at 2^32 by
    // definition, and the shift drops the low bits, which repeat after short periods in a
    // generator of this form. Results lie in 0 to 999.
    quint32 seed = 7;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % 1000;
    };
    for (int i = 0; i < count; ++i) {
        const QString folder = folders.at(next() % folders.size());
        // The running number makes each path unique even when folder and name repeat. It also
        // gives ".png" a base name, such as "7.png", so here it has a real extension, unlike the
        // bare ".png" in the kind test.
        const QString name = QString::number(i) + names.at(next() % names.size());
        std::optional<qint64> size;
        // A draw divisible by ten leaves the size unset, which is about one record in ten. The
        // date below is left out in the same way by a separate draw, so a record can lack either
        // one or both.
        if (next() % 10) {
            // Only twelve sizes can occur: 0, 60, 120 or 180 million, each plus 0, 1 or 2.
            // Thousands of records therefore tie, which exercises the stability of the size sorts.
            size = qint64(next() % 4) * 60'000'000 + qint64(next() % 3);
        }
        std::optional<Date> modified;
        if (next() % 10) {
            // Dates reach 499 days back, far enough to fall beyond the one-year bound of `older`.
            // With zero days and an offset of 1 or 2 seconds the date lies after kNow, which the
            // windows ending at now must reject.
            modified = Date{kNow.seconds - double(next() % 500) * 86400.0 + double(next() % 3)};
        }
        records.append(entry(folder.isEmpty() ? name : folder + QLatin1Char('/') + name, size, modified));
    }
    return records;
}

} // namespace

// The input is not in alphabetical order and comes back unchanged, so the default path order means
// the order given and does not sort by name. Missing and zero sizes pass as well.
TEST(InventoryFileFilters, DefaultsLeaveTheListAsItIs) {
    const QList<FileEntry> input{entry(QStringLiteral("b"), std::nullopt),
                                 entry(QStringLiteral("a/x.txt"), 5),
                                 entry(QStringLiteral("c.txt"), 0, Date{1})};
    const Filters filters;
    EXPECT_FALSE(filters.hasConstraints());
    EXPECT_EQ(paths(filters.apply(input, kNow, berlin())), paths(input));
}

TEST(InventoryFileFilters, KindGoesByLowerCasedExtension) {
    struct Case {
        const char* file;
        QList<Filters::Kind> kinds; // every kind besides `any` that keeps it
    };
    using K = Filters::Kind;
    // The extension comes from the last path component after lower-casing: "dir.png/inner" has
    // none, although its folder name contains a dot. A name that is nothing but ".png" counts as
    // having no extension either. Kinds may overlap, as "report.PDF" is both a document and a pdf.
    const Case cases[] = {
        {"Photo.JPG", {K::image}},
        {"report.PDF", {K::document, K::pdf}},
        {"noextension", {}},
        {"a.tif", {}},
        {"a.jpe", {}},
        {"page.htm", {}},
        {"film.WebM", {K::video}},
        {"data.numbers", {K::sheet}},
        {"talk.key", {K::slides}},
        {"setup.mpkg", {K::installer}},
        {"notes.md", {K::document}},
        {"dir.png/inner", {}},
        {".png", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QList<FileEntry> input{entry(QString::fromUtf8(c.file))};
        // Running through all kinds, and not just the expected ones, also catches a file that is
        // kept by a kind it doesn't belong to.
        for (K kind : Filters::allKinds()) {
            Filters filters;
            filters.kind = kind;
            const bool kept = !filters.apply(input, kNow, berlin()).isEmpty();
            EXPECT_EQ(kept, kind == K::any || c.kinds.contains(kind))
                << Filters::rawValue(kind).toStdString();
        }
    }
}

// The classes have inclusive lower bounds in decimal units and they overlap: 0 is both empty and
// small, and 1'000'000'000 is both large and huge. An unsized record belongs to no class except
// `any`.
TEST(InventoryFileFilters, SizeClassesAndThresholdsHaveExactBounds) {
    struct Case {
        const char* name;
        Filters filters;
        QStringList kept;
    };
    // The records run from unsized upward by size. The expectations rely on that order when they
    // cut the front off with mid(): mid(1) leaves out the unsized record, and mid(2) the zero-byte
    // one too.
    const QList<FileEntry> input{
        entry(QStringLiteral("none"), std::nullopt),     entry(QStringLiteral("0"), 0),
        entry(QStringLiteral("9999999"), 9'999'999),     entry(QStringLiteral("10M"), 10'000'000),
        entry(QStringLiteral("99999999"), 99'999'999),   entry(QStringLiteral("100M"), 100'000'000),
        entry(QStringLiteral("999999999"), 999'999'999), entry(QStringLiteral("1G"), 1'000'000'000),
        entry(QStringLiteral("2G"), 2'000'000'000)};
    auto sized = [](Filters::Size size) {
        Filters f;
        f.size = size;
        return f;
    };
    // The threshold is strict, so a limit of exactly 1'000'000'000 keeps just the 2G record. A
    // missing size compares like -1: it passes a limit of -2 because -1 > -2, and fails a limit of
    // -1.
    auto over = [](qint64 threshold) {
        Filters f;
        f.largerThan = threshold;
        return f;
    };
    const auto all = paths(input);
    const Case cases[] = {
        {"any", sized(Filters::Size::any), all},
        {"empty", sized(Filters::Size::empty), {QStringLiteral("0")}},
        {"small", sized(Filters::Size::small), {QStringLiteral("0"), QStringLiteral("9999999")}},
        {"medium", sized(Filters::Size::medium), {QStringLiteral("10M"), QStringLiteral("99999999")}},
        {"large",
         sized(Filters::Size::large),
         {QStringLiteral("100M"), QStringLiteral("999999999"), QStringLiteral("1G"), QStringLiteral("2G")}},
        {"huge", sized(Filters::Size::huge), {QStringLiteral("1G"), QStringLiteral("2G")}},
        {"larger than 0", over(0), all.mid(2)},
        {"larger than -2 keeps unsized", over(-2), all},
        {"larger than -1 drops unsized", over(-1), all.mid(1)},
        {"larger than exactly 1G", over(1'000'000'000), {QStringLiteral("2G")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing with a default filter works as a check only because these cases leave the sort
        // alone. A changed sort makes filters unequal without adding a constraint.
        EXPECT_EQ(c.filters.hasConstraints(), c.filters != Filters());
        EXPECT_EQ(paths(c.filters.apply(input, kNow, berlin())), c.kept);
    }
}

// A folder filter matches whole path components at any depth: "a" keeps "a/b/y.txt" but neither
// "ab/z.txt" nor the record named "a" itself. An empty folder differs from an absent one, as it
// keeps just the records without a slash in their path.
TEST(InventoryFileFilters, DirectoryKeepsEntriesBelowThePrefix) {
    const QList<FileEntry> input{entry(QStringLiteral("a")), entry(QStringLiteral("a/x.txt")),
                                 entry(QStringLiteral("a/b/y.txt")), entry(QStringLiteral("ab/z.txt")),
                                 entry(QStringLiteral("x.txt"))};
    struct Case {
        const char* name;
        std::optional<QString> directory;
        QStringList kept;
    };
    const Case cases[] = {
        {"folder a", QStringLiteral("a"), {QStringLiteral("a/x.txt"), QStringLiteral("a/b/y.txt")}},
        {"nested", QStringLiteral("a/b"), {QStringLiteral("a/b/y.txt")}},
        {"root only", QString(), {QStringLiteral("a"), QStringLiteral("x.txt")}},
        {"absent", std::nullopt, paths(input)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Filters filters;
        filters.directory = c.directory;
        // A directory that is set but empty still counts as a constraint, so the check is for
        // presence and not for text.
        EXPECT_EQ(filters.hasConstraints(), c.directory.has_value());
        EXPECT_EQ(paths(filters.apply(input, kNow, berlin())), c.kept);
    }
}

TEST(InventoryFileFilters, DateWindowsFollowTheLocalCalendar) {
    // Without time zone data on the platform the zone is invalid and the expected instants mean
    // nothing, so the test stops here.
    ASSERT_TRUE(berlin().isValid());
    using M = Filters::Modified;
    struct Case {
        const char* name;
        M window;
        Date modified;
        bool kept;
    };
    // The bounds are inclusive at both ends, with now as the upper end of the recent windows. The
    // week starts at 12:00 on 24 March, which is 11:00 UTC and 167 hours before kNow at 10:00 UTC.
    // A record from 11:30 that day is 167.5 hours old and already falls out, where a plain
    // 168-hour window would keep it. `older` keeps its exact bound one year back and rejects the
    // second after it.
    const Case cases[] = {
        {"today: midnight", M::today, local(2026, 3, 31, 0, 0, 0), true},
        {"today: now", M::today, kNow, true},
        {"today: a second after now", M::today, kNow.addingSeconds(1), false},
        {"today: a second before midnight", M::today, local(2026, 3, 30, 23, 59, 59), false},
        {"this month: first instant", M::thisMonth, local(2026, 3, 1, 0, 0, 0), true},
        {"this month: February", M::thisMonth, local(2026, 2, 28, 23, 59, 59), false},
        {"last month: 1 February", M::lastMonth, local(2026, 2, 1, 0, 0, 0), true},
        {"last month: last minute of February", M::lastMonth, local(2026, 2, 28, 23, 59, 0), true},
        {"last month: 1 March", M::lastMonth, local(2026, 3, 1, 0, 0, 0), false},
        {"last month: 31 January", M::lastMonth, local(2026, 1, 31, 23, 59, 59), false},
        // Seven calendar days back land before the clock change: one hour less than 7 × 24 h.
        {"week: calendar bound", M::week, local(2026, 3, 24, 12, 0, 0), true},
        {"week: within 168 h but before the bound", M::week, local(2026, 3, 24, 11, 30, 0), false},
        {"week: after now", M::week, kNow.addingSeconds(60), false},
        {"30 days: bound", M::month, local(2026, 3, 1, 12, 0, 0), true},
        {"30 days: before", M::month, local(2026, 3, 1, 11, 59, 59), false},
        {"older: a year ago", M::older, local(2025, 3, 31, 12, 0, 0), true},
        {"older: a second later", M::older, local(2025, 3, 31, 12, 0, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Filters filters;
        filters.modified = c.window;
        // The undated record goes through each window and is never expected back, so a missing
        // date must fail all of them.
        const QList<FileEntry> input{entry(QStringLiteral("f"), 1, c.modified),
                                     entry(QStringLiteral("undated"))};
        EXPECT_EQ(paths(filters.apply(input, kNow, berlin())),
                  c.kept ? QStringList{QStringLiteral("f")} : QStringList{});
    }
}

TEST(InventoryFileFilters, WindowsAtMonthEndsAndClockChanges) {
    struct Case {
        const char* name;
        Date now;
        Filters::Modified window;
        Date modified;
        bool kept;
    };
    // Seven days before 02:30 on 5 April is 02:30 on 29 March 2026, a time Berlin skips when
    // clocks go from 02:00 to 03:00. The bound moves forward to 03:30, so 03:30:00 is kept and
    // 03:29:59 is not. On 25 October local midnight lies 13 hours before noon, so subtracting 12
    // hours would miss it. A year before 29 February falls back to the 28th.
    const Case cases[] = {
        {"last month in January is December", local(2026, 1, 15, 9, 0, 0), Filters::Modified::lastMonth,
         local(2025, 12, 1, 0, 0, 0), true},
        {"a year before 29 February is 28 February", local(2028, 2, 29, 8, 0, 0), Filters::Modified::older,
         local(2027, 2, 28, 8, 0, 0), true},
        {"a year before 29 February, a second later", local(2028, 2, 29, 8, 0, 0), Filters::Modified::older,
         local(2027, 2, 28, 8, 0, 1), false},
        {"seven days back into the spring gap", local(2026, 4, 5, 2, 30, 0), Filters::Modified::week,
         local(2026, 3, 29, 3, 30, 0), true},
        {"seven days back into the spring gap moves forward", local(2026, 4, 5, 2, 30, 0),
         Filters::Modified::week, local(2026, 3, 29, 3, 29, 59), false},
        {"today after the autumn change", local(2026, 10, 25, 12, 0, 0), Filters::Modified::today,
         local(2026, 10, 25, 0, 0, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Filters filters;
        filters.modified = c.window;
        EXPECT_EQ(filters.apply({entry(QStringLiteral("f"), 1, c.modified)}, c.now, berlin()).size(),
                  c.kept ? 1 : 0);
    }
}

// Records that lack the sort key go last in both directions, in input order among themselves. Ties
// keep input order too: "old" and "new" both have size 10, and "old" comes first for largest as
// well as smallest. Reversing an ascending result would therefore be wrong.
TEST(InventoryFileFilters, SortsAreStableWithMissingKeysLast) {
    const QList<FileEntry> input{
        entry(QStringLiteral("nodate-big"), 50), entry(QStringLiteral("old"), 10, Date{1}),
        entry(QStringLiteral("nosize"), std::nullopt, Date{3}), entry(QStringLiteral("new"), 10, Date{5}),
        entry(QStringLiteral("nodate-small"), 1)};
    struct Case {
        Filters::Sort sort;
        QStringList expected;
    };
    const Case cases[] = {
        {Filters::Sort::path, paths(input)},
        {Filters::Sort::largest,
         {QStringLiteral("nodate-big"), QStringLiteral("old"), QStringLiteral("new"),
          QStringLiteral("nodate-small"), QStringLiteral("nosize")}},
        {Filters::Sort::smallest,
         {QStringLiteral("nodate-small"), QStringLiteral("old"), QStringLiteral("new"),
          QStringLiteral("nodate-big"), QStringLiteral("nosize")}},
        {Filters::Sort::newest,
         {QStringLiteral("new"), QStringLiteral("nosize"), QStringLiteral("old"),
          QStringLiteral("nodate-big"), QStringLiteral("nodate-small")}},
        {Filters::Sort::oldest,
         {QStringLiteral("old"), QStringLiteral("nosize"), QStringLiteral("new"),
          QStringLiteral("nodate-big"), QStringLiteral("nodate-small")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Filters::rawValue(c.sort).toStdString());
        Filters filters;
        filters.sort = c.sort;
        EXPECT_FALSE(filters.hasConstraints());
        EXPECT_EQ(paths(filters.apply(input, kNow, berlin())), c.expected);
    }
}

// The token is cancelled before the calls, and sorting alone and filtering alone must each notice
// it. They throw instead of handing back a partial list.
TEST(InventoryFileFilters, CancellationFailsTheWholeCall) {
    const QList<FileEntry> input{entry(QStringLiteral("a"), 1), entry(QStringLiteral("b"), 2)};
    CancellationToken token;
    token.cancel();
    Filters sorting;
    sorting.sort = Filters::Sort::largest;
    Filters narrowing;
    narrowing.largerThan = 0;
    EXPECT_THROW(sorting.apply(input, kNow, berlin(), token), Cancelled);
    EXPECT_THROW(narrowing.apply(input, kNow, berlin(), token), Cancelled);
    // Default filters neither test nor sort anything, so the input comes back even under a
    // cancelled token.
    EXPECT_EQ(Filters().apply(input, kNow, berlin(), token).size(), 2);
}

TEST(InventoryFileFilters, JsonUsesRawValuesAndRejectsOthers) {
    // These four keys are always written, even at their defaults. An unset largerThan or directory
    // is left out, and so toJson(Filters()) equals this object exactly.
    const QJsonObject defaults{{QStringLiteral("kind"), QStringLiteral("所有格式")},
                               {QStringLiteral("size"), QStringLiteral("不限大小")},
                               {QStringLiteral("modified"), QStringLiteral("不限时间")},
                               {QStringLiteral("sort"), QStringLiteral("路径")}};
    EXPECT_EQ(inventoryFileFiltersFromJson(defaults), Filters());
    EXPECT_EQ(toJson(Filters()), defaults);

    Filters full;
    full.kind = Filters::Kind::pdf;
    full.largerThan = 500'000'000;
    full.size = Filters::Size::huge;
    full.modified = Filters::Modified::week;
    full.sort = Filters::Sort::oldest;
    // A set but empty folder has to survive the round trip as such. Reading it back as unset would
    // widen the search from the root folder's own records to all of them.
    full.directory = QString();
    const QJsonObject fullJson = toJson(full);
    EXPECT_EQ(fullJson.value(QStringLiteral("modified")), QJsonValue(QStringLiteral("近 7 天")));
    EXPECT_EQ(inventoryFileFiltersFromJson(fullJson), full);

    // For the two optional keys an explicit null reads the same as a missing key.
    QJsonObject nulls = defaults;
    nulls.insert(QStringLiteral("largerThan"), QJsonValue::Null);
    nulls.insert(QStringLiteral("directory"), QJsonValue::Null);
    EXPECT_EQ(inventoryFileFiltersFromJson(nulls), Filters());

    struct Bad {
        const char* name;
        const char* key;
        QJsonValue value; // undefined: key removed
    };
    // Each case spoils one key of an otherwise valid object. Raw values must match to the
    // character: "近7天" fails because the stored label is "近 7 天", and "pdf" fails because the
    // stored form is "PDF".
    const Bad bad[] = {
        {"no sort", "sort", QJsonValue::Undefined},
        {"english case name", "kind", QStringLiteral("pdf")},
        {"label with other spacing", "modified", QStringLiteral("近7天")},
        {"number for text", "size", 3},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        QJsonObject object = defaults;
        if (c.value.isUndefined()) {
            object.remove(QString::fromLatin1(c.key));
        } else {
            object.insert(QString::fromLatin1(c.key), c.value);
        }
        EXPECT_THROW(inventoryFileFiltersFromJson(object), DecodingError);
    }
    EXPECT_FALSE(Filters::kindFromRawValue(QStringLiteral("pdf")));
    EXPECT_EQ(Filters::kindFromRawValue(QStringLiteral("PDF")), Filters::Kind::pdf);
    EXPECT_EQ(Filters::allSorts().size(), 5);
    EXPECT_EQ(Filters::allModified().last(), Filters::Modified::older);
}

// The snapshot path reads precomputed columns of each level instead of the records: on generated records and
// every kind of constraint and order it keeps exactly what the list path keeps, in the same order, whether
// the positions are all of them, a sparse part or out of order.
TEST(InventoryFileFilters, SnapshotPositionsKeepWhatTheListKeeps) {
    const QList<FileEntry> records = generatedRecords(3000);
    const FileInventory snapshot(records);
    const FileInventory::Entries entries = snapshot.entries();
    // The list is taken from the snapshot and not from `records`, so that position i means the
    // same record in both paths even if the snapshot holds them in another order.
    const QList<FileEntry> list = entries.toList();

    QList<qsizetype> all, sparse, reversed;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        all.append(i);
        // Picks positions 3, 43, 83 and so on, which is 75 out of 3000.
        if (i % 40 == 3) {
            sparse.append(i);
        }
    }
    // Descending positions make sure that the column path doesn't depend on ascending input.
    reversed = QList<qsizetype>(all.crbegin(), all.crend());

    std::vector<std::pair<std::string, Filters>> cases;
    for (Filters::Kind kind : Filters::allKinds()) {
        Filters f;
        f.kind = kind;
        cases.emplace_back("kind " + Filters::rawValue(kind).toStdString(), f);
    }
    for (Filters::Size size : Filters::allSizes()) {
        Filters f;
        f.size = size;
        f.sort = Filters::Sort::smallest;
        cases.emplace_back("size " + Filters::rawValue(size).toStdString(), f);
    }
    for (Filters::Modified modified : Filters::allModified()) {
        Filters f;
        f.modified = modified;
        f.sort = Filters::Sort::newest;
        cases.emplace_back("modified " + Filters::rawValue(modified).toStdString(), f);
    }
    // Five folder choices times five sorts give 25 cases. "报告" matches only through its subfolder,
    // so the snapshot path must reach below the named folder.
    for (const std::optional<QString>& directory :
         {std::optional<QString>(), std::optional<QString>(QString()), std::optional<QString>(QStringLiteral("a")),
          std::optional<QString>(QStringLiteral("a/b")), std::optional<QString>(QStringLiteral("报告"))}) {
        for (Filters::Sort sort : Filters::allSorts()) {
            Filters f;
            f.directory = directory;
            f.sort = sort;
            f.kind = Filters::Kind::document;
            cases.emplace_back("documents in " + directory.value_or(QStringLiteral("(any)")).toStdString() + ", " +
                                   Filters::rawValue(sort).toStdString(),
                               f);
        }
    }
    Filters over;
    // The limit falls inside a cluster of generated sizes: 60'000'002 passes, while 60'000'000 and
    // 60'000'001 do not.
    over.largerThan = 60'000'001;
    over.sort = Filters::Sort::largest;
    cases.emplace_back("larger than, largest", over);
    Filters everything;
    everything.kind = Filters::Kind::pdf;
    everything.size = Filters::Size::large;
    everything.modified = Filters::Modified::older;
    everything.directory = QStringLiteral("a");
    everything.sort = Filters::Sort::oldest;
    cases.emplace_back("every dimension", everything);

    for (const auto& [name, filters] : cases) {
        SCOPED_TRACE(name);
        for (const QList<qsizetype>* positions : {&all, &sparse, &reversed}) {
            // These overloads return positions and not records, so equality covers the choice, the
            // order and the handling of ties.
            const QList<qsizetype> expected = filters.apply(list, *positions, kNow, berlin());
            EXPECT_EQ(filters.apply(entries, *positions, kNow, berlin()), expected);
        }
    }
}

// A workspace kept over a run of different searches, large enough to be tested and merged on several threads,
// answers each exactly as the list path does: nothing of an earlier call's lists leaks into a later one.
TEST(InventoryFileFilters, ReusedWorkspaceAnswersEachSearchAlike) {
    const FileInventory snapshot(generatedRecords(150'000));
    const FileInventory::Entries entries = snapshot.entries();
    const QList<FileEntry> list = entries.toList();
    // With 150'000 records, `tail` holds 110'000 positions and `sparse` 21'429. The workspace thus
    // sees inputs of clearly different lengths one after another.
    QList<qsizetype> all, tail, sparse;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        all.append(i);
        if (i >= 40'000) {
            tail.append(i);
        }
        if (i % 7 == 1) {
            sparse.append(i);
        }
    }
    const auto with = [](Filters::Kind kind, Filters::Sort sort, Filters::Modified modified = Filters::Modified::any) {
        Filters f;
        f.kind = kind;
        f.sort = sort;
        f.modified = modified;
        return f;
    };
    // An absent position list stands for every record, and the run with `all` spells the same set
    // out. The first search returns as the last one, after others with different lengths and sort
    // keys have used the same buffers.
    const std::vector<std::tuple<std::string, Filters, std::optional<QList<qsizetype>>>> runs{
        {"pdf, largest, every record", with(Filters::Kind::pdf, Filters::Sort::largest), std::nullopt},
        {"documents, newest, a tail", with(Filters::Kind::document, Filters::Sort::newest), tail},
        {"any kind, smallest, every record", with(Filters::Kind::any, Filters::Sort::smallest), std::nullopt},
        {"images, path, sparse", with(Filters::Kind::image, Filters::Sort::path), sparse},
        {"any, oldest, older, every record",
         with(Filters::Kind::any, Filters::Sort::oldest, Filters::Modified::older), all},
        {"no constraint, path, every record", with(Filters::Kind::any, Filters::Sort::path), std::nullopt},
        {"pdf, largest, every record again", with(Filters::Kind::pdf, Filters::Sort::largest), std::nullopt},
    };
    Filters::Workspace workspace;
    // The second pass starts after release(), so it also shows that an emptied workspace can be
    // used again.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [name, filters, positions] : runs) {
            SCOPED_TRACE(name);
            // Neither call names a time zone, unlike the other tests. Only the agreement of the
            // two paths is checked here, not fixed dates.
            const QList<qsizetype> expected = filters.apply(list, positions.value_or(all), kNow);
            EXPECT_EQ(filters.apply(entries, positions, kNow, workspace), expected);
        }
        // The bound is 1'200'000 bytes, eight for each record. It shows that the workspace really
        // keeps its buffers between searches, without which the reuse would go untested.
        EXPECT_GT(workspace.heldBytes(), 150'000u * 8);
        workspace.release();
        EXPECT_EQ(workspace.heldBytes(), 0u);
    }
}
