/*
 * Checks the life of a LibraryRule: parsed from a phrase, described by labels, resolved to file
 * references and carried through JSON. Parsing is driven by a table that becomes one named test
 * per row, while labels and resolving loop over local cases. Resolving runs on small in-memory
 * sources whose directories overlap on purpose, so that one file can be reached by two routes.
 * Filters, the query and the optional fields are compared as whole rules, so a stray field shows
 * up as a failure.
 */
#include "engine/library/Library.h"

#include "engine/core/Error.h"

#include <gtest/gtest.h>

using namespace veldmark;
using Filters = InventoryFileFilters;

namespace {

// The texts are UTF-8 bytes, decoded in the test. The query is what must remain of the phrase once
// the recognised words are taken out.
struct ParseCase {
    const char* name;
    const char* text;
    Filters filters;
    const char* query;
};

// Kind, window and sort have no defaults, so a row has to state the order its phrase implies.
// largerThan is in bytes with decimal units, 500 MB being 500'000'000. It is independent of the
// size band, and a rule can have both.
Filters make(Filters::Kind kind, Filters::Modified modified, Filters::Sort sort,
             std::optional<qint64> largerThan = std::nullopt, Filters::Size size = Filters::Size::any) {
    Filters f;
    f.kind = kind;
    f.modified = modified;
    f.sort = sort;
    f.largerThan = largerThan;
    f.size = size;
    return f;
}

using K = Filters::Kind;
using M = Filters::Modified;
using S = Filters::Sort;

// 帮我找上个月的PDF gives kind pdf, last month and newest first, and the fillers 帮我找 and 的 vanish. With
// no phrase recognised, as in 帮我找 报告, the fillers stay in the query. When two words compete, the
// order of the parser's table decides, not their position: 今天 上月 becomes last month and leaves 今天
// as query. 99999999999999GB would be about 10^23 bytes, beyond qint64, so the threshold is
// ignored and its text is kept.
const ParseCase kParseCases[] = {
    {"preset week", "近一周", make(K::any, M::week, S::newest), ""},
    {"preset sheets this month", "本月表格", make(K::sheet, M::thisMonth, S::newest), ""},
    {"preset large files", "大文件", make(K::any, M::any, S::largest, std::nullopt, Filters::Size::large),
     ""},
    {"preset installers", "安装包", make(K::installer, M::any, S::path), ""},
    {"preset a year ago", "一年前", make(K::any, M::older, S::newest), ""},
    {"fillers around last month", "帮我找上个月的PDF", make(K::pdf, M::lastMonth, S::newest), ""},
    {"threshold with video", "超过 500MB 的视频", make(K::video, M::any, S::largest, 500'000'000), ""},
    {"fractional gigabytes", "大于1.5GB", make(K::any, M::any, S::largest, 1'500'000'000), ""},
    {"recently modified", "最近修改的设计稿", make(K::any, M::any, S::newest), "设计稿"},
    {"first kind word wins", "PDF文档", make(K::document, M::any, S::path), "PDF"},
    {"bare file word", "表格文件", make(K::sheet, M::any, S::path), ""},
    {"no phrase keeps fillers", "帮我找 报告", Filters(), "帮我找 报告"},
    {"window label with spaces is no phrase", " 近 30 天 ", Filters(), "近 30 天"},
    {"last 30 days", "最近30天", make(K::any, M::month, S::newest), ""},
    {"last 30 days with spaces", "最近 30 天的照片", make(K::image, M::month, S::newest), ""},
    {"threshold and large files", "超过100MB的大文件",
     make(K::any, M::any, S::largest, 100'000'000, Filters::Size::large), ""},
    {"kind word in any case", "excel 预算 EXCEL", make(K::sheet, M::any, S::path), "预算"},
    {"kind word ignores case only", "ＰＤＦ报告", Filters(), "ＰＤＦ报告"},
    {"table order over position", "今天 上月", make(K::any, M::lastMonth, S::newest), "今天"},
    {"threshold beyond range is ignored", "超过 99999999999999GB", Filters(), "超过 99999999999999GB"},
    {"lower-case unit", "> 2gb 视频", make(K::video, M::any, S::largest, 2'000'000'000), ""},
    {"whitespace collapsed", "本月  季度\n报告", make(K::any, M::thisMonth, S::newest), "季度 报告"},
};

FileEntry entry(const QString& root, const QString& relativePath, qint64 size = 1) {
    FileEntry e;
    e.relativePath = relativePath;
    e.url = root + QLatin1Char('/') + relativePath;
    e.size = size;
    return e;
}

InventorySource source(const char* uuid, const QString& root, const QStringList& files) {
    InventorySource s;
    s.id = QUuid::fromString(QString::fromLatin1(uuid));
    s.directory = root;
    QList<FileEntry> entries;
    // Sizes count up from 1 in list order, so no two files of a source tie when sorted by size.
    qint64 size = 1;
    for (const QString& file : files) {
        entries.append(entry(root, file, size++));
    }
    s.snapshot = FileInventory(entries);
    return s;
}

// "<index of the source in the list>:<path>" per reference.
QStringList referenced(const QList<LibraryReference>& references, const QList<InventorySource>& sources) {
    QStringList list;
    for (const LibraryReference& r : references) {
        // Stays -1 for a reference whose source is not in the list, which then shows up as a
        // mismatch in the comparison.
        qsizetype index = -1;
        for (qsizetype i = 0; i < sources.size(); ++i) {
            if (sources[i].id == r.source) {
                index = i;
            }
        }
        list.append(QStringLiteral("%1:%2").arg(index).arg(r.path));
    }
    return list;
}

} // namespace

class LibraryRuleParse : public testing::TestWithParam<ParseCase> {};

TEST_P(LibraryRuleParse, GivesTheRuleOfThePhrase) {
    const ParseCase& c = GetParam();
    const LibraryRule rule = LibraryRule::parse(QString::fromUtf8(c.text));
    EXPECT_EQ(rule.filters, c.filters);
    EXPECT_EQ(rule.query, QString::fromUtf8(c.query));
    // The two checks above tell which part is wrong. Comparing with a rule built from just these
    // parts also catches a source, type or parent that parsing should have left unset.
    LibraryRule expected;
    expected.filters = c.filters;
    expected.query = QString::fromUtf8(c.query);
    EXPECT_EQ(rule, expected); // nothing else is ever set
}

INSTANTIATE_TEST_SUITE_P(Phrases, LibraryRuleParse, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so lower-case unit becomes lower_case_unit. Two row names
                             // must not become equal this way. The cast is needed because isalnum
                             // is undefined for negative char values.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

TEST(LibraryRule, LabelsDescribeTheRuleInOrder) {
    struct Case {
        const char* name;
        LibraryRule rule;
        QStringList labels;
    };
    LibraryRule facets;
    facets.query = QStringLiteral("季度");
    facets.type = QStringLiteral("pdf");
    facets.location = QStringLiteral("docs");
    facets.project = QStringLiteral("app");
    // The source and the sort order have no label: neither appears among the four expected for
    // this rule. The type is stored in lower case and shown as PDF.
    facets.source = QUuid::createUuid();
    facets.filters.sort = S::oldest;
    LibraryRule everything = LibraryRule::parse(QStringLiteral("本月超过 1.5GB 的视频"));
    everything.filters.size = Filters::Size::huge;
    // An empty string is a value here and means the root, giving 根目录本层. A default rule leaves the
    // parent unset and has no such label.
    everything.directParent = QString();
    everything.filters.directory = QStringLiteral("media");
    LibraryRule layers;
    layers.directParent = QStringLiteral("docs");
    // The same distinction applies to the directory filter, whose empty value gives 根目录文件.
    // Clearing it instead would drop the label.
    layers.filters.directory = QString();
    const Case cases[] = {
        {"empty rule", LibraryRule(), {}},
        {"facets",
         facets,
         {QStringLiteral("季度"), QStringLiteral("PDF"), QStringLiteral("docs"), QStringLiteral("app")}},
        {"threshold and large files",
         LibraryRule::parse(QStringLiteral("超过100MB的大文件")),
         {QStringLiteral("> 100 MB"), QStringLiteral("100 MB 及以上")}},
        {"every filter",
         everything,
         {QStringLiteral("视频"), QStringLiteral("> 1.5 GB"), QStringLiteral("1 GB 及以上"),
          QStringLiteral("本月"), QStringLiteral("根目录本层"), QStringLiteral("media")}},
        {"layers", layers, {QStringLiteral("docs · 仅本层"), QStringLiteral("根目录文件")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rule.labels(), c.labels);
    }
}

TEST(LibraryRule, ResolveWalksAdmittedSourcesOnce) {
    const QString outer = QStringLiteral("/data");
    const QString inner = QStringLiteral("/data/a");
    // /data/a/x.pdf is in both sources, as a/x.pdf here and as x.pdf in the next. The entries a
    // and ab/x.txt are near misses for folder a: one is the bare name, the other just shares its
    // first letter, and neither may match project or location a.
    const QList<InventorySource> sources{
        source("{11111111-1111-1111-1111-111111111111}", outer,
               {QStringLiteral("a"), QStringLiteral("a/x.pdf"), QStringLiteral("a/b/y.txt"),
                QStringLiteral("ab/x.txt"), QStringLiteral("top.PDF")}),
        source("{22222222-2222-2222-2222-222222222222}", inner,
               {QStringLiteral("x.pdf"), QStringLiteral("z.txt")}),
        [] {
            // Has an id but no inventory was assigned. Resolving has to pass over it without
            // adding references or failing.
            InventorySource unscanned;
            unscanned.id = QUuid::createUuid();
            return unscanned;
        }(),
    };
    struct Case {
        const char* name;
        LibraryRule rule;
        QStringList expected;
    };
    // Starts from an empty rule and lets the case change one or two fields, so the rest stay at
    // their defaults.
    auto rule = [](auto change) {
        LibraryRule r;
        change(r);
        return r;
    };
    // A shared file is reported once, for the first source where it matches. The empty rule
    // therefore gives 0:a/x.pdf and no 1:x.pdf. With the root as direct parent, a/x.pdf does not
    // match in the outer source, so 1:x.pdf appears after all. File extensions are folded to lower
    // case but the rule's type is not, which is why PDF finds nothing.
    const Case cases[] = {
        {"empty rule: every file once, source order",
         LibraryRule(),
         {QStringLiteral("0:a"), QStringLiteral("0:a/x.pdf"), QStringLiteral("0:a/b/y.txt"),
          QStringLiteral("0:ab/x.txt"), QStringLiteral("0:top.PDF"), QStringLiteral("1:z.txt")}},
        {"one source",
         rule([&](LibraryRule& r) { r.source = sources[1].id; }),
         {QStringLiteral("1:x.pdf"), QStringLiteral("1:z.txt")}},
        {"unknown source", rule([](LibraryRule& r) { r.source = QUuid::createUuid(); }), {}},
        {"project dot is everything",
         rule([](LibraryRule& r) { r.project = QStringLiteral("."); }),
         {QStringLiteral("0:a"), QStringLiteral("0:a/x.pdf"), QStringLiteral("0:a/b/y.txt"),
          QStringLiteral("0:ab/x.txt"), QStringLiteral("0:top.PDF"), QStringLiteral("1:z.txt")}},
        {"project a",
         rule([](LibraryRule& r) { r.project = QStringLiteral("a"); }),
         {QStringLiteral("0:a/x.pdf"), QStringLiteral("0:a/b/y.txt")}},
        {"location a",
         rule([](LibraryRule& r) { r.location = QStringLiteral("a"); }),
         {QStringLiteral("0:a/x.pdf"), QStringLiteral("0:a/b/y.txt")}},
        {"direct parent root",
         rule([](LibraryRule& r) { r.directParent = QString(); }),
         {QStringLiteral("0:a"), QStringLiteral("0:top.PDF"), QStringLiteral("1:x.pdf"),
          QStringLiteral("1:z.txt")}},
        {"direct parent a",
         rule([](LibraryRule& r) { r.directParent = QStringLiteral("a"); }),
         {QStringLiteral("0:a/x.pdf")}},
        {"type in lower case",
         rule([](LibraryRule& r) { r.type = QStringLiteral("pdf"); }),
         {QStringLiteral("0:a/x.pdf"), QStringLiteral("0:top.PDF")}},
        {"type in upper case matches nothing",
         rule([](LibraryRule& r) { r.type = QStringLiteral("PDF"); }),
         {}},
        {"query and filters order",
         rule([](LibraryRule& r) {
             // Three entries contain this text. ab/x.txt has size 4 and a/x.pdf size 2, so largest
             // first puts ab/x.txt ahead, and the inner x.pdf is the duplicate.
             r.query = QStringLiteral("x.");
             r.filters.sort = S::largest;
         }),
         {QStringLiteral("0:ab/x.txt"), QStringLiteral("0:a/x.pdf")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // None of these rules has a time window, so the zero date does not affect the results.
        EXPECT_EQ(referenced(c.rule.resolve(sources, Date{0}, QTimeZone::utc()), sources), c.expected);
    }
    CancellationToken token;
    token.cancel();
    // Even an empty rule, which has nothing to filter, must notice the cancelled token and throw.
    EXPECT_THROW(LibraryRule().resolve(sources, Date{0}, QTimeZone::utc(), token), Cancelled);
}

TEST(LibraryRule, JsonLeavesOutAbsentSourceAndParent) {
    LibraryRule rule = LibraryRule::parse(QStringLiteral("本月表格"));
    QJsonObject json = toJson(rule);
    EXPECT_FALSE(json.contains(QStringLiteral("source")));
    EXPECT_FALSE(json.contains(QStringLiteral("directParent")));
    EXPECT_EQ(libraryRuleFromJson(json), rule);
    rule.source = QUuid::createUuid();
    rule.directParent = QString();
    json = toJson(rule);
    // The root parent is written as an empty string and not left out, otherwise reading it back
    // would give a rule without a parent condition.
    EXPECT_EQ(json.value(QStringLiteral("directParent")), QJsonValue(QString()));
    EXPECT_EQ(libraryRuleFromJson(json), rule);
    // Null on reading means the same as a missing key, so overwriting both fields leads back to
    // the rule as first parsed.
    json.insert(QStringLiteral("source"), QJsonValue::Null);
    json.insert(QStringLiteral("directParent"), QJsonValue::Null);
    EXPECT_EQ(libraryRuleFromJson(json), LibraryRule::parse(QStringLiteral("本月表格")));
}
