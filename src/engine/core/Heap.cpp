#include "engine/core/Heap.h"

#include <QThreadPool>

#include <atomic>
#include <malloc.h>

namespace veldmark::Heap {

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
