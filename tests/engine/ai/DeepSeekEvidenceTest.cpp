/*
 * Builds small in-memory inventories and project folders, hands them to DeepSeekEvidence and
 * compares the numbered text items that come back. File entries carry a path and, where a test
 * needs them, a size, a date and text sections; the searches rank them, and the expected lists fix
 * order, wording and numbering at once. Tokenizers passed in by the tests keep the ranking
 * independent of real word segmentation. Figures are checked apart from the text, since each one
 * points at the characters in its item that spell a size or a time.
 */
#include "engine/ai/DeepSeekEvidence.h"

#include "engine/core/TextRules.h"
#include "engine/development/DevelopmentProject.h"
#include "support/ProjectFixtures.h"
#include "support/TestSupport.h"

#include <QJsonObject>

namespace veldmark {
namespace {

QString labeled(const DeepSeekEvidence& item) {
    return item.labeledText();
}

// Without sections the entry's document stays unset, so a search can find such a file by its path
// alone.
FileEntry file(const QString& relativePath, std::optional<qint64> size = std::nullopt,
               std::optional<Date> modifiedAt = std::nullopt, QList<DocumentText::Section> sections = {}) {
    FileEntry entry;
    entry.url = QStringLiteral("/root/") + relativePath;
    entry.relativePath = relativePath;
    entry.size = size;
    entry.modifiedAt = modifiedAt;
    if (!sections.isEmpty()) {
        entry.document = DocumentText::searchable(sections);
    }
    return entry;
}

DocumentText::Section section(const QString& text, std::optional<qint64> page = std::nullopt,
                              std::optional<QString> location = std::nullopt) {
    return DocumentText::Section{text, page, location};
}

// The strings used here end in Z, so they are read as UTC and the expected times do not depend on
// the machine's time zone.
Date at(const char* iso) {
    return Date::fromDateTime(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate));
}

// A tokenizer that splits at "|", so a test fixes the tokens a search text gives.
QStringList bars(const QString& text) {
    // Empty parts are dropped, so an empty text gives no tokens rather than one empty token.
    return text.split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

// The spans of an item's figures as its text writes them, each checked against the figure's value.
QStringList figureSpans(const DeepSeekEvidence& item) {
    QStringList spans;
    for (const DeepSeekEvidence::Figure& figure : item.figures) {
        // Positions count from the start of the item's bare text, not of the labelled one, so the
        // "[n] " prefix does not shift them and renumbering an item leaves them valid.
        const QString span = item.text.mid(figure.start, figure.length);
        const QString written = figure.kind == DeepSeekEvidence::Figure::Kind::bytes
                                    ? QString::number(figure.bytes) + QStringLiteral(" 字节")
                                    : figure.time.toDateTime().toUTC().toString(Qt::ISODate);
        // A wrong span becomes a readable string instead of a failure here, so the caller's list
        // comparison shows what was found beside what was due.
        spans.append(span == written ? span : QStringLiteral("mismatch: ") + span + QStringLiteral(" vs ") + written);
    }
    return spans;
}

// An item without a file gives an empty string, which keeps the list as long as the items and its
// positions comparable.
QStringList paths(const QList<DeepSeekEvidence>& items) {
    return test::texts(items, [](const DeepSeekEvidence& item) { return item.file ? item.file->relativePath : QString(); });
}

TEST(DeepSeekEvidence, SensitivePathsNeverLeaveTheMachine) {
    // The table fixes how wide the match is. "Secretary" counts because it contains "secret", and
    // Launch.KEY because the extension is compared without regard to case. A folder called keys or
    // env, or a name that merely begins with "key", is not enough.
    struct Case {
        const char* path;
        bool sensitive;
    } cases[] = {
        {"项目/.env", true},           {"notes/Secretary.docx", true}, {"Keys/server.key", true},
        {"Slides/Launch.KEY", true},   {"ssh/id_rsa.pub", true},       {"a/PASSWORD.txt", true},
        {"cert/server.PEM", true},     {"x/id_ed25519", true},         {"My Credentials/a.txt", true},
        {"notes/sekret.txt", false},   {"", false},                    {"//", false},
        {"报告/2024.pdf", false},      {"keys/keynote.txt", false},    {"env/readme.md", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DeepSeekEvidence::isSensitivePath(QString::fromUtf8(c.path)), c.sensitive);
    }
    FileEntry entry;
    // A hidden folder in the middle of the path is enough to refuse the file, and selectedFile
    // then gives no item at all.
    entry.relativePath = QStringLiteral("docs/.hidden/a.txt");
    EXPECT_FALSE(DeepSeekEvidence::canShare(entry));
    EXPECT_FALSE(DeepSeekEvidence::selectedFile(entry));
    entry.relativePath = QStringLiteral("docs/a.txt");
    EXPECT_TRUE(DeepSeekEvidence::canShare(entry));
    const std::optional<DeepSeekEvidence> chosen = DeepSeekEvidence::selectedFile(entry);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->labeledText(), u"[1] docs/a.txt"_qs);
    EXPECT_EQ(chosen->file->relativePath, entry.relativePath);
    // The new number replaces the 1 that a selected file starts with, while the path text and the
    // attached file carry over.
    const DeepSeekEvidence renumbered = chosen->numbered(7);
    EXPECT_EQ(renumbered.labeledText(), u"[7] docs/a.txt"_qs);
    EXPECT_TRUE(renumbered.file);
}

TEST(DeepSeekEvidence, FilesKeepWordsThatAreNoStopWordsAndOrderRecentFilesFirst) {
    const FileInventory inventory({
        file(u"a/报价-旧.xlsx"_qs, 10, at("2024-01-02T00:00:00Z")),
        file(u"b/报价-新.xlsx"_qs, 48213, at("2024-05-01T08:30:00Z")),
        file(u"c/报价-无日期.xlsx"_qs),
        file(u"d/发票.pdf"_qs, 5, at("2024-06-01T00:00:00Z")),
    });
    // Of these tokens only 报价 occurs in a path. The invoice is the newest file but holds no kept
    // term, so asking for recent files reorders the matches and does not add to them.
    const QList<DeepSeekEvidence> items =
        DeepSeekEvidence::files(inventory, u"帮我|找|最近|修改|的|报价"_qs, false, CancellationToken::none(), bars);
    EXPECT_EQ(test::texts(items, labeled), (QStringList{u"[1] b/报价-新.xlsx · 48213 字节 · 2024-05-01T08:30:00Z"_qs,
                                                        u"[2] a/报价-旧.xlsx · 10 字节 · 2024-01-02T00:00:00Z"_qs,
                                                        u"[3] c/报价-无日期.xlsx"_qs}))
        << "最近 asks for recent files; a file without a date comes after every dated one";
    EXPECT_EQ(figureSpans(items[0]), (QStringList{u"48213 字节"_qs, u"2024-05-01T08:30:00Z"_qs}))
        << "the window writes the size and the time its own way, the service reads them as sent";
    // This entry has neither size nor date, so its text is the bare path and there is nothing to
    // point at.
    EXPECT_TRUE(items[2].figures.isEmpty());

    // 修改 stays in the query, which shows that it does not ask for recent files on its own. The
    // order is now a, b, c although b is newer than a.
    const QList<DeepSeekEvidence> unhurried =
        DeepSeekEvidence::files(inventory, u"帮我|找|修改|的|报价"_qs, false, CancellationToken::none(), bars);
    EXPECT_EQ(paths(unhurried), (QStringList{u"a/报价-旧.xlsx"_qs, u"b/报价-新.xlsx"_qs, u"c/报价-无日期.xlsx"_qs}))
        << "without a recency word equal scores go by path";
}

TEST(DeepSeekEvidence, FilesSearchTheWholeTextWhenNoTokenIsKept) {
    // 文件 is dropped as a stop word in a longer query, yet a search made of nothing else must still
    // find something. In the second case the trimmed text gives the pieces 文件 and 夹: b holds both
    // and leads, while the other two hold one each and follow by path. A text that is empty after
    // trimming gives no items instead of the whole inventory.
    const FileInventory inventory({file(u"文件/a.txt"_qs), file(u"b/文件 夹.txt"_qs), file(u"c/夹.txt"_qs)});
    struct Case {
        const char* name;
        const char* keywords;
        QStringList paths;
    };
    const QList<Case> cases{
        {"a stop word alone is the whole term", "文件", {u"b/文件 夹.txt"_qs, u"文件/a.txt"_qs}},
        {"the trimmed text, split at white space", "  文件 夹\n", {u"b/文件 夹.txt"_qs, u"c/夹.txt"_qs, u"文件/a.txt"_qs}},
        {"empty", "", {}},
        {"only white space", " \n\t", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = DeepSeekEvidence::files(inventory, QString::fromUtf8(c.keywords), false,
                                                   CancellationToken::none(), TextRules::splitWhitespace);
        EXPECT_EQ(paths(items), c.paths);
    }
}

TEST(DeepSeekEvidence, FilesScoreThePathAboveTheTextAndTextOncePerTerm) {
    // Scores: m 3 + 1 = 4, z 3, a 1 + 1 = 2 (预算 in three sections counts once).
    const FileInventory inventory({
        file(u"a/plan.txt"_qs, {}, {}, {section(u"预算一"_qs), section(u"预算二"_qs), section(u"预算三 报价"_qs)}),
        file(u"m/报价.txt"_qs, {}, {}, {section(u"含预算"_qs)}),
        file(u"z/预算.txt"_qs, {}, {}, {section(u"预算"_qs)}),
        file(u"n/none.txt"_qs, {}, {}, {section(u"无关"_qs)}),
    });
    // n/none.txt scores 0 and is left out rather than listed last.
    EXPECT_EQ(paths(DeepSeekEvidence::files(inventory, u"预算|报价"_qs, false, CancellationToken::none(), bars)),
              (QStringList{u"m/报价.txt"_qs, u"z/预算.txt"_qs, u"a/plan.txt"_qs}));

    // Report and report stay two terms, so a path holding "report" gains twice; a repeated token is one term.
    const FileInventory reports({
        file(u"a-report.txt"_qs),
        file(u"z-季度.txt"_qs, {}, {}, {section(u"the REPORT"_qs)}),
    });
    // Matching ignores case, so both spellings hit both files. a-report gets 3 + 3 = 6 from its
    // path; z-季度 gets 3 from its path and 1 + 1 from its text, which makes 5 and puts it second.
    EXPECT_EQ(paths(DeepSeekEvidence::files(reports, u"Report|report|季度"_qs, false, CancellationToken::none(), bars)),
              (QStringList{u"a-report.txt"_qs, u"z-季度.txt"_qs}));
    // With the repeated token merged, a-report falls to 3 while z-季度 keeps 3 + 1 = 4, so the order
    // turns round.
    EXPECT_EQ(paths(DeepSeekEvidence::files(reports, u"Report|Report|季度"_qs, false, CancellationToken::none(), bars)),
              (QStringList{u"z-季度.txt"_qs, u"a-report.txt"_qs}));
}

TEST(DeepSeekEvidence, FilesGiveEightItemsWithoutSensitivePaths) {
    // These three paths hold the term as well and would sort before the others, so they would take
    // up places if they were removed only after the cut to eight.
    QList<FileEntry> entries{file(u".git/报价.txt"_qs), file(u"Secrets/报价.txt"_qs), file(u"keys/报价.pem"_qs)};
    // Added from 9 down to 1, so the expected order can come only from sorting, not from the
    // inventory. The ninth file matches equally well and is cut by the limit.
    for (int i = 9; i >= 1; --i) {
        entries.append(file(QStringLiteral("报价%1.txt").arg(i)));
    }
    const QList<DeepSeekEvidence> items = DeepSeekEvidence::files(FileInventory(entries), u"报价"_qs, false);
    ASSERT_EQ(items.size(), 8);
    for (qsizetype i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].id, i + 1);
        EXPECT_EQ(items[i].text, QStringLiteral("报价%1.txt").arg(i + 1));
    }
    CancellationToken cancelled;
    cancelled.cancel();
    // A cancelled search throws instead of returning a shorter list, so a caller cannot take a
    // partial answer for a full one.
    EXPECT_THROW(DeepSeekEvidence::files(FileInventory(entries), u"报价"_qs, false, cancelled), Cancelled);
}

TEST(DeepSeekEvidence, FilesAddTheExcerptBehindItsPlace) {
    const QString filler = QStringLiteral("前文。");
    // The three text matches cover the ways to name a place: a page number, a location string, and
    // 正文 when the section has neither. The excerpt comes from the section that holds the term,
    // hence page 3 and not page 1. Line breaks and runs of spaces become single spaces and the
    // ends are trimmed, so "  报价  单 " reads "报价 单".
    const FileInventory inventory({
        file(u"a.pdf"_qs, 7, {}, {section(u"无关"_qs, 1), section(filler + u"合同金额 报价"_qs, 3)}),
        file(u"b.pptx"_qs, {}, {}, {section(u"报价\n汇总"_qs, {}, u"幻灯片 2"_qs)}),
        file(u"c.txt"_qs, {}, {}, {section(u"  报价  单 "_qs)}),
        file(u"报价.txt"_qs, {}, {}, {section(u"报价"_qs)}),
    });
    const auto items = DeepSeekEvidence::files(inventory, u"报价"_qs, true);
    EXPECT_EQ(test::texts(items, labeled),
              (QStringList{u"[1] 报价.txt"_qs, u"[2] a.pdf · 7 字节 · 第 3 页 前文。合同金额 报价"_qs,
                           u"[3] b.pptx · 幻灯片 2 报价 汇总"_qs, u"[4] c.txt · 正文 报价 单"_qs}))
        << "the path holds the term, so 报价.txt has no excerpt";
    // Without excerpts a.pdf is still found through its text, but the item shows neither the text
    // nor the page it came from.
    const auto plain = DeepSeekEvidence::files(inventory, u"报价"_qs, false);
    EXPECT_EQ(plain[1].text, u"a.pdf · 7 字节"_qs);
}

TEST(DeepSeekEvidence, WordTokensOfMixedText) {
    const QStringList tokens = DeepSeekEvidence::wordTokens(u"帮我找最近修改的报价, report.pdf!"_qs);
    EXPECT_TRUE(tokens.contains(u"报价"_qs)) << tokens.join(u'|').toStdString();
    // Either way of splitting the file name is accepted, because word boundaries around a dot are
    // left to the segmenter. Separate punctuation marks and blanks must not come through as
    // tokens.
    EXPECT_TRUE(tokens.contains(u"report.pdf"_qs) || tokens.contains(u"report"_qs)) << tokens.join(u'|').toStdString();
    for (const QString& token : tokens) {
        EXPECT_FALSE(token.trimmed().isEmpty() || token == u","_qs || token == u"!"_qs) << token.toStdString();
    }
    EXPECT_TRUE(DeepSeekEvidence::wordTokens(QString()).isEmpty());
}

// The allocated size is the size plus 100, so a total that mixes up the two kinds shows at once. A
// null identity leaves filesystemID unset, and an unknown size leaves the allocated size unknown
// too.
FileEntry sized(const QString& relativePath, std::optional<qint64> size, const char* identity) {
    FileEntry entry = file(relativePath, size);
    entry.allocatedSize = size ? std::optional<qint64>(*size + 100) : std::nullopt;
    if (identity) {
        entry.filesystemID = QString::fromLatin1(identity);
    }
    return entry;
}

TEST(DeepSeekEvidence, DiskSummarisesFoldersAndLargestFilesWithoutSensitivePaths) {
    QList<FileEntry> entries{
        sized(u".git/objects/pack"_qs, 900, "v:1"),
        sized(u"secrets/a.txt"_qs, 800, "v:2"),
        sized(u"root-big.bin"_qs, 700, "v:3"),
        sized(u"docs/a.txt"_qs, 50, "v:4"),
        sized(u"docs/b.txt"_qs, 50, "v:5"),
        sized(u"empty/zero.txt"_qs, 0, "v:6"),
        sized(u"empty/unknown.txt"_qs, std::nullopt, nullptr),
    };
    for (int i = 0; i < 8; ++i) {
        entries.append(sized(QStringLiteral("f%1/x.dat").arg(i), 10 + i, nullptr));
    }
    const FileInventory inventory(entries, {ScanIssue{u"/root/locked"_qs, u"无法读取"_qs}});
    const QList<DeepSeekEvidence> items = DeepSeekEvidence::disk(inventory);
    ASSERT_GE(items.size(), 1);
    // The totals cover the sensitive files too; only their names are held back. Logical size is
    // 900 + 800 + 700 + 50 + 50 + 0 + (10 + … + 17 = 108) = 2608. Allocated space counts just the
    // six entries with an identity: 1000 + 900 + 800 + 150 + 150 + 100 = 3100. The eight f files
    // have no identity and unknown.txt has no size, which makes the 9 without usage data.
    EXPECT_EQ(items[0].text, u"15 项已扫描文件，逻辑大小 2608 字节，已核实分配空间 3100 字节，9 项缺少占用数据，1 项未能读取。"_qs);
    EXPECT_FALSE(items[0].file);
    EXPECT_EQ(figureSpans(items[0]), (QStringList{u"2608 字节"_qs, u"3100 字节"_qs}));
    EXPECT_EQ(figureSpans(items[1]), QStringList{u"700 字节"_qs});
    EXPECT_EQ(figureSpans(items[6]), QStringList{u"700 字节"_qs});
    // Five folder lines come first, largest first, with files directly in the root gathered in a
    // line of their own. Eight file lines follow, and the two docs files of 50 bytes go by path.
    QStringList expected{
        u"[2] 根目录直属文件 · 1 项 · 700 字节"_qs, u"[3] docs · 2 项 · 100 字节"_qs, u"[4] f7 · 1 项 · 17 字节"_qs,
        u"[5] f6 · 1 项 · 16 字节"_qs, u"[6] f5 · 1 项 · 15 字节"_qs,
        u"[7] root-big.bin · 700 字节"_qs, u"[8] docs/a.txt · 50 字节"_qs, u"[9] docs/b.txt · 50 字节"_qs,
    };
    // For i = 7 this gives number 10 and 17 bytes, for i = 3 number 14 and 13 bytes. f2, f1 and f0
    // fall outside the eight largest.
    for (int i = 7; i >= 3; --i) {
        expected.append(QStringLiteral("[%1] f%2/x.dat · %3 字节").arg(17 - i).arg(i).arg(10 + i));
    }
    EXPECT_EQ(test::texts(items.mid(1), labeled), expected)
        << ".git and secrets are skipped; empty and unknown sizes never appear among the largest";
    // A folder line has no file to open, while a line for a single file carries its entry.
    EXPECT_FALSE(items[1].file);
    EXPECT_EQ(items[6].file->relativePath, u"root-big.bin"_qs);

    // The map lists two loaded folders, so the summary must open with that limit before it gives
    // totals that cover only part of the tree.
    const FileInventory loaded(entries, {}, QMap<QString, QStringList>{{QString(), {u"docs"_qs}}, {u"docs"_qs, {}}});
    EXPECT_TRUE(DeepSeekEvidence::disk(loaded).first().text.startsWith(
        u"已加载的 2 个目录层级，未打开的子目录未计入。 15 项已扫描文件"_qs));

    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(DeepSeekEvidence::disk(inventory, cancelled), Cancelled);
}

TEST(DeepSeekEvidence, ProjectLinesNameWhatTheFilesDeclare) {
    test::ProjectTree tree;
    EXPECT_EQ(test::texts(DeepSeekEvidence::project(tree.folder(u"empty"_qs)), labeled),
              QStringList{u"[1] 未识别到语言清单"_qs});

    // The declared values differ in kind on purpose: a version range, an alias and a name joined
    // to a version. Only the range becomes a line of evidence.
    tree.packageJson(u"app"_qs, QJsonObject{{u"engines"_qs, QJsonObject{{u"node"_qs, u"^18.2.0"_qs}}},
                                           {u"packageManager"_qs, u"pnpm@8.6.0"_qs}});
    tree.file(u"app/.nvmrc"_qs, "lts/hydrogen\n");
    tree.file(u"app/package-lock.json"_qs, "{}");
    tree.file(u"app/requirements.txt"_qs, "requests\n");
    tree.dependencyFiles(u"app/node_modules"_qs, 3, 100);
    tree.virtualEnvironment(u"app"_qs, u".venv"_qs, "version = 3.12.1\n");

    const QList<DeepSeekEvidence> items = DeepSeekEvidence::project(tree.path(u"app"_qs));
    // The second inspection supplies the sizes on disk. They depend on the file system the test
    // runs on, so they cannot be written out as fixed numbers.
    const DevelopmentProject inspected = DevelopmentProject::inspect(tree.path(u"app"_qs), true);
    ASSERT_EQ(inspected.usage.size(), 2);
    QStringList expected{
        u"语言 JavaScript / TypeScript、Python"_qs,
        u"项目清单 package.json、requirements.txt"_qs,
        u"锁文件 package-lock.json"_qs,
        u"node 声明 ^18.2.0 · package.json"_qs,
        u".venv · Python 声明 3.12.1 · pyvenv.cfg"_qs,
    };
    for (const ProjectUsage& usage : inspected.usage) {
        // Only the folder's last path component appears in the line, so the absolute path stays
        // out of the text.
        expected.append(usage.directory.section(QLatin1Char('/'), -1) + QStringLiteral(" 已核实分配空间 %1 字节")
                                                                            .arg(usage.allocatedBytes));
    }
    expected.append(u"已识别 1 个解释器路径，实际终端命中仍需验证。"_qs);
    EXPECT_EQ(test::texts(items, [](const DeepSeekEvidence& item) { return item.text; }), expected)
        << "lts/hydrogen and pnpm@8.6.0 are no version values";
    // Five declaration lines, two usage lines and the closing one make 8, so the last number shows
    // that the numbering runs through all groups without a gap.
    EXPECT_EQ(items.last().id, expected.size());
    EXPECT_EQ(figureSpans(items[5]), QStringList{QString::number(inspected.usage[0].allocatedBytes) + u" 字节"_qs});
    EXPECT_TRUE(items[0].figures.isEmpty());
    // A missing folder is an error, unlike the empty folder above, which gives a line saying that
    // nothing was recognised.
    EXPECT_THROW(DeepSeekEvidence::project(tree.path(u"missing"_qs)), Error);
}

} // namespace
} // namespace veldmark
