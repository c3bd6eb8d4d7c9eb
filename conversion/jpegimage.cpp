// The JPEG image object: holds the pixels of the bitmap copied in, encodes
// them as a baseline JFIF file in memory, reporting progress, and writes the
// file safely (checked first, then a flushed temporary file renamed into
// place, so a failure never leaves an empty or partial JPEG file).
#include "conversion/jpegimage.h"

#include "conversion/atomicfile.h"
#include "conversion/jpegcompressor.h"
#include "platform/exceptions.h"

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::Assign(const TBitmap& source) {
  FData.clear();
  FData.shrink_to_fit();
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
    // Nothing to encode: the file gets no bytes, and no notification is made.
    FHasData = true;
    return;
  }
  compressor.SetImage(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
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
