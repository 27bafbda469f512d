// How the process hands memory it no longer uses back to the system (glibc's allocator).
// Thread rules: any thread.
#pragma once

namespace veldmark::Heap {

// Makes every later buffer of 2 MiB or more a mapping of its own, given back whole when freed. By itself
// glibc raises that threshold to the size of each large buffer freed, so that later ones come from a heap,
// which keeps them. Called once the store is read (its load makes many such buffers in turn).
void mapLargeBuffersApart();

// Gives the free pages of every thread's heap back, on the global pool; calls while one is waiting to run
// are folded into it.
void handBackFreePagesSoon();

} // namespace veldmark::Heap
