// An on-device embedding of simplified Chinese text into one vector per token: what semantic search needs of
// a model, so that any model offering these operations can serve it (the program's own is LexicalEmbedding).
// Thread rules: one model object belongs to one search; it is loaded and unloaded on that search's thread and
// embeds on it alone, unless it says it embeds concurrently. Models share nothing.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace veldmark {

class ContextualEmbedding {
public:
    // One component of a token vector.
    struct Component {
        quint32 index;
        double value;
    };
    // The vector of one token: its dimension and its components by ascending index. Components left out are
    // zero, so a sparse model lists few and a dense one lists them all. Valid while the visitor runs.
    struct TokenVector {
        qint64 dimension = 0;
        std::span<const Component> components;
    };
    using TokenVisitor = std::function<void(const TokenVector&)>;
    // Gives the model for simplified Chinese, or none when the machine has none.
    using Provider = std::function<std::unique_ptr<ContextualEmbedding>()>;

    virtual ~ContextualEmbedding() = default;

    // Sorts `components` by index and adds up those of one index, as an element-wise sum would.
    static void addUp(std::vector<Component>& components);

    // Whether what the model needs is on the machine; nothing is ever downloaded.
    virtual bool hasAvailableAssets() const = 0;
    // Makes the model ready; throws the model's error.
    virtual void load() = 0;
    virtual void unload() = 0;
    // Hands `visit` the vector of each token of `text`, in text order (tokens that carry no meaning give
    // none). Requires a loaded model. Throws the model's error.
    virtual void embed(const QString& text, const TokenVisitor& visit) = 0;
    // Whether the loaded model may embed on several threads at once; searches then share the work out.
    virtual bool embedsConcurrently() const { return false; }
    // Names the vectors the model gives: a model under the same name gives the same vectors for the same
    // text, so searches may keep them for the next search. Empty (the default): nothing is kept.
    virtual QString vectorsName() const { return QString(); }
};

} // namespace veldmark
