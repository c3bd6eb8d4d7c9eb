// libjpeg compression with the program's error, progress and output rules
// (see jpegcompressor.h).
#include "image/jpegcompressor.h"

#include <algorithm>
#include <cstring>

#include <jerror.h>
// The coefficient controller's and the entropy encoder's entry points, for
// an encoding whose blocks are made in strips.
#include <jpegint.h>

#include "image/cores.h"
#include "image/imageerrors.h"
#include "image/jpegstrips.h"
#include "image/tickcount.h"

namespace {

TJpegCompressor* Self(j_common_ptr cinfo) { return static_cast<TJpegCompressor*>(cinfo->client_data); }
TJpegCompressor* Self(j_compress_ptr cinfo) { return Self(reinterpret_cast<j_common_ptr>(cinfo)); }

// Pictures smaller than this are encoded in less time than helpers take to
// start.
constexpr std::uint64_t kStripPixels = std::uint64_t(1) << 20;
// A strip's lines take about this many bytes (and its blocks as many): a few
// strips in flight stay in the caches. Pictures so wide that the fewest lines
// a strip can have take more are not shared out: their memory stays the one
// compressor's.
constexpr std::uint64_t kStripBytes = std::uint64_t(1) << 20;
constexpr std::uint32_t kMcuLines = 16;
constexpr std::uint32_t kMaxStripLines = 256;

}  // namespace

TJpegCompressor::TJpegCompressor(std::vector<std::uint8_t>& output, TRunningEvent onRunning)
    : FOutput(output), FOnRunning(std::move(onRunning)) {
  FInfo.err = jpeg_std_error(&FError);
  FError.error_exit = ErrorExit;
  FError.emit_message = EmitMessage;
  FError.output_message = OutputMessage;
  // Creation clears the struct but keeps err and client_data. Destroying a
  // compressor that failed half way through creation is safe: the library
  // only frees what it has set up (the struct starts zeroed).
  FInfo.client_data = this;
  try {
    Guarded([this] { jpeg_create_compress(&FInfo); });
  } catch (...) {
    jpeg_destroy_compress(&FInfo);
    throw;
  }
  FCreated = true;

  // Only an encoding that reports has a monitor: a strip's compressor, on a
  // thread of its own, has none.
  FProgress.progress_monitor = ProgressMonitor;
  if (FOnRunning) FInfo.progress = &FProgress;
  FDestination.init_destination = InitDestination;
  FDestination.empty_output_buffer = EmptyOutputBuffer;
  FDestination.term_destination = TermDestination;
  FInfo.dest = &FDestination;
}

TJpegCompressor::~TJpegCompressor() {
  if (FCreated) jpeg_destroy_compress(&FInfo);
}

void TJpegCompressor::SetImage(std::uint32_t width, std::uint32_t height) {
  FInfo.image_width = width;
  FInfo.image_height = height;
  FInfo.input_components = 3;
  // Windows rows hold blue, green, red: the library takes them as they are.
  FInfo.in_color_space = JCS_EXT_BGR;
}

void TJpegCompressor::SetQuality(int quality) {
  FQuality = quality;
  Guarded([this, quality] {
    jpeg_set_defaults(&FInfo);
    jpeg_set_quality(&FInfo, quality, TRUE);
  });
}

TJpegCompressor::TStripPlan TJpegCompressor::PlanFor(std::uint32_t width, std::uint32_t height) {
  if (std::uint64_t(width) * height < kStripPixels || std::uint64_t(width) * 3 * kMcuLines > kStripBytes) return {};
  const unsigned threads = UsableThreads();
  // This encoding's own thread too, unless it is counted already (a batch's
  // worker, from the start of its job).
  const unsigned busy = BusyThreads() + (ThisThreadBusy() ? 0 : 1);
  if (threads <= busy) return {};
  const std::uint64_t lines = kStripBytes / (std::uint64_t(width) * 3) / kMcuLines * kMcuLines;
  const std::uint32_t stripLines = static_cast<std::uint32_t>(std::min<std::uint64_t>(lines, kMaxStripLines));
  const std::uint32_t strips = (height + stripLines - 1) / stripLines;
  if (strips < 2) return {};
  return {std::min(threads - busy, strips - 1), stripLines};
}

void TJpegCompressor::Compress(TBgrPicture& picture) {
  Compress(picture, PlanFor(FInfo.image_width, FInfo.image_height));
}

void TJpegCompressor::Compress(TBgrPicture& picture, const TStripPlan& plan) {
  FLastPercent = 0;
  FTimeMark = 0;
  FHasTimeMark = false;
  const TBusyThread running;
  if (plan.Helpers == 0) {
    Guarded([this, &picture] {
      jpeg_start_compress(&FInfo, TRUE);
      while (FInfo.next_scanline < FInfo.image_height) {
        // The library only reads the line.
        JSAMPROW line = const_cast<JSAMPROW>(picture.Line(FInfo.next_scanline));
        jpeg_write_scanlines(&FInfo, &line, 1);
      }
      jpeg_finish_compress(&FInfo);
    });
    return;
  }
  const TBusyHelpers helpers(plan.Helpers);
  // The strips' threads are stopped before the picture goes, on every path.
  TJpegStrips strips(picture, FInfo.image_width, FInfo.image_height, FQuality, plan.StripLines, plan.Helpers);
  FStrips = &strips;
  FNextRow = 0;
  try {
    Guarded([this, &strips] {
      // No samples go in: the blocks come from the strips, and this
      // compressor only codes them.
      FInfo.raw_data_in = TRUE;
      jpeg_start_compress(&FInfo, TRUE);
      strips.Start(FInfo.MCUs_per_row, FInfo.blocks_in_MCU);
      FInfo.coef->compress_data = EncodeRow;
      JSAMPARRAY none[MAX_COMPONENTS] = {};
      const JDIMENSION rowLines = static_cast<JDIMENSION>(FInfo.max_v_samp_factor * DCTSIZE);
      while (FInfo.next_scanline < FInfo.image_height) jpeg_write_raw_data(&FInfo, none, rowLines);
      jpeg_finish_compress(&FInfo);
    });
  } catch (...) {
    FStrips = nullptr;
    throw;
  }
  FStrips = nullptr;
}

void TJpegCompressor::BeginBlocks() {
  Guarded([this] {
    jpeg_start_compress(&FInfo, TRUE);
    FInfo.entropy->encode_mcu = KeepBlocks;
  });
}

void TJpegCompressor::MakeBlocks(const std::uint8_t* const* lines, std::uint32_t count, JBLOCK* blocks) {
  FBlocksOut = blocks;
  Guarded([this, lines, count] {
    // The library only reads the lines. It takes them all in one call: the
    // destination never suspends, and the picture's bottom is never passed.
    jpeg_write_scanlines(&FInfo, const_cast<JSAMPARRAY>(lines), count);
  });
}

// The entropy encoder of a strip's compressor: keeps each MCU's blocks, in
// the order the encoding compressor codes them.
boolean TJpegCompressor::KeepBlocks(j_compress_ptr cinfo, JBLOCKROW* mcu) {
  TJpegCompressor* self = Self(cinfo);
  for (int b = 0; b < cinfo->blocks_in_MCU; ++b) std::memcpy(self->FBlocksOut++, mcu[b], sizeof(JBLOCK));
  return TRUE;
}

// The coefficient controller of the encoding compressor, for one row of
// MCUs: codes the blocks the strips made, MCU after MCU, as the library's own
// controller codes the blocks it makes.
boolean TJpegCompressor::EncodeRow(j_compress_ptr cinfo, JSAMPIMAGE) {
  TJpegCompressor* self = Self(cinfo);
  const JBLOCK* row = nullptr;
  bool failed = false;
  try {
    row = self->FStrips->Row(self->FNextRow);
  } catch (...) {
    self->FPending = std::current_exception();
    failed = true;
  }
  // Leave the library only once the exception is no longer active.
  if (failed) std::longjmp(self->FJump, 1);
  ++self->FNextRow;
  const int blocks = cinfo->blocks_in_MCU;
  JBLOCKROW mcu[C_MAX_BLOCKS_IN_MCU];
  for (JDIMENSION m = 0; m < cinfo->MCUs_per_row; ++m, row += blocks) {
    for (int b = 0; b < blocks; ++b) mcu[b] = const_cast<JBLOCKROW>(row + b);
    // The destination never suspends, so neither does the encoder.
    if (!(*cinfo->entropy->encode_mcu)(cinfo, mcu)) return FALSE;
  }
  return TRUE;
}

// setjmp stays in this frame for the whole body; the body and the library
// frames it skips on an error hold nothing that needs destroying.
template <typename Body>
void TJpegCompressor::Guarded(Body&& body) {
  if (setjmp(FJump) == 0) {
    body();
    return;
  }
  RaiseFailure();
}

void TJpegCompressor::RaiseFailure() {
  if (FPending) {
    std::exception_ptr pending = FPending;
    FPending = nullptr;
    std::rethrow_exception(pending);
  }
  if (FMessageCode == JERR_OUT_OF_MEMORY) throw EOutOfMemory(Messages::SOutOfMemory);
  throw EJPEG(Messages::JPEGError(MessageCode6a(FMessageCode)));
}

int TJpegCompressor::MessageCode6a(int code) {
  // libjpeg-turbo's list (of the 6b line) has one code before this one that
  // 6a did not have. Only this error can come from the input in our use; the
  // other codes are left as this library numbers them.
  if (code == JERR_IMAGE_TOO_BIG) return 40;
  return code;
}

void TJpegCompressor::ErrorExit(j_common_ptr cinfo) {
  TJpegCompressor* self = Self(cinfo);
  self->FMessageCode = cinfo->err->msg_code;
  std::longjmp(self->FJump, 1);
}

void TJpegCompressor::EmitMessage(j_common_ptr, int) {}
void TJpegCompressor::OutputMessage(j_common_ptr) {}

// Called at the start of every jpeg_write_scanlines call with pass_counter
// the lines handed over so far. Reports at most every 500 ms, never on the
// first call, and only a changed percentage.
void TJpegCompressor::ProgressMonitor(j_common_ptr cinfo) {
  TJpegCompressor* self = Self(cinfo);
  bool failed = false;
  try {
    const std::uint32_t now = GetTickCount();
    // The first call only sets the mark. (Taking a mark of 0 for "none", as
    // the signed difference below would, delays every report by up to 25
    // days once the tick count passes 2^31.)
    if (!self->FHasTimeMark) {
      self->FHasTimeMark = true;
      self->FTimeMark = now;
      return;
    }
    if (static_cast<std::int32_t>(now - self->FTimeMark) < 500) return;
    self->FTimeMark = now;
    const jpeg_progress_mgr* p = cinfo->progress;
    const int percent = static_cast<int>(
        (static_cast<double>(p->pass_counter) / static_cast<double>(p->pass_limit) + p->completed_passes) * 100.0 /
        p->total_passes);
    if (percent == self->FLastPercent) return;
    self->FLastPercent = percent;
    if (self->FOnRunning) self->FOnRunning(static_cast<std::uint8_t>(percent));
  } catch (...) {
    self->FPending = std::current_exception();
    failed = true;
  }
  // Leave the library only once the handler's exception is no longer active.
  if (failed) std::longjmp(self->FJump, 1);
}

void TJpegCompressor::Append(std::size_t count) {
  bool failed = false;
  try {
    FOutput.insert(FOutput.end(), FBlock, FBlock + count);
  } catch (...) {
    failed = true;
  }
  if (failed) {
    FPending = std::make_exception_ptr(EStreamError(Messages::SMemoryStreamError));
    std::longjmp(FJump, 1);
  }
}

void TJpegCompressor::InitDestination(j_compress_ptr cinfo) {
  TJpegCompressor* self = Self(cinfo);
  self->FDestination.next_output_byte = self->FBlock;
  self->FDestination.free_in_buffer = kBlockSize;
}

boolean TJpegCompressor::EmptyOutputBuffer(j_compress_ptr cinfo) {
  TJpegCompressor* self = Self(cinfo);
  self->Append(kBlockSize);
  self->FDestination.next_output_byte = self->FBlock;
  self->FDestination.free_in_buffer = kBlockSize;
  return TRUE;
}

void TJpegCompressor::TermDestination(j_compress_ptr cinfo) {
  TJpegCompressor* self = Self(cinfo);
  self->Append(kBlockSize - self->FDestination.free_in_buffer);
}
