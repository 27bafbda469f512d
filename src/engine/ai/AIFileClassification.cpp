#include "engine/ai/AIFileClassification.h"

namespace veldmark {

bool AIFileClassification::sameFile(const FileEntry& a, const FileEntry& b) {
    return a.relativePath == b.relativePath && a.url == b.url && a.filesystemID == b.filesystemID &&
           a.changedAt == b.changedAt && a.modifiedAt == b.modifiedAt && a.size == b.size;
}

} // namespace veldmark
