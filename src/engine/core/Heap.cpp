#include "engine/core/Heap.h"

#include <QThreadPool>

#include <atomic>
#include <malloc.h>

namespace veldmark::Heap {

void mapLargeBuffersApart() {
    // Setting either value stops glibc from moving them. Below 2 MiB a search's result (a position per match)
    // would take fresh pages at every search; the room a heap keeps meanwhile goes at the trim that follows
    // the last result, so the heaps' tops need not be given back after each search.
    mallopt(M_MMAP_THRESHOLD, 2 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

void handBackFreePagesSoon() {
    static std::atomic<bool> pending{false};
    if (pending.exchange(true)) {
        return;
    }
    // A pool thread's heap gives back only the room at its end by itself; the pages freed amid it need a trim.
    QThreadPool::globalInstance()->start([] {
        pending = false;
        malloc_trim(0);
    });
}

} // namespace veldmark::Heap
