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
#include <system_error>

#include "image/imageerrors.h"
#include "image/jpegcompressor.h"

namespace {

constexpr std::uint32_t kMcuLines = 16;  // of a 4:2:0 picture

}  // namespace

TJpegStrips::TJpegStrips(TBgrPicture& picture, std::uint32_t width, std::uint32_t height, int quality,
                         std::uint32_t stripLines, unsigned helpers)
    : FPicture(picture),
      FWidth(width),
      FHeight(height),
      FQuality(quality),
      FStripLines(stripLines),
      FStrips((height + stripLines - 1) / stripLines),
      FHelpers(helpers) {}

TJpegStrips::~TJpegStrips() {
  {
    const std::lock_guard<std::mutex> lock(FLock);
    FStop = true;
  }
  FChanged.notify_all();
  for (std::thread& thread : FThreads) thread.join();
}

void TJpegStrips::Start(std::size_t mcusPerRow, int blocksInMcu) {
  FBlocksPerRow = mcusPerRow * static_cast<std::size_t>(blocksInMcu);
  // One strip being made by each thread, one the rows come from, one made
  // and waiting. All in one buffer, whose memory a large picture gets in
  // huge pages and a batch keeps from one picture to the next.
  FSlots.resize(std::min<std::size_t>(FHelpers + 2, FStrips));
  const std::size_t linesBytes = (static_cast<std::size_t>(FPicture.LinesRoom(FStripLines)) + 63) / 64 * 64;
  const std::size_t blocksBytes = FBlocksPerRow * (FStripLines / kMcuLines) * sizeof(JBLOCK);
  FArena = TPixelBuffer(std::uint64_t(linesBytes + blocksBytes) * FSlots.size(), TPixelBuffer::pfUninitialised);
  std::uint8_t* next = FArena.Data();
  for (TSlot& slot : FSlots) {
    slot.Blocks = reinterpret_cast<JBLOCK*>(next);
    slot.Lines = next + blocksBytes;
    next += linesBytes + blocksBytes;
  }
  for (unsigned h = 0; h < FHelpers; ++h) {
    try {
      FThreads.emplace_back([this] { Help(); });
    } catch (const std::system_error&) {
      break;  // fewer helpers
    }
  }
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
      FPicture.FetchLines(first, lines, slot.Lines);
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
      FPicture.FinishLines(first, lines, slot.Lines, maker.Rows.data());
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
    compressor->BeginBlocks();
  }
  compressor->MakeBlocks(maker.Rows.data(), lines, slot.Blocks);
}

const JBLOCK* TJpegStrips::Row(std::uint32_t row) {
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
  return slot.Blocks + rowInStrip * FBlocksPerRow;
}
