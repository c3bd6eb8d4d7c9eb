// Fuzz target (libFuzzer): arbitrary bytes as a bitmap file, through the
// loader and, when a picture loads, through the JPEG encoder into memory.
// A finding is anything but a clean outcome: a crash, a sanitizer report, a
// leak, an exception that is not one of the program's errors, an encoding
// that fails for a picture the library takes, or output that is not a whole
// JPEG file.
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

#include "conversion/bgrpicture.h"
#include "conversion/bitmap.h"
#include "conversion/jpegcompressor.h"
#include "platform/exceptions.h"
#include "platform/posixfile.h"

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

bool WholeJpegFile(const std::vector<std::uint8_t>& out) {
  return out.size() >= 4 && out[0] == 0xFF && out[1] == 0xD8 && out[out.size() - 2] == 0xFF && out.back() == 0xD9;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Refill(data, size);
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

  std::vector<std::uint8_t> out;
  try {
    TJpegCompressor compressor(out, nullptr);
    compressor.SetImage(width, height);
    const auto picture = MakeBgrPicture(bitmap.Pixels());
    compressor.SetQuality(10 + static_cast<int>(size % 91));
    compressor.Compress(*picture);
  } catch (const EJPEG&) {
    if (libraryRefuses) return 0;
    std::abort();  // the library refused a picture it takes
  }
  if (libraryRefuses || !WholeJpegFile(out)) std::abort();
  return 0;
}
