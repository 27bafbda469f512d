// The places of the file browser and the back and forward history between them, the search scope, the
// one-shot scroll request and the row positions the file list reports.
// Thread rules: plain values, used on the main thread.
#pragma once

#include "engine/inventory/InventoryFileFilters.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace veldmark {

// Whether a search covers every loaded folder level or only the files directly in the current folder.
enum class FileSearchScope { loaded, folder };

namespace FileSearchScopes {

// Every case, in menu order.
const QList<FileSearchScope>& allCases();
// Raw value: the text shown for the choice and the stored form.
QString rawValue(FileSearchScope scope);
// nullopt for any other text.
std::optional<FileSearchScope> fromRawValue(const QString& text);

QJsonValue toJson(FileSearchScope scope);
// Throws DecodingError unless the value is one of the two raw values.
FileSearchScope fromJson(const QJsonValue& value);

} // namespace FileSearchScopes

// One complete place of the browser. Places are never compared; the history keeps whatever was recorded.
struct BrowserLocation {
    QString folder;     // relative path of the browsed folder level; empty = the source's root
    QString query;      // the search text as typed
    QString fileType;   // lower-case extension; empty = all types
    QString location;   // a top-level folder of the source; empty = all
    QString project;    // relative folder of a project, "." for the root; empty = all
    QString collection; // name of a collection of the source; empty = none
    InventoryFileFilters filters;
    FileSearchScope scope = FileSearchScope::loaded;
    qint64 page = 0;               // first page = 0
    QSet<QString> selection;       // file paths of the selected files
    std::optional<QString> anchor; // the file row that was at the top of the visible list
};

// Back and forward stacks of places; the last element of each is its top. Recording a place (append to
// `past`, empty `future`) is the model's own edit of the two lists.
struct BrowserHistory {
    QList<BrowserLocation> past;
    QList<BrowserLocation> future;

    // One step from `current`: pops the chosen stack, pushes `current` on the other and returns the popped
    // place; nullopt, with nothing changed, when the chosen stack is empty.
    std::optional<BrowserLocation> navigate(const BrowserLocation& current, bool forward);
};

// A request to scroll the file list so that the row of `anchor` is at the top. Every request gets a fresh
// id, so asking for the same row again is still a change.
struct BrowserScrollRequest {
    QString anchor; // file path of the row
    QUuid id;

    static BrowserScrollRequest make(const QString& anchor);
    friend bool operator==(const BrowserScrollRequest&, const BrowserScrollRequest&) = default;
};

// The top edges of the rows and tiles of the result area, by file path, in the result area's viewport
// coordinates. Rows report one-entry values that are combined into the whole map.
struct BrowserRowPositions {
    QHash<QString, double> value;

    // Merges `next` into this value; where a path occurs in both, the smaller coordinate stays
    // (on equal coordinates the one already collected).
    void reduce(const BrowserRowPositions& next);
    friend bool operator==(const BrowserRowPositions&, const BrowserRowPositions&) = default;
};

} // namespace veldmark
