// How the process hands memory it no longer uses back to the system (glibc's allocator).
// Thread rules: any thread.
#pragma once

namespace veldmark::Heap {

// Gives the free pages of every thread's heap back, on the global pool; calls while one is waiting to run
// are folded into it.
void handBackFreePagesSoon();

} // namespace veldmark::Heap
