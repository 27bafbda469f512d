// The side-by-side comparison of two documents' indexed text: the lines of each, and which of them one shortest
// edit script removes from the first document or inserts into the second. Only the text already in the file
// records is read; no file is opened.
// Thread rules: plain values and pure functions; any thread.
#pragma once

#include "engine/core/Error.h"
#include "engine/inventory/FileInventory.h"

#include <QList>
#include <QString>
#include <optional>
#include <span>
#include <vector>

namespace veldmark {

enum class ComparisonErrorKind { tooManyLines };

class ComparisonError : public Error {
public:
    explicit ComparisonError(ComparisonErrorKind kind);
    ComparisonErrorKind kind() const { return m_kind; }

private:
    ComparisonErrorKind m_kind;
};

struct DocumentComparison {
    struct Line {
        qsizetype id = 0;                // the line's position in its own list, from 0
        QString text;                    // without its line break
        std::optional<QString> location; // the sheet's label; spreadsheet lines only
        bool changed = false;            // removed (earlier side) or inserted (later side) by the script
        friend bool operator==(const Line&, const Line&) = default;
    };

    // One shortest edit script between two sequences, as marks per position.
    struct EditScript {
        std::vector<bool> removed;  // per position of the earlier sequence
        std::vector<bool> inserted; // per position of the later sequence
    };

    // Documents with more lines than this (blank lines not counted) are not compared.
    static constexpr qsizetype kMaximumLines = 5000;

    QList<Line> earlier; // the comparison base
    QList<Line> later;   // the file compared with it

    // Compares the indexed text of two files line by line. nullopt when either file has no usable text (no
    // document, unavailable text, no sections), whatever the other's length; throws ComparisonError
    // tooManyLines when both have text and either has more than kMaximumLines lines.
    static std::optional<DocumentComparison> make(const FileEntry& earlier, const FileEntry& later);

    // A shortest edit script turning `earlier` into `later`, where equal ids stand for equal elements: the
    // fewest removals and insertions, moves not detected; of several shortest scripts any one. Costs
    // O((N + M) · D) time for D edits and O(N + M) memory.
    static EditScript shortestEditScript(std::span<const int> earlier, std::span<const int> later);
};

} // namespace veldmark
