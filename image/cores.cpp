// The threads the encodings may use (see cores.h).
#include "image/cores.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

constexpr unsigned kMaxThreads = 64;

std::atomic<unsigned> gBusy{0};
thread_local unsigned tHeld = 0;  // the TBusyThreads this thread holds

unsigned CoresToRunOn() {
  // The cores this process may run on (taskset, cgroups' cpusets), which the
  // count of the machine's cores does not see.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

unsigned UsableThreads() {
  if (const char* asked = std::getenv("VELMORA32_THREADS"); asked && *asked) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(asked, &end, 10);
    if (*end == '\0' && n >= 1) return static_cast<unsigned>(std::min<unsigned long>(n, kMaxThreads));
  }
  return std::min(CoresToRunOn(), kMaxThreads);
}

unsigned BusyThreads() { return gBusy.load(); }
bool ThisThreadBusy() { return tHeld > 0; }

TBusyThread::TBusyThread() {
  if (tHeld++ == 0) ++gBusy;
}

TBusyThread::~TBusyThread() {
  if (--tHeld == 0) --gBusy;
}

TBusyHelpers::TBusyHelpers(unsigned count) : FCount(count) { gBusy += FCount; }
TBusyHelpers::~TBusyHelpers() { gBusy -= FCount; }
