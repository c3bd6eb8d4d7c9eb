// The JPEG image object: holds the pixels of the bitmap copied in, encodes
// them as a baseline JFIF file in memory, reporting progress, and writes the
// file safely (checked first, then a finished temporary file renamed into
// place, so a failure never leaves an empty or partial JPEG file).
#include "image/jpegimage.h"

#include <algorithm>
#include <cstdint>

#include "image/atomicfile.h"
#include "image/bgrpicture.h"
#include "image/dibpixels.h"
#include "image/imageerrors.h"
#include "image/jpegcompressor.h"
#include "image/jpegstrips.h"
#include "image/pixelbuffer.h"

namespace {

// The room for compressed data that an image keeps from one encoding to the
// next: that of a picture of about 700,000 pixels.
constexpr std::size_t kKeptOutput = std::size_t(2) << 20;

}  // namespace

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::Assign(TBitmap& source) {
  // A small buffer's memory is kept for the next encoding: in a batch of
  // small pictures it is then faulted in once, not once per file. A large
  // one goes back to the system: a batch holds one picture's compressed
  // data a thread, not the largest one's for as long as it runs.
  // (Its memory is mapped for it alone, so the system has it back at once:
  // see the allocator's setting, signals/processowner.h.)
  if (FData.capacity() > kKeptOutput) std::vector<std::uint8_t>().swap(FData);
  FData.clear();
  FHasData = false;
  FPictureShort = false;
  FBitmap = source.Pixels();
}

void TJPEGImage::Compress() {
  if (!FHasData) Encode();
}

void TJPEGImage::SaveToFile(const std::string& FileName, bool mayReplace) {
  SaveToFile(TFolderHandle::Of(FileName), FileName, mayReplace, nullptr);
}

void TJPEGImage::SaveToFile(std::shared_ptr<const TFolderHandle> folder, const std::string& FileName, bool mayReplace,
                            TDisplacedCheck keep) {
  TAtomicFile file(std::move(folder), FileName);  // EFCreateError before any encoding or notification
  file.SetDisplacedCheck(std::move(keep));
  if (!FHasData) Encode();
  file.Commit(FData, mayReplace);
  FWritten = file.Written();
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
  FPictureShort = false;
  const std::uint32_t width = FBitmap ? FBitmap->Width : 0;
  const std::uint32_t height = FBitmap ? FBitmap->Height : 0;
  if (width == 0 || height == 0) {
    // A bitmap file of 0 bytes loads as an empty bitmap. A JPEG file of 0
    // bytes would be a broken file that looks converted (and would let the
    // source be erased), so nothing is written and the bitmap is refused.
    throw EInvalidGraphic(Messages::SInvalidBitmap);
  }
  compressor.SetImage(width, height);
  // A picture the library refuses for its size needs no room.
  if (width <= JPEG_MAX_DIMENSION && height <= JPEG_MAX_DIMENSION) ReserveOutput(std::uint64_t(width) * height);
  const std::unique_ptr<TBgrPicture> picture = MakeBgrPicture(FBitmap);
  compressor.SetQuality(FCompressionQuality);
  Notify(psStarting, 0);
  try {
    CompressPicture(compressor, *picture);
    // The rows were read from the file while it was encoded: a file changed
    // meanwhile may have given some of them from another version of it.
    FBitmap->File->CheckUnchanged();
    FPictureShort = picture->PictureShort();
  } catch (...) {
    FData.clear();
    Notify(psEnding, 0);
    throw;
  }
  FHasData = true;
  // Nothing reads the rows again: the compressed data stand for them now.
  // Letting go closes the bitmap's file once the batch has let go too, so a
  // source erased for good frees its room on the disk then, not only at the
  // next file.
  FBitmap.reset();
  Notify(psEnding, 100);
}

void TJPEGImage::ReserveOutput(std::uint64_t pixels) {
  // Room up front for as many bytes as the bitmap's pixels have (no JPEG
  // file of a real picture is larger): growing the buffer later would copy
  // it, holding the old and the new one at once. Untouched capacity costs
  // no memory; when the system will not even promise that much, a quarter
  // of it is tried, and so on.
  for (std::uint64_t room = pixels * 3 + 65536; FData.capacity() < room && room >= 65536; room /= 4) {
    try {
      FData.reserve(static_cast<std::size_t>(room));
    } catch (const std::exception&) {
    }
  }
  // The JPEG file of a picture large enough for huge pages fills at least
  // the pages before the first one.
  OfferHugePages(FData.data(), FData.capacity(), std::size_t(2) << 20);
}
