#include "engine/search/LexicalEmbedding.h"

#include "engine/core/Error.h"
#include "engine/core/TextRules.h"

#include <algorithm>
#include <limits>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unordered_set>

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

// Words that carry no subject of their own: particles, pronouns, conjunctions and the verbs of a request in
// Chinese, and the common English stop words. Kept as hashes of their folded forms.
const std::unordered_set<quint64>& functionWords() {
    static const std::unordered_set<quint64> words = [] {
        const char* const list[] = {
            // Chinese
            "的",
            "地",
            "得",
            "了",
            "着",
            "过",
            "是",
            "在",
            "和",
            "与",
            "及",
            "或",
            "也",
            "就",
            "都",
            "而",
            "之",
            "其",
            "这",
            "那",
            "个",
            "把",
            "被",
            "对",
            "从",
            "向",
            "为",
            "以",
            "于",
            "给",
            "吗",
            "呢",
            "吧",
            "啊",
            "呀",
            "么",
            "我",
            "你",
            "您",
            "他",
            "她",
            "它",
            "我们",
            "你们",
            "他们",
            "她们",
            "它们",
            "这个",
            "那个",
            "这些",
            "那些",
            "一个",
            "一些",
            "什么",
            "怎么",
            "怎样",
            "如何",
            "哪些",
            "哪个",
            "关于",
            "有关",
            "以及",
            "还有",
            "或者",
            "并且",
            "而且",
            "但是",
            "因为",
            "所以",
            "如果",
            "就是",
            "还是",
            "可以",
            "能",
            "会",
            "要",
            "想",
            "请",
            "帮",
            "帮我",
            "一下",
            "有",
            "没有",
            "不",
            "很",
            "所有",
            "找",
            "查找",
            "找到",
            "寻找",
            "搜索",
            "需要",
            // English
            "a",
            "an",
            "the",
            "and",
            "or",
            "of",
            "to",
            "in",
            "on",
            "at",
            "for",
            "with",
            "by",
            "from",
            "as",
            "is",
            "are",
            "was",
            "were",
            "be",
            "been",
            "it",
            "its",
            "this",
            "that",
            "these",
            "those",
            "i",
            "me",
            "my",
            "we",
            "our",
            "you",
            "your",
            "he",
            "she",
            "they",
            "them",
            "their",
            "what",
            "which",
            "who",
            "how",
            "about",
            "into",
            "not",
            "no",
            "do",
            "does",
            "did",
            "can",
            "could",
            "would",
            "will",
            "there",
            "here",
            "all",
            "any",
            "some",
            "find",
            "please",
        };
        std::unordered_set<quint64> made;
        for (const char* word : list) {
            made.insert(hashOf(TextRules::fold(QString::fromUtf8(word))));
        }
        return made;
    }();
    return words;
}

// Characters that are written without spaces between words, so that a pair of them stands for a word too.
bool isCjk(char32_t cp) {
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

LexicalEmbedding::~LexicalEmbedding() {
    unload();
}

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
    if (m_words) {
        return;
    }
    m_words = openWords();
    if (!m_words) {
        throw Error(QStringLiteral("无法载入本机中文分词。"));
    }
}

void LexicalEmbedding::unload() {
    ubrk_close(m_words);
    m_words = nullptr;
}

template <typename F> void LexicalEmbedding::forEachWord(const QString& folded, F&& each) {
    if (!m_words) {
        throw notLoaded();
    }
    if (folded.isEmpty() || folded.size() > std::numeric_limits<int32_t>::max()) {
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(m_words, utf16(folded), int32_t(folded.size()), &status);
    if (U_FAILURE(status)) {
        throw Error(QStringLiteral("无法切分文本。"));
    }
    int32_t start = ubrk_first(m_words);
    for (int32_t end = ubrk_next(m_words); end != UBRK_DONE; start = end, end = ubrk_next(m_words)) {
        // Spaces and punctuation are boundaries, not words.
        if (ubrk_getRuleStatus(m_words) >= UBRK_WORD_NONE_LIMIT) {
            each(start, end);
        }
    }
    detach(m_words);
}

void LexicalEmbedding::embed(const QString& text, const TokenVisitor& visit) {
    const QString folded = TextRules::fold(text);
    const char16_t* units = reinterpret_cast<const char16_t*>(folded.utf16());
    const std::unordered_set<quint64>& skipped = functionWords();
    forEachWord(folded, [&](int32_t start, int32_t end) {
        Fnv word;
        m_components.clear();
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
                m_components.push_back({pair.index(), 1.0});
            }
            previous = cp;
            previousCjk = cjk;
        }
        if (skipped.count(word.value())) {
            return;
        }
        m_components.push_back({word.index(), 1.0});
        std::sort(m_components.begin(), m_components.end(),
                  [](const Component& a, const Component& b) { return a.index < b.index; });
        // Features that land on one index (a two-character word is also its own pair) add up.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_components.size(); ++i) {
            if (kept > 0 && m_components[kept - 1].index == m_components[i].index) {
                m_components[kept - 1].value += m_components[i].value;
            } else {
                m_components[kept++] = m_components[i];
            }
        }
        m_components.resize(kept);
        visit(TokenVector{kDimension, std::span<const Component>(m_components.data(), m_components.size())});
    });
}

QStringList LexicalEmbedding::tokens(const QString& text) {
    const QString folded = TextRules::fold(text);
    const std::unordered_set<quint64>& skipped = functionWords();
    QStringList words;
    forEachWord(folded, [&](int32_t start, int32_t end) {
        const QString word = folded.mid(start, end - start);
        if (!skipped.count(hashOf(word))) {
            words.append(word);
        }
    });
    return words;
}

} // namespace veldmark
