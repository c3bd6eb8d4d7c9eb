// The owner of the process's state (see processowner.h).
#include "signals/processowner.h"

#include <cstdlib>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

#if defined(__GLIBC__)
constexpr int kMappedFrom = 2 << 20;
// glibc's bound before anything is freed, which its sliding bound starts at.
constexpr int kGlibcStart = 128 << 10;

bool UserSetBound() {
  if (std::getenv("MALLOC_MMAP_THRESHOLD_")) return true;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return tunables && std::strstr(tunables, "mmap_threshold");
}
#endif

}  // namespace

TProcessOwner::TAllocatorBound::TAllocatorBound() {
#if defined(__GLIBC__)
  if (!UserSetBound()) Set = mallopt(M_MMAP_THRESHOLD, kMappedFrom) == 1;
#endif
}

TProcessOwner::TAllocatorBound::~TAllocatorBound() {
#if defined(__GLIBC__)
  if (Set) mallopt(M_MMAP_THRESHOLD, kGlibcStart);
#endif
}

TProcessOwner::TProcessOwner() = default;
TProcessOwner::~TProcessOwner() = default;
