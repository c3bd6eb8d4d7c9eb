// The bitmap loader: opens a bitmap file, reads its headers, reads the pixel
// data straight into a huge-page friendly store, and decodes run-length data
// into indexes. Also makes the 24-bit picture the encoder reads.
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
//   pixel store larger than the machine's memory   EOutOfResources
//   pixel data short                               no error; the rest is 0
//   run-length data broken                         no error; decoded as far
//                                                  as they go, the rest index 0
#include "conversion/bitmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "conversion/bmpheader.h"
#include "conversion/dibpixels.h"
#include "conversion/pixelbuffer.h"
#include "conversion/rledecoder.h"
#include "platform/exceptions.h"

namespace {

class TReadFile {
 public:
  explicit TReadFile(const std::string& path) {
    // O_NONBLOCK: opening a FIFO must not hang; it is refused below anyway.
    FHandle = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (FHandle < 0 || fstat(FHandle, &st) != 0 || !S_ISREG(st.st_mode)) {
      Close();
      throw EFOpenError(Messages::FOpenError(path));
    }
    FSize = static_cast<std::uint64_t>(st.st_size);
    FStamp = StampOf(st);
  }
  ~TReadFile() { Close(); }
  TReadFile(const TReadFile&) = delete;
  TReadFile& operator=(const TReadFile&) = delete;

  std::uint64_t Size() const { return FSize; }
  const TFileStamp& Stamp() const { return FStamp; }

  // Reads up to `count` bytes at `offset`; returns how many there were (a file
  // that shrinks under us gives fewer). A failing read is a read error.
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
      ssize_t got = pread(FHandle, into + done, count - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw EReadError(Messages::SReadError);
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

 private:
  void Close() {
    if (FHandle >= 0) close(FHandle);
    FHandle = -1;
  }
  int FHandle = -1;
  std::uint64_t FSize = 0;
  TFileStamp FStamp;
};

std::uint64_t CheckedProduct(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) throw EOutOfResources(Messages::SOutOfResources);
  return product;
}

std::shared_ptr<TDibPixels> LoadPixels(TReadFile& file) {
  std::uint8_t prefix[kBmpHeaderRoom];
  const std::size_t prefixSize = file.ReadAt(0, prefix, std::min<std::uint64_t>(file.Size(), sizeof prefix));
  const TBmpHeader h = ReadBmpHeader(prefix, prefixSize, file.Size());

  auto pixels = std::make_shared<TDibPixels>();
  pixels->Width = h.Width;
  pixels->Height = h.Height;
  pixels->TopDown = h.TopDown;
  pixels->Format.Palette = h.Palette;  // 0x00RRGGBB: blue, green, red in bytes 0..2

  if (h.biCompression == bcRle8 || h.biCompression == bcRle4) {
    // Decoded into one index per pixel; the store is checked before the data
    // are read, the data are bounded by the file.
    pixels->BitCount = 8;
    pixels->Stride = h.Width;
    pixels->Store = TPixelBuffer(CheckedProduct(h.Width, h.Height));
    TPixelBuffer coded(h.PixelBytes, TPixelBuffer::pfUninitialised);
    const std::size_t got = file.ReadAt(h.PixelOffset, coded.Data(), coded.Size());
    DecodeRle(coded.Data(), got, h.biCompression == bcRle4, h.Width, h.Height, pixels->Store.Data(),
              pixels->Stride);
  } else {
    pixels->BitCount = h.biBitCount;
    pixels->Stride = static_cast<std::size_t>(h.Stride);
    pixels->Store = TPixelBuffer(CheckedProduct(h.Stride, h.Height), TPixelBuffer::pfUninitialised);
    // PixelBytes never exceeds the store for uncompressed data. The part of
    // the store that the file does not fill (short data, or a file that
    // shrinks while it is read) is zero.
    const std::size_t got =
        file.ReadAt(h.PixelOffset, pixels->Store.Data(), static_cast<std::size_t>(h.PixelBytes));
    pixels->Store.ZeroFrom(got);
  }
  pixels->Reader =
      ChooseRowReader(pixels->BitCount, h.biCompression == bcBitFields, h.Masks, pixels->Format);
  return pixels;
}

// The 24-bit picture of a 24-bit uncompressed store: its own rows.
class TBgrView : public TBgrPicture {
 public:
  explicit TBgrView(std::shared_ptr<const TDibPixels> pixels) : FPixels(std::move(pixels)) {}
  const std::uint8_t* Line(std::uint32_t y) const override { return FPixels->Line(y); }

 private:
  std::shared_ptr<const TDibPixels> FPixels;
};

// Any other store, converted a line at a time as the encoder asks for it.
// The library copies each line into its own buffers before it asks for the
// next, so one line of 24 bits is all the copy this needs; it stays in the
// cache, where a whole-picture copy would cost three bytes per pixel of fresh
// memory to fault in, fill and read back.
class TBgrLines : public TBgrPicture {
 public:
  // One byte more: the readers store whole 32-bit words. The line comes from
  // the pixel memory, which checks its size and is only touched as used.
  explicit TBgrLines(std::shared_ptr<const TDibPixels> pixels)
      : FPixels(std::move(pixels)), FLine(std::uint64_t(FPixels->Width) * 3 + 1, TPixelBuffer::pfUninitialised) {}
  const std::uint8_t* Line(std::uint32_t y) const override {
    FPixels->Reader(FPixels->Line(y), FLine.Data(), FPixels->Width, FPixels->Format);
    return FLine.Data();
  }

 private:
  std::shared_ptr<const TDibPixels> FPixels;
  TPixelBuffer FLine;
};

}  // namespace

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

void TBitmap::LoadFromFile(const std::string& FileName) {
  TReadFile file(FileName);
  if (file.Size() == 0) {
    FPixels.reset();
  } else {
    FPixels = LoadPixels(file);
  }
  FSourceStamp = file.Stamp();
}

int TBitmap::Width() const { return PixelsWidth(FPixels.get()); }
int TBitmap::Height() const { return PixelsHeight(FPixels.get()); }
bool TBitmap::Empty() const { return Width() == 0 || Height() == 0; }

int PixelsWidth(const TDibPixels* pixels) { return pixels ? static_cast<int>(pixels->Width) : 0; }
int PixelsHeight(const TDibPixels* pixels) { return pixels ? static_cast<int>(pixels->Height) : 0; }

std::unique_ptr<TBgrPicture> MakeBgrPicture(const std::shared_ptr<const TDibPixels>& pixels) {
  if (!pixels) return nullptr;
  if (!pixels->Reader) return std::make_unique<TBgrView>(pixels);
  return std::make_unique<TBgrLines>(pixels);
}
