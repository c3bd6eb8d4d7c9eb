// The one owner of the state that belongs to the whole process and to no
// unit of it: what signals do (TSignalOwner, signalowner.h) and the
// allocator's settings. Each program's main makes one first, while it is the
// only thread (threads take the signal mask of the thread that starts them;
// the allocator's settings are read without a lock), and keeps it to the
// end; it puts back what it changed. Libraries take no process-wide action.
//
// The allocator: glibc maps a large allocation for itself, but once one is
// freed it raises that bound to the freed size (up to 32 MiB), and from then
// on buffers as large come from the freeing thread's own heap and stay there
// as spare room when freed: each pool thread of the executor would hold the
// largest picture's compressed data it met for as long as the program runs.
// A fixed bound of 2 MiB keeps the buffers of pictures mapped, so they go
// back to the system as their job ends (an image keeps up to 2 MiB of its
// own, jpegimage.cpp); smaller ones are reused from the heaps as before. A
// bound the user set (MALLOC_MMAP_THRESHOLD_, GLIBC_TUNABLES) is left alone.
#pragma once

#include "signals/signalowner.h"

class TProcessOwner {
 public:
  // At most one at a time; made on the program's only thread.
  TProcessOwner();
  // Puts back what it changed: the signal dispositions as the process had
  // them, and the allocator's bound to glibc's starting one (glibc has no
  // way back to its sliding bound, which matters only to what the process
  // allocates after main).
  ~TProcessOwner();
  TProcessOwner(const TProcessOwner&) = delete;
  TProcessOwner& operator=(const TProcessOwner&) = delete;

  TSignalOwner& Signals() { return FSignals; }

 private:
  // First: set before, and put back after, the signals' decisions.
  struct TAllocatorBound {
    TAllocatorBound();
    ~TAllocatorBound();
    TAllocatorBound(const TAllocatorBound&) = delete;
    TAllocatorBound& operator=(const TAllocatorBound&) = delete;
    bool Set = false;
  };
  TAllocatorBound FAllocator;
  TSignalOwner FSignals;
};
