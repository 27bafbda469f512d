// The program's own embedding of simplified Chinese, with no model file: each word ICU's dictionary finds in
// the folded text, and each pair of adjacent Chinese characters inside it, becomes a hashed feature of a
// sparse vector. Texts that share a word or a character pair come out close; meaning beyond the words is not
// seen
// ("合同" finds "劳动合同" and "签订合同" finds "合同签订", but "合同" does not find "协议").
// Thread rules: one object per search, loaded and unloaded on that search's thread; while loaded it embeds on
// any number of threads at once (each has its own ICU word-break iterator). The same text gives the same
// vectors everywhere.
#pragma once

#include "engine/search/ContextualEmbedding.h"

#include <QStringList>

namespace veldmark {

class LexicalEmbedding final : public ContextualEmbedding {
public:
    // Features are hashed into this many dimensions.
    static constexpr qint64 kDimension = qint64(1) << 20;

    // The model: always one, since it needs nothing but ICU.
    static std::unique_ptr<ContextualEmbedding> forSimplifiedChinese();

    LexicalEmbedding();
    ~LexicalEmbedding() override;
    LexicalEmbedding(const LexicalEmbedding&) = delete;
    LexicalEmbedding& operator=(const LexicalEmbedding&) = delete;

    // False when ICU has no Chinese dictionary (it would cut "劳动合同" into single characters).
    bool hasAvailableAssets() const override;
    // Makes sure ICU gives this thread a word-break iterator. Throws Error when it cannot.
    void load() override;
    void unload() override;
    bool embedsConcurrently() const override { return true; }
    QString vectorsName() const override { return QStringLiteral("lexical-zh-hans-1"); }
    // One vector per word of `text` after folding (case, width and diacritics ignored), function words ("的",
    // "了", "the" …) left out. Throws Error when not loaded.
    void embed(const QString& text, const TokenVisitor& visit) override;

    // The words of `text` that get a vector, folded, in text order. Throws Error when not loaded.
    QStringList tokens(const QString& text);

private:
    // Calls `each` with the UTF-16 range of every kept word of the folded `text`.
    template <typename F> void forEachWord(const QString& folded, F&& each);

    bool m_loaded = false;
};

} // namespace veldmark
