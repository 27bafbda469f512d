// The desktop's Trash as freedesktop.org lays it out: the home trash for files of its own file system, a
// per-user ".Trash-<uid>" at the top of any other. Files are moved by descriptor, never copied.
// Thread rules: no state beyond the data folder; safe on any thread.
#pragma once

#include "engine/core/Error.h"
#include "engine/inventory/FileTrash.h"

#include <QString>
#include <optional>

namespace veldmark {

// The file's file system offers no Trash we may use; moving it would mean copying it.
class TrashUnavailableError : public Error {
public:
    explicit TrashUnavailableError(const QString& path);
};

class FreedesktopTrash : public FileScanner::Trash {
public:
    // `dataHome`: the folder whose "Trash" takes files of its own file system (XDG_DATA_HOME by default).
    explicit FreedesktopTrash(QString dataHome = defaultDataHome());
    static QString defaultDataHome();

    // Writes the item's ".trashinfo" exclusively, then renames the file from its held folder into "files".
    // Throws TrashUnavailableError when no Trash on the file's file system can take it, SystemError
    // otherwise.
    std::optional<QString> trashItem(const FileScanner::HeldFile& file) override;

private:
    QString m_dataHome;
};

} // namespace veldmark
