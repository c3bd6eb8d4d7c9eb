// The encoder's view of a loaded bitmap (see bgrpicture.h).
//
// Uncompressed layouts are read from the open file in blocks of lines, in
// the order libjpeg asks for them: a bottom-up file from the end of its pixel
// data backwards, a top-down one from the start. 24-bit rows go to the
// encoder straight from the block; every other layout is converted a line at
// a time into one line buffer. Memory is a block and a line, whatever the
// picture's height. Run-length bitmaps are decoded the same way, a band of
// rows at a time into indexes, and converted line by line from them.
#include "conversion/bgrpicture.h"

#include <algorithm>
#include <cstring>

#include "conversion/dibpixels.h"
#include "conversion/rledecoder.h"
#include "platform/exceptions.h"

namespace {

// A block is at most this many lines and, for wide pictures, at most about
// this many bytes (but one line at least): big enough that a read costs
// little per line, small enough to stay in the caches while it is encoded.
constexpr std::uint32_t kBlockLines = 32;
constexpr std::uint64_t kBlockBytes = std::uint64_t(1) << 20;

// One byte more than a line of 24 bits: the readers store whole 32-bit words.
TPixelBuffer LineBuffer(std::uint32_t width) {
  return TPixelBuffer(std::uint64_t(width) * 3 + 1, TPixelBuffer::pfUninitialised);
}

class TFileLines : public TBgrPicture {
 public:
  explicit TFileLines(std::shared_ptr<const TDibPixels> pixels) : FPixels(std::move(pixels)) {
    FBlockLines = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(kBlockBytes / std::max<std::uint64_t>(FPixels->Stride, 1), 1, kBlockLines));
  }

  const std::uint8_t* Line(std::uint32_t y) override {
    const TDibPixels& p = *FPixels;
    if (!FBlock.Data()) {
      // Only now: by the time the encoder asks for a line it has accepted
      // the picture's size, so the block is bounded by the widest picture
      // JPEG can hold.
      FBlock = TPixelBuffer(p.Stride * FBlockLines, TPixelBuffer::pfUninitialised);
      if (p.Reader) FLine = LineBuffer(p.Width);
    }
    if (y < FFirst || y >= FEnd) ReadBlock(y - y % FBlockLines);
    // Rows in the block are in stored order.
    const std::uint64_t row = p.TopDown ? y - FFirst : FEnd - 1 - y;
    const std::uint8_t* stored = FBlock.Data() + row * p.Stride;
    if (!p.Reader) return stored;
    p.Reader(stored, FLine.Data(), p.Width, p.Format);
    return FLine.Data();
  }

 private:
  // Reads picture lines [first, first + block lines) into the block.
  void ReadBlock(std::uint32_t first) {
    const TDibPixels& p = *FPixels;
    const std::uint32_t end =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(first) + FBlockLines, p.Height));
    // The stored rows of these lines: the same numbers top-down, counted
    // from the end bottom-up.
    const std::uint64_t firstStored = p.TopDown ? first : p.Height - end;
    const std::uint64_t begin = firstStored * p.Stride;
    const std::uint64_t size = std::uint64_t(end - first) * p.Stride;
    // Only the pixel bytes the file holds are read; what it lacks is zero.
    std::size_t got = 0;
    if (begin < p.PixelBytes) {
      const std::size_t wanted = static_cast<std::size_t>(std::min(size, p.PixelBytes - begin));
      got = p.File->ReadAt(p.PixelOffset + begin, FBlock.Data(), wanted);
    }
    if (got < size) std::memset(FBlock.Data() + got, 0, static_cast<std::size_t>(size - got));
    FFirst = first;
    FEnd = end;
  }

  std::shared_ptr<const TDibPixels> FPixels;
  std::uint32_t FBlockLines = 1;
  TPixelBuffer FBlock;
  TPixelBuffer FLine;
  std::uint32_t FFirst = 0, FEnd = 0;  // the lines in the block
};

class TRunLengthLines : public TBgrPicture {
 public:
  explicit TRunLengthLines(std::shared_ptr<const TDibPixels> pixels)
      : FPixels(std::move(pixels)),
        FRows(*FPixels->File, FPixels->PixelOffset, FPixels->PixelBytes, FPixels->Layout->Decoding == pdRle4,
              FPixels->Width, FPixels->Height) {
    FBandLines = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(kBlockBytes / std::max<std::uint32_t>(FPixels->Width, 1), 1, kBlockLines));
  }

  const std::uint8_t* Line(std::uint32_t y) override {
    const TDibPixels& p = *FPixels;
    if (!FBand.Data()) {
      // Only now, as for the rows read from the file: the encoder has
      // accepted the picture's size.
      FBand = TPixelBuffer(std::uint64_t(p.Width) * FBandLines, TPixelBuffer::pfUninitialised);
      FLine = LineBuffer(p.Width);
    }
    // Bands are counted in stored rows, the bottom line first.
    const std::uint32_t stored = p.Height - 1 - y;
    if (stored < FFirst || stored >= FEnd) {
      FFirst = stored - stored % FBandLines;
      FEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(FFirst) + FBandLines, p.Height));
      FRows.Decode(FFirst, FEnd, FBand.Data(), p.Width);
    }
    p.Reader(FBand.Data() + std::uint64_t(stored - FFirst) * p.Width, FLine.Data(), p.Width, p.Format);
    return FLine.Data();
  }

 private:
  std::shared_ptr<const TDibPixels> FPixels;
  TRleRows FRows;
  std::uint32_t FBandLines = 1;
  TPixelBuffer FBand;
  TPixelBuffer FLine;
  std::uint32_t FFirst = 0, FEnd = 0;  // the stored rows in the band
};

}  // namespace

std::unique_ptr<TBgrPicture> MakeBgrPicture(const std::shared_ptr<const TDibPixels>& pixels) {
  if (!pixels) return nullptr;
  if (pixels->Layout->RunLength()) return std::make_unique<TRunLengthLines>(pixels);
  return std::make_unique<TFileLines>(pixels);
}
