#include "engine/search/DocumentComparison.h"

#include "engine/core/FileSystem.h"
#include "engine/core/TextRules.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <climits>

namespace veldmark {

ComparisonError::ComparisonError(ComparisonErrorKind kind)
    : Error(QStringLiteral("正文对比支持每份最多 5,000 行")), m_kind(kind) {}

namespace {

// Canonically equivalent texts must count as equal, so the key holds both parts in NFC.
struct ElementKey {
    QString text;
    std::optional<QString> location;
    friend bool operator==(const ElementKey&, const ElementKey&) = default;
    friend size_t qHash(const ElementKey& key, size_t seed = 0) {
        return qHashMulti(seed, key.text, key.location.has_value(), key.location.value_or(QString()));
    }
};

// What is compared: a line with the label of the section it came from, and the same in NFC.
struct LocatedText {
    QString text;
    std::optional<QString> location;
    ElementKey key;
};

// A carriage return before a line feed makes one break with it: the empty piece between them is dropped anyway.
bool isLineBreak(QChar c) {
    return TextRules::isLineBreak(c.unicode());
}

// The lines of one file, or nullopt when it has no usable text. An empty list (text of line breaks only) is
// a list all the same.
std::optional<QList<LocatedText>> lines(const FileEntry& entry) {
    if (!entry.document || !entry.document->isSearchable() || entry.document->sections().isEmpty()) {
        return std::nullopt;
    }
    QList<DocumentText::Section> sections = entry.document->sections();
    const bool spreadsheet = FileSystem::lowerExtension(entry.url) == QStringLiteral("xlsx");
    if (spreadsheet) {
        // Sheets in label order, so that reordering the sheets of a workbook changes nothing.
        QList<std::pair<QString, qsizetype>> order;
        order.reserve(sections.size());
        for (qsizetype i = 0; i < sections.size(); ++i) {
            order.append({TextRules::nfc(sections[i].location.value_or(QString())), i});
        }
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            return TextRules::compareScalarKeys(a.first, b.first) < 0;
        });
        QList<DocumentText::Section> sorted;
        sorted.reserve(sections.size());
        for (const auto& [key, index] : order) {
            sorted.append(sections[index]);
        }
        sections = std::move(sorted);
    }
    QList<LocatedText> result;
    for (const DocumentText::Section& section : sections) {
        const std::optional<QString> location = spreadsheet ? section.location : std::nullopt;
        const std::optional<QString> locationKey =
            location ? std::optional<QString>(TextRules::nfc(*location)) : std::nullopt;
        const QString& text = section.text;
        // Normalising never moves a character across a line break, so the normalised section splits into the
        // same lines, each normalised. Text already in NFC comes back shared and is split once.
        const QString normalized = TextRules::nfc(text);
        const bool same = normalized.isSharedWith(text);
        qsizetype start = 0;
        qsizetype keyStart = 0;
        qsizetype k = 0;
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i < text.size() && !isLineBreak(text[i])) {
                continue;
            }
            if (!same) {
                while (k < normalized.size() && !isLineBreak(normalized[k])) {
                    ++k;
                }
            }
            if (i > start) {
                QString line = text.mid(start, i - start);
                QString key = same ? line : normalized.mid(keyStart, k - keyStart);
                result.append(LocatedText{std::move(line), location, ElementKey{std::move(key), locationKey}});
            }
            start = i + 1;
            keyStart = ++k;
        }
    }
    return result;
}

// Myers' shortest edit script in linear space: the middle snake of each part splits it in two, and the parts
// are solved in turn. Works on the elements both sides have; the others are edits of every script.
class ScriptSearch {
public:
    ScriptSearch(std::span<const int> earlier, std::span<const int> later, DocumentComparison::EditScript& script)
        : m_script(script) {
        const QSet<int> inLater(later.begin(), later.end());
        const QSet<int> inEarlier(earlier.begin(), earlier.end());
        keep(earlier, inLater, m_a, m_aPosition, m_script.removed);
        keep(later, inEarlier, m_b, m_bPosition, m_script.inserted);
        const std::size_t size = m_a.size() + m_b.size() + 3;
        m_forward.resize(size);
        m_backward.resize(size);
    }

    void run() { solve(0, int(m_a.size()), 0, int(m_b.size())); }

private:
    // The elements of `side` that `other` has, with their positions; the rest are marked at once.
    static void keep(std::span<const int> side, const QSet<int>& other, std::vector<int>& kept,
                     std::vector<int>& positions, std::vector<bool>& marks) {
        marks.assign(side.size(), false);
        kept.reserve(side.size());
        positions.reserve(side.size());
        for (std::size_t i = 0; i < side.size(); ++i) {
            if (other.contains(side[i])) {
                kept.push_back(side[i]);
                positions.push_back(int(i));
            } else {
                marks[i] = true;
            }
        }
    }

    void solve(int aLo, int aHi, int bLo, int bHi) {
        while (aLo < aHi && bLo < bHi && m_a[aLo] == m_b[bLo]) {
            ++aLo;
            ++bLo;
        }
        while (aLo < aHi && bLo < bHi && m_a[aHi - 1] == m_b[bHi - 1]) {
            --aHi;
            --bHi;
        }
        if (aLo == aHi) {
            for (int j = bLo; j < bHi; ++j) {
                m_script.inserted[m_bPosition[j]] = true;
            }
            return;
        }
        if (bLo == bHi) {
            for (int i = aLo; i < aHi; ++i) {
                m_script.removed[m_aPosition[i]] = true;
            }
            return;
        }
        // Both parts cost fewer edits than the whole, so this ends.
        const auto [x, y] = middleSnake(aLo, aHi, bLo, bHi);
        solve(aLo, x, bLo, y);
        solve(x, aHi, y, bHi);
    }

    // A point on a shortest path through the part, whose first and last elements differ on the two sides.
    // Diagonal k holds the points with x − y = k; the forward search keeps the furthest x reached on each
    // diagonal from the start, the backward search the smallest x reached from the end.
    std::pair<int, int> middleSnake(int aLo, int aHi, int bLo, int bHi) {
        const int* a = m_a.data() + aLo;
        const int* b = m_b.data() + bLo;
        const int n = aHi - aLo;
        const int m = bHi - bLo;
        const int delta = n - m;
        const bool odd = (delta & 1) != 0;
        // Diagonals run from −m to n, with one guard on each side.
        int* forward = m_forward.data() + m + 1;
        int* backward = m_backward.data() + m + 1;
        forward[0] = 0;
        backward[delta] = n;
        int fmin = 0, fmax = 0, bmin = delta, bmax = delta;
        for (;;) {
            // Guards outside the diagonals reached so far are never taken over a real neighbour.
            if (fmin > -m) {
                forward[--fmin - 1] = -1;
            } else {
                ++fmin;
            }
            if (fmax < n) {
                forward[++fmax + 1] = -1;
            } else {
                --fmax;
            }
            for (int k = fmax; k >= fmin; k -= 2) {
                const int fromLeft = forward[k - 1];
                const int fromAbove = forward[k + 1];
                // At the edge of the grid the step is cut short; the point it reaches costs no more.
                int x = std::min(fromLeft >= fromAbove ? fromLeft + 1 : fromAbove, std::min(n, m + k));
                int y = x - k;
                while (x < n && y < m && a[x] == b[y]) {
                    ++x;
                    ++y;
                }
                forward[k] = x;
                if (odd && bmin <= k && k <= bmax && backward[k] <= x) {
                    return {aLo + x, bLo + y};
                }
            }
            if (bmin > -m) {
                backward[--bmin - 1] = INT_MAX;
            } else {
                ++bmin;
            }
            if (bmax < n) {
                backward[++bmax + 1] = INT_MAX;
            } else {
                --bmax;
            }
            for (int k = bmax; k >= bmin; k -= 2) {
                const int fromBelow = backward[k - 1];
                const int fromRight = backward[k + 1];
                int x = std::max(fromBelow < fromRight ? fromBelow : fromRight - 1, std::max(0, k));
                int y = x - k;
                while (x > 0 && y > 0 && a[x - 1] == b[y - 1]) {
                    --x;
                    --y;
                }
                backward[k] = x;
                if (!odd && fmin <= k && k <= fmax && x <= forward[k]) {
                    return {aLo + x, bLo + y};
                }
            }
        }
    }

    DocumentComparison::EditScript& m_script;
    std::vector<int> m_a, m_b;                 // the kept elements of each side
    std::vector<int> m_aPosition, m_bPosition; // their positions in the whole sequences
    std::vector<int> m_forward, m_backward;
};

QList<DocumentComparison::Line> marked(const QList<LocatedText>& elements, const std::vector<bool>& changed) {
    QList<DocumentComparison::Line> result;
    result.reserve(elements.size());
    for (qsizetype i = 0; i < elements.size(); ++i) {
        result.append(DocumentComparison::Line{i, elements[i].text, elements[i].location, changed[std::size_t(i)]});
    }
    return result;
}

} // namespace

DocumentComparison::EditScript DocumentComparison::shortestEditScript(std::span<const int> earlier,
                                                                      std::span<const int> later) {
    EditScript script;
    ScriptSearch search(earlier, later, script);
    search.run();
    return script;
}

std::optional<DocumentComparison> DocumentComparison::make(const FileEntry& earlier, const FileEntry& later) {
    // Missing text is told before length, for either file.
    const std::optional<QList<LocatedText>> before = lines(earlier);
    if (!before) {
        return std::nullopt;
    }
    const std::optional<QList<LocatedText>> after = lines(later);
    if (!after) {
        return std::nullopt;
    }
    if (before->size() > kMaximumLines || after->size() > kMaximumLines) {
        throw ComparisonError(ComparisonErrorKind::tooManyLines);
    }
    // Each distinct element gets one id (from 1; 0 is a slot just made), so the search compares integers.
    QHash<ElementKey, int> ids;
    ids.reserve(before->size() + after->size());
    const auto intern = [&ids](const QList<LocatedText>& elements) {
        std::vector<int> result;
        result.reserve(std::size_t(elements.size()));
        for (const LocatedText& element : elements) {
            int& id = ids[element.key];
            if (id == 0) {
                id = int(ids.size());
            }
            result.push_back(id);
        }
        return result;
    };
    const std::vector<int> a = intern(*before);
    const std::vector<int> b = intern(*after);
    const EditScript script = shortestEditScript(a, b);
    return DocumentComparison{marked(*before, script.removed), marked(*after, script.inserted)};
}

} // namespace veldmark
