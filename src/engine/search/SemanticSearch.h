// Semantic search of one folder source's documents: the question and every document's name and excerpt are
// embedded by an on-device model, ranked by cosine similarity, with a bonus for the files the keyword search
// finds. The model is made, loaded and unloaded by each search. A model that names its vectors has each
// file's sample and vector kept with the file's level of the snapshot while that level lives: the next search
// with the same query embeds only the query and the files of changed levels, and another query only the
// files whose excerpt it changes. The hits are those a search from nothing gives.
// Thread rules: stateless functions; a search blocks and belongs off the main thread.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/Error.h"
#include "engine/inventory/FileInventory.h"
#include "engine/search/ContextualEmbedding.h"
#include "engine/search/LexicalEmbedding.h"

#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace veldmark {

// One file found.
struct SemanticHit {
    FileEntry entry;
    QString excerpt;           // what the row shows, embedded after the file's name
    bool keywordMatch = false; // among the keyword search's files
    double score = 0;          // cosine similarity, -1 to 1, without the keyword bonus

    const QString& id() const { return entry.url; }
};

namespace SemanticSearch {

class Failure : public Error {
public:
    enum class Kind {
        unavailable, // "本机中文语义模型不可用。关键词搜索仍可使用。"
    };
    explicit Failure(Kind kind);
    Kind kind() const { return m_kind; }
    friend bool operator==(const Failure& a, const Failure& b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

// Every text is cut to this many user-perceived characters before it is embedded.
constexpr qsizetype kEmbeddingInputLimit = 512;
// A file whose text holds no query term shows the start of its text, this long.
constexpr qsizetype kFallbackExcerptLength = 360;
// Added to a keyword match's score for ranking only.
constexpr double kKeywordBonus = 1.0;

// A text's embedding: unit length, components by ascending index (those left out are zero).
struct Vector {
    qint64 dimension = 0;
    std::vector<ContextualEmbedding::Component> components;
};

// The files of `inventory` close to `query`, best first, all of them: those with document text that score
// above 0, and the keyword search's files whatever they score (unless their score is not a number). An empty
// or blank query gives none without touching the model. Throws Failure unavailable when
// `forSimplifiedChinese` gives no model or one without its assets, the model's own errors (then no hits at
// all), and Cancelled (checked before each file). The model is unloaded on every way out after it loaded.
QList<SemanticHit>
search(const QString& query, const FileInventory& inventory,
       const CancellationToken& token = CancellationToken::none(),
       const ContextualEmbedding::Provider& forSimplifiedChinese = &LexicalEmbedding::forSimplifiedChinese);

// The unit-length mean direction of the token vectors of the first kEmbeddingInputLimit characters of `text`
// (tokens of another dimension than the first one's left out); nullopt when there is no token vector or the
// sum is zero. Requires a loaded model; throws its errors.
std::optional<Vector> vector(const QString& text, ContextualEmbedding& model);
// The dot product of two vectors of one dimension (their cosine similarity when both have unit length). Walks
// the shorter one.
double dot(const Vector& a, const Vector& b);

} // namespace SemanticSearch

} // namespace veldmark
