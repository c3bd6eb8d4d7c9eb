// The encoder's view of a loaded bitmap (see bgrpicture.h).
//
// Uncompressed layouts are read from the open file in blocks of lines, in
// the order libjpeg asks for them: a bottom-up file from the end of its pixel
// data backwards, a top-down one from the start. 24-bit rows, and the rows of
// a layout the encoder takes as stored, go to the encoder straight from the
// block; for 24-bit lines, every other layout is converted a line at a time
// into one line buffer. Memory is a block and a line, whatever the picture's
// height; a large picture's next block is read by a job of the executor while
// the current one is encoded, so it has two. Run-length bitmaps are decoded
// the same way, a band of rows at a time into indexes, which go to the
// encoder as they are or are converted line by line.
#include "image/bgrpicture.h"

#include <algorithm>
#include <cstring>
#include <experimental/propagate_const>
#include <optional>

#include "image/dibpixels.h"
#include "image/executor.h"
#include "image/imageerrors.h"
#include "image/rledecoder.h"

namespace {

// A block is at most this many lines and, for wide pictures, at most about
// this many bytes (but one line at least): big enough that a read costs
// little per line, small enough to stay in the caches while it is encoded.
constexpr std::uint32_t kBlockLines = 32;
constexpr std::uint64_t kBlockBytes = std::uint64_t(1) << 20;

// One byte more than a line of 24 bits: the readers store whole 32-bit words.
// (Lines of 32 bits have room in a line of 24 bits and a third.)
TPixelBuffer LineBuffer(std::uint32_t width, unsigned pixelBytes = 3) {
  return TPixelBuffer(std::uint64_t(width) * pixelBytes + 1, TPixelBuffer::pfUninitialised);
}

// The room of `count` converted lines laid end to end, with the readers'
// spare byte, rounded up to a cache line: what FetchLines reads goes after it.
std::uint64_t ConvertedLinesRoom(std::uint32_t count, std::uint32_t width, unsigned pixelBytes = 3) {
  return (std::uint64_t(count) * width * pixelBytes + 1 + 63) / 64 * 64;
}

// A picture of at least this many stored bytes has its blocks read by jobs,
// each while the one before it is encoded; a smaller one is read in less
// time than a job takes to hand over.
constexpr std::uint64_t kReadAheadBytes = std::uint64_t(8) << 20;

class TFileLines : public TBgrPicture {
 public:
  explicit TFileLines(std::shared_ptr<TDibPixels> pixels) : FPixels(std::move(pixels)) {
    FBlockLines = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(kBlockBytes / std::max<std::uint64_t>(FPixels->Stride, 1), 1, kBlockLines));
    FBlocks = (FPixels->Height + FBlockLines - 1) / FBlockLines;
  }
  ~TFileLines() override { StopReading(); }

  bool PictureShort() const override { return FPixels->StoredRowsShort(); }

  const TRowFormat* StoredFormat() const override {
    return FPixels->Format.Samples != skNone ? &FPixels->Format : nullptr;
  }

  const std::uint8_t* Line(std::uint32_t y, TLineForm form) override {
    if (!FLine.Data() && Converted(form)) FLine = LineBuffer(FPixels->Width, 4);
    return LineInto(y, FLine.Data(), form);
  }

  // The stored rows go after the lines they are converted into, when the
  // layout needs converting; 24-bit rows and rows taken as stored are the
  // lines.
  std::uint64_t LinesRoom(std::uint32_t count, TLineForm form) const override {
    const TDibPixels& p = *FPixels;
    return StoredAt(count, form) + std::uint64_t(count) * p.Stride;
  }

  void FetchLines(std::uint32_t first, std::uint32_t count, std::uint8_t* into, TLineForm form) override {
    // The rows are read from the file into place, in stored order.
    StopReading();
    ReadStored(first, first + count, into + StoredAt(count, form));
  }

  void FinishLines(std::uint32_t, std::uint32_t count, std::uint8_t* into, const std::uint8_t** rows,
                   TLineForm form) const override {
    const TDibPixels& p = *FPixels;
    const std::uint8_t* stored = into + StoredAt(count, form);
    const std::uint64_t lineBytes = std::uint64_t(p.Width) * PixelBytes(form);
    const TRowReader reader = ReaderFor(form);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* row = stored + (p.TopDown ? i : count - 1 - i) * p.Stride;
      if (!reader) {
        rows[i] = row;
        continue;
      }
      // Each line's extra byte lands on the next line, written after it, or
      // on the room's spare byte.
      reader(row, into + i * lineBytes, p.Width, p.Format);
      rows[i] = into + i * lineBytes;
    }
  }

 private:
  // What makes lines in `form` from the stored rows: the layout's reader
  // for 24-bit lines, its stored-line reader for lines taken as stored;
  // null where the stored rows are the lines.
  TRowReader ReaderFor(TLineForm form) const {
    return form == lfStored && StoredFormat() ? FPixels->Format.StoredReader : FPixels->Reader;
  }
  bool Converted(TLineForm form) const { return ReaderFor(form) != nullptr; }
  unsigned PixelBytes(TLineForm form) const { return form == lfStored && StoredFormat() ? 4 : 3; }

  // Where FetchLines puts the stored rows of `count` lines.
  std::uint64_t StoredAt(std::uint32_t count, TLineForm form) const {
    return Converted(form) ? ConvertedLinesRoom(count, FPixels->Width, PixelBytes(form)) : 0;
  }

  // Line y in `form`, converted into `out` (a line and a byte) when the
  // layout needs it.
  const std::uint8_t* LineInto(std::uint32_t y, std::uint8_t* out, TLineForm form) {
    const TDibPixels& p = *FPixels;
    if (y < FFirst || y >= FEnd) Fetch(y / FBlockLines);
    // Rows in the block are in stored order.
    const std::uint64_t row = p.TopDown ? y - FFirst : FEnd - 1 - y;
    const std::uint8_t* stored = FBlock->Data() + row * p.Stride;
    const TRowReader reader = ReaderFor(form);
    if (!reader) return stored;
    reader(stored, out, p.Width, p.Format);
    return out;
  }

  // A block buffer a read job fills and the encoder takes.
  struct TSlot {
    TPixelBuffer Buffer;
  };

  // Makes block `n` (picture lines [n * block lines, + block lines)) the
  // current one.
  void Fetch(std::uint32_t n) {
    const TDibPixels& p = *FPixels;
    if (!FSlots[0].Buffer.Data()) {
      // Only now: by the time the encoder asks for a line it has accepted
      // the picture's size, so the blocks are bounded by the widest picture
      // JPEG can hold.
      FSlots[0].Buffer = TPixelBuffer(p.Stride * FBlockLines, TPixelBuffer::pfUninitialised);
      if (n == 0 && FBlocks > 2 && p.Stride * p.Height >= kReadAheadBytes) StartReading();
    }
    if (FReading && n == FNextBlock) {
      TakeRead(n);
    } else {
      // Lines asked for out of order: read here, as they come.
      StopReading();
      ReadBlock(n, FSlots[0].Buffer);
      FBlock = &FSlots[0].Buffer;
    }
    FFirst = n * FBlockLines;
    FEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(FFirst) + FBlockLines, p.Height));
  }

  // Reads block `n` into `into`.
  void ReadBlock(std::uint32_t n, TPixelBuffer& into) {
    const std::uint32_t first = n * FBlockLines;
    ReadStored(first,
               static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(first) + FBlockLines, FPixels->Height)),
               into.Data());
  }

  // Reads the stored rows of lines [first, end) into `into`, in stored
  // order: only the pixel bytes the file holds; what it lacks is zero.
  void ReadStored(std::uint32_t first, std::uint32_t end, std::uint8_t* into) {
    TDibPixels& p = *FPixels;
    // The stored rows of these lines: the same numbers top-down, counted
    // from the end bottom-up.
    const std::uint64_t firstStored = p.TopDown ? first : p.Height - end;
    const std::uint64_t begin = firstStored * p.Stride;
    const std::uint64_t size = std::uint64_t(end - first) * p.Stride;
    std::size_t got = 0;
    if (begin < p.PixelBytes) {
      const std::size_t wanted = static_cast<std::size_t>(std::min(size, p.PixelBytes - begin));
      got = p.File->ReadAt(p.PixelOffset + begin, into, wanted);
    }
    if (got < size) std::memset(into + got, 0, static_cast<std::size_t>(size - got));
  }

  // The blocks are read in the order the encoder takes them, top line
  // first, into two slots by turns: one the encoder holds, one a read job
  // fills meanwhile. While a read job may run, nothing else reads the file.
  void StartReading() {
    TExecutor* executor = TExecutor::Current();
    if (!executor) return;  // the blocks are read as they are asked for
    FSlots[1].Buffer = TPixelBuffer(FPixels->Stride * FBlockLines, TPixelBuffer::pfUninitialised);
    FRead.emplace(*executor);
    FReading = true;
    ReadAhead(0);
  }

  // Starts the read of block `n` into its slot, which the encoder has let go.
  void ReadAhead(std::uint32_t n) {
    if (n >= FBlocks) return;
    TPixelBuffer& into = FSlots[n % 2].Buffer;
    FRead->Run([this, n, &into] { ReadBlock(n, into); });
  }

  // Waits for the read of block `n` (reading it here if no pool thread has
  // begun it) and starts the next one into the slot of the block before.
  void TakeRead(std::uint32_t n) {
    try {
      FRead->Wait();
    } catch (...) {
      StopReading();
      throw;
    }
    FBlock = &FSlots[n % 2].Buffer;
    ++FNextBlock;
    ReadAhead(n + 1);
  }

  void StopReading() {
    if (!FReading) return;
    FRead->Cancel();
    try {
      FRead->Wait();
    } catch (...) {
      // A block read ahead that failed is read again if asked for, and fails there.
    }
    FRead.reset();
    FReading = false;
    FBlock = nullptr;
    FFirst = FEnd = 0;
  }

  // Deep const: the const methods only look at the layout.
  std::experimental::propagate_const<std::shared_ptr<TDibPixels>> FPixels;
  std::uint32_t FBlockLines = 1;
  std::uint32_t FBlocks = 0;
  TSlot FSlots[2];
  const TPixelBuffer* FBlock = nullptr;  // the current block
  TPixelBuffer FLine;
  std::uint32_t FFirst = 0, FEnd = 0;  // the lines in the current block

  bool FReading = false;
  std::uint32_t FNextBlock = 0;  // the block the encoder takes next from the read jobs
  // Last: a read job has ended before the slots go.
  std::optional<TJobGroup> FRead;
};

class TRunLengthLines : public TBgrPicture {
 public:
  explicit TRunLengthLines(std::shared_ptr<TDibPixels> pixels)
      : FPixels(std::move(pixels)),
        FRows(*FPixels->File, FPixels->PixelOffset, FPixels->PixelBytes, FPixels->Layout->Decoding == pdRle4,
              FPixels->Width, FPixels->Height) {
    FBandLines = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(kBlockBytes / std::max<std::uint32_t>(FPixels->Width, 1), 1, kBlockLines));
  }

  bool PictureShort() const override { return FRows.CutShort(); }

  const TRowFormat* StoredFormat() const override { return &FPixels->Format; }

  const std::uint8_t* Line(std::uint32_t y, TLineForm form) override {
    if (!FLine.Data() && form == lfBgr) FLine = LineBuffer(FPixels->Width);
    return LineInto(y, FLine.Data(), form);
  }

  // The decoded indexes go after the lines they are converted into, or are
  // the lines.
  std::uint64_t LinesRoom(std::uint32_t count, TLineForm form) const override {
    return IndexesAt(count, form) + std::uint64_t(count) * FPixels->Width;
  }

  void FetchLines(std::uint32_t first, std::uint32_t count, std::uint8_t* into, TLineForm form) override {
    const TDibPixels& p = *FPixels;
    // Stored rows, the bottom line first.
    FRows.Decode(p.Height - first - count, p.Height - first, into + IndexesAt(count, form), p.Width);
  }

  void FinishLines(std::uint32_t, std::uint32_t count, std::uint8_t* into, const std::uint8_t** rows,
                   TLineForm form) const override {
    const TDibPixels& p = *FPixels;
    const std::uint8_t* indexes = into + IndexesAt(count, form);
    const std::uint64_t lineBytes = std::uint64_t(p.Width) * 3;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* row = indexes + std::uint64_t(count - 1 - i) * p.Width;
      if (form == lfStored) {
        rows[i] = row;
        continue;
      }
      p.Reader(row, into + i * lineBytes, p.Width, p.Format);
      rows[i] = into + i * lineBytes;
    }
  }

 private:
  std::uint64_t IndexesAt(std::uint32_t count, TLineForm form) const {
    return form == lfBgr ? ConvertedLinesRoom(count, FPixels->Width) : 0;
  }

  const std::uint8_t* LineInto(std::uint32_t y, std::uint8_t* out, TLineForm form) {
    const TDibPixels& p = *FPixels;
    if (!FBand.Data()) {
      // Only now, as for the rows read from the file: the encoder has
      // accepted the picture's size.
      FBand = TPixelBuffer(std::uint64_t(p.Width) * FBandLines, TPixelBuffer::pfUninitialised);
    }
    // Bands are counted in stored rows, the bottom line first.
    const std::uint32_t stored = p.Height - 1 - y;
    if (stored < FFirst || stored >= FEnd) {
      FFirst = stored - stored % FBandLines;
      FEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(FFirst) + FBandLines, p.Height));
      FRows.Decode(FFirst, FEnd, FBand.Data(), p.Width);
    }
    const std::uint8_t* row = FBand.Data() + std::uint64_t(stored - FFirst) * p.Width;
    if (form == lfStored) return row;
    p.Reader(row, out, p.Width, p.Format);
    return out;
  }

  std::experimental::propagate_const<std::shared_ptr<TDibPixels>> FPixels;
  TRleRows FRows;
  std::uint32_t FBandLines = 1;
  TPixelBuffer FBand;
  TPixelBuffer FLine;
  std::uint32_t FFirst = 0, FEnd = 0;  // the stored rows in the band
};

}  // namespace

std::unique_ptr<TBgrPicture> MakeBgrPicture(const std::shared_ptr<TDibPixels>& pixels) {
  if (!pixels) return nullptr;
  if (pixels->Layout->RunLength()) return std::make_unique<TRunLengthLines>(pixels);
  return std::make_unique<TFileLines>(pixels);
}
