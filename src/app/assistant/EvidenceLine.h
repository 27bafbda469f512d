// The assistant's evidence as the window shows it. The line sent to the service writes byte counts and times
// plainly ("48213 字节", "2024-05-01T08:30:00Z"); on screen the same spans read as the rest of the program writes
// sizes and dates, and nothing else of the line changes.
// Thread rules: any thread.
#pragma once

#include "engine/ai/DeepSeekEvidence.h"

#include <QString>

namespace veldmark::EvidenceLine {

// The item's text with each byte count as a file size and each time as a local date and time.
QString shown(const DeepSeekEvidence& item);
// "[" + id + "] " + shown(item): the form in the preview and in a turn's sources.
QString labeled(const DeepSeekEvidence& item);

} // namespace veldmark::EvidenceLine
