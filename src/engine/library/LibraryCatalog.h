// The collections window's picture of every collection at one moment: the files of the usable folder sources,
// the groups (named folder collections, then library collections) and the organising suggestions.
// Thread rules: `build` is pure and runs on a background thread over copies of the model's values; it checks
// its token and throws Cancelled without a partial result. What it derives from one folder level's records is
// kept with that level's chunk, so a build after a rescan reads again only the levels that changed.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/CompactOptional.h"
#include "engine/core/Date.h"
#include "engine/inventory/InventorySource.h"
#include "engine/library/Library.h"
#include "engine/library/LibraryReferenceList.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QUuid>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace veldmark {

// One group of the catalogue, told apart by `id` (its form tells its kind: a source id text followed by a
// collection name, an album id text, "family:…", "add:…", "rule:…", "prefix:…" or "loose").
struct LibraryGroup {
    QString id;
    QString title;
    QString detail;
    LibraryReferenceList refs; // display order; a reference need not have a record in `files`
    SharedOptional<LibraryAlbum> album; // library collections only
    std::optional<QUuid> folder;       // named folder collections only
    std::optional<QUuid> target;       // add-to-collection suggestions only
    SharedOptional<LibraryRule> suggestion; // preset-rule suggestions only
    bool unavailable = false;          // a named folder collection whose source has an error

    friend bool operator==(const LibraryGroup&, const LibraryGroup&) = default;
};

} // namespace veldmark

// Its members hold no pointers into themselves, so a list of groups moves them as bytes.
Q_DECLARE_TYPEINFO(veldmark::LibraryGroup, Q_RELOCATABLE_TYPE);

namespace veldmark {

// The records of the catalogue: every record of some sources' snapshots, read in place (never copied), keyed
// by reference. Iteration order: the sources in order, each snapshot in its order. Copies share the records.
class LibraryFiles {
public:
    LibraryFiles() = default;
    explicit LibraryFiles(const QList<InventorySource>& sources);

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // The record of `reference`, null when there is none. The first lookup in a folder level indexes that
    // level's records once.
    const FileEntry* find(const LibraryReference& reference) const;
    bool contains(const LibraryReference& reference) const { return find(reference) != nullptr; }
    // The record, or an empty one.
    FileEntry value(const LibraryReference& reference) const;

private:
    struct Part {
        QUuid source;
        FileInventory snapshot;
    };
    QList<Part> m_parts;
    qsizetype m_size = 0;
};

struct LibraryCatalog {
    // What a build keeps for the next one, so that after a rescan that one combines again only what the changed
    // levels hold. Owned by the caller and handed to each build; any thread. A build takes it over while it
    // runs (another build at the same time works without it) and leaves its own when it succeeds; what only the
    // last build held is let go on a thread of its own after that, and the next build waits for it when it takes over.
    class Memory {
    public:
        Memory();
        ~Memory();
        Memory(const Memory&) = delete;
        Memory& operator=(const Memory&) = delete;
        struct State;

    private:
        friend struct LibraryCatalog;
        std::unique_ptr<State> take();
        void keep(std::unique_ptr<State> state, std::future<void> letGo);
        QMutex m_lock;
        std::unique_ptr<State> m_state;
        std::future<void> m_letGo; // while what the last build alone held is let go
    };

    LibraryFiles files;
    QList<LibraryGroup> groups;
    QList<LibraryGroup> review;

    // Builds the catalogue from the model's sources (in order), its per-source error texts and its albums.
    // `now` is asked for each rule resolution. `groupsReady`, when given, is called (on the building thread)
    // with the files and groups as soon as they are complete, before the suggestions are made.
    // Throws Cancelled (and whatever rule resolution throws).
    static LibraryCatalog build(const QList<InventorySource>& sources, const QHash<QUuid, QString>& errors,
                                const QList<LibraryAlbum>& albums,
                                const CancellationToken& token = CancellationToken::none(),
                                const std::function<Date()>& now = &Date::now,
                                const std::function<void(const LibraryCatalog&)>& groupsReady = {},
                                Memory* memory = nullptr);

    // The preset phrases offered as suggestions, in order.
    static const QStringList& presetPhrases();
};

} // namespace veldmark
