// Zeroed, huge-page friendly pixel memory (see pixelbuffer.h).
#include "image/pixelbuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "image/imageerrors.h"

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// madvise's advice to make a range's pages present for writing (Linux 5.14;
// older headers lack the name, older kernels refuse it).
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;
#endif

std::uintptr_t HugePageAbove(std::uintptr_t address) {
  return (address + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
}

// Under AddressSanitizer, buffers of ordinary size come from the checked heap
// and are never kept, so that every access outside a buffer, and every use
// of a released one, is caught. Mapped memory is invisible to the sanitizer.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCheckedHeap = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kCheckedHeap = true;
#else
constexpr bool kCheckedHeap = false;
#endif
#else
constexpr bool kCheckedHeap = false;
#endif
constexpr std::size_t kCheckedHeapMax = std::size_t(256) << 20;

// Buffers kept for reuse: a few (an encoding needs a block of lines read
// from the file and a converted line, or a band of run-length rows, a window
// of their codes and a line), none larger than this. Larger ones are backed by huge
// pages, where a fresh mapping costs a fault per 2 MiB; keeping them would
// hold the memory of big pictures long after their conversion.
constexpr std::size_t kMaxKept = std::size_t(4) << 20;
constexpr int kKeptCount = 3;

struct TMapping {
  void* Mapping = nullptr;
  std::size_t MappingSize = 0;
  std::uint8_t* Data = nullptr;
  std::size_t Capacity = 0;  // usable bytes from Data
};

// A batch loads and encodes on several threads at once.
struct TKept {
  std::mutex Lock;
  TMapping Items[kKeptCount];
};

// Never destroyed: a buffer may be released during the program's exit.
TKept& Kept() {
  static TKept* kept = new TKept();
  return *kept;
}

// A kept buffer that holds `size` bytes without wasting much more.
bool TakeKept(std::size_t size, TMapping& into) {
  TKept& kept = Kept();
  const std::lock_guard<std::mutex> lock(kept.Lock);
  TMapping* best = nullptr;
  for (TMapping& m : kept.Items)
    if (m.Mapping && m.Capacity >= size && m.Capacity / 2 <= size + 65536 && (!best || m.Capacity < best->Capacity))
      best = &m;
  if (!best) return false;
  into = *best;
  *best = TMapping{};
  return true;
}

void Unmap(const TMapping& m) {
  if (m.Mapping) munmap(m.Mapping, m.MappingSize);
}

// Keeps a released buffer in a free place, or in place of the smallest kept
// one when that is smaller; whatever is not kept is unmapped.
void Keep(const TMapping& released) {
  TMapping dropped = released;
  if (released.Capacity <= kMaxKept) {
    TKept& kept = Kept();
    const std::lock_guard<std::mutex> lock(kept.Lock);
    TMapping* place = nullptr;
    for (TMapping& m : kept.Items)
      if (!m.Mapping) place = &m;
    if (!place) {
      for (TMapping& m : kept.Items)
        if (!place || m.Capacity < place->Capacity) place = &m;
      if (place->Capacity >= released.Capacity) place = nullptr;
    }
    if (place) std::swap(*place, dropped);
  }
  Unmap(dropped);
}

}  // namespace

TPixelBuffer::TPixelBuffer(std::uint64_t size, TFill fill) {
  if (size == 0) return;
  if (kCheckedHeap && size <= kCheckedHeapMax) {
    void* heap =
        fill == pfZeroed ? std::calloc(static_cast<std::size_t>(size), 1) : std::malloc(static_cast<std::size_t>(size));
    if (!heap) throw EOutOfResources(Messages::SOutOfResources);
    FData = static_cast<std::uint8_t*>(heap);
    FSize = static_cast<std::size_t>(size);
    FOnHeap = true;
    return;
  }
  TMapping m;
  if (!kCheckedHeap && TakeKept(static_cast<std::size_t>(size), m)) {
    if (fill == pfZeroed) std::memset(m.Data, 0, static_cast<std::size_t>(size));
  } else {
    FFresh = true;
    const bool huge = size >= kHugePage;
    // Map one huge page more than needed so the start can be moved to a 2 MiB
    // boundary; the kernel can then back the whole buffer with huge pages.
    m.MappingSize = static_cast<std::size_t>(size) + (huge ? kHugePage : 0);
    m.Mapping = mmap(nullptr, m.MappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m.Mapping == MAP_FAILED) throw EOutOfResources(Messages::SOutOfResources);
    m.Data = static_cast<std::uint8_t*>(m.Mapping);
    if (huge) {
      m.Data = reinterpret_cast<std::uint8_t*>(HugePageAbove(reinterpret_cast<std::uintptr_t>(m.Data)));
      OfferHugePages(m.Data, static_cast<std::size_t>(size), static_cast<std::size_t>(size));
    }
    m.Capacity = m.MappingSize - static_cast<std::size_t>(m.Data - static_cast<std::uint8_t*>(m.Mapping));
  }
  FMapping = m.Mapping;
  FMappingSize = m.MappingSize;
  FData = m.Data;
  FSize = static_cast<std::size_t>(size);
}

TPixelBuffer::~TPixelBuffer() { Release(); }

void TPixelBuffer::ZeroFrom(std::size_t offset) {
  if (!FFresh && offset < FSize) std::memset(FData + offset, 0, FSize - offset);
}

TPixelBuffer::TPixelBuffer(TPixelBuffer&& other) noexcept
    : FData(std::exchange(other.FData, nullptr)),
      FSize(std::exchange(other.FSize, 0)),
      FMapping(std::exchange(other.FMapping, nullptr)),
      FMappingSize(std::exchange(other.FMappingSize, 0)),
      FFresh(std::exchange(other.FFresh, false)),
      FOnHeap(std::exchange(other.FOnHeap, false)) {}

TPixelBuffer& TPixelBuffer::operator=(TPixelBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    FData = std::exchange(other.FData, nullptr);
    FSize = std::exchange(other.FSize, 0);
    FMapping = std::exchange(other.FMapping, nullptr);
    FMappingSize = std::exchange(other.FMappingSize, 0);
    FFresh = std::exchange(other.FFresh, false);
    FOnHeap = std::exchange(other.FOnHeap, false);
  }
  return *this;
}

void TPixelBuffer::Release() noexcept {
  if (FOnHeap) std::free(FData);
  if (FMapping) {
    TMapping m;
    m.Mapping = FMapping;
    m.MappingSize = FMappingSize;
    m.Data = FData;
    m.Capacity = FMappingSize - static_cast<std::size_t>(FData - static_cast<std::uint8_t*>(FMapping));
    if (kCheckedHeap) Unmap(m);
    else Keep(m);
  }
  FMapping = nullptr;
  FMappingSize = 0;
  FData = nullptr;
  FSize = 0;
  FFresh = false;
  FOnHeap = false;
}

void OfferHugePages(void* data, std::size_t size, std::size_t filled) {
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = HugePageAbove(start);
  const std::uintptr_t end = (start + size) & ~std::uintptr_t(kHugePage - 1);
  if (end <= begin) return;
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  // Where a page fault costs microseconds (a virtual machine's), the
  // hundreds of small pages before and after the huge ones cost more than
  // all the huge ones together. Where the kernel cannot, they fault in as
  // before.
  const std::uintptr_t last = start + std::min(size, filled);
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  auto populate = [page](std::uintptr_t from, std::uintptr_t to) {
    from &= ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, kPopulateWrite);
  };
  populate(start, std::min(begin, last));
  populate(end, last);
}
