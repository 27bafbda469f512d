// The choices of a batch rename and the new name they give one file; rename planning lives with the journal.
// Thread rules: a plain value; destination() is pure apart from reading the system's time zone.
#pragma once

#include "engine/inventory/FileInventory.h"

#include <QString>

namespace veldmark {

struct RenameRule {
    QString prefix;      // put in front of the name
    QString suffix;      // behind the name, before the number and the extension
    QString find;        // text replaced in the old name; empty for none
    QString replacement; // what replaces every occurrence of `find`
    bool numbered = false;   // append the position in the list, from 001
    bool datePrefix = false; // the modification date ("yyyy-MM-dd ") in front
    bool tidy = false;       // runs of white space and underscores in the old name become one space
    bool keepName = true;    // the old name (without extension) is the base; else the base is empty

    // The new path of `entry` relative to the scanned folder, in the entry's own folder, when it is the file
    // at `index` (from 0) of the list. Throws FileError 256 for a date prefix without a modification date and
    // FileError 514 for a name that is empty, hidden, holds "/", ":" or a control or format character,
    // changes the extension, or exceeds 255 bytes.
    QString destination(const FileEntry& entry, qsizetype index) const;

    friend bool operator==(const RenameRule&, const RenameRule&) = default;
};

} // namespace veldmark
