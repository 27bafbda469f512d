#include "engine/search/SemanticSearch.h"

#include "engine/core/Parallel.h"
#include "engine/core/TextRules.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>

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

} // namespace

Failure::Failure(Kind kind)
    : Error(QStringLiteral("本机中文语义模型不可用。关键词搜索仍可使用。")), m_kind(kind) {}

namespace {

// The summed token vectors of a text before they are made unit length, and their norm (greater than 0).
struct Sum {
    qint64 dimension = 0;
    std::vector<Component> components;
    double norm = 0;
};

std::optional<Sum> summed(const QString& text, ContextualEmbedding& model) {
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
    return Sum{*dimension, std::move(sum), norm};
}

Vector unit(Sum sum) {
    for (Component& c : sum.components) {
        c.value /= sum.norm;
    }
    return Vector{sum.dimension, std::move(sum.components)};
}

} // namespace

std::optional<Vector> vector(const QString& text, ContextualEmbedding& model) {
    std::optional<Sum> sum = summed(text, model);
    if (!sum) {
        return std::nullopt;
    }
    return unit(std::move(*sum));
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

// A sample's vector as kept between searches. Sums of counts (as the lexical model gives) are packed with
// their index into one word each and divided by the norm when used, which gives the very values the unit
// vector holds; other vectors are kept as they are.
class KeptVector {
public:
    explicit KeptVector(Sum sum) : m_dimension(sum.dimension), m_norm(sum.norm) {
        const bool packs = std::all_of(sum.components.begin(), sum.components.end(), [](const Component& c) {
            return c.index < (quint32(1) << kIndexBits) && c.value >= 1 && c.value <= kCountMask &&
                   c.value == std::floor(c.value);
        });
        if (packs) {
            m_packed.reserve(sum.components.size());
            for (const Component& c : sum.components) {
                m_packed.push_back(c.index << kCountBits | quint32(c.value));
            }
        } else {
            m_unit = unit(std::move(sum));
        }
    }

    qint64 dimension() const { return m_dimension; }

    // dot(question, v) for the unit vector v this stands for, summed in the same order.
    double dotWith(const Vector& question) const {
        if (m_unit) {
            return dot(question, *m_unit);
        }
        const auto index = [](quint32 packed) { return packed >> kCountBits; };
        const auto value = [this](quint32 packed) { return double(packed & kCountMask) / m_norm; };
        double result = 0;
        if (question.components.size() <= m_packed.size()) {
            auto from = m_packed.begin();
            for (const Component& c : question.components) {
                from = std::lower_bound(from, m_packed.end(), c.index,
                                        [](quint32 packed, quint32 i) { return (packed >> kCountBits) < i; });
                if (from == m_packed.end()) {
                    break;
                }
                if (index(*from) == c.index) {
                    result += c.value * value(*from);
                }
            }
            return result;
        }
        auto from = question.components.begin();
        for (quint32 packed : m_packed) {
            from = std::lower_bound(from, question.components.end(), index(packed),
                                    [](const Component& x, quint32 i) { return x.index < i; });
            if (from == question.components.end()) {
                break;
            }
            if (from->index == index(packed)) {
                result += value(packed) * from->value;
            }
        }
        return result;
    }

private:
    static constexpr int kCountBits = 12;
    static constexpr int kIndexBits = 32 - kCountBits;
    static constexpr quint32 kCountMask = (quint32(1) << kCountBits) - 1;
    qint64 m_dimension;
    double m_norm;
    std::vector<quint32> m_packed;
    std::optional<Vector> m_unit;
};

// What a search made of one record: kept with the record's level while the level lives, for the next
// search with the same query (all of it) or another (the vector, while the excerpt stays the same).
struct Made {
    QString query; // trimmed
    bool keyword = false;
    QString excerpt;
    std::shared_ptr<const KeptVector> vector; // null: the sample gave none
    QString path;                             // the relative path, NFC
};

// The records of one level as searches made them, for one model at a time. Any thread.
class LevelSamples {
public:
    LevelSamples() : m_state(std::make_unique<State>()) {}

    std::shared_ptr<const Made> at(const QString& model, qsizetype index) const {
        const std::lock_guard lock(m_state->lock);
        if (m_state->model != model) {
            return nullptr;
        }
        const auto it = m_state->made.find(index);
        return it == m_state->made.end() ? nullptr : it->second;
    }
    void keep(const QString& model, qsizetype index, std::shared_ptr<const Made> made) const {
        const std::lock_guard lock(m_state->lock);
        if (m_state->model != model) {
            m_state->model = model;
            m_state->made.clear();
        }
        m_state->made.insert_or_assign(index, std::move(made));
    }

private:
    struct State {
        std::mutex lock;
        QString model;
        std::unordered_map<qsizetype, std::shared_ptr<const Made>> made; // by place in the level's records
    };
    std::unique_ptr<State> m_state;
};

// Whether FileInventory::search keeps `entry` for a query of these terms: each is in the path or in a
// section.
bool keywordMatch(const FileEntry& entry, const QStringList& terms) {
    const QList<DocumentText::Section> sections =
        entry.document && entry.document->isSearchable() ? entry.document->sections() : QList<DocumentText::Section>{};
    return std::all_of(terms.cbegin(), terms.cend(), [&](const QString& term) {
        return TextRules::contains(entry.relativePath, term) ||
               std::any_of(sections.cbegin(), sections.cend(),
                           [&](const auto& section) { return TextRules::contains(section.text, term); });
    });
}

bool hasSections(const FileEntry& entry) {
    return entry.document && entry.document->isSearchable() && !entry.document->sections().isEmpty();
}

// One record of the snapshot and the level holding it.
using Candidate = FileInventory::EntryRef;

// The candidate's sample and its vector, from what an earlier search kept where it can.
std::shared_ptr<const Made> made(const Candidate& candidate, bool withSections, const QString& query,
                                 const QStringList& terms, const QString& modelName, const LevelSamples* kept,
                                 ContextualEmbedding& model) {
    const FileEntry& entry = *candidate.entry;
    const qsizetype index = candidate.entry - candidate.files->entries().constData();
    std::shared_ptr<const Made> before = kept ? kept->at(modelName, index) : nullptr;
    if (before && before->query == query) {
        return before;
    }
    auto made = std::make_shared<Made>();
    made->query = query;
    made->keyword = !withSections || keywordMatch(entry, terms);
    made->excerpt = withSections ? excerptOf(entry, query) : QString();
    if (before && before->excerpt == made->excerpt) {
        made->vector = before->vector;
    } else if (std::optional<Sum> sum = summed(entry.name() + QLatin1Char('\n') + made->excerpt, model)) {
        made->vector = std::make_shared<const KeptVector>(std::move(*sum));
    }
    made->path = before ? before->path : TextRules::nfc(entry.relativePath);
    if (kept) {
        kept->keep(modelName, index, made);
    }
    return made;
}

// What one candidate came to: a hit to rank (its sample set), or nothing.
struct Outcome {
    std::shared_ptr<const Made> sample;
    double score = 0;
    double key = 0;                // the score with the keyword bonus: what the ranking sorts by
    const QString* path = nullptr; // the sample's NFC path, for equal keys
};

// Fills `outcomes[i]` for the candidates from `begin` to `end`, in order, until one fails or a candidate
// before it failed.
void evaluate(const std::vector<Candidate>& candidates, const QString& query, const QStringList& terms,
              const Vector& question, ContextualEmbedding& model, const CancellationToken& token,
              Parallel::FirstFailure& failure, std::vector<Outcome>& outcomes, std::size_t begin,
              std::size_t end) {
    const QString modelName = model.vectorsName();
    const FileInventory::LevelFiles* files = nullptr;
    const LevelSamples* kept = nullptr;
    for (std::size_t i = begin; i < end && !failure.isBefore(i); ++i) {
        try {
            token.throwIfCancelled();
            const Candidate& candidate = candidates[i];
            // The files that are embedded: those with text, and the keyword matches (of which those without
            // text match by their path alone).
            const bool withSections = hasSections(*candidate.entry);
            if (!withSections && !keywordMatch(*candidate.entry, terms)) {
                continue;
            }
            if (!modelName.isEmpty() && candidate.files != files) {
                files = candidate.files;
                kept = &files->derived<LevelSamples>([](const QList<FileEntry>&) { return LevelSamples(); });
            }
            std::shared_ptr<const Made> sample =
                made(candidate, withSections, query, terms, modelName, kept, model);
            if (!sample->vector || sample->vector->dimension() != question.dimension) {
                continue;
            }
            const double score = sample->vector->dotWith(question);
            if (!std::isfinite(score) || (!(score > 0) && !sample->keyword)) {
                continue;
            }
            const double key = score + (sample->keyword ? kKeywordBonus : 0.0);
            const QString* path = &sample->path;
            outcomes[i] = Outcome{std::move(sample), score, key, path};
        } catch (...) {
            failure.note(i, std::current_exception());
            return;
        }
    }
}

// Below this many candidates one thread is quicker than starting others.
constexpr std::size_t kParallelFrom = 2048;
// Threads take the candidates this many at a time.
constexpr std::size_t kChunk = 256;

// Up to sixteen threads for a large pass.
unsigned threadsFor(std::size_t count) {
    return count >= kParallelFrom ? Parallel::threadCount(count, 16) : 1;
}

// A hit's place in the ranking.
struct Place {
    double key;
    const QString* path;
    std::size_t at; // in the snapshot's order

    // Best first; equal keys by path, then in the snapshot's order: a total order, so any sort gives the
    // order a stable sort by key and path would.
    friend bool operator<(const Place& a, const Place& b) {
        if (a.key != b.key) {
            return a.key > b.key;
        }
        const int byPath = TextRules::compareScalarKeys(*a.path, *b.path);
        return byPath != 0 ? byPath < 0 : a.at < b.at;
    }
};

// Sorts the places on up to `threads` threads: runs side by side, then merged in pairs, also side by side.
void sortShared(std::vector<Place>& places, unsigned threads) {
    const std::size_t count = places.size();
    if (threads <= 1) {
        std::sort(places.begin(), places.end());
        return;
    }
    std::vector<std::size_t> bounds;
    for (unsigned t = 0; t <= threads; ++t) {
        bounds.push_back(count * t / threads);
    }
    Parallel::onThreads(threads, [&](unsigned t) {
        std::sort(places.begin() + std::ptrdiff_t(bounds[t]), places.begin() + std::ptrdiff_t(bounds[t + 1]));
    });
    std::vector<Place> merged(count);
    while (bounds.size() > 2) {
        const std::size_t runs = bounds.size() - 1;
        const auto at = [&](std::size_t bound) {
            return places.begin() + std::ptrdiff_t(bounds[std::min(bound, runs)]);
        };
        Parallel::onThreads(unsigned((runs + 1) / 2), [&](unsigned pair) {
            std::merge(at(2 * pair), at(2 * pair + 1), at(2 * pair + 1), at(2 * pair + 2),
                       merged.begin() + std::ptrdiff_t(bounds[2 * pair]));
        });
        std::vector<std::size_t> joined;
        for (std::size_t b = 0; b < runs; b += 2) {
            joined.push_back(bounds[b]);
        }
        joined.push_back(count);
        bounds = std::move(joined);
        places.swap(merged);
    }
}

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
    // The terms are read on every thread: each gets a buffer of its own, so no read has to make one.
    QStringList terms = TextRules::splitTerms(trimmed);
    for (QString& term : terms) {
        term = QString(term.constData(), term.size());
    }
    // The records stay in the snapshot; which of them are embedded is found on the search's threads.
    std::vector<Candidate> candidates;
    const FileInventory::Entries entries = inventory.entries();
    candidates.reserve(std::size_t(entries.size()));
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        candidates.push_back(it.ref());
    }
    token.throwIfCancelled();

    // A model that embeds on several threads at once has the candidates shared out; each candidate's outcome
    // is made by one thread, so the hits are those a single pass would give.
    std::vector<Outcome> outcomes(candidates.size());
    Parallel::FirstFailure failure;
    const auto evaluateRun = [&](std::size_t begin, std::size_t end) {
        evaluate(candidates, trimmed, terms, *question, *model, token, failure, outcomes, begin, end);
    };
    if (model->embedsConcurrently()) {
        Parallel::inChunks(candidates.size(), threadsFor(candidates.size()), kChunk, evaluateRun);
    } else {
        evaluateRun(0, candidates.size());
    }
    // The first failure in the snapshot's order ends the search, with no hits.
    failure.rethrow();

    // Best first; equal keys by path, then in the snapshot's order.
    std::vector<Place> places;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (const Outcome& outcome = outcomes[i]; outcome.sample) {
            places.push_back(Place{outcome.key, outcome.path, i});
        }
    }
    sortShared(places, threadsFor(places.size()));
    // Each hit copies its record, and lets its sample go; both are shared out too.
    QList<SemanticHit> hits(qsizetype(places.size()));
    SemanticHit* const out = hits.data();
    const auto copyRun = [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            Outcome& outcome = outcomes[places[k].at];
            out[k] = SemanticHit{*candidates[places[k].at].entry, outcome.sample->excerpt,
                                 outcome.sample->keyword, outcome.score};
            outcome.sample.reset();
        }
    };
    Parallel::inChunks(places.size(), threadsFor(places.size()), kChunk, copyRun);
    return hits;
}

} // namespace veldmark::SemanticSearch
