// Millisecond tick count from the monotonic clock.
#include "image/tickcount.h"

#include <ctime>

namespace {
std::function<std::uint32_t()>& Source() {
  // Built on first use, so callers during static initialisation find it ready.
  static std::function<std::uint32_t()> source;
  return source;
}
}  // namespace

std::uint32_t GetTickCount() {
  if (Source()) return Source()();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Summed in 64 bits, then cut to 32, which wraps: 4294967 s and 296000000 ns give 0.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

void SetTickCountSource(std::function<std::uint32_t()> source) { Source() = std::move(source); }
