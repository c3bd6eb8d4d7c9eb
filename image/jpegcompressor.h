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
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "image/bgrpicture.h"
#include "image/pixelbuffer.h"
#include "image/stripcoder.h"

// Whether this build has the strip encoder (jpegstrips.h), which needs
// libjpeg's internal header: configure decides and says so.
#ifndef VELMORA_JPEG_STRIPS
#error "VELMORA_JPEG_STRIPS is set by the image library's CMake file"
#endif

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
  // jpeg_start_compress (all tables), the lines from the top one,
  // jpeg_finish_compress, on this thread. The lines are taken as the
  // picture's layout stores them where StoredFor says so and the
  // library is set up for samples of Y, Cb and Cr from blue, green, red
  // input; else as 24-bit lines.
  void Compress(TBgrPicture& picture);

  // Whether a compressor set up by SetImage and SetQuality alone takes lines
  // stored in `format` as they are (null: 24-bit lines): 32-bit pixels whose
  // channels are bytes in an order the library reads, everywhere; indexes
  // and 16-bit pixels, made into samples through tables, where this build
  // reaches into the library (jpegsamples.cpp).
  static bool TakesStored(const TRowFormat* format);
  // `format` where a picture of `pixels` pixels is worth taking as stored,
  // else null: a table of every 16-bit value's samples takes as long to
  // make as converting about a hundred thousand pixels, so small 16-bit
  // pictures go as 24-bit lines (the same bytes).
  static const TRowFormat* StoredFor(const TRowFormat* format, std::uint64_t pixels);

  std::uint32_t Width() const { return FInfo.image_width; }
  std::uint32_t Height() const { return FInfo.image_height; }
  int Quality() const { return FQuality; }
  // The library's parameters, for a caller that sets more of them after
  // SetQuality. An encoding in strips checks what it relies on once the
  // library has set up, and is made on one thread when a setting breaks it.
  jpeg_compress_struct& Parameters() { return FInfo; }

  // The lines of a row of MCUs of a picture whose colour is sampled 2 x 2
  // (the library's default for quality settings): the height of a strip is
  // a multiple of it.
  static constexpr std::uint32_t kMcuLines = 16;

#if VELMORA_JPEG_STRIPS
  // Where an encoding takes its rows of blocks from instead of lines
  // (jpegstrips.cpp). Begin is called once, when the library has set up,
  // with the shape of a row of MCUs; then Row for each row, in order from 0:
  // its blocks, MCU after MCU, each MCU's in the library's order, valid
  // until the next call. Either may raise the program's errors. With a
  // coder, the rows' strips are coded where they are made: Row then also
  // gives, for the first row of each strip, the bits of the strip's MCUs
  // after its first (else null). Once Begin was called, End is called before
  // the encoding returns or raises: after it nothing uses the coder, which
  // goes then.
  class TBlockRows {
   public:
    virtual void Begin(std::size_t mcusPerRow, int blocksInMcu, const TStripCoder* coder) = 0;
    virtual const JBLOCK* Row(std::uint32_t row, const TStripBits** bits) = 0;
    virtual void End() noexcept = 0;

   protected:
    ~TBlockRows() = default;
  };
  // The encoding of Compress from blocks made elsewhere: the same bytes.
  // False, with nothing written and nothing asked of `rows`, when the
  // library's setup breaks what blocks made apart rely on (several passes,
  // smoothing, other than 8-bit samples, rows of MCUs of other than
  // kMcuLines lines, ...): the caller then encodes with Compress. With
  // `codeInStrips`, the strips are Huffman coded where they are made and
  // joined here, where the scan is one the strip coder codes as the library
  // does (one baseline scan, Huffman tables that hold every symbol, no
  // restart markers); any other scan is coded here by the library.
  bool CompressBlocks(TBlockRows& rows, bool codeInStrips = false);
  // For a compressor that makes strips' blocks for an encoding:
  // jpeg_start_compress for a picture of SetImage's size, whose lines then
  // come strip by strip, top to bottom, as many as MakeBlocks is given (so
  // only the picture's last strip reaches its bottom): stored in `stored`,
  // where TakesStored(stored), else 24-bit. Raises EJPEG when the library's
  // setup breaks what CompressBlocks checks or what stored lines need.
  void BeginBlocks(const TRowFormat* stored);
  // The next `count` lines (a multiple of kMcuLines unless they end the
  // picture) to their quantised DCT blocks, MCU after MCU, into `blocks`; no
  // entropy coding, no output.
  void MakeBlocks(const std::uint8_t* const* lines, std::uint32_t count, JBLOCK* blocks);
  // Codes MCUs [1, mcus) of blocks this compressor made, as `coder` does
  // (TStripCoder::CodeStrip), with the library's own Huffman encoder while
  // its bits check out against the coder's, else with the coder.
  void CodeStrip(const JBLOCK* blocks, std::size_t mcus, const TStripCoder& coder, TStripBits& out);
#endif

  // The library's message codes, numbered as libjpeg 6a numbers them.
  static int MessageCode6a(int code);

 private:
  // Runs `body`, turning the library's error exit into the program's error.
  // setjmp stays in this frame for the whole body; the body and the library
  // frames it skips on an error hold nothing that needs destroying.
  template <typename Body>
  void Guarded(Body&& body) {
    if (setjmp(FJump) == 0) {
      body();
      return;
    }
    RaiseFailure();
  }
  [[noreturn]] void RaiseFailure();
  // The compressor a library callback is called for (client_data).
  static TJpegCompressor* Self(j_common_ptr cinfo) { return static_cast<TJpegCompressor*>(cinfo->client_data); }
  static TJpegCompressor* Self(j_compress_ptr cinfo) { return static_cast<TJpegCompressor*>(cinfo->client_data); }

  static void ErrorExit(j_common_ptr cinfo);
  static void EmitMessage(j_common_ptr cinfo, int level);
  static void OutputMessage(j_common_ptr cinfo);
  static void ProgressMonitor(j_common_ptr cinfo);
  static void InitDestination(j_compress_ptr cinfo);
  static boolean EmptyOutputBuffer(j_compress_ptr cinfo);
  static void TermDestination(j_compress_ptr cinfo);
  void Append(std::size_t count);
  void StartProgress();
  // jpeg_start_compress, for lines stored in `stored` where the compressor
  // takes them so (32-bit pixels in the library's input colour space, other
  // layouts through the sample tables); returns the form it takes.
  TLineForm Start(const TRowFormat* stored);
#if VELMORA_JPEG_STRIPS
  // Once the library has set up: makes the tables of the layout's colours
  // with the library's own colour conversion and puts the tables' converter
  // in its place. False, with nothing changed, where the library's setup is
  // not the one the tables stand for.
  bool TakeSamples(const TRowFormat& format);
  static void ConvertSamples(j_compress_ptr cinfo, JSAMPARRAY input, JSAMPIMAGE output, JDIMENSION outputRow, int rows);
#endif
#if VELMORA_JPEG_STRIPS
  // Whether the library, set up by jpeg_start_compress, encodes as blocks
  // made apart need (jpegblocks.cpp).
  bool BlocksHold() const;
  static boolean KeepBlocks(j_compress_ptr cinfo, JBLOCKROW* mcu);
  static boolean EncodeRow(j_compress_ptr cinfo, JSAMPIMAGE);
  // The strip coder for the scan the library set up; null where it would
  // not code it as the library does.
  std::unique_ptr<TStripCoder> MakeStripCoder() const;
  // Hands scan bytes to the destination, as the library's encoder does.
  void WriteScan(const std::uint8_t* bytes, std::size_t count);
  // CodeStrip by the library's encoder; false where its bits do not check out.
  bool LibraryCodesStrip(const JBLOCK* blocks, std::size_t mcus, const TStripCoder& coder, TStripBits& out);
#endif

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

#if VELMORA_JPEG_STRIPS
  TSampleTables FSampleTables;  // of the stored lines' colours
  TSampleReader FSampleReader = nullptr;
  JBLOCK* FBlocksOut = nullptr;         // where a strip's compressor keeps its blocks
  TBlockRows* FRows = nullptr;          // where the encoding compressor takes them
  std::uint32_t FNextRow = 0;           // of MCUs, the next one it takes
  TStripCoder::TJoin* FJoin = nullptr;  // the join of the coded strips, when they are coded
  // A strip's compressor's own Huffman encoder, and what it codes strips into.
  boolean (*FLibraryEncode)(j_compress_ptr, JBLOCKROW*) = nullptr;
  // Whether the library's encoder codes this compressor's strips: not yet
  // known, until its tables were compared with the coder's; no, once they
  // differ or its bits once failed to check out.
  enum class TLibraryCodes { Unknown, Yes, No } FLibraryCodes = TLibraryCodes::Unknown;
  TPixelBuffer FStripCode;
  std::vector<std::uint8_t> FCheckBits;
#endif

  // Progress state of this encoding.
  int FLastPercent = 0;
  std::uint32_t FTimeMark = 0;
  bool FHasTimeMark = false;

  static constexpr std::size_t kBlockSize = 4096;
  JOCTET FBlock[kBlockSize];
};
