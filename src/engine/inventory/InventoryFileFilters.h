// The one record that narrows and orders a list of file records: kind, size, date window, folder, order.
// Thread rules: plain value; apply() reads only its arguments and may run on any thread.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/Date.h"
#include "engine/inventory/FileInventory.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <array>
#include <memory>
#include <mutex>
#include <optional>

namespace veldmark {

struct InventoryFileFilters {
    // Cases in menu order; each raw value is both the menu label and the stored form.
    enum class Kind { any, image, video, sheet, slides, installer, document, pdf };
    enum class Size { any, empty, small, medium, large, huge };
    enum class Modified { any, today, thisMonth, lastMonth, week, month, older };
    enum class Sort { path, largest, smallest, newest, oldest };

    Kind kind = Kind::any;
    std::optional<qint64> largerThan; // keep sizes strictly greater than this
    Size size = Size::any;
    Modified modified = Modified::any;
    Sort sort = Sort::path;
    std::optional<QString> directory; // relative folder; "" is the source root

    // Anything but the order narrows the list; an empty `directory` counts.
    bool hasConstraints() const;

    // The entries that pass every test, in input order or sorted stably by `sort` (entries without the sort
    // key last). Date windows use the calendar of `zone` around `now`. Throws Cancelled (checked per entry
    // and per comparison); no partial result.
    QList<FileEntry> apply(const QList<FileEntry>& entries, Date now, const QTimeZone& zone,
                           const CancellationToken& token = CancellationToken::none()) const;
    // The same in the system's time zone.
    QList<FileEntry> apply(const QList<FileEntry>& entries, Date now,
                           const CancellationToken& token = CancellationToken::none()) const;
    // The same over `positions` of `entries` (taken as the input order), answering positions: the work
    // follows the positions given, not the whole list.
    QList<qsizetype> apply(const QList<FileEntry>& entries, const QList<qsizetype>& positions, Date now,
                           const QTimeZone& zone, const CancellationToken& token = CancellationToken::none()) const;
    QList<qsizetype> apply(const QList<FileEntry>& entries, const QList<qsizetype>& positions, Date now,
                           const CancellationToken& token = CancellationToken::none()) const;
    // The same over positions of a snapshot's records.
    QList<qsizetype> apply(const FileInventory::Entries& entries, const QList<qsizetype>& positions, Date now,
                           const QTimeZone& zone, const CancellationToken& token = CancellationToken::none()) const;
    QList<qsizetype> apply(const FileInventory::Entries& entries, const QList<qsizetype>& positions, Date now,
                           const CancellationToken& token = CancellationToken::none()) const;

    // The working lists of filtering a snapshot (kept positions with their keys, per thread), kept between
    // calls: a run of searches over a large snapshot then neither allocates nor faults in fresh pages for
    // them. They hold what the largest call since the last release needed. One call uses them at a time; a
    // call meanwhile works in lists of its own. Any thread.
    class Workspace {
    public:
        Workspace();
        ~Workspace();
        Workspace(const Workspace&) = delete;
        Workspace& operator=(const Workspace&) = delete;
        // Lets the kept lists go, unless a call is using them.
        void release();
        // Bytes the kept lists hold room for.
        std::size_t heldBytes();

    private:
        friend struct InventoryFileFilters;
        struct Lists;
        std::mutex m_lock;
        std::unique_ptr<Lists> m_lists;
    };
    // The same in the system's time zone over `positions`, or over every record when nullopt, working in
    // `workspace`'s lists.
    QList<qsizetype> apply(const FileInventory::Entries& entries, const std::optional<QList<qsizetype>>& positions,
                           Date now, Workspace& workspace,
                           const CancellationToken& token = CancellationToken::none()) const;

    // What the tests and orders read of one record, kept in one row so that a test touches one cache line.
    // Packed (18 bytes rather than 24): a row is kept for every record of a snapshot once it is filtered.
    struct __attribute__((packed)) Row {
        qint64 size;
        double date;
        quint8 kinds; // bit 1 << Kind for every kind whose extensions hold the record's
        quint8 known; // bit 0: a size, bit 1: a modification date
        bool hasSize() const { return known & 1; }
        bool hasDate() const { return known & 2; }
    };
    // The rows of one level's records, made once per chunk and kept with it (any thread): a filter over a
    // snapshot reads these in place of the records, whose texts lie all over memory.
    struct LevelRows {
        QString level; // the folder holding every record of the chunk
        std::vector<Row> rows;
    };
    static const LevelRows& rowsOf(const FileInventory::LevelFiles& files);

    // These filters' tests at one moment, for callers that read the rows themselves.
    class Test {
    public:
        Test(const InventoryFileFilters& filters, Date now, const QTimeZone& zone);
        // The folder conditions, which hold for every record of a level alike.
        bool levelPasses(const LevelRows& level) const;
        // Kind, size and date.
        bool passes(const Row& row) const;
        // The moments a record's date is held against. A record passes at one moment as at another unless its
        // date lies between the two moments' edges (each taken with its like).
        std::array<Date, 2> edges() const;

    private:
        const InventoryFileFilters& m_filters;
        Date m_now;
        Date m_lower;
        Date m_startOfMonth;
        QString m_prefix;
        quint8 m_kind;
    };
    // Whether `a` comes before `b` in the order of `sort` by the key alone (entries without it last); never for
    // the path order, which is the input order.
    static bool before(Sort sort, const Row& a, const Row& b);

    static QString rawValue(Kind value);
    static QString rawValue(Size value);
    static QString rawValue(Modified value);
    static QString rawValue(Sort value);
    // Exact comparison: nullopt for any text not in the table ("pdf" is no Kind).
    static std::optional<Kind> kindFromRawValue(const QString& text);
    static std::optional<Size> sizeFromRawValue(const QString& text);
    static std::optional<Modified> modifiedFromRawValue(const QString& text);
    static std::optional<Sort> sortFromRawValue(const QString& text);
    static const QList<Kind>& allKinds();
    static const QList<Size>& allSizes();
    static const QList<Modified>& allModified();
    static const QList<Sort>& allSorts();

    friend bool operator==(const InventoryFileFilters&, const InventoryFileFilters&) = default;

private:
    QList<qsizetype> applyToSnapshot(const FileInventory::Entries& entries, const QList<qsizetype>* positions,
                                     Date now, const QTimeZone& zone, Workspace* workspace,
                                     const CancellationToken& token) const;
    template <typename Records>
    QList<qsizetype> applyAt(const Records& entries, const QList<qsizetype>& positions, Date now,
                             const QTimeZone& zone, const CancellationToken& token) const;
};

QJsonObject toJson(const InventoryFileFilters& filters);
// Throws DecodingError when "kind", "size", "modified" or "sort" is missing or not a raw value of its table,
// or "largerThan"/"directory" is mistyped (missing or null reads as absent).
InventoryFileFilters inventoryFileFiltersFromJson(const QJsonObject& object);

} // namespace veldmark
