// Thread creation that fails as it does under a task limit (`ulimit -u`, a
// container's or a service's limit on tasks): pthread_create gives EAGAIN.
// Linked into a test program, failingthreads.cpp replaces pthread_create for
// the whole process, passing every call through until the test says
// otherwise; preloaded into a program (LD_PRELOAD, the module
// velmora_failing_threads), it reads its mode from VELMORA_TEST_THREAD_FAILURES
// ("always", "after-first", "random:SEED"). Not built with a sanitizer
// (ThreadSanitizer, AddressSanitizer), whose own pthread_create it would
// hide (kFailingThreadsBuilt).
#pragma once

#include <cstdint>

namespace testenv {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kFailingThreadsBuilt = false;
#else
inline constexpr bool kFailingThreadsBuilt = true;
#endif

enum class TThreadFailures {
  None,        // every thread starts
  Always,      // none starts
  AfterFirst,  // the first one starts, none after it
  Random,      // each starts or not as a seeded coin falls
};

// From now on, for the whole process (the count of threads started begins
// again at 0, the coin at `seed`).
void FailThreads(TThreadFailures failures, std::uint64_t seed = 1);
// The threads started, and the ones refused, since the last FailThreads.
unsigned ThreadsStarted();
unsigned ThreadsRefused();

}  // namespace testenv
