// Memory for pixels (blocks of lines read from a file, bands of decoded
// run-length rows, converted lines): anonymous mappings that start zeroed and, when
// large, are aligned to 2 MiB and offered to the kernel for huge pages, so
// filling tens of megabytes costs a few dozen page faults instead of tens of
// thousands. Released buffers of moderate size are kept for the next ones:
// in a batch of many small bitmaps every buffer would otherwise be faulted in
// afresh, page by page, for every file.
#pragma once

#include <cstddef>
#include <cstdint>

class TPixelBuffer {
 public:
  // What a new buffer holds: zeros, or whatever it held before (for a buffer
  // the caller fills completely, or zeroes where it does not fill it).
  enum TFill { pfZeroed, pfUninitialised };

  TPixelBuffer() = default;
  // A buffer of `size` bytes. Raises EOutOfResources when the system cannot
  // provide it.
  explicit TPixelBuffer(std::uint64_t size, TFill fill = pfZeroed);
  ~TPixelBuffer();
  TPixelBuffer(TPixelBuffer&& other) noexcept;
  TPixelBuffer& operator=(TPixelBuffer&& other) noexcept;
  TPixelBuffer(const TPixelBuffer&) = delete;
  TPixelBuffer& operator=(const TPixelBuffer&) = delete;

  std::uint8_t* Data() const { return FData; }
  std::size_t Size() const { return FSize; }

  // Zeroes the bytes from `offset` to the end. A fresh mapping is zero
  // already and is not touched, so a large buffer that a short file fills
  // only in part costs no memory beyond that part.
  void ZeroFrom(std::size_t offset);

 private:
  void Release() noexcept;
  std::uint8_t* FData = nullptr;
  std::size_t FSize = 0;
  void* FMapping = nullptr;
  std::size_t FMappingSize = 0;
  bool FFresh = false;   // mapped for this buffer: what its owner did not write is zero
  bool FOnHeap = false;  // from malloc (sanitizer builds), not mapped
};

// Offers the 2 MiB aligned inside of a large buffer to the kernel for huge
// pages: filling it then costs a fault per 2 MiB instead of one per 4 KiB.
// The pages around that inside cannot be huge: those among the first
// `filled` bytes are made present at once, in one call, where the kernel
// can (Linux 5.14 on), instead of a fault each as they are first written.
// Nothing for a buffer too small to have such an inside.
void OfferHugePages(void* data, std::size_t size, std::size_t filled);
