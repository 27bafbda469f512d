// The program's own embedding: stable hashed features of ICU's words and of Chinese character pairs, what it
// finds and what it cannot, and the cut that bounds a long document.
#include "engine/search/LexicalEmbedding.h"
#include "engine/search/SemanticSearch.h"

#include "engine/core/TextRules.h"
#include "support/TestSupport.h"

#include <QSet>
#include <QThread>
#include <algorithm>
#include <atomic>

namespace veldmark {
namespace {

using Component = ContextualEmbedding::Component;

class Lexical : public ::testing::Test {
protected:
    // The model must be loaded before it embeds anything, so each test gets its own loaded one. A
    // failed ASSERT here skips the test's body; without the dictionary the word boundaries, and
    // with them the expected numbers, could be different.
    void SetUp() override {
        ASSERT_TRUE(m_model.hasAvailableAssets()) << "ICU has no Chinese dictionary here";
        m_model.load();
    }

    // The token vectors of `text` as "index:value" lists.
    QStringList tokenVectors(const QString& text) {
        QStringList tokens;
        m_model.embed(text, [&](const ContextualEmbedding::TokenVector& token) {
            EXPECT_EQ(token.dimension, LexicalEmbedding::kDimension);
            QStringList parts;
            for (const Component& c : token.components) {
                parts << QStringLiteral("%1:%2").arg(c.index).arg(c.value);
            }
            tokens << parts.join(QLatin1Char(' '));
        });
        return tokens;
    }
    double score(const QString& a, const QString& b) {
        const std::optional<SemanticSearch::Vector> x = SemanticSearch::vector(a, m_model);
        const std::optional<SemanticSearch::Vector> y = SemanticSearch::vector(b, m_model);
        // A text without usable words has no vector and scores 0, the same as two texts with
        // nothing in common. Equal texts score 1 in a test below, as vectors scaled to length 1
        // do, so the dot product serves as a cosine.
        return x && y ? SemanticSearch::dot(*x, *y) : 0.0;
    }

    LexicalEmbedding m_model;
};

TEST_F(Lexical, FeaturesAreFixedHashesOfTheFoldedWords) {
    // 64-bit FNV-1a of the UTF-8 form, modulo 2^20: the same in every process and on every machine (no seed).
    // "合同" is a word and its own character pair, so its one index holds 2.
    EXPECT_EQ(tokenVectors(QStringLiteral("合同")), QStringList{QStringLiteral("1027947:2")});
    // Capitals, small letters and full-width forms are folded together before the hash, so five
    // spellings share an index. The value is 1 and not 2, since a Latin word has no Chinese
    // character pair to add to it.
    for (const QString& report :
         {QStringLiteral("report"), QStringLiteral("REPORT"), QStringLiteral("Report"),
          QStringLiteral("ｒｅｐｏｒｔ"), QStringLiteral("ＲＥＰＯＲＴ")}) {
        SCOPED_TRACE(report.toStdString());
        EXPECT_EQ(tokenVectors(report), QStringList{QStringLiteral("164875:1")});
    }
    EXPECT_EQ(tokenVectors(QStringLiteral("Résumé")), tokenVectors(QStringLiteral("resume")));
    // Two words give two tokens in text order, and 合同 keeps the index it has on its own. The pair
    // 动合, which spans the two words, adds nothing.
    EXPECT_EQ(tokenVectors(QStringLiteral("劳动合同")),
              (QStringList{QStringLiteral("781652:2"), QStringLiteral("1027947:2")}));
    // Again, from a new model: nothing depends on the object or the run.
    LexicalEmbedding other;
    other.load();
    QStringList again;
    other.embed(QStringLiteral("劳动合同"), [&](const ContextualEmbedding::TokenVector& token) {
        again << QString::number(token.components.front().index);
    });
    EXPECT_EQ(again, (QStringList{QStringLiteral("781652"), QStringLiteral("1027947")}));
}

TEST_F(Lexical, WordsAndPairsArePicked_FunctionWordsAndPunctuationLeftOut) {
    // 关于 and 的 are dropped as function words. Each remaining word is listed once, although a
    // two-character word counts as its own pair too; that shows in the value of its component and
    // not as a second token.
    EXPECT_EQ(m_model.tokens(QStringLiteral("关于劳动合同的文件")),
              (QStringList{QStringLiteral("劳动"), QStringLiteral("合同"), QStringLiteral("文件")}));
    EXPECT_EQ(m_model.tokens(QStringLiteral("The Annual Report, 2024！")),
              (QStringList{QStringLiteral("annual"), QStringLiteral("report"), QStringLiteral("2024")}));
    EXPECT_TRUE(m_model.tokens(QStringLiteral("的了是，。 the of and")).isEmpty());
    // A text that leaves no token has no vector at all, since zeros could not be scaled to length
    // 1. Callers have to handle the empty result, as `score` does.
    EXPECT_FALSE(SemanticSearch::vector(QStringLiteral("我们的 the"), m_model).has_value());
    EXPECT_FALSE(SemanticSearch::vector(QString(), m_model).has_value());
}

TEST_F(Lexical, TextsSharingAWordOrACharacterPairScoreAboveZeroAndOthersExactlyZero) {
    struct Case {
        const char* name;
        QString a;
        QString b;
        bool related;
    } cases[] = {
        {"a word of a phrase", QStringLiteral("劳动合同"), QStringLiteral("合同"), true},
        {"the same words in another order", QStringLiteral("签订合同"), QStringLiteral("合同签订"), true},
        {"a pair inside a longer word", QStringLiteral("营业收入报表"), QStringLiteral("全年营业额"), true},
        {"case and width", QStringLiteral("ANNUAL 报告"), QStringLiteral("ａｎｎｕａｌ"), true},
        {"meaning is not seen", QStringLiteral("合同"), QStringLiteral("协议"), false},
        {"only function words shared", QStringLiteral("报告的"), QStringLiteral("计划的"), false},
        {"only function words", QStringLiteral("的了"), QStringLiteral("的了"), false},
        {"nothing", QString(), QStringLiteral("报告"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double s = score(c.a, c.b);
        if (c.related) {
            EXPECT_GT(s, 0);
        } else {
            // An exact comparison works here: without a common index the dot product has nothing
            // to round, and a text without a vector gives 0.0 directly. It also relies on the
            // words of these cases having different hashes.
            EXPECT_EQ(s, 0.0);
        }
    }
    // Scaling to length 1 involves rounding, so the product of a vector with itself can miss 1 by
    // a tiny amount.
    EXPECT_NEAR(score(QStringLiteral("年度报告"), QStringLiteral("年度报告")), 1.0, 1e-12);
}

TEST_F(Lexical, OnlyTheFirst512CharactersOfALongDocumentCount) {
    // 510 characters and the two of 报告 fill the 512 exactly, and 合同 begins at the first place past
    // them. A cut two characters later would add the index of 合同 and so change the number of
    // components.
    const QString head = QString(510, QChar(0x6587)) + QStringLiteral("报告"); // 512 characters
    const QString tail = QStringLiteral("合同") + QString(10'000'000, QChar(0x5408));
    const std::optional<SemanticSearch::Vector> whole = SemanticSearch::vector(head + tail, m_model);
    const std::optional<SemanticSearch::Vector> cut = SemanticSearch::vector(head, m_model);
    ASSERT_TRUE(whole && cut);
    ASSERT_EQ(whole->components.size(), cut->components.size());
    for (std::size_t i = 0; i < cut->components.size(); ++i) {
        EXPECT_EQ(whole->components[i].index, cut->components[i].index);
        EXPECT_EQ(whole->components[i].value, cut->components[i].value);
    }
    EXPECT_EQ(score(head + tail, QStringLiteral("合同")), 0.0) << "what lies past the cut is not seen";
}

// The lexical model, said to embed on one thread or on several, and checking each text before it embeds it;
// `named`: under the lexical model's name, so that searches keep its vectors.
class Sharing final : public ContextualEmbedding {
public:
    Sharing(bool concurrent, std::function<void(const QString&)> check = {}, bool named = false)
        : m_concurrent(concurrent), m_check(std::move(check)), m_named(named) {}
    bool hasAvailableAssets() const override { return m_model.hasAvailableAssets(); }
    void load() override { m_model.load(); }
    void unload() override { m_model.unload(); }
    void embed(const QString& text, const TokenVisitor& visit) override {
        // An empty std::function throws when called, hence the test. The check runs before the
        // model, so a text it throws for is not embedded. With several threads it can run on more
        // than one at once, so what it captures must allow that.
        if (m_check) {
            m_check(text);
        }
        m_model.embed(text, visit);
    }
    bool embedsConcurrently() const override { return m_concurrent; }
    QString vectorsName() const override { return m_named ? m_model.vectorsName() : QString(); }

private:
    bool m_concurrent;
    std::function<void(const QString&)> m_check;
    bool m_named;
    LexicalEmbedding m_model;
};

TEST(LexicalSearch, WorkSharedOverThreadsGivesTheHitsOfOnePassAndStopsAtAFailure) {
    static const QStringList words{QStringLiteral("合同"), QStringLiteral("报告"), QStringLiteral("预算"),
                                   QStringLiteral("市场"), QStringLiteral("计划"), QStringLiteral("会议")};
    QList<FileEntry> entries;
    for (int i = 0; i < 6000; ++i) {
        FileEntry entry;
        entry.relativePath = QStringLiteral("f%1.txt").arg(i);
        entry.url = QStringLiteral("/root/") + entry.relativePath;
        // Two picks from six words give 36 different texts for 6,000 files: i = 13 takes words 1
        // and 2, 报告 and 预算. Many files therefore tie, which puts the order among equals to the
        // test.
        const QString body = words.at(i % 6) + words.at((i / 6) % 6) + QStringLiteral("的说明");
        entry.document = DocumentText::searchable({DocumentText::Section{body, std::nullopt, std::nullopt}});
        entries.append(entry);
    }
    const FileInventory inventory(entries);
    const auto run = [&](bool concurrent, std::function<void(const QString&)> check = {}) {
        return SemanticSearch::search(QStringLiteral("合同预算"), inventory, {},
                                      [=] { return std::make_unique<Sharing>(concurrent, check); });
    };
    const QList<SemanticHit> one = run(false);
    const QList<SemanticHit> shared = run(true);
    ASSERT_EQ(one.size(), shared.size());
    ASSERT_GT(one.size(), 2000);
    for (qsizetype i = 0; i < one.size(); ++i) {
        ASSERT_EQ(one[i].entry.url, shared[i].entry.url) << i;
        // The scores must agree exactly, so sharing out the work may not change the arithmetic for
        // a file.
        ASSERT_EQ(one[i].score, shared[i].score) << i;
    }
    // Thousands of equal scores (36 texts): the ranking, sorted in runs and merged, is best first and by
    // path among equals, each file once.
    QSet<QString> seen;
    for (qsizetype i = 0; i < one.size(); ++i) {
        ASSERT_FALSE(seen.contains(one[i].entry.url)) << i;
        seen.insert(one[i].entry.url);
        if (i > 0) {
            // A hit's score leaves out the keyword bonus but the ranking includes it, so it is
            // added back before neighbours are compared.
            const double before =
                one[i - 1].score + (one[i - 1].keywordMatch ? SemanticSearch::kKeywordBonus : 0);
            const double key = one[i].score + (one[i].keywordMatch ? SemanticSearch::kKeywordBonus : 0);
            ASSERT_GE(before, key) << i;
            if (before == key) {
                // Equal keys must be in strictly rising order of path by code point: f10.txt comes
                // before f2.txt.
                ASSERT_LT(TextRules::compareScalars(one[i - 1].entry.relativePath, one[i].entry.relativePath),
                          0)
                    << i;
            }
        }
    }
    EXPECT_THROW_MESSAGE(run(true,
                             [](const QString& text) {
                                 // The text given to the model starts with the file's relative
                                 // path and a line break, which is how a check recognises a single
                                 // file. The query goes through the same check and matches none of
                                 // these names.
                                 if (text.startsWith(QStringLiteral("f4321.txt\n"))) {
                                     throw Error(QStringLiteral("嵌入失败。"));
                                 }
                             }),
                         Error, "嵌入失败。");
    // Of two failures the first in the snapshot's order is thrown, even when the later one comes first.
    std::atomic_bool laterFailed = false;
    // f1 holds up its thread until f5990 has failed, and f10 comes after f1 in the snapshot. The
    // error of f10 must win over that of f5990, although it is meant to be thrown later.
    EXPECT_THROW_MESSAGE(run(true,
                             [&](const QString& text) {
                                 if (text.startsWith(QStringLiteral("f5990.txt\n"))) {
                                     laterFailed = true;
                                     throw Error(QStringLiteral("后一个失败。"));
                                 }
                                 if (text.startsWith(QStringLiteral("f1.txt\n"))) {
                                     // Bounded to 5,000 ms in steps of 10, so the test goes on
                                     // even if f5990 is not reached while f1 waits, for instance
                                     // when there is just one thread.
                                     for (int waited = 0; !laterFailed && waited < 5000; waited += 10) {
                                         QThread::msleep(10);
                                     }
                                 }
                                 if (text.startsWith(QStringLiteral("f10.txt\n"))) {
                                     throw Error(QStringLiteral("前一个失败。"));
                                 }
                             }),
                         Error, "前一个失败。");
    const CancellationToken token;
    EXPECT_THROW(SemanticSearch::search(QStringLiteral("合同预算"), inventory, token,
                                        [token] {
                                            return std::make_unique<Sharing>(
                                                true, [token](const QString& text) {
                                                    if (text.startsWith(QStringLiteral("f5000.txt\n"))) {
                                                        // The lambdas hold copies of the token, and
                                                        // cancelling a copy has to stop the search, so the
                                                        // copies must share one state. The cancel comes from
                                                        // inside the work, and the search must then throw
                                                        // instead of returning the hits found so far.
                                                        token.cancel();
                                                    }
                                                });
                                        }),
                 Cancelled);
}

// Whether two searches gave the same hits in the same order, to the bit.
void expectSameHits(const QList<SemanticHit>& a, const QList<SemanticHit>& b) {
    // A failed ASSERT leaves this function only; the calling test goes on. The sizes come first
    // because the loop reads both lists up to the length of `a`.
    ASSERT_EQ(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].entry, b[i].entry) << i;
        ASSERT_EQ(a[i].excerpt, b[i].excerpt) << i;
        ASSERT_EQ(a[i].keywordMatch, b[i].keywordMatch) << i;
        ASSERT_EQ(a[i].score, b[i].score) << i;
    }
}

TEST(LexicalSearch, KeptVectorsGiveTheHitsOfASearchFromNothingAndOnlyWhatChangedIsEmbeddedAgain) {
    static const QStringList words{QStringLiteral("合同"), QStringLiteral("报告"), QStringLiteral("预算"),
                                   QStringLiteral("市场"), QStringLiteral("计划"), QStringLiteral("会议"),
                                   QStringLiteral("年度"), QStringLiteral("汇总")};
    static const QStringList levels{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")};
    QList<FileEntry> entries;
    for (int i = 0; i < 3000; ++i) {
        FileEntry entry;
        // i = 65 goes to level 丙, as 65 % 3 = 2, and gets the words 报告, 合同 and 报告 from 65 % 8 = 1,
        // 8 % 8 = 0 and 65 / 64 = 1. The directories matter later, when one of them is replaced.
        entry.relativePath = levels.at(i % 3) + QStringLiteral("/f%1.txt").arg(i);
        entry.url = QStringLiteral("/root/") + entry.relativePath;
        // Words far enough apart that the excerpt around one leaves the others out.
        QString filler;
        for (int k = 0; k < 25; ++k) {
            filler += QStringLiteral("项目说明");
        }
        const QString body =
            words.at(i % 8) + filler + words.at((i / 8) % 8) + filler + words.at((i / 64) % 8);
        entry.document = DocumentText::searchable({DocumentText::Section{body, std::nullopt, std::nullopt}});
        entries.append(entry);
    }
    // A file without text found by its path, and one whose text could not be read.
    const auto file = [](const QString& relativePath) {
        FileEntry entry;
        entry.relativePath = relativePath;
        entry.url = QStringLiteral("/root/") + relativePath;
        return entry;
    };
    entries.append(file(QStringLiteral("甲/合同预算.bin")));
    FileEntry unreadable = file(QStringLiteral("乙/预算.pdf"));
    unreadable.document = DocumentText::unavailable(QStringLiteral("无法读取"));
    entries.append(unreadable);

    std::atomic_int embedded = 0;
    const auto kept = [&](const QString& query, const FileInventory& inventory) {
        // Reset for each search, so the number after a call is that call's alone. The models made
        // here carry a name, which lets vectors be kept; the reference search below has no name, a
        // new inventory and one thread.
        embedded = 0;
        return SemanticSearch::search(query, inventory, {}, [&] {
            return std::make_unique<Sharing>(
                true, [&](const QString&) { ++embedded; }, true);
        });
    };
    const auto fromNothing = [](const QString& query, const QList<FileEntry>& records) {
        return SemanticSearch::search(query, FileInventory(records), {},
                                      [] { return std::make_unique<Sharing>(false); });
    };
    const auto sample = [](const FileEntry& entry, const QString& query) {
        // Predicts the excerpt that a search embeds: the surroundings of a match, or else the
        // beginning of the first section. The document is read without a check, so this may be
        // called just for entries that have text.
        if (const std::optional<DocumentMatch> match = entry.documentMatch(query)) {
            return match->excerpt;
        }
        return TextRules::graphemePrefix(entry.document->sections().first().text,
                                         SemanticSearch::kFallbackExcerptLength);
    };
    const QString first = QStringLiteral("合同 预算");
    const QString second = QStringLiteral("会议 年度");
    const int withText = 3000;

    const FileInventory inventory(entries);
    const QList<SemanticHit> hits = kept(first, inventory);
    // The query, the 3,000 texts and one of the two files without text.
    EXPECT_EQ(embedded, 1 + withText + 1);
    ASSERT_GT(hits.size(), 1000);
    expectSameHits(hits, fromNothing(first, entries));

    expectSameHits(kept(first, inventory), hits);
    EXPECT_EQ(embedded, 1) << "the same query again embeds only the query";

    int changedExcerpts = 0;
    for (int i = 0; i < withText; ++i) {
        changedExcerpts += sample(entries[i], first) != sample(entries[i], second);
    }
    // Strictly between none and all: otherwise the count below could not tell a search that embeds
    // just the changed excerpts from one that embeds everything or nothing again.
    ASSERT_GT(changedExcerpts, 0);
    ASSERT_LT(changedExcerpts, withText);
    expectSameHits(kept(second, inventory), fromNothing(second, entries));
    EXPECT_EQ(embedded, 1 + changedExcerpts) << "another query embeds the excerpts it changes";

    // One level read again: only its records are embedded anew.
    QList<FileEntry> level = inventory.filesIn(QStringLiteral("乙"))->entries();
    level[7].document = DocumentText::searchable(
        {DocumentText::Section{QStringLiteral("会议纪要的合同"), std::nullopt, std::nullopt}});
    // The new snapshot exchanges one level, named by the pointer to its old files, and keeps the
    // others. All texts of 乙 are then expected to be embedded again although a single one changed.
    // The query stays the same, so that no changed excerpt in another level adds to the count.
    const FileInventory changed =
        inventory.replacingFiles({{inventory.filesIn(QStringLiteral("乙")).get(),
                                   std::make_shared<const FileInventory::LevelFiles>(level)}});
    // Counted from the list itself: the PDF marked unavailable lies in the same level but is not
    // embedded.
    const qsizetype inLevel = std::count_if(level.cbegin(), level.cend(), [](const FileEntry& e) {
        return e.document && e.document->isSearchable();
    });
    expectSameHits(kept(second, changed), fromNothing(second, changed.entries().toList()));
    EXPECT_EQ(embedded, 1 + inLevel);
    expectSameHits(kept(second, inventory), fromNothing(second, entries));
    EXPECT_EQ(embedded, 1) << "the snapshot before the change keeps its own";
}

TEST(LexicalEmbeddingModel, EmbeddingNeedsALoadedModel) {
    const std::unique_ptr<ContextualEmbedding> model = LexicalEmbedding::forSimplifiedChinese();
    ASSERT_NE(model, nullptr);
    // Before loading, an attempt to embed must throw and not pass as a text without tokens. The
    // same is expected after unloading, so a caller has to load the model again before further
    // use.
    EXPECT_THROW(model->embed(QStringLiteral("报告"), [](const ContextualEmbedding::TokenVector&) {}), Error);
    model->load();
    int tokens = 0;
    model->embed(QStringLiteral("报告"), [&](const ContextualEmbedding::TokenVector&) { ++tokens; });
    EXPECT_EQ(tokens, 1);
    model->unload();
    EXPECT_THROW(model->embed(QStringLiteral("报告"), [](const ContextualEmbedding::TokenVector&) {}), Error);
}

} // namespace
} // namespace veldmark
