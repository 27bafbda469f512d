// The comparison of two documents' indexed text: how files become lines, which lines are marked, the limits,
// and that the marked lines always form a shortest edit script.
#include "engine/search/DocumentComparison.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace veldmark {
namespace {

using Line = DocumentComparison::Line;
using Section = DocumentText::Section;

// The extension in the name matters as much as the text: the cases below give labelled sections to
// .xlsx and to .pptx names and expect different results. With std::nullopt the entry has no
// document text at all, which is not the same as a text marked unavailable.
FileEntry document(const QString& name, const std::optional<DocumentText>& text) {
    FileEntry entry;
    entry.url = QStringLiteral("/home/me/Work/") + name;
    entry.relativePath = name;
    entry.document = text;
    return entry;
}

FileEntry text(const QString& name, const QString& body) {
    return document(name, DocumentText::searchable({Section{body, std::nullopt, std::nullopt}}));
}

// A workbook's sections as (sheet label, text) pairs in stored order.
FileEntry sheets(const QString& name, const QList<std::pair<QString, QString>>& labelled) {
    QList<Section> sections;
    for (const auto& [label, body] : labelled) {
        sections.append(Section{body, std::nullopt, label});
    }
    return document(name, DocumentText::searchable(sections));
}

// Lines as "<mark><text>[@<location>]", the mark '-' or '+' for a changed line and ' ' for a kept one.
QStringList shown(const QList<Line>& lines, QChar mark) {
    QStringList result;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        // Ids must equal positions, so each side counts from 0 and the blank lines that were
        // dropped leave no gap.
        EXPECT_EQ(line.id, i);
        // A changed 二 with the mark '+' becomes "+二", a kept one " 二", and a kept 1 from the sheet
        // 表10 " 1@表10". A removed line of three spaces is "-   ", so the mark is told apart from
        // the line's own spaces.
        result.append((line.changed ? mark : QLatin1Char(' ')) + line.text +
                      (line.location ? QStringLiteral("@") + *line.location : QString()));
    }
    return result;
}

// Makes `count` different lines: 3 gives 第 0 行, 第 1 行 and 第 2 行. The separator stands between
// lines and not after the last, so two line breaks add count - 1 blank lines.
QString numbered(int count, const QString& separator = QStringLiteral("\n")) {
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        lines.append(QStringLiteral("第 %1 行").arg(i));
    }
    return lines.join(separator);
}

TEST(DocumentComparisonTest, MarksTheLinesTheScriptRemovesAndInserts) {
    // The expected lists have the form `shown` returns: the mark, then the text as that side wrote
    // it. The case with U+0301 at the start of a line also checks that a combining mark does not
    // attach to the line break before it and hide the split.
    struct Case {
        const char* name;
        FileEntry earlier;
        FileEntry later;
        QStringList earlierLines;
        QStringList laterLines;
    };
    // In the second case 二 with a trailing space and 二 without one are different lines, so one is
    // removed and the other inserted, while the CR LF endings make no difference. In the label
    // case 表10 comes before 表2 because '1' is below '2' where they first differ; numeric order
    // would put 表2 first. The last case gives labels to a .pptx name, where neither sorting nor a
    // location is expected.
    const QList<Case> cases{
        {"identical documents", text(QStringLiteral("a.txt"), QStringLiteral("一\n二\n三")),
         text(QStringLiteral("b.txt"), QStringLiteral("一\n二\n三")), {QStringLiteral(" 一"), QStringLiteral(" 二"), QStringLiteral(" 三")},
         {QStringLiteral(" 一"), QStringLiteral(" 二"), QStringLiteral(" 三")}},
        {"trailing spaces change both sides; blank lines never show", text(QStringLiteral("a.txt"), QStringLiteral("一\n\n二 \n\n\n三")),
         text(QStringLiteral("b.txt"), QStringLiteral("\r\n一\r\n二\r\n三\r\n")),
         {QStringLiteral(" 一"), QStringLiteral("-二 "), QStringLiteral(" 三")},
         {QStringLiteral(" 一"), QStringLiteral("+二"), QStringLiteral(" 三")}},
        {"a line of spaces stays a line", text(QStringLiteral("a.txt"), QStringLiteral("一\n   \n二")),
         text(QStringLiteral("b.txt"), QStringLiteral("一\n二")),
         {QStringLiteral(" 一"), QStringLiteral("-   "), QStringLiteral(" 二")}, {QStringLiteral(" 一"), QStringLiteral(" 二")}},
        {"one added line marks only it", text(QStringLiteral("a.txt"), QStringLiteral("一\n三")),
         text(QStringLiteral("b.txt"), QStringLiteral("一\n二\n三")), {QStringLiteral(" 一"), QStringLiteral(" 三")},
         {QStringLiteral(" 一"), QStringLiteral("+二"), QStringLiteral(" 三")}},
        {"every line break splits",
         text(QStringLiteral("a.txt"), QStringLiteral("a\u000Bb\u000Cc\rd\r\ne\u0085f\u2028g\u2029h\ti")),
         text(QStringLiteral("b.txt"), QStringLiteral("a\nb\nc\nd\ne\nf\ng\nh\ti")),
         {QStringLiteral(" a"), QStringLiteral(" b"), QStringLiteral(" c"), QStringLiteral(" d"), QStringLiteral(" e"),
          QStringLiteral(" f"), QStringLiteral(" g"), QStringLiteral(" h\ti")},
         {QStringLiteral(" a"), QStringLiteral(" b"), QStringLiteral(" c"), QStringLiteral(" d"), QStringLiteral(" e"),
          QStringLiteral(" f"), QStringLiteral(" g"), QStringLiteral(" h\ti")}},
        {"composed and decomposed é are equal, each shown as written",
         text(QStringLiteral("a.txt"), QStringLiteral("caf\u00E9\n\n\u0301甲\r\n茶")),
         text(QStringLiteral("b.txt"), QStringLiteral("cafe\u0301\r\n\u0301甲\n\n咖啡")),
         {QStringLiteral(" caf\u00E9"), QStringLiteral(" \u0301甲"), QStringLiteral("-茶")},
         {QStringLiteral(" cafe\u0301"), QStringLiteral(" \u0301甲"), QStringLiteral("+咖啡")}},
        {"a text of line breaks only gives an empty list",
         text(QStringLiteral("a.txt"), QStringLiteral("\n\r\n\u2029")), text(QStringLiteral("b.txt"), QStringLiteral("一")),
         {}, {QStringLiteral("+一")}},
        {"spreadsheet sections sorted by label in code-point order, equal labels in stored order",
         sheets(QStringLiteral("a.xlsx"), {{QStringLiteral("表2"), QStringLiteral("3")},
                                           {QStringLiteral("表10"), QStringLiteral("1")},
                                           {QStringLiteral("表10"), QStringLiteral("2")}}),
         sheets(QStringLiteral("b.xlsx"), {{QStringLiteral("表10"), QStringLiteral("1\n2")},
                                           {QStringLiteral("表2"), QStringLiteral("3")}}),
         {QStringLiteral(" 1@表10"), QStringLiteral(" 2@表10"), QStringLiteral(" 3@表2")},
         {QStringLiteral(" 1@表10"), QStringLiteral(" 2@表10"), QStringLiteral(" 3@表2")}},
        {"equal cells under other labels are changed",
         sheets(QStringLiteral("a.xlsx"), {{QStringLiteral("一月"), QStringLiteral("100\n合计")}}),
         sheets(QStringLiteral("b.xlsx"), {{QStringLiteral("二月"), QStringLiteral("100\n合计")}}),
         {QStringLiteral("-100@一月"), QStringLiteral("-合计@一月")},
         {QStringLiteral("+100@二月"), QStringLiteral("+合计@二月")}},
        {"a spreadsheet beside a text document changes every line",
         sheets(QStringLiteral("a.xlsx"), {{QStringLiteral("表"), QStringLiteral("一\n二")}}),
         text(QStringLiteral("b.txt"), QStringLiteral("一\n二")), {QStringLiteral("-一@表"), QStringLiteral("-二@表")},
         {QStringLiteral("+一"), QStringLiteral("+二")}},
        {"XLSX in capitals is a spreadsheet",
         sheets(QStringLiteral("a.XLSX"), {{QStringLiteral("表2"), QStringLiteral("2")}, {QStringLiteral("表1"), QStringLiteral("1")}}),
         sheets(QStringLiteral("b.xlsx"), {{QStringLiteral("表1"), QStringLiteral("1")}, {QStringLiteral("表2"), QStringLiteral("2")}}),
         {QStringLiteral(" 1@表1"), QStringLiteral(" 2@表2")}, {QStringLiteral(" 1@表1"), QStringLiteral(" 2@表2")}},
        {"other Office sections keep their order and carry no location",
         sheets(QStringLiteral("a.pptx"), {{QStringLiteral("幻灯片 2"), QStringLiteral("二")}, {QStringLiteral("幻灯片 1"), QStringLiteral("一")}}),
         text(QStringLiteral("b.txt"), QStringLiteral("二\n一")), {QStringLiteral(" 二"), QStringLiteral(" 一")},
         {QStringLiteral(" 二"), QStringLiteral(" 一")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DocumentComparison> comparison = DocumentComparison::make(c.earlier, c.later);
        // `make` can return no value, so this must hold before the lists are read. It ends the
        // whole test, and the cases after a failing one do not run.
        ASSERT_TRUE(comparison.has_value());
        EXPECT_EQ(shown(comparison->earlier, QLatin1Char('-')), c.earlierLines);
        EXPECT_EQ(shown(comparison->later, QLatin1Char('+')), c.laterLines);
    }
}

// Each document without text is paired with a short one and with one of 6,000 lines, on either
// side. An over-long side makes `make` throw, so if the length were checked first, the pairs with
// `tooLong` would end in an exception instead of an empty result.
TEST(DocumentComparisonTest, MissingTextGivesNoComparisonBeforeTheLengthIsChecked) {
    const FileEntry tooLong = text(QStringLiteral("long.txt"), numbered(6000));
    const FileEntry fine = text(QStringLiteral("fine.txt"), QStringLiteral("一"));
    struct Case {
        const char* name;
        FileEntry entry;
    };
    // Three states count as missing text: no document, a text marked unavailable with a reason,
    // and a searchable text with no sections. A section that holds line breaks only is not among
    // them; the test above expects a comparison with one empty side for it.
    const QList<Case> cases{
        {"no document text", document(QStringLiteral("a.txt"), std::nullopt)},
        {"text marked unavailable", document(QStringLiteral("a.pdf"), DocumentText::unavailable(QStringLiteral("无法解析 PDF")))},
        {"no sections", document(QStringLiteral("a.pptx"), DocumentText::searchable({}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DocumentComparison::make(c.entry, fine).has_value());
        EXPECT_FALSE(DocumentComparison::make(fine, c.entry).has_value());
        EXPECT_FALSE(DocumentComparison::make(c.entry, tooLong).has_value());
        EXPECT_FALSE(DocumentComparison::make(tooLong, c.entry).has_value());
    }
}

TEST(DocumentComparisonTest, ComparesUpTo5000LinesPerSide) {
    // Blank lines do not count towards the limit.
    const FileEntry most = text(QStringLiteral("most.txt"), numbered(5000, QStringLiteral("\n\n")));
    // One line above the limit. `most` has 4,999 blank lines between its 5,000, 9,999 in all, so
    // it would be refused if the limit were applied before blank lines are dropped.
    const FileEntry over = text(QStringLiteral("over.txt"), numbered(5001));
    const std::optional<DocumentComparison> compared = DocumentComparison::make(most, most);
    ASSERT_TRUE(compared.has_value());
    EXPECT_EQ(compared->earlier.size(), 5000);
    EXPECT_EQ(compared->later.size(), 5000);
    for (const auto& [earlier, later] : {std::pair{most, over}, std::pair{over, most}}) {
        try {
            DocumentComparison::make(earlier, later);
            ADD_FAILURE() << "compared " << earlier.relativePath.toStdString() << " with " << later.relativePath.toStdString();
        } catch (const ComparisonError& error) {
            EXPECT_EQ(error.kind(), ComparisonErrorKind::tooManyLines);
            EXPECT_EQ(error.message(), QStringLiteral("正文对比支持每份最多 5,000 行"));
        }
    }
}

// --- shortness ---

// The length of a longest common subsequence, by dynamic programming over one rolling row. The reference is
// built optimised and unchecked: it is plain loops, and 20 pairs of 5,000 lines make 500 million cells.
[[gnu::optimize("O2"), gnu::no_sanitize_address]] int longestCommon(const std::vector<int>& a, const std::vector<int>& b) {
    // After each element of `a`, cells[j] is the length of the longest common subsequence of what
    // was read of `a` so far and the first j elements of `b`. Cell 0 stands for an empty prefix
    // and stays 0; with an empty `b` it is also the result.
    std::vector<int> row(b.size() + 1, 0);
    int* cells = row.data();
    const int* bs = b.data();
    const std::size_t m = b.size();
    for (const int x : a) {
        int diagonal = 0; // the cell above-left of the one being filled
        for (std::size_t j = 0; j < m; ++j) {
            // The old value must be saved before the cell is overwritten, because it is the
            // diagonal of the next column. For a = {1, 2} and b = {2, 1} the row goes from 0 0 0
            // to 0 0 1 and then to 0 1 1, so the result is 1.
            const int above = cells[j + 1];
            cells[j + 1] = x == bs[j] ? diagonal + 1 : std::max(above, cells[j]);
            diagonal = above;
        }
    }
    return cells[m];
}

// `marks` is read at the positions of `side` without a check, so it must be at least as long; the
// caller asserts equal sizes first.
std::vector<int> kept(const std::vector<int>& side, const std::vector<bool>& marks) {
    std::vector<int> result;
    for (std::size_t i = 0; i < side.size(); ++i) {
        if (!marks[i]) {
            result.push_back(side[i]);
        }
    }
    return result;
}

// The script's marks fit the sequences, its kept elements agree in order, and it has the fewest edits.
void expectShortestScript(const std::vector<int>& a, const std::vector<int>& b) {
    const DocumentComparison::EditScript script = DocumentComparison::shortestEditScript(a, b);
    ASSERT_EQ(script.removed.size(), a.size());
    ASSERT_EQ(script.inserted.size(), b.size());
    const std::vector<int> keptA = kept(a, script.removed);
    EXPECT_EQ(keptA, kept(b, script.inserted));
    const int edits = int(a.size() - keptA.size()) + int(b.size() - keptA.size());
    // With removals and insertions only, the fewest edits are both lengths less twice the longest
    // common subsequence. For {1, 2, 3} and {1, 3, 4} that is 3 + 3 - 2 * 2 = 2: remove 2, insert
    // 4. The number is compared and not the script, as several can be equally short.
    EXPECT_EQ(edits, int(a.size() + b.size()) - 2 * longestCommon(a, b));
}

std::vector<int> randomSequence(std::mt19937& random, int length, int alphabet) {
    std::uniform_int_distribution<int> element(0, alphabet - 1);
    std::vector<int> result(static_cast<std::size_t>(length));
    for (int& x : result) {
        x = element(random);
    }
    return result;
}

// The seed is fixed, so a failing pair comes back on the next run with the same standard library.
// Two to five letters in up to 40 places give many repeats, and so many ties between scripts;
// length 0 brings in empty sides.
TEST(DocumentComparisonTest, SmallRandomPairsGetAShortestScript) {
    std::mt19937 random(61);
    std::uniform_int_distribution<int> alphabet(2, 5);
    std::uniform_int_distribution<int> length(0, 40);
    for (int pair = 0; pair < 2000; ++pair) {
        const int letters = alphabet(random);
        const std::vector<int> a = randomSequence(random, length(random), letters);
        const std::vector<int> b = randomSequence(random, length(random), letters);
        SCOPED_TRACE(pair);
        expectShortestScript(a, b);
        // A failed ASSERT in `expectShortestScript` returns from that function only, so without
        // this check the loop would go on and could report many more pairs.
        if (HasFailure()) {
            return;
        }
    }
}

TEST(DocumentComparisonTest, LargePairsGetAShortestScript) {
    std::mt19937 random(5000);
    struct Case {
        const char* name;
        double changed; // the share of lines replaced, removed or preceded by an inserted one
        int alphabet;   // how many distinct lines there are to draw from
    };
    const QList<Case> cases{
        {"1 % of few lines", 0.01, 4},      {"1 % of many lines", 0.01, 300},  {"1 % of unique lines", 0.01, 1 << 30},
        {"1 %, some repeated", 0.01, 40},   {"1 % of two lines", 0.01, 2},     {"1 % again", 0.01, 1000},
        {"1 % of a hundred", 0.01, 100},    {"50 % of few lines", 0.5, 4},     {"50 % of many lines", 0.5, 300},
        {"50 % of unique lines", 0.5, 1 << 30}, {"50 %, some repeated", 0.5, 40}, {"50 % of two lines", 0.5, 2},
        {"50 % again", 0.5, 1000},          {"50 % of a hundred", 0.5, 100},   {"all of few lines", 1.0, 4},
        {"all of many lines", 1.0, 300},    {"all of unique lines", 1.0, 1 << 30}, {"all, some repeated", 1.0, 40},
        {"all of two lines", 1.0, 2},       {"all of a hundred", 1.0, 100},
    };
    ASSERT_EQ(cases.size(), 20);
    std::uniform_real_distribution<double> chance(0, 1);
    std::uniform_int_distribution<int> edit(0, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> a = randomSequence(random, 5000, c.alphabet);
        std::uniform_int_distribution<int> line(0, c.alphabet - 1);
        std::vector<int> b;
        for (const int x : a) {
            // A full `b` takes no more edits; the rest of `a` is still appended and is cut off
            // below. `chance` draws below 1, so a share of 1.0 sends each line to the switch until
            // `b` is full.
            if (b.size() >= 5000 || chance(random) >= c.changed) {
                b.push_back(x);
                continue;
            }
            // The three edits are equally likely and add 1, 0 and 2 lines, one on average, so `b`
            // stays about as long as `a`. A replacement can draw the old line again, with two
            // letters in about half of the cases.
            switch (edit(random)) {
            case 0: b.push_back(line(random)); break; // replaced
            case 1: break;                            // removed
            default: b.push_back(line(random)); b.push_back(x); break; // a line inserted before it
            }
        }
        // An insertion at 4,999 lines makes 5,001, and lines copied after that add more. The
        // minimum keeps resize from padding a shorter `b` with zeros, which would count as lines.
        b.resize(std::min<std::size_t>(b.size(), 5000));
        expectShortestScript(a, b);
    }
}

} // namespace
} // namespace veldmark
