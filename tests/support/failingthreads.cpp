// Thread creation that fails on demand (see failingthreads.h).
#include "tests/support/failingthreads.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Takes the place of pthread_create and either refuses with EAGAIN or hands the call to the real
// function. The mode, the coin and the counters are atomics because several threads may create
// threads at once. Refuse decides from them, after the environment has been read on the first
// call, and pthread_create keeps the counts.
std::atomic<testenv::TThreadFailures> gFailures{testenv::TThreadFailures::None};
std::atomic<std::uint64_t> gCoin{1};
std::atomic<unsigned> gStarted{0}, gRefused{0};

// The mode a preloaded copy reads once, from the environment.
void ReadEnvironmentOnce() {
  // The initialiser of a local static runs once, even when several threads arrive together.
  static const bool read = [] {
    const char* mode = std::getenv("VELMORA_TEST_THREAD_FAILURES");
    if (!mode) return true;
    if (std::strcmp(mode, "always") == 0) gFailures = testenv::TThreadFailures::Always;
    else if (std::strcmp(mode, "after-first") == 0) gFailures = testenv::TThreadFailures::AfterFirst;
    else if (std::strncmp(mode, "random:", 7) == 0) {
      // The lowest bit is forced on, so "random:6" and "random:7" both start at 7, and text
      // without digits starts at 1.
      gCoin = std::strtoull(mode + 7, nullptr, 10) | 1;
      gFailures = testenv::TThreadFailures::Random;
    }
    return true;
  }();
  (void)read;
}

[[maybe_unused]] bool Refuse() {
  ReadEnvironmentOnce();
  switch (gFailures.load()) {
    case testenv::TThreadFailures::None:
      return false;
    case testenv::TThreadFailures::Always:
      return true;
    case testenv::TThreadFailures::AfterFirst:
      // gStarted rises after a successful creation, so a failed attempt does not use up the first
      // thread.
      return gStarted.load() > 0;
    case testenv::TThreadFailures::Random: {
      // A 64-bit linear congruential step; the top bit is the coin.
      std::uint64_t coin = gCoin.load();
      std::uint64_t next = 0;
      do {
        // When another thread got in first, the exchange reloads coin and the step is computed
        // again, so no two calls use the same step.
        next = coin * 6364136223846793005ull + 1442695040888963407ull;
      } while (!gCoin.compare_exchange_weak(coin, next));
      return (next >> 63) != 0;
    }
  }
  return false;
}

}  // namespace

namespace testenv {

void FailThreads(TThreadFailures failures, std::uint64_t seed) {
  gStarted = 0;
  gRefused = 0;
  gCoin = seed | 1;
  gFailures = failures;
}

unsigned ThreadsStarted() { return gStarted.load(); }
unsigned ThreadsRefused() { return gRefused.load(); }

}  // namespace testenv

#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
  using TCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  // RTLD_NEXT finds the definition after this one in the search order; a plain call would come
  // back here.
  static const auto real = reinterpret_cast<TCreate>(dlsym(RTLD_NEXT, "pthread_create"));
  if (Refuse()) {
    ++gRefused;
    return EAGAIN;
  }
  const int result = real(thread, attributes, start, argument);
  if (result == 0) ++gStarted;
  return result;
}
#endif
