#include "engine/search/SemanticSearch.h"

#include "engine/core/TextRules.h"

#include <QSet>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <thread>

namespace veldmark::SemanticSearch {

namespace {

using Component = ContextualEmbedding::Component;

// Unloads a loaded model on every way out of the search.
class Loaded {
public:
    explicit Loaded(ContextualEmbedding& model) : m_model(model) { m_model.load(); }
    ~Loaded() { m_model.unload(); }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;

private:
    ContextualEmbedding& m_model;
};

QString excerptOf(const FileEntry& entry, const QString& query) {
    if (const std::optional<DocumentMatch> match = entry.documentMatch(query)) {
        return match->excerpt;
    }
    if (entry.document && entry.document->isSearchable() && !entry.document->sections().isEmpty()) {
        return TextRules::graphemePrefix(entry.document->sections().first().text, kFallbackExcerptLength);
    }
    return QString();
}

struct Ranked {
    double key;
    QString path; // NFC
    SemanticHit hit;
};

} // namespace

Failure::Failure(Kind kind)
    : Error(QStringLiteral("本机中文语义模型不可用。关键词搜索仍可使用。")), m_kind(kind) {}

std::optional<Vector> vector(const QString& text, ContextualEmbedding& model) {
    std::optional<qint64> dimension;
    std::vector<Component> sum;
    model.embed(TextRules::graphemePrefix(text, kEmbeddingInputLimit),
                [&](const ContextualEmbedding::TokenVector& token) {
                    if (!dimension) {
                        dimension = token.dimension;
                    } else if (token.dimension != *dimension) {
                        return;
                    }
                    sum.insert(sum.end(), token.components.begin(), token.components.end());
                });
    if (!dimension) {
        return std::nullopt;
    }
    ContextualEmbedding::addUp(sum);
    double squares = 0;
    for (const Component& c : sum) {
        squares += c.value * c.value;
    }
    const double norm = std::sqrt(squares);
    if (!(norm > 0)) {
        return std::nullopt;
    }
    for (Component& c : sum) {
        c.value /= norm;
    }
    return Vector{*dimension, std::move(sum)};
}

double dot(const Vector& a, const Vector& b) {
    const Vector& shorter = a.components.size() <= b.components.size() ? a : b;
    const Vector& longer = &shorter == &a ? b : a;
    double result = 0;
    auto from = longer.components.begin();
    for (const Component& c : shorter.components) {
        from = std::lower_bound(from, longer.components.end(), c.index,
                                [](const Component& x, quint32 index) { return x.index < index; });
        if (from == longer.components.end()) {
            break;
        }
        if (from->index == c.index) {
            result += c.value * from->value;
        }
    }
    return result;
}

namespace {

// What one candidate came to: a hit to rank, nothing, or the error that ends the search.
struct Outcome {
    std::optional<Ranked> ranked;
    std::exception_ptr error;
};

// Fills `outcomes[i]` for the candidates from `begin` to `end`, in order, until one fails or `stop` is set.
void evaluate(const std::vector<const FileEntry*>& candidates, const QSet<QString>& keywordMatches,
              const QString& query, const Vector& question, ContextualEmbedding& model,
              const CancellationToken& token, std::atomic_bool& stop, std::vector<Outcome>& outcomes,
              std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end && !stop; ++i) {
        try {
            token.throwIfCancelled();
            const FileEntry& entry = *candidates[i];
            const bool keyword = keywordMatches.contains(entry.url);
            const bool hasSections =
                entry.document && entry.document->isSearchable() && !entry.document->sections().isEmpty();
            const QString excerpt = hasSections ? excerptOf(entry, query) : QString();
            const std::optional<Vector> sample = vector(entry.name() + QLatin1Char('\n') + excerpt, model);
            if (!sample || sample->dimension != question.dimension) {
                continue;
            }
            const double score = dot(question, *sample);
            if (!std::isfinite(score) || (!(score > 0) && !keyword)) {
                continue;
            }
            outcomes[i].ranked =
                Ranked{score + (keyword ? kKeywordBonus : 0.0), TextRules::nfc(entry.relativePath),
                       SemanticHit{entry, excerpt, keyword, score}};
        } catch (...) {
            outcomes[i].error = std::current_exception();
            stop = true;
        }
    }
}

// Below this many candidates one thread is quicker than starting others.
constexpr std::size_t kParallelFrom = 2048;

} // namespace

QList<SemanticHit> search(const QString& query, const FileInventory& inventory,
                          const CancellationToken& token,
                          const ContextualEmbedding::Provider& forSimplifiedChinese) {
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    const std::unique_ptr<ContextualEmbedding> model =
        forSimplifiedChinese ? forSimplifiedChinese() : nullptr;
    if (!model || !model->hasAvailableAssets()) {
        throw Failure(Failure::Kind::unavailable);
    }
    const Loaded loaded(*model);

    const std::optional<Vector> question = vector(trimmed, *model);
    if (!question) {
        return {};
    }
    QSet<QString> keywordMatches;
    for (const FileEntry& entry : inventory.search(trimmed)) {
        keywordMatches.insert(entry.url);
    }
    // The files that are embedded: those with text, and the keyword matches. The records stay in the
    // snapshot.
    std::vector<const FileEntry*> candidates;
    for (const FileEntry& entry : inventory.entries()) {
        token.throwIfCancelled();
        const bool hasSections =
            entry.document && entry.document->isSearchable() && !entry.document->sections().isEmpty();
        if (hasSections || keywordMatches.contains(entry.url)) {
            candidates.push_back(&entry);
        }
    }

    // A model that embeds on several threads at once gets contiguous runs of candidates, one per thread; each
    // candidate's outcome is made by one thread, so the hits are those a single pass would give.
    std::vector<Outcome> outcomes(candidates.size());
    std::atomic_bool stop{false};
    const std::size_t threads = model->embedsConcurrently() && candidates.size() >= kParallelFrom
                                    ? std::size_t(std::clamp(QThread::idealThreadCount(), 1, 8))
                                    : 1;
    if (threads == 1) {
        evaluate(candidates, keywordMatches, trimmed, *question, *model, token, stop, outcomes, 0,
                 candidates.size());
    } else {
        std::vector<std::jthread> workers; // joined however this block is left
        const std::size_t run = (candidates.size() + threads - 1) / threads;
        try {
            for (std::size_t t = 0; t < threads; ++t) {
                const std::size_t begin = t * run;
                const std::size_t end = std::min(candidates.size(), begin + run);
                workers.emplace_back([&, begin, end] {
                    evaluate(candidates, keywordMatches, trimmed, *question, *model, token, stop, outcomes,
                             begin, end);
                });
            }
        } catch (...) {
            stop = true;
            throw;
        }
    }
    // The first failure in the snapshot's order ends the search, with no hits.
    for (const Outcome& outcome : outcomes) {
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
    }

    std::vector<Ranked> ranked;
    for (Outcome& outcome : outcomes) {
        if (outcome.ranked) {
            ranked.push_back(std::move(*outcome.ranked));
        }
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.key != b.key) {
            return a.key > b.key;
        }
        return TextRules::compareScalarKeys(a.path, b.path) < 0;
    });
    QList<SemanticHit> hits;
    hits.reserve(qsizetype(ranked.size()));
    for (Ranked& r : ranked) {
        hits.append(std::move(r.hit));
    }
    return hits;
}

} // namespace veldmark::SemanticSearch
