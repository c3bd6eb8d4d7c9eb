// One picture's encoding on several cores (see jpegstrips.h).
//
// Strips are numbered from the top. A strip is claimed by a helper, or by the
// encoding thread while it waits, in order and at most a slot's count ahead
// of the strip the rows come from; the thread that claimed it waits for its
// turn to read, reads what the file holds for the strip's lines (the picture
// is read by one thread at a time, top to bottom, as it would be by one
// compressor), lets the next strip's reader go on, and then, alone, makes
// those bytes into lines (a colour table's, say) and the lines into blocks.
#include "image/jpegstrips.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "image/executor.h"
#include "image/imageerrors.h"
#include "image/pixelbuffer.h"

namespace {

constexpr std::uint32_t kMcuLines = TJpegCompressor::kMcuLines;
// Pictures smaller than this are encoded in less time than helpers take to
// start.
constexpr std::uint64_t kStripPixels = std::uint64_t(1) << 20;
// A strip's lines take about this many bytes (and its blocks as many): a few
// strips in flight stay in the caches. Pictures so wide that the fewest lines
// a strip can have take more are not shared out: their memory stays the one
// compressor's.
constexpr std::uint64_t kStripBytes = std::uint64_t(1) << 20;
constexpr std::uint32_t kMaxStripLines = 256;
// The cores from which the strips are Huffman coded where they are made.
constexpr unsigned kCodeInStripsCores = 4;

class TJpegStrips final : public TJpegCompressor::TBlockRows {
 public:
  // A picture of `width` x `height` at `quality`, in strips of `stripLines`
  // lines (a multiple of 16, the lines of a row of MCUs), made by `helpers`
  // jobs of `executor` (one core token each, taken by the caller) and by the
  // thread that takes the rows.
  TJpegStrips(TExecutor& executor, TBgrPicture& picture, std::uint32_t width, std::uint32_t height, int quality,
              std::uint32_t stripLines, unsigned helpers);
  // Stops the helpers (a strip being made is finished first; one not begun
  // never begins).
  ~TJpegStrips();
  TJpegStrips(const TJpegStrips&) = delete;
  TJpegStrips& operator=(const TJpegStrips&) = delete;

  // Starts the helpers, for rows of `mcusPerRow` MCUs of `blocksInMcu` blocks
  // each (the encoding compressor's). A helper that no pool thread reaches
  // in time is no loss: the thread that takes the rows makes every strip
  // nobody else has claimed.
  void Begin(std::size_t mcusPerRow, int blocksInMcu, const TStripCoder* coder) override;
  // The blocks of row `row` of MCUs, MCU after MCU, each MCU's blocks in
  // libjpeg's order; rows are asked for in order, from 0. Waits for them,
  // making strips itself meanwhile. Raises the error met reading the strip's
  // lines or making its blocks. Valid until the next call.
  const JBLOCK* Row(std::uint32_t row, const TStripBits** bits) override;
  // Stops the helpers and waits until none runs (their errors are the rows'
  // and have been raised by Row already, or no longer matter).
  void End() noexcept override;

 private:
  enum TState { ssFree, ssMaking, ssMade };
  struct TSlot {
    std::uint32_t Strip = 0;
    TState State = ssFree;
    std::exception_ptr Error;
    std::uint8_t* Lines = nullptr;  // the strip's lines, in the strips' form
    JBLOCK* Blocks = nullptr;       // its blocks, row of MCUs after row
    TStripBits Bits;                // its coded MCUs after the first, when strips are coded
  };
  // What a thread makes its strips with: one compressor for all of them but
  // the last, so its buffers are set up once.
  struct TMaker {
    std::vector<std::uint8_t> Unused;  // the headers it writes
    std::unique_ptr<TJpegCompressor> Compressor;
    std::vector<const std::uint8_t*> Rows;  // of the strip it reads and makes
  };

  bool Claim(std::uint32_t& strip);
  // Claims the next strip and makes it with the lock let go meanwhile; false
  // when no strip may be claimed now.
  bool MakeNext(std::unique_lock<std::mutex>& lock, TMaker& maker);
  void Make(std::uint32_t strip, TMaker& maker);
  void MakeBlocks(std::uint32_t strip, TMaker& maker);
  void Help();
  TSlot& SlotOf(std::uint32_t strip) { return FSlots[strip % FSlots.size()]; }

  TBgrPicture& FPicture;
  // The lines' form: as stored where the strips' compressors take them so.
  const TRowFormat* const FStored;
  const TLineForm FForm;
  const std::uint32_t FWidth, FHeight;
  const int FQuality;
  const std::uint32_t FStripLines;
  const std::uint32_t FStrips;
  const unsigned FHelpers;
  std::size_t FBlocksPerRow = 0;  // in a row of MCUs
  std::size_t FMcusPerRow = 0;
  const TStripCoder* FCoder = nullptr;  // codes each strip where it is made

  std::mutex FLock;
  std::condition_variable FChanged;
  TPixelBuffer FArena;  // every slot's lines and blocks
  std::vector<TSlot> FSlots;
  TMaker FOwnMaker;              // the encoding thread's
  std::uint32_t FNextClaim = 0;  // the next strip to make
  std::uint32_t FReadTurn = 0;   // the strip whose lines are read next
  std::uint32_t FTaken = 0;      // the strip the rows come from now: its slot and the later ones are in use
  bool FFailed = false;          // a strip failed: no more are begun
  bool FStop = false;
  // Last: the helpers have ended before anything they use goes.
  TJobGroup FHelperJobs;
};

}  // namespace

TJpegStrips::TJpegStrips(TExecutor& executor, TBgrPicture& picture, std::uint32_t width, std::uint32_t height,
                         int quality, std::uint32_t stripLines, unsigned helpers)
    : FPicture(picture),
      FStored(TJpegCompressor::StoredFor(picture.StoredFormat(), std::uint64_t(width) * height)),
      FForm(FStored ? lfStored : lfBgr),
      FWidth(width),
      FHeight(height),
      FQuality(quality),
      FStripLines(stripLines),
      FStrips((height + stripLines - 1) / stripLines),
      FHelpers(helpers),
      FHelperJobs(executor) {}

TJpegStrips::~TJpegStrips() { End(); }

void TJpegStrips::End() noexcept {
  {
    const std::lock_guard<std::mutex> lock(FLock);
    FStop = true;
  }
  FChanged.notify_all();
  FHelperJobs.Cancel();
  try {
    FHelperJobs.Wait();
  } catch (...) {
  }
}

void TJpegStrips::Begin(std::size_t mcusPerRow, int blocksInMcu, const TStripCoder* coder) {
  FBlocksPerRow = mcusPerRow * static_cast<std::size_t>(blocksInMcu);
  FMcusPerRow = mcusPerRow;
  FCoder = coder;
  // One strip being made by each thread, one the rows come from, two made
  // and waiting (so that a helper done with its strip finds another to
  // make while the encoding thread is still making one itself). All in one
  // buffer, whose memory a large picture gets in huge pages and a batch
  // keeps from one picture to the next.
  FSlots.resize(std::min<std::size_t>(FHelpers + 3, FStrips));
  const std::size_t linesBytes = (static_cast<std::size_t>(FPicture.LinesRoom(FStripLines, FForm)) + 63) / 64 * 64;
  const std::size_t blocksBytes = FBlocksPerRow * (FStripLines / kMcuLines) * sizeof(JBLOCK);
  FArena = TPixelBuffer(std::uint64_t(linesBytes + blocksBytes) * FSlots.size(), TPixelBuffer::pfUninitialised);
  std::uint8_t* next = FArena.Data();
  for (TSlot& slot : FSlots) {
    slot.Blocks = reinterpret_cast<JBLOCK*>(next);
    slot.Lines = next + blocksBytes;
    next += linesBytes + blocksBytes;
  }
  for (unsigned h = 0; h < FHelpers; ++h) FHelperJobs.Run([this] { Help(); });
}

bool TJpegStrips::Claim(std::uint32_t& strip) {
  if (FStop || FFailed || FNextClaim >= FStrips || FNextClaim >= FTaken + FSlots.size()) return false;
  strip = FNextClaim++;
  TSlot& slot = SlotOf(strip);
  slot.Strip = strip;
  slot.State = ssMaking;
  slot.Error = nullptr;
  return true;
}

bool TJpegStrips::MakeNext(std::unique_lock<std::mutex>& lock, TMaker& maker) {
  std::uint32_t strip = 0;
  if (!Claim(strip)) return false;
  lock.unlock();
  Make(strip, maker);
  lock.lock();
  return true;
}

void TJpegStrips::Help() {
  TMaker maker;
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    if (MakeNext(lock, maker)) continue;
    if (FStop || FFailed || FNextClaim >= FStrips) return;
    FChanged.wait(lock);
  }
}

void TJpegStrips::Make(std::uint32_t strip, TMaker& maker) {
  TSlot& slot = SlotOf(strip);
  const std::uint32_t first = strip * FStripLines;
  const std::uint32_t lines = std::min(FStripLines, FHeight - first);
  std::exception_ptr error;
  bool turn = false;
  {
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [&] { return FReadTurn == strip || FFailed || FStop; });
    turn = FReadTurn == strip;
  }
  // The lines, read in order while this thread has the turn: nobody else
  // reads the picture now.
  bool read = false;
  if (turn) {
    try {
      FPicture.FetchLines(first, lines, slot.Lines, FForm);
      read = true;
    } catch (...) {
      error = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> lock(FLock);
      ++FReadTurn;
      if (error) FFailed = true;
    }
    FChanged.notify_all();
  }
  if (read) {
    try {
      maker.Rows.resize(lines);
      FPicture.FinishLines(first, lines, slot.Lines, maker.Rows.data(), FForm);
      MakeBlocks(strip, maker);
    } catch (...) {
      error = std::current_exception();
    }
  }
  // A strip whose turn never came (a strip before it failed) is never taken.
  if (!read && !error) error = std::make_exception_ptr(EOutOfResources(Messages::SOutOfResources));
  {
    const std::lock_guard<std::mutex> lock(FLock);
    slot.State = ssMade;
    slot.Error = error;
    if (error) FFailed = true;
  }
  FChanged.notify_all();
}

void TJpegStrips::MakeBlocks(std::uint32_t strip, TMaker& maker) {
  TSlot& slot = SlotOf(strip);
  const std::uint32_t lines = std::min(FStripLines, FHeight - strip * FStripLines);
  const bool last = strip + 1 == FStrips;
  // The last strip ends the picture: a compressor of just its lines pads its
  // bottom as the picture's own would. Every other strip's lines go on
  // where the thread's last strip ended, in one compressor for a picture as
  // high as the whole (whose bottom they never reach).
  std::unique_ptr<TJpegCompressor> own;
  std::unique_ptr<TJpegCompressor>& compressor = last ? own : maker.Compressor;
  if (!compressor) {
    compressor = std::make_unique<TJpegCompressor>(maker.Unused, nullptr);
    compressor->SetImage(FWidth, last ? lines : FHeight);
    compressor->SetQuality(FQuality);
    compressor->BeginBlocks(FStored);
  }
  compressor->MakeBlocks(maker.Rows.data(), lines, slot.Blocks);
  if (FCoder) compressor->CodeStrip(slot.Blocks, (lines + kMcuLines - 1) / kMcuLines * FMcusPerRow, *FCoder, slot.Bits);
}

const JBLOCK* TJpegStrips::Row(std::uint32_t row, const TStripBits** bits) {
  const std::uint32_t strip = row * kMcuLines / FStripLines;
  TSlot& slot = SlotOf(strip);
  std::unique_lock<std::mutex> lock(FLock);
  if (strip != FTaken) {
    // The strip before is done with: its slot is free for another.
    FTaken = strip;
    FChanged.notify_all();
  }
  while (!(slot.Strip == strip && slot.State == ssMade)) {
    if (MakeNext(lock, FOwnMaker)) continue;
    // Not claimed, and never to be: a strip before it failed, and its error
    // was raised already.
    if (FNextClaim <= strip && (FFailed || FStop)) throw EOutOfResources(Messages::SOutOfResources);
    FChanged.wait(lock);
  }
  if (slot.Error) std::rethrow_exception(slot.Error);
  const std::size_t rowInStrip = row - strip * (FStripLines / kMcuLines);
  if (bits) *bits = FCoder && rowInStrip == 0 ? &slot.Bits : nullptr;
  return slot.Blocks + rowInStrip * FBlocksPerRow;
}

TStripPlan StripPlanFor(std::uint32_t width, std::uint32_t height) {
  if (std::uint64_t(width) * height < kStripPixels || std::uint64_t(width) * 3 * kMcuLines > kStripBytes) return {};
  const TExecutor* executor = TExecutor::Current();
  if (!executor) return {};
  const unsigned threads = executor->Threads();
  // This encoding's own thread too, unless it holds its token already (a
  // batch's thread or look-ahead job).
  const unsigned busy = executor->TokensHeld() + (TCoreToken::ThisThreadHolds() ? 0 : 1);
  if (threads <= busy) return {};
  const std::uint64_t lines = kStripBytes / (std::uint64_t(width) * 3) / kMcuLines * kMcuLines;
  const std::uint32_t stripLines = static_cast<std::uint32_t>(std::min<std::uint64_t>(lines, kMaxStripLines));
  const std::uint32_t strips = (height + stripLines - 1) / stripLines;
  if (strips < 2) return {};
  const unsigned helpers = std::min(threads - busy, strips - 1);
  // Coding in strips costs the library's own coding and more (the strips'
  // bytes unstuffed and joined again), so it pays only where the encoding
  // thread's coding of every block would take longer than its share of the
  // strips: from about four cores (docs/benchmark.md).
  return {helpers, stripLines, helpers + 1 >= kCodeInStripsCores};
}

namespace {

// Core tokens taken for helpers, given back when the helpers have ended.
class THelperTokens {
 public:
  THelperTokens(TExecutor& executor, unsigned most) : FExecutor(executor), FCount(executor.TryTakeTokens(most)) {}
  ~THelperTokens() { FExecutor.GiveTokens(FCount); }
  THelperTokens(const THelperTokens&) = delete;
  THelperTokens& operator=(const THelperTokens&) = delete;
  unsigned Count() const { return FCount; }

 private:
  TExecutor& FExecutor;
  const unsigned FCount;
};

}  // namespace

void CompressPicture(TJpegCompressor& compressor, TBgrPicture& picture, const TStripPlan& plan) {
  TExecutor* executor = TExecutor::Current();
  const TCoreToken running(executor);
  // Only the tokens free now: the helpers never wait for a core.
  std::optional<THelperTokens> helpers;
  if (executor && plan.Helpers > 0) helpers.emplace(*executor, plan.Helpers);
  if (!helpers || helpers->Count() == 0) {
    compressor.Compress(picture);
    return;
  }
  // The strips' helpers have ended before the picture goes, on every path.
  // None starts unless the library set up as the strips need.
  TJpegStrips strips(*executor, picture, compressor.Width(), compressor.Height(), compressor.Quality(), plan.StripLines,
                     helpers->Count());
  if (!compressor.CompressBlocks(strips, plan.CodeInStrips)) compressor.Compress(picture);
}
