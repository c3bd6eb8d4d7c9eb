// Fuzz target (libFuzzer): arbitrary bytes as a bitmap file, through the
// loader and, when a picture loads, through the JPEG encoder into memory.
// A finding is anything but a clean outcome: a crash, a sanitizer report, a
// leak, an exception that is not one of the program's errors, an encoding
// that fails for a picture the library takes, or output that is not a whole
// JPEG file. Where the strip encoder is built, a picture that encodes is
// encoded again in strips, with a plan taken from the input, once with the
// strips Huffman coded where they are made and joined, once coded by the
// encoding thread, and both must give the same bytes; and a picture that
// encodes from its stored rows is encoded again from its 24-bit lines, with
// the same bytes.
//
// Pictures of more than a million pixels are loaded but not encoded (their
// missing rows read as zero, at length): that would only spend the fuzzer's
// time on valid work.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "image/bgrpicture.h"
#include "image/bitmap.h"
#include "image/executor.h"
#include "image/imageerrors.h"
#include "image/jpegcompressor.h"
#include "image/jpegstrips.h"
#include "image/posixfile.h"

namespace {

constexpr std::uint64_t kMaxEncodedPixels = std::uint64_t(1) << 20;
constexpr std::uint32_t kLibraryMaxSide = 65500;

// One memory file for the whole run, refilled for every input.
int MemoryFile() {
  static const int fd = memfd_create("velmora-fuzz", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

void Refill(const std::uint8_t* data, std::size_t size) {
  const int fd = MemoryFile();
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0 || !WriteAll(fd, std::span(data, size))) std::abort();
}

// A picture seen as its 24-bit lines only, whatever its layout: the library
// then makes the samples from them itself.
class TBgrLinesOnly final : public TBgrPicture {
 public:
  explicit TBgrLinesOnly(TBgrPicture& picture) : FPicture(picture) {}
  const std::uint8_t* Line(std::uint32_t y, TLineForm) override { return FPicture.Line(y, lfBgr); }
  std::uint64_t LinesRoom(std::uint32_t count, TLineForm) const override { return FPicture.LinesRoom(count, lfBgr); }
  void FetchLines(std::uint32_t first, std::uint32_t count, std::uint8_t* into, TLineForm) override {
    FPicture.FetchLines(first, count, into, lfBgr);
  }
  void FinishLines(std::uint32_t first, std::uint32_t count, std::uint8_t* into, const std::uint8_t** rows,
                   TLineForm) const override {
    FPicture.FinishLines(first, count, into, rows, lfBgr);
  }

 private:
  TBgrPicture& FPicture;
};

std::vector<std::uint8_t> Encode(TBitmap& bitmap, int quality, const TStripPlan& plan, bool bgrLines = false) {
  std::vector<std::uint8_t> out;
  TJpegCompressor compressor(out, nullptr);
  compressor.SetImage(static_cast<std::uint32_t>(bitmap.Width()), static_cast<std::uint32_t>(bitmap.Height()));
  const auto picture = MakeBgrPicture(bitmap.Pixels());
  compressor.SetQuality(quality);
  if (bgrLines) {
    TBgrLinesOnly lines(*picture);
    CompressPicture(compressor, lines, plan);
  } else {
    CompressPicture(compressor, *picture, plan);
  }
  return out;
}

bool WholeJpegFile(const std::vector<std::uint8_t>& out) {
  return out.size() >= 4 && out[0] == 0xFF && out[1] == 0xD8 && out[out.size() - 2] == 0xFF && out.back() == 0xD9;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Refill(data, size);
  // The program's executor: the strips' helpers (up to three, and the
  // encoding's own core) are its jobs.
  static const TExecutor executor(4);
  static const std::string path = "/proc/self/fd/" + std::to_string(MemoryFile());

  TBitmap bitmap;
  try {
    bitmap.LoadFromFile(path);
  } catch (const Exception&) {
    return 0;
  }
  if (bitmap.Empty()) return 0;
  const auto width = static_cast<std::uint32_t>(bitmap.Width());
  const auto height = static_cast<std::uint32_t>(bitmap.Height());
  const bool libraryRefuses = width > kLibraryMaxSide || height > kLibraryMaxSide;
  if (!libraryRefuses && std::uint64_t(width) * height > kMaxEncodedPixels) return 0;

  const int quality = 10 + static_cast<int>(size % 91);
  std::vector<std::uint8_t> out;
  try {
    out = Encode(bitmap, quality, {});
  } catch (const EJPEG&) {
    if (libraryRefuses) return 0;
    std::abort();  // the library refused a picture it takes
  }
  if (libraryRefuses || !WholeJpegFile(out)) std::abort();
  // Samples made from the stored rows are the ones the library makes from
  // the 24-bit lines.
  if (Encode(bitmap, quality, {}, true) != out) std::abort();
  if (kStripsBuilt) {
    // One to three helpers, strips of one to four rows of MCUs.
    for (const bool coded : {true, false}) {
      const TStripPlan plan{1 + static_cast<unsigned>(size % 3),
                            TJpegCompressor::kMcuLines * static_cast<std::uint32_t>(1 + size / 3 % 4), coded};
      if (Encode(bitmap, quality, plan) != out) std::abort();
    }
  }
  return 0;
}
