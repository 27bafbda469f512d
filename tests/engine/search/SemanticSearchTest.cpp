// Semantic search with a scripted model: what is embedded, which files become hits and in what order, and
// that the model is unloaded on every way out; then the program's own lexical model.
#include "engine/search/SemanticSearch.h"

#include "engine/core/TextRules.h"
#include "support/TestSupport.h"

#include <cmath>
#include <limits>

namespace veldmark {
namespace {

using Component = ContextualEmbedding::Component;

// A model whose token vectors a test writes down: `vectors(text)` gives dense vectors, one per token.
struct Script {
    // An empty outer list means no token at all, so the model never calls its visitor. A test can
    // also throw from here, which makes that text's `embed` fail.
    std::function<QList<QList<double>>(const QString& text)> vectors;
    bool assets = true;
    bool loadFails = false;
    // Entries are written before the scripted action runs, so a load or an embedding that throws
    // still leaves its line here.
    QStringList log; // "load", "unload", "embed <text>"
    // Counts models made by the provider, whether or not they are loaded afterwards.
    int made = 0;
};

class ScriptedEmbedding final : public ContextualEmbedding {
public:
    // The script is shared because the search gets the model as a `unique_ptr`, while the test
    // reads the log after the search has returned.
    explicit ScriptedEmbedding(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    bool hasAvailableAssets() const override { return m_script->assets; }
    void load() override {
        m_script->log << QStringLiteral("load");
        if (m_script->loadFails) {
            throw Error(QStringLiteral("模型载入失败。"));
        }
    }
    void unload() override { m_script->log << QStringLiteral("unload"); }
    // Replays the script as one `visit` per token. Zeros are passed as components too, and each
    // row's own length is given as its dimension, so rows of unequal length act as tokens of
    // different dimensions.
    void embed(const QString& text, const TokenVisitor& visit) override {
        m_script->log << QStringLiteral("embed ") + text;
        for (const QList<double>& values : m_script->vectors(text)) {
            std::vector<Component> components;
            for (qsizetype i = 0; i < values.size(); ++i) {
                components.push_back({quint32(i), values[i]});
            }
            visit({values.size(), components});
        }
    }

private:
    std::shared_ptr<Script> m_script;
};

ContextualEmbedding::Provider scripted(const std::shared_ptr<Script>& script) {
    // The lambda holds its own reference to the script, and every model it makes writes to the
    // same log and counter.
    return [script]() -> std::unique_ptr<ContextualEmbedding> {
        ++script->made;
        return std::make_unique<ScriptedEmbedding>(script);
    };
}

// A unit vector scoring `score` against the query vector (1, 0, 0).
QList<double> scoring(double score) {
    // The length is 1 and the product with (1, 0, 0) is the first component: 0.6 gives (0.6, 0.8,
    // 0). The `max` keeps rounding from handing `sqrt` a negative number, which would give NaN.
    return {score, std::sqrt(std::max(0.0, 1 - score * score)), 0};
}

// Leaving out `document` describes a file whose text was never read, which differs from one whose
// text is marked unavailable. Nothing is created on disk.
FileEntry file(const QString& relativePath, std::optional<DocumentText> document = std::nullopt) {
    FileEntry entry;
    entry.relativePath = relativePath;
    entry.url = QStringLiteral("/root/") + relativePath;
    entry.document = std::move(document);
    return entry;
}

DocumentText text(const QString& body) {
    return DocumentText::searchable({DocumentText::Section{body, std::nullopt, std::nullopt}});
}

// The hits as "<path> <score> [k]" lines.
QStringList described(const QList<SemanticHit>& hits) {
    QStringList lines;
    for (const SemanticHit& hit : hits) {
        // Two decimals hide the rounding of the vector arithmetic, so hits can be compared as
        // exact text.
        lines << QStringLiteral("%1 %2%3")
                     .arg(hit.entry.relativePath)
                     .arg(hit.score, 0, 'f', 2)
                     .arg(hit.keywordMatch ? QStringLiteral(" k") : QString());
    }
    return lines;
}

// The query is "季度报告"; each file scores what its name's entry in `scores` says.
std::shared_ptr<Script> byName(QHash<QString, QList<QList<double>>> perName) {
    auto script = std::make_shared<Script>();
    script->vectors = [perName](const QString& text) -> QList<QList<double>> {
        // A candidate is embedded as name, line feed, excerpt; the trimmed query has no line feed.
        // That alone tells the two apart here, so a query with an inner line feed would be taken
        // for a file.
        if (!text.contains(QLatin1Char('\n'))) {
            return {{1, 0, 0}};
        }
        // The key is the bare file name, not the path, so "季度报告/摘要.txt" is looked up as "摘要.txt".
        // A name without an entry yields no tokens.
        return perName.value(text.section(QLatin1Char('\n'), 0, 0));
    };
    return script;
}

TEST(SemanticSearch, ABlankQueryFindsNothingWithoutTouchingTheModel) {
    auto script = byName({});
    const FileInventory inventory({file(QStringLiteral("a.txt"), text(QStringLiteral("季度报告")))});
    // The query mixes a space, a line feed, a tab and the ideographic space U+3000; all of them
    // count as blank.
    EXPECT_TRUE(
        SemanticSearch::search(QStringLiteral(" \n\t\u3000"), inventory, {}, scripted(script)).isEmpty());
    // Stricter than an empty log, which would also result from a model that was made but not
    // loaded.
    EXPECT_EQ(script->made, 0);
}

TEST(SemanticSearch, WithoutAModelOrItsAssetsTheSearchIsUnavailable) {
    const FileInventory inventory({file(QStringLiteral("a.txt"), text(QStringLiteral("季度报告")))});
    // Fails if the search returns normally; an exception of another type is not caught here and
    // fails the test too.
    const auto unavailable = [&](const ContextualEmbedding::Provider& provider) {
        try {
            SemanticSearch::search(QStringLiteral("报告"), inventory, {}, provider);
            ADD_FAILURE() << "no failure";
        } catch (const SemanticSearch::Failure& failure) {
            EXPECT_EQ(failure, SemanticSearch::Failure(SemanticSearch::Failure::Kind::unavailable));
            EXPECT_EQ(failure.message(), QStringLiteral("本机中文语义模型不可用。关键词搜索仍可使用。"));
        }
    };
    // Two separate causes give the same failure: a provider that returns null, and a model that
    // reports no assets.
    unavailable([] { return std::unique_ptr<ContextualEmbedding>(); });
    auto script = byName({});
    script->assets = false;
    unavailable(scripted(script));
    EXPECT_TRUE(script->log.isEmpty()) << "a model without assets is never loaded";

    // A model that fails to load is given back without an unload.
    script->assets = true;
    script->loadFails = true;
    // The model's own error reaches the caller unchanged instead of being turned into the
    // `unavailable` failure.
    EXPECT_THROW_MESSAGE(SemanticSearch::search(QStringLiteral("报告"), inventory, {}, scripted(script)),
                         Error, "模型载入失败。");
    EXPECT_EQ(script->log, QStringList{QStringLiteral("load")});
}

TEST(SemanticSearch, WhatIsEmbeddedAndWhichFilesBecomeHits) {
    const double infinity = std::numeric_limits<double>::infinity();
    // Each row isolates one rule. Score 0 is a hit only with a keyword match; infinity is dropped
    // even with one; the four-component vector cannot be compared with the three-component query.
    // The two files scoring 0.9 would lead the plain hits if they were embedded.
    auto script = byName({
        {QStringLiteral("季度报告.pdf"), {scoring(0)}},          // no text, found by its path
        {QStringLiteral("季度报告 旧.pdf"), {scoring(-0.4)}},    // no text, found by its path, negative
        {QStringLiteral("季度报告 坏.pdf"), {{infinity, 0, 0}}}, // no text, found by its path, not a number
        {QStringLiteral("零分.txt"), {scoring(0)}},
        {QStringLiteral("相关.txt"), {scoring(0.3)}},
        {QStringLiteral("另一维.txt"), {{1, 0, 0, 0}}},
        {QStringLiteral("无向量.txt"), {}},
        {QStringLiteral("不可读.txt"), {scoring(0.9)}},
        {QStringLiteral("无正文.txt"), {scoring(0.9)}},
        {QStringLiteral("摘要.txt"), {scoring(0.5)}},
    });
    // Longer than the 360 characters an excerpt holds, so the cut shows.
    const QString body = QString(400, QChar(0x6587)); // "文" × 400
    const FileInventory inventory({
        file(QStringLiteral("季度报告.pdf")),
        file(QStringLiteral("季度报告 旧.pdf")),
        file(QStringLiteral("季度报告 坏.pdf")),
        file(QStringLiteral("零分.txt"), text(QStringLiteral("没有关系"))),
        file(QStringLiteral("相关.txt"), text(QStringLiteral("开头  第三季度的营业收入\n结尾"))),
        file(QStringLiteral("另一维.txt"), text(QStringLiteral("季度"))),
        file(QStringLiteral("无向量.txt"), text(QStringLiteral("季度"))),
        file(QStringLiteral("不可读.txt"), DocumentText::unavailable(QStringLiteral("已加密"))),
        file(QStringLiteral("无正文.txt")),
        file(QStringLiteral("季度报告/摘要.txt"), text(body)),
    });
    // The trailing line feed matters: passed on untrimmed, the script would take the query for a
    // file name and return no vector, and there would be no hits. The inner space separates two
    // terms.
    const QList<SemanticHit> hits =
        SemanticSearch::search(QStringLiteral(" 季度 报告\n"), inventory, {}, scripted(script));
    // A keyword match's key is its score + 1: 1.5, 1.0, 0.6, then the plain 0.3.
    EXPECT_EQ(described(hits),
              (QStringList{QStringLiteral("季度报告/摘要.txt 0.50 k"), QStringLiteral("季度报告.pdf 0.00 k"),
                           QStringLiteral("季度报告 旧.pdf -0.40 k"), QStringLiteral("相关.txt 0.30")}));
    // Stops the test here, because the indexes below would otherwise run past the end of a shorter
    // list.
    ASSERT_EQ(hits.size(), 4);
    // Every term in the path: the excerpt is the start of the text; no text: empty; else around the term.
    EXPECT_EQ(hits[0].excerpt, QString(360, QChar(0x6587)));
    EXPECT_EQ(hits[1].excerpt, QString());
    // The double space and the line feed each become one space. This file has only "季度", and only
    // in its text, so it is no keyword match.
    EXPECT_EQ(hits[3].excerpt, QStringLiteral("开头 第三季度的营业收入 结尾"));
    EXPECT_EQ(hits[0].id(), QStringLiteral("/root/季度报告/摘要.txt"));

    // The query trimmed first, then each candidate's name, a line feed and its excerpt; files without text
    // that the keywords do not find are never embedded.
    EXPECT_EQ(script->log.first(), QStringLiteral("load"));
    EXPECT_EQ(script->log.at(1), QStringLiteral("embed 季度 报告"));
    // Without text the excerpt is empty, but the line feed after the name stays.
    EXPECT_TRUE(script->log.contains(QStringLiteral("embed 季度报告.pdf\n")));
    EXPECT_TRUE(script->log.contains(QStringLiteral("embed 摘要.txt\n") + QString(360, QChar(0x6587))));
    for (const QString& line : script->log) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("embed 不可读.txt")) ||
                     line.startsWith(QStringLiteral("embed 无正文.txt")))
            << line.toStdString();
    }
    EXPECT_EQ(script->log.last(), QStringLiteral("unload"));
    EXPECT_EQ(script->log.count(QStringLiteral("unload")), 1);
}

TEST(SemanticSearch, TheBonusDoesNotAlwaysWinAndEqualKeysGoByPath) {
    // The key of kw.txt is -0.5 + 1 = 0.5, below the plain 0.6 and above the plain 0.2. The
    // inventory lists the files in a different order from the expected one, so the result depends
    // on sorting.
    auto script = byName({
        {QStringLiteral("kw.txt"), {scoring(-0.5)}},
        {QStringLiteral("other.txt"), {scoring(0.6)}},
        {QStringLiteral("a.txt"), {scoring(0.2)}},
        {QStringLiteral("B.txt"), {scoring(0.2)}},
    });
    const FileInventory inventory({
        file(QStringLiteral("a.txt"), text(QStringLiteral("甲"))),
        file(QStringLiteral("B.txt"), text(QStringLiteral("乙"))),
        file(QStringLiteral("kw.txt"), text(QStringLiteral("丙"))),
        file(QStringLiteral("other.txt"), text(QStringLiteral("丁"))),
    });
    // Paths in code-point order: "B" (U+0042) before "a" (U+0061).
    EXPECT_EQ(described(SemanticSearch::search(QStringLiteral("kw"), inventory, {}, scripted(script))),
              (QStringList{QStringLiteral("other.txt 0.60"), QStringLiteral("kw.txt -0.50 k"),
                           QStringLiteral("B.txt 0.20"), QStringLiteral("a.txt 0.20")}));
}

TEST(SemanticSearch, EveryWayOutAfterLoadingUnloads) {
    const FileInventory inventory({
        file(QStringLiteral("1.txt"), text(QStringLiteral("一"))),
        file(QStringLiteral("2.txt"), text(QStringLiteral("二"))),
        file(QStringLiteral("3.txt"), text(QStringLiteral("三"))),
    });
    // `queryVector` false makes the query embed to no tokens; `sample` answers for the files;
    // `expect` runs the search itself, since one case returns and the others throw.
    struct Case {
        const char* name;
        bool queryVector;
        std::function<QList<QList<double>>(const QString&, const CancellationToken&)> sample;
        std::function<void(const CancellationToken&, const ContextualEmbedding::Provider&)> expect;
    };
    const auto half = [](const QString&, const CancellationToken&) {
        return QList<QList<double>>{scoring(0.5)};
    };
    const QList<Case> cases{
        {"the query gives no vector", false, half,
         [&](const CancellationToken& token, const ContextualEmbedding::Provider& provider) {
             EXPECT_TRUE(SemanticSearch::search(QStringLiteral("问"), inventory, token, provider).isEmpty());
         }},
        {"a sample fails", true,
         [](const QString& text, const CancellationToken&) -> QList<QList<double>> {
             // The first file has already succeeded, so the error arises in the middle of the loop
             // over the files.
             if (text.startsWith(QStringLiteral("2.txt"))) {
                 throw Error(QStringLiteral("嵌入失败。"));
             }
             return {scoring(0.5)};
         },
         [&](const CancellationToken& token, const ContextualEmbedding::Provider& provider) {
             EXPECT_THROW_MESSAGE(SemanticSearch::search(QStringLiteral("问"), inventory, token, provider),
                                  Error, "嵌入失败。");
         }},
        {"cancelled while the first file is embedded", true,
         [](const QString& text, const CancellationToken& token) -> QList<QList<double>> {
             if (text.startsWith(QStringLiteral("1.txt"))) {
                 // Cancels from inside the model, which still returns a good vector. The search
                 // has to notice the token itself and stop before the third file.
                 token.cancel();
             }
             return {scoring(0.5)};
         },
         [&](const CancellationToken& token, const ContextualEmbedding::Provider& provider) {
             EXPECT_THROW(SemanticSearch::search(QStringLiteral("问"), inventory, token, provider),
                          Cancelled);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = std::make_shared<Script>();
        const CancellationToken token;
        // The token is captured by copy, so cancelling works only because copies share their
        // state. `c` is captured by reference, which holds because the script is used only within
        // this round.
        script->vectors = [&c, token](const QString& text) -> QList<QList<double>> {
            if (!text.contains(QLatin1Char('\n'))) {
                return c.queryVector ? QList<QList<double>>{{1, 0, 0}} : QList<QList<double>>{};
            }
            return c.sample(text, token);
        };
        c.expect(token, scripted(script));
        EXPECT_EQ(script->log.last(), QStringLiteral("unload"));
        // `count` compares whole entries, so "unload" is not counted as "load".
        EXPECT_EQ(script->log.count(QStringLiteral("load")), 1);
        EXPECT_EQ(script->log.count(QStringLiteral("unload")), 1);
        // Nothing after the failing file was embedded.
        EXPECT_FALSE(script->log.contains(QStringLiteral("embed 3.txt\n三")));
    }
}

TEST(SemanticSearch, PoolingAddsTheTokensOfTheFirstDimensionAndCutsTheText) {
    // `vector` is called directly on a model that is never loaded, so the log holds only "embed"
    // lines.
    auto script = std::make_shared<Script>();
    ScriptedEmbedding model(script);
    script->vectors = [](const QString& text) -> QList<QList<double>> {
        if (text == QStringLiteral("零")) {
            return {{1, -1}, {-1, 1}};
        }
        // The first token fixes the dimension at 2. Were the second one added, the sum would be
        // (3, 8) instead of (3, 4).
        return {{3, 0}, {0, 4, 0}, {0, 4}};
    };
    const std::optional<SemanticSearch::Vector> pooled = SemanticSearch::vector(QStringLiteral("文"), model);
    ASSERT_TRUE(pooled.has_value());
    EXPECT_EQ(pooled->dimension, 2);
    ASSERT_EQ(pooled->components.size(), 2u);
    // (3, 0) + (0, 4), the three-component token left out, divided by 5.
    EXPECT_DOUBLE_EQ(pooled->components[0].value, 0.6);
    EXPECT_DOUBLE_EQ(pooled->components[1].value, 0.8);
    EXPECT_FALSE(SemanticSearch::vector(QStringLiteral("零"), model).has_value())
        << "a zero sum gives nothing";

    // Only the first 512 characters are embedded, a cluster counting once.
    const QString cluster = QStringLiteral("e\u0301");
    QString longText;
    for (int i = 0; i < 600; ++i) {
        longText += cluster;
    }
    SemanticSearch::vector(longText, model);
    QString expected;
    for (int i = 0; i < 512; ++i) {
        expected += cluster;
    }
    EXPECT_EQ(script->log.last(), QStringLiteral("embed ") + expected);
}

TEST(SemanticSearch, AllQualifyingFilesAreReturned) {
    auto script = std::make_shared<Script>();
    // Every file scores 0.1 without a keyword match, so all keys are equal and the path alone
    // decides the order.
    script->vectors = [](const QString& text) -> QList<QList<double>> {
        return text.contains(QLatin1Char('\n')) ? QList<QList<double>>{scoring(0.1)}
                                                : QList<QList<double>>{{1, 0, 0}};
    };
    QList<FileEntry> entries;
    for (int i = 0; i < 3000; ++i) {
        // Padding to four digits makes path order equal number order; unpadded, "f10.txt" would
        // sort before "f2.txt".
        entries.append(
            file(QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0')), text(QStringLiteral("文"))));
    }
    const QList<SemanticHit> hits =
        SemanticSearch::search(QStringLiteral("问"), FileInventory(entries), {}, scripted(script));
    ASSERT_EQ(hits.size(), 3000);
    EXPECT_EQ(hits.first().entry.relativePath, QStringLiteral("f0000.txt"));
    EXPECT_EQ(hits.last().entry.relativePath, QStringLiteral("f2999.txt"));
}

} // namespace
} // namespace veldmark
