// One lock per folder for the life of the process: the operations of a journal or records folder run one at a
// time, however many values name that folder and on whichever threads they run.
// Thread rules: any thread; the lock is re-entrant on the thread that holds it.
#pragma once

#include <QString>
#include <mutex>

namespace veldmark::FolderLock {

using Lock = std::unique_lock<std::recursive_mutex>;

// Holds the lock of `folder` until the result is destroyed. The folder need not exist yet: it is named by the
// real path of the part that exists, so a link and its target, or a folder made after its first lock, share
// one lock. Blocks while another thread holds it.
Lock hold(const QString& folder);

} // namespace veldmark::FolderLock
