// Zeroed, huge-page friendly pixel memory (see pixelbuffer.h).
#include "conversion/pixelbuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include "platform/exceptions.h"

namespace {

// Provides zero-filled memory from private anonymous mappings, throwing EOutOfResources when the
// size exceeds physical memory or the mapping fails. The data may start past the mapping's own
// start, so both are kept: the data pair describes the usable bytes, the mapping pair is what
// Release unmaps. Moves transfer both and leave the source empty, so a mapping is released once.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

}  // namespace

TPixelBuffer::TPixelBuffer(std::uint64_t size) {
  // An empty buffer has no mapping, as mmap rejects a zero length.
  if (size == 0) return;
  if (size > MaxPixelStoreBytes()) throw EOutOfResources(Messages::SOutOfResources);
  const bool huge = size >= kHugePage;
  // Map one huge page more than needed so the start can be moved to a 2 MiB
  // boundary; the kernel can then back the whole buffer with huge pages.
  std::size_t length = static_cast<std::size_t>(size) + (huge ? kHugePage : 0);
  void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw EOutOfResources(Messages::SOutOfResources);
  auto* start = static_cast<std::uint8_t*>(mapping);
  if (huge) {
    auto address = reinterpret_cast<std::uintptr_t>(start);
    // Rounds up to a multiple of 2 MiB: 0x201000 becomes 0x400000. The shift is below 2 MiB, so
    // the extra page mapped covers it.
    start = reinterpret_cast<std::uint8_t*>((address + kHugePage - 1) & ~(kHugePage - 1));
    // Only a hint: the memory is usable even if this fails.
    madvise(start, static_cast<std::size_t>(size), MADV_HUGEPAGE);
  }
  FMapping = mapping;
  FMappingSize = length;
  FData = start;
  FSize = static_cast<std::size_t>(size);
}

TPixelBuffer::~TPixelBuffer() { Release(); }

TPixelBuffer::TPixelBuffer(TPixelBuffer&& other) noexcept
    : FData(std::exchange(other.FData, nullptr)),
      FSize(std::exchange(other.FSize, 0)),
      FMapping(std::exchange(other.FMapping, nullptr)),
      FMappingSize(std::exchange(other.FMappingSize, 0)) {}

TPixelBuffer& TPixelBuffer::operator=(TPixelBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    FData = std::exchange(other.FData, nullptr);
    FSize = std::exchange(other.FSize, 0);
    FMapping = std::exchange(other.FMapping, nullptr);
    FMappingSize = std::exchange(other.FMappingSize, 0);
  }
  return *this;
}

void TPixelBuffer::Release() noexcept {
  if (FMapping) munmap(FMapping, FMappingSize);
  FMapping = nullptr;
  FMappingSize = 0;
  FData = nullptr;
  FSize = 0;
}

std::uint64_t MaxPixelStoreBytes() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  // Falls back to 4 GiB when the system doesn't report its memory.
  if (pages <= 0 || pageSize <= 0) return std::uint64_t(1) << 32;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}
