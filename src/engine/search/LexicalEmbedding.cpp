#include "engine/search/LexicalEmbedding.h"

#include "engine/core/Error.h"
#include "engine/core/TextRules.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <vector>

namespace veldmark {

namespace {

// 64-bit FNV-1a over the UTF-8 form of the code points added.
class Fnv {
public:
    void add(char32_t cp) {
        if (cp < 0x80) {
            byte(cp);
        } else if (cp < 0x800) {
            byte(0xC0 | (cp >> 6));
            byte(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            byte(0xE0 | (cp >> 12));
            byte(0x80 | ((cp >> 6) & 0x3F));
            byte(0x80 | (cp & 0x3F));
        } else {
            byte(0xF0 | (cp >> 18));
            byte(0x80 | ((cp >> 12) & 0x3F));
            byte(0x80 | ((cp >> 6) & 0x3F));
            byte(0x80 | (cp & 0x3F));
        }
    }
    quint64 value() const { return m_hash; }
    quint32 index() const { return quint32(m_hash % quint64(LexicalEmbedding::kDimension)); }

private:
    void byte(char32_t b) {
        m_hash ^= quint64(b & 0xFF);
        m_hash *= 1099511628211ull;
    }
    quint64 m_hash = 14695981039346656037ull;
};

quint64 hashOf(const QString& text) {
    Fnv fnv;
    for (const char32_t cp : text.toUcs4()) {
        fnv.add(cp);
    }
    return fnv.value();
}

// A small set of hashes looked up once per word: open addressing in a table of a power of two.
class HashSet {
public:
    void insert(quint64 hash) {
        std::size_t at = slot(hash);
        while (m_used[at] && m_hashes[at] != hash) {
            at = (at + 1) % kSlots;
        }
        m_used[at] = true;
        m_hashes[at] = hash;
    }
    bool contains(quint64 hash) const {
        for (std::size_t at = slot(hash); m_used[at]; at = (at + 1) % kSlots) {
            if (m_hashes[at] == hash) {
                return true;
            }
        }
        return false;
    }

private:
    static constexpr std::size_t kSlots = 1024; // well above twice the words, so runs stay short
    static std::size_t slot(quint64 hash) { return std::size_t(hash ^ (hash >> 32)) % kSlots; }
    std::array<quint64, kSlots> m_hashes{};
    std::array<bool, kSlots> m_used{};
};

// Words that carry no subject of their own: particles, pronouns, conjunctions and the verbs of a request in
// Chinese, and the common English stop words. Kept as hashes of their folded forms.
const HashSet& functionWords() {
    static const HashSet words = [] {
        static const char chinese[] = "的 地 得 了 着 过 是 在 和 与 及 或 也 就 都 而 之 其 这 那 个 把 被 "
                                      "对 从 向 为 以 于 给 吗 呢 吧 啊 呀 么 我 你 您 他 "
                                      "她 它 我们 你们 他们 她们 它们 这个 那个 这些 那些 一个 一些 什么 "
                                      "怎么 怎样 如何 哪些 哪个 关于 有关 以及 还有 或者 并且 而且 但是 "
                                      "因为 所以 如果 就是 还是 可以 能 会 要 想 请 帮 帮我 一下 有 没有 不 "
                                      "很 所有 找 查找 找到 寻找 搜索 需要";
        static const char english[] =
            "a an the and or of to in on at for with by from as is are was were be been it "
            "its this that these those i me my we our you your he she they them their what "
            "which who how about into not no do does did can could would will there here all "
            "any some find please";
        HashSet made;
        for (const char* list : {chinese, english}) {
            for (const QString& word : QString::fromUtf8(list).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                made.insert(hashOf(TextRules::fold(word)));
            }
        }
        return made;
    }();
    return words;
}

// Characters that are written without spaces between words, so that a pair of them stands for a word too.
bool isCjk(char32_t cp) {
    // Nothing before the Hangul letters is one of them, and the common ideographs all are.
    if (cp < 0x1100) {
        return false;
    }
    if (cp >= 0x4E00 && cp <= 0x9FFF) {
        return true;
    }
    if (u_hasBinaryProperty(UChar32(cp), UCHAR_IDEOGRAPHIC)) {
        return true;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(UChar32(cp), &status);
    return U_SUCCESS(status) &&
           (script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA || script == USCRIPT_HANGUL);
}

const UChar* utf16(const QString& text) {
    return reinterpret_cast<const UChar*>(text.utf16());
}

UBreakIterator* openWords() {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* words = ubrk_open(UBRK_WORD, "zh_CN", nullptr, 0, &status);
    if (U_FAILURE(status)) {
        ubrk_close(words);
        return nullptr;
    }
    return words;
}

struct WordsCloser {
    void operator()(UBreakIterator* words) const { ubrk_close(words); }
};

// This thread's word-break iterator (ICU's are not to be shared between threads), kept for the thread's life;
// null when ICU gives none.
UBreakIterator* threadWords() {
    thread_local const std::unique_ptr<UBreakIterator, WordsCloser> words(openWords());
    return words.get();
}

// The token's components, reused from one token to the next on this thread.
std::vector<ContextualEmbedding::Component>& scratch() {
    thread_local std::vector<ContextualEmbedding::Component> components;
    return components;
}

void detach(UBreakIterator* words) {
    static const UChar nothing[1] = {0};
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(words, nothing, 0, &status);
}

Error notLoaded() {
    return Error(QStringLiteral("本机中文语义模型尚未载入。"));
}

} // namespace

std::unique_ptr<ContextualEmbedding> LexicalEmbedding::forSimplifiedChinese() {
    return std::make_unique<LexicalEmbedding>();
}

LexicalEmbedding::LexicalEmbedding() = default;

LexicalEmbedding::~LexicalEmbedding() = default;

bool LexicalEmbedding::hasAvailableAssets() const {
    static const bool dictionary = [] {
        UBreakIterator* words = openWords();
        if (!words) {
            return false;
        }
        static const QString phrase = QStringLiteral("劳动合同");
        UErrorCode status = U_ZERO_ERROR;
        ubrk_setText(words, utf16(phrase), int32_t(phrase.size()), &status);
        ubrk_first(words);
        const int32_t firstWordEnd = ubrk_next(words);
        ubrk_close(words);
        return U_SUCCESS(status) && firstWordEnd == 2;
    }();
    return dictionary;
}

void LexicalEmbedding::load() {
    if (!threadWords()) {
        throw Error(QStringLiteral("无法载入本机中文分词。"));
    }
    m_loaded = true;
}

void LexicalEmbedding::unload() {
    m_loaded = false;
}

template <typename F> void LexicalEmbedding::forEachWord(const QString& folded, F&& each) {
    if (!m_loaded) {
        throw notLoaded();
    }
    UBreakIterator* words = threadWords();
    if (!words) {
        throw Error(QStringLiteral("无法载入本机中文分词。"));
    }
    if (folded.isEmpty() || folded.size() > std::numeric_limits<int32_t>::max()) {
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(words, utf16(folded), int32_t(folded.size()), &status);
    if (U_FAILURE(status)) {
        throw Error(QStringLiteral("无法切分文本。"));
    }
    int32_t start = ubrk_first(words);
    for (int32_t end = ubrk_next(words); end != UBRK_DONE; start = end, end = ubrk_next(words)) {
        // Spaces and punctuation are boundaries, not words.
        if (ubrk_getRuleStatus(words) >= UBRK_WORD_NONE_LIMIT) {
            each(start, end);
        }
    }
    detach(words);
}

void LexicalEmbedding::embed(const QString& text, const TokenVisitor& visit) {
    const QString folded = TextRules::fold(text);
    const char16_t* units = reinterpret_cast<const char16_t*>(folded.utf16());
    const HashSet& skipped = functionWords();
    std::vector<Component>& components = scratch();
    forEachWord(folded, [&](int32_t start, int32_t end) {
        Fnv word;
        components.clear();
        char32_t previous = 0;
        bool previousCjk = false;
        for (int32_t i = start; i < end;) {
            char32_t cp = units[i++];
            if (QChar::isHighSurrogate(cp) && i < end && QChar::isLowSurrogate(units[i])) {
                cp = QChar::surrogateToUcs4(char16_t(cp), units[i++]);
            }
            word.add(cp);
            const bool cjk = isCjk(cp);
            if (cjk && previousCjk) {
                Fnv pair;
                pair.add(previous);
                pair.add(cp);
                components.push_back({pair.index(), 1.0});
            }
            previous = cp;
            previousCjk = cjk;
        }
        if (skipped.contains(word.value())) {
            return;
        }
        components.push_back({word.index(), 1.0});
        // Features that land on one index (a two-character word is also its own pair) add up.
        addUp(components);
        visit(TokenVector{kDimension, std::span<const Component>(components.data(), components.size())});
    });
}

QStringList LexicalEmbedding::tokens(const QString& text) {
    const QString folded = TextRules::fold(text);
    const HashSet& skipped = functionWords();
    QStringList words;
    forEachWord(folded, [&](int32_t start, int32_t end) {
        const QString word = folded.mid(start, end - start);
        if (!skipped.contains(hashOf(word))) {
            words.append(word);
        }
    });
    return words;
}

} // namespace veldmark
