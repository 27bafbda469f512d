// The move journal shared by archiving and batch rename: batches of planned moves inside one scanned folder,
// each kept as one JSON file, carried out one proven exclusive rename at a time, resumed and undone.
// Thread rules: a small value with no state beyond its folder; operations block and may run on any thread.
#pragma once

#include "engine/inventory/FileInventory.h"

#include <QString>

namespace veldmark {

class ArchiveJournal {
public:
    explicit ArchiveJournal(QString directory) : m_directory(std::move(directory)) {}

    const QString& directory() const { return m_directory; }

    // Whether the entry counts as a document to archive: one of the document extensions (any letter case),
    // and no component of its relative path hidden or a dependency or build folder. Touches no file.
    static bool isDocument(const FileEntry& entry);

private:
    QString m_directory;
};

} // namespace veldmark
