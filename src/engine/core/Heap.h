// How the process hands memory it no longer uses back to the system (glibc's allocator).
// Thread rules: any thread.
#pragma once

namespace veldmark::Heap {

// From now on buffers of 256 KiB and more get pages of their own, given back when they are freed: the large
// lists a search, a filter or a save makes and drops leave no room behind in the heap. Called once the
// inventory is read (reading it keeps the allocator's own growing threshold, which is faster there).
void mapLargeBuffersApart();

// Gives the free pages of every thread's heap back, on the global pool; calls while one is waiting to run
// are folded into it.
void handBackFreePagesSoon();

} // namespace veldmark::Heap
