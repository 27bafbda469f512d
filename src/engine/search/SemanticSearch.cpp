#include "engine/search/SemanticSearch.h"

#include "engine/core/TextRules.h"

#include <QSet>
#include <algorithm>
#include <cmath>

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
    // Components of one index are added, as in an element-wise sum.
    std::stable_sort(sum.begin(), sum.end(),
                     [](const Component& a, const Component& b) { return a.index < b.index; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < sum.size(); ++i) {
        if (kept > 0 && sum[kept - 1].index == sum[i].index) {
            sum[kept - 1].value += sum[i].value;
        } else {
            sum[kept++] = sum[i];
        }
    }
    sum.resize(kept);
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

    std::vector<Ranked> ranked;
    for (const FileEntry& entry : inventory.entries()) {
        token.throwIfCancelled();
        const bool keyword = keywordMatches.contains(entry.url);
        const bool hasSections =
            entry.document && entry.document->isSearchable() && !entry.document->sections().isEmpty();
        if (!hasSections && !keyword) {
            continue;
        }
        const QString excerpt = hasSections ? excerptOf(entry, trimmed) : QString();
        const std::optional<Vector> sample = vector(entry.name() + QLatin1Char('\n') + excerpt, *model);
        if (!sample || sample->dimension != question->dimension) {
            continue;
        }
        const double score = dot(*question, *sample);
        if (!std::isfinite(score) || (!(score > 0) && !keyword)) {
            continue;
        }
        ranked.push_back({score + (keyword ? kKeywordBonus : 0.0), TextRules::nfc(entry.relativePath),
                          SemanticHit{entry, excerpt, keyword, score}});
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
