// Memory for pixel stores: anonymous mappings that start zeroed and, when
// large, are aligned to 2 MiB and offered to the kernel for huge pages, so
// filling tens of megabytes costs a few dozen page faults instead of tens of
// thousands.
#pragma once

#include <cstddef>
#include <cstdint>

class TPixelBuffer {
 public:
  TPixelBuffer() = default;
  // A zeroed buffer of `size` bytes. Raises EOutOfResources when the system
  // cannot provide it.
  explicit TPixelBuffer(std::uint64_t size);
  ~TPixelBuffer();
  TPixelBuffer(TPixelBuffer&& other) noexcept;
  TPixelBuffer& operator=(TPixelBuffer&& other) noexcept;
  TPixelBuffer(const TPixelBuffer&) = delete;
  TPixelBuffer& operator=(const TPixelBuffer&) = delete;

  std::uint8_t* Data() const { return FData; }
  std::size_t Size() const { return FSize; }

 private:
  void Release() noexcept;
  std::uint8_t* FData = nullptr;
  std::size_t FSize = 0;
  void* FMapping = nullptr;
  std::size_t FMappingSize = 0;
};

// The largest pixel store the loader and the encoder will set up: the
// machine's physical memory. A header that asks for more cannot be served
// and is refused before anything is allocated.
std::uint64_t MaxPixelStoreBytes();
