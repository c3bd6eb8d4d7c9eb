// The threads the encodings may use (see cores.h).
#include "image/cores.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>

#include "image/imageerrors.h"
#include "image/posixfile.h"

namespace {

constexpr unsigned kMaxThreads = 64;

unsigned CoresToRunOn() {
  // The cores this process may run on (taskset, cgroups' cpusets), which the
  // count of the machine's cores does not see.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

// What VELMORA32_THREADS asks for: a positive decimal number, digits only
// (strtoul alone would take "-1" as its largest number and " 2" or "+2" as 2);
// 0 when it is unset or empty. Anything else is said once on standard error,
// where a failed write is no concern of the conversion, and counts as unset.
unsigned long ThreadsAsked() {
  const char* asked = std::getenv("VELMORA32_THREADS");
  if (!asked || !*asked) return 0;
  const std::string_view text(asked);
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Past its range strtoul gives its largest number, which the cap takes.
    if (const unsigned long n = std::strtoul(asked, nullptr, 10); n >= 1) return n;
  }
  static std::atomic_flag told;
  if (!told.test_and_set()) (void)WriteAll(STDERR_FILENO, std::string_view(Messages::SThreadsNotANumber));
  return 0;
}

}  // namespace

unsigned UsableThreads() {
  if (const unsigned long n = ThreadsAsked(); n >= 1)
    return static_cast<unsigned>(std::min<unsigned long>(n, kMaxThreads));
  return std::min(CoresToRunOn(), kMaxThreads);
}
