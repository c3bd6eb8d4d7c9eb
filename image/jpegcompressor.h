// The one place that talks to libjpeg. Every library call runs inside a
// guard that catches the library's error exit (a longjmp, so no C++ object
// with a destructor lives between the guard and the library) and turns it
// into the program's error. The compressor is destroyed with this object, on
// every path.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <vector>

#include <jpeglib.h>

#include "image/bgrpicture.h"

class TJpegStrips;

class TJpegCompressor {
 public:
  // Called with the percentage whenever the progress algorithm reports one.
  using TRunningEvent = std::function<void(std::uint8_t percent)>;

  // Creates the compressor with its error manager, progress monitor and a
  // destination that appends to `output` in blocks of 4096 bytes.
  TJpegCompressor(std::vector<std::uint8_t>& output, TRunningEvent onRunning);
  ~TJpegCompressor();
  TJpegCompressor(const TJpegCompressor&) = delete;
  TJpegCompressor& operator=(const TJpegCompressor&) = delete;

  // Image size, 3 components, Windows byte order (blue, green, red).
  void SetImage(std::uint32_t width, std::uint32_t height);
  // jpeg_set_defaults, then jpeg_set_quality with force-baseline.
  void SetQuality(int quality);
  // How one encoding is shared out: its blocks made ahead in strips of
  // `StripLines` lines (a multiple of 16) by `Helpers` threads and the
  // encoding one (see jpegstrips.h). No helpers: the encoding thread alone,
  // line by line.
  struct TStripPlan {
    unsigned Helpers = 0;
    std::uint32_t StripLines = 0;
  };
  // The plan for a picture of this size now: helpers for the cores that no
  // other encoding of this process uses, for a picture large enough to be
  // worth it.
  static TStripPlan PlanFor(std::uint32_t width, std::uint32_t height);
  // jpeg_start_compress (all tables), the lines from the top one,
  // jpeg_finish_compress: the same bytes whatever the plan.
  void Compress(TBgrPicture& picture);
  void Compress(TBgrPicture& picture, const TStripPlan& plan);
  // For a compressor that makes strips' blocks for an encoding:
  // jpeg_start_compress for a picture of SetImage's size, whose lines then
  // come strip by strip, top to bottom, as many as MakeBlocks is given (so
  // only the picture's last strip reaches its bottom).
  void BeginBlocks();
  // The next `count` lines (a multiple of 16 unless they end the picture) to
  // their quantised DCT blocks, MCU after MCU, into `blocks`; no entropy
  // coding, no output.
  void MakeBlocks(const std::uint8_t* const* lines, std::uint32_t count, JBLOCK* blocks);

  // The library's message codes, numbered as libjpeg 6a numbers them.
  static int MessageCode6a(int code);

 private:
  struct TState;
  template <typename Body>
  void Guarded(Body&& body);
  [[noreturn]] void RaiseFailure();

  static void ErrorExit(j_common_ptr cinfo);
  static void EmitMessage(j_common_ptr cinfo, int level);
  static void OutputMessage(j_common_ptr cinfo);
  static void ProgressMonitor(j_common_ptr cinfo);
  static void InitDestination(j_compress_ptr cinfo);
  static boolean EmptyOutputBuffer(j_compress_ptr cinfo);
  static void TermDestination(j_compress_ptr cinfo);
  static boolean KeepBlocks(j_compress_ptr cinfo, JBLOCKROW* mcu);
  static boolean EncodeRow(j_compress_ptr cinfo, JSAMPIMAGE);
  void Append(std::size_t count);

  jpeg_compress_struct FInfo{};
  jpeg_error_mgr FError{};
  jpeg_progress_mgr FProgress{};
  jpeg_destination_mgr FDestination{};
  std::jmp_buf FJump{};
  bool FCreated = false;

  std::vector<std::uint8_t>& FOutput;
  TRunningEvent FOnRunning;
  std::exception_ptr FPending;  // raised by a callback, carried over the longjmp
  int FMessageCode = 0;
  int FQuality = 0;

  JBLOCK* FBlocksOut = nullptr;  // where a strip's compressor keeps its blocks
  TJpegStrips* FStrips = nullptr;  // where the encoding compressor takes them
  std::uint32_t FNextRow = 0;     // of MCUs, the next one it takes

  // Progress state of this encoding.
  int FLastPercent = 0;
  std::uint32_t FTimeMark = 0;
  bool FHasTimeMark = false;

  static constexpr std::size_t kBlockSize = 4096;
  JOCTET FBlock[kBlockSize];
};
