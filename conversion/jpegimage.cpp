// The JPEG image object: holds the pixels of the bitmap copied in, encodes
// them as a baseline JFIF file in memory, reporting progress, and writes the
// file safely (checked first, then a finished temporary file renamed into
// place, so a failure never leaves an empty or partial JPEG file).
#include "conversion/jpegimage.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

#include "conversion/atomicfile.h"
#include "conversion/jpegcompressor.h"
#include "platform/exceptions.h"

namespace {

// A large buffer comes from its own mapping; its 2 MiB aligned inside may be
// backed by huge pages, which spares a page fault per 4 KiB of output.
void OfferHugePages(void* data, std::size_t size) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::Assign(const TBitmap& source) {
  // The buffer's memory is kept for the next encoding: in a batch it is
  // then faulted in once, not once per file.
  FData.clear();
  FHasData = false;
  FBitmap = source.Pixels();
}

void TJPEGImage::SaveToFile(const std::string& FileName) {
  TAtomicFile file(FileName);  // EFCreateError before any encoding or notification
  if (!FHasData) Encode();
  file.Commit(FData);
}

void TJPEGImage::Notify(TProgressStage stage, std::uint8_t percent) {
  if (!OnProgress) return;
  const TRect none{0, 0, 0, 0};
  OnProgress(this, stage, percent, false, none, std::string());
}

void TJPEGImage::Encode() {
  TJpegCompressor compressor(FData, [this](std::uint8_t percent) { Notify(psRunning, percent); });
  FData.clear();
  FHasData = false;
  const int width = PixelsWidth(FBitmap.get());
  const int height = PixelsHeight(FBitmap.get());
  if (width == 0 || height == 0) {
    // A bitmap file of 0 bytes loads as an empty bitmap. A JPEG file of 0
    // bytes would be a broken file that looks converted (and would let the
    // source be erased), so nothing is written and the bitmap is refused.
    throw EInvalidGraphic(Messages::SInvalidBitmap);
  }
  compressor.SetImage(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  // Room for a typical file up front: growing the buffer by doubling copies
  // it into fresh memory each time, which costs more than the copying itself.
  // Untouched capacity costs nothing; a larger file still grows the buffer.
  try {
    const std::uint64_t typical = std::uint64_t(width) * std::uint64_t(height) * 3 / 4 + 65536;
    FData.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(typical, std::uint64_t(256) << 20)));
    OfferHugePages(FData.data(), FData.capacity());
  } catch (const std::exception&) {
  }
  const std::unique_ptr<TBgrPicture> picture = MakeBgrPicture(FBitmap);
  compressor.SetQuality(FCompressionQuality);
  Notify(psStarting, 0);
  try {
    compressor.Compress(*picture);
  } catch (...) {
    FData.clear();
    Notify(psEnding, 0);
    throw;
  }
  FHasData = true;
  Notify(psEnding, 100);
}
