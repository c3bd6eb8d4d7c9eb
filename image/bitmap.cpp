// The bitmap loader: opens a bitmap file, reads and checks its headers and
// colour table, and keeps the file open for the encoder, which reads the
// rows (or decodes the run-length codes) straight from it.
//
// Outcomes for bad files (all before any pixel memory is set up):
//   cannot open, a folder, not a regular file      EFOpenError
//   0 bytes                                        empty bitmap, no error
//   ends inside file header, info header, masks
//   or colour table                                EReadError
//   not "BM", planes != 1, header size not one of
//   12/40/52/56/64/108/124, colour table over 256
//   entries, bit count/compression pair not
//   loadable, width or height 0, negative width,
//   top-down run-length data                       EInvalidGraphic
//   pixel data short                               no error; the rest is 0
//   run-length data broken                         no error; decoded as far
//                                                  as they go, the rest index 0
// A picture of any size loads, run-length or not: it is never held whole,
// and the JPEG format's own limit on the sides is checked when it is
// encoded, before any row is read or decoded.
#include "image/bitmap.h"

#include <algorithm>

#include "image/bmpheader.h"
#include "image/dibpixels.h"
#include "image/imageerrors.h"

namespace {

std::shared_ptr<TDibPixels> LoadPixels(std::unique_ptr<TSourceFile> file) {
  std::uint8_t prefix[kBmpHeaderRoom];
  const std::size_t prefixSize = file->ReadAt(0, prefix, std::min<std::uint64_t>(file->Size(), sizeof prefix));
  const TBmpHeader h = ReadBmpHeader(prefix, prefixSize, file->Size());

  auto pixels = std::make_shared<TDibPixels>();
  pixels->Width = h.Width;
  pixels->Height = h.Height;
  pixels->TopDown = h.TopDown;
  pixels->Layout = h.Layout;
  pixels->Format.Palette = h.Palette;  // 0x00RRGGBB: blue, green, red in bytes 0..2
  pixels->Reader = PrepareRowFormat(*h.Layout, h.Masks, pixels->Format);
  pixels->Stride = h.Stride;
  pixels->PixelOffset = h.PixelOffset;
  pixels->PixelBytes = h.PixelBytes;
  pixels->File = std::move(file);
  return pixels;
}

}  // namespace

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

void TBitmap::LoadFromFile(const std::string& FileName) { LoadFromFile(TFolderHandle::Of(FileName), FileName); }

void TBitmap::LoadFromFile(std::shared_ptr<const TFolderHandle> folder, const std::string& FileName) {
  auto file = std::make_unique<TSourceFile>(std::move(folder), FileName);
  const TFileStamp stamp = file->Stamp();
  std::shared_ptr<const TFolderHandle> opened = file->Folder();
  if (file->Size() == 0) {
    FPixels.reset();
  } else {
    FPixels = LoadPixels(std::move(file));
  }
  FSourceStamp = stamp;
  FFolder = std::move(opened);
}

TBitmap TBitmap::Description() const {
  TBitmap description;
  description.FSourceStamp = FSourceStamp;
  description.FFolder = FFolder;
  return description;
}

int TBitmap::Width() const { return FPixels ? static_cast<int>(FPixels->Width) : 0; }
int TBitmap::Height() const { return FPixels ? static_cast<int>(FPixels->Height) : 0; }
bool TBitmap::Empty() const { return Width() == 0 || Height() == 0; }
bool TBitmap::SourceUnchanged() const {
  if (!FPixels || !FPixels->File) return true;
  try {
    FPixels->File->CheckUnchanged();
  } catch (const ESourceChanged&) {
    return false;
  }
  return true;
}

bool TBitmap::SourceStillHolds() { return FPixels && FPixels->File && FPixels->File->StillHolds(); }
bool TBitmap::SourceStillErasable() const { return FPixels && FPixels->File && FPixels->File->StillErasable(); }
