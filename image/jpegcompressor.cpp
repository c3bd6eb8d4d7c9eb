// libjpeg compression with the program's error, progress and output rules
// (see jpegcompressor.h).
#include "image/jpegcompressor.h"

#include <jerror.h>

#include "image/imageerrors.h"
#include "image/tickcount.h"

namespace {

// The library's input colour space of 32-bit pixels whose channels are
// bytes in this order; JCS_UNKNOWN for other layouts.
J_COLOR_SPACE LibraryOrder(TSampleKind kind) {
  switch (kind) {
    case skBgrx:
    case skFields32:
      return JCS_EXT_BGRX;
    case skXbgr:
      return JCS_EXT_XBGR;
    case skRgbx:
      return JCS_EXT_RGBX;
    case skXrgb:
      return JCS_EXT_XRGB;
    default:
      return JCS_UNKNOWN;
  }
}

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

void TJpegCompressor::StartProgress() {
  FLastPercent = 0;
  FTimeMark = 0;
  FHasTimeMark = false;
}

bool TJpegCompressor::TakesStored(const TRowFormat* format) {
  if (!format) return false;
  if (LibraryOrder(format->Samples) != JCS_UNKNOWN) return true;
  return VELMORA_JPEG_STRIPS && SampleReaderOf(format->Samples) != nullptr;
}

const TRowFormat* TJpegCompressor::StoredFor(const TRowFormat* format, std::uint64_t pixels) {
  constexpr std::uint64_t kTablePaysFrom = std::uint64_t(1) << 18;
  if (!TakesStored(format)) return nullptr;
  return format->Samples == skPixels16 && pixels < kTablePaysFrom ? nullptr : format;
}

TLineForm TJpegCompressor::Start(const TRowFormat* stored) {
  // Only input set up as SetImage sets it is replaced.
  const bool bgr = FInfo.in_color_space == JCS_EXT_BGR && FInfo.input_components == 3;
  const J_COLOR_SPACE order = stored && bgr ? LibraryOrder(stored->Samples) : JCS_UNKNOWN;
  if (order != JCS_UNKNOWN) {
    // The library converts and drops the unused byte itself, as fast as it
    // converts 24-bit pixels, and gives the same samples.
    FInfo.in_color_space = order;
    FInfo.input_components = 4;
  }
  jpeg_start_compress(&FInfo, TRUE);
  if (order != JCS_UNKNOWN) return lfStored;
#if VELMORA_JPEG_STRIPS
  if (stored && bgr && TakeSamples(*stored)) return lfStored;
#endif
  return lfBgr;
}

void TJpegCompressor::Compress(TBgrPicture& picture) {
  StartProgress();
  const J_COLOR_SPACE space = FInfo.in_color_space;
  const int components = FInfo.input_components;
  Guarded([this, &picture] {
    const TLineForm form =
        Start(StoredFor(picture.StoredFormat(), std::uint64_t(FInfo.image_width) * FInfo.image_height));
    while (FInfo.next_scanline < FInfo.image_height) {
      // The library only reads the line.
      JSAMPROW line = const_cast<JSAMPROW>(picture.Line(FInfo.next_scanline, form));
      jpeg_write_scanlines(&FInfo, &line, 1);
    }
    jpeg_finish_compress(&FInfo);
  });
  // Set up as it was, for another encoding of another picture.
  FInfo.in_color_space = space;
  FInfo.input_components = components;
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
