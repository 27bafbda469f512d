// The searchable bodies of one snapshot's entries, folded and laid end to end in one UTF-8 buffer, searched
// in memory across threads. A body is the text the entry's full-text row holds (InventoryStore::searchBody)
// in the bytes SQLite is given for it, so a term is found here exactly where instr() or a trigram phrase
// finds it in the row.
// Thread rules: an immutable value; copies share the buffer; search from any thread.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/inventory/FileInventory.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace veldmark {

class FullTextArena {
public:
    FullTextArena() = default;
    // Folds the bodies of `entries` on several threads. Throws Cancelled.
    explicit FullTextArena(const FileInventory::Entries& entries,
                           const CancellationToken& token = CancellationToken::none());
    explicit FullTextArena(const QList<FileEntry>& entries, const CancellationToken& token = CancellationToken::none())
        : FullTextArena(FileInventory(entries).entries(), token) {}

    qsizetype entryCount() const;
    qsizetype byteCount() const;
    // Whether this arena was made from this very list (the same shared data, not an equal copy).
    bool isOf(const FileInventory::Entries& entries) const;

    // Positions (ascending) of the entries whose body contains every folded term of `terms`
    // (InventoryStore::searchTerms); at most `limit` of them, the first ones, when a limit is given. No terms
    // match every entry. Throws Cancelled.
    QList<qsizetype> matching(const QStringList& terms, std::optional<qsizetype> limit = std::nullopt,
                              const CancellationToken& token = CancellationToken::none()) const;
    // How many entries match, without listing them. Throws Cancelled.
    qsizetype count(const QStringList& terms, const CancellationToken& token = CancellationToken::none()) const;

private:
    struct Data;
    std::shared_ptr<const Data> m_data;
};

} // namespace veldmark
