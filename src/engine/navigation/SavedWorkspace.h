// A named, saved position of the file browser: folder source, folder level, collection, layout, search
// scope and the search text, facets and file filters as a rule.
// Thread rules: plain value.
#pragma once

#include "engine/library/Library.h"
#include "engine/navigation/BrowserNavigation.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace veldmark {

struct SavedWorkspace {
    QUuid id;
    QString name;
    QUuid source;       // id of the folder source
    QString folder;     // relative path of the folder level; empty for the root
    QString collection; // collection name; empty for none
    QString layout;     // raw value of the file layout
    std::optional<FileSearchScope> searchScope;
    LibraryRule rule;   // query, type, location, project and filters; no source, no direct parent
};

// Every key but "searchScope" (left out when absent) is written.
QJsonObject toJson(const SavedWorkspace& workspace);
// Throws DecodingError when a key other than "searchScope" is missing, or any value is of the wrong type.
SavedWorkspace savedWorkspaceFromJson(const QJsonObject& object);

// The list kept in `file`, in file order; nullopt when the file does not exist. Throws SystemError when it
// cannot be read and DecodingError when it is not a JSON array of workspaces.
std::optional<QList<SavedWorkspace>> readSavedWorkspaces(const QString& file);
// Writes the whole list as compact JSON, atomically, readable by the user alone from the moment it exists.
// Throws SystemError; the old file stays then.
void writeSavedWorkspaces(const QString& file, const QList<SavedWorkspace>& workspaces);

} // namespace veldmark
