#include "engine/core/Heap.h"

#include <QThreadPool>

#include <atomic>
#include <malloc.h>

namespace veldmark::Heap {

void mapLargeBuffersApart() {
    // Setting either value stops glibc from moving them; the trim threshold keeps a freed heap top of a few
    // MiB for the next search rather than giving it back at once.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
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
