// The engine side of AI file classification.
// Thread rules: pure functions; safe on any thread.
#pragma once

#include "engine/inventory/FileInventory.h"

namespace veldmark::AIFileClassification {

// Whether two records still denote the same unchanged file: relative path, url, filesystem identity,
// change time, modification time and size all equal (a missing value equals only a missing value).
bool sameFile(const FileEntry& a, const FileEntry& b);

} // namespace veldmark::AIFileClassification
