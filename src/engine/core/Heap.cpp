#include "engine/core/Heap.h"

#include <QThreadPool>

#include <atomic>
#include <malloc.h>

namespace veldmark::Heap {

void mapLargeBuffersApart() {
    // Setting either value stops glibc from raising them after each large free, which is what keeps freed
    // multi-megabyte lists inside the heap.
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
