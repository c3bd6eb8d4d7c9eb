// How many threads the program's encodings may run on at once.
#pragma once

// VELMORA32_THREADS when it holds a positive decimal number, otherwise one
// per core this process may run on (its CPU set: taskset, cgroups); at most
// 64. A value that is not such a number is said once on standard error.
unsigned UsableThreads();

// The threads of this process busy encoding now: each thread that holds a
// TBusyThread (once, however many it holds) and every helper a TBusyHelpers
// holds.
unsigned BusyThreads();
// Whether this thread holds a TBusyThread.
bool ThisThreadBusy();

class TBusyThread {
 public:
  TBusyThread();
  ~TBusyThread();
  TBusyThread(const TBusyThread&) = delete;
  TBusyThread& operator=(const TBusyThread&) = delete;
};

class TBusyHelpers {
 public:
  explicit TBusyHelpers(unsigned count);
  ~TBusyHelpers();
  TBusyHelpers(const TBusyHelpers&) = delete;
  TBusyHelpers& operator=(const TBusyHelpers&) = delete;

 private:
  const unsigned FCount;
};
