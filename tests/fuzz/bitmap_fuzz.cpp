// Fuzz target for the bitmap loader (libFuzzer). Not part of the CTest run;
// build and run it by hand:
//   clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I. \
//     tests/fuzz/bitmap_fuzz.cpp conversion/{bitmap,bmpheader,boundedreader,pixelbuffer,rledecoder,rowreaders}.cpp \
//     platform/exceptions.cpp -o bitmap_fuzz
//   ./bitmap_fuzz -max_total_time=300 ../shared/testdata/bmpsuite/g ../shared/testdata/bmpsuite/b
// Each input is loaded from a memory file; a loaded picture of up to a
// million pixels is read line by line at 24 bits.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "conversion/bitmap.h"
#include "platform/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = memfd_create("bitmap", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  try {
    TBitmap bitmap;
    bitmap.LoadFromFile("/proc/self/fd/" + std::to_string(fd));
    if (!bitmap.Empty() && std::uint64_t(bitmap.Width()) * std::uint64_t(bitmap.Height()) <= 1000000) {
      auto picture = MakeBgrPicture(bitmap.Pixels());
      volatile std::uint32_t sum = 0;
      for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* line = picture->Line(static_cast<std::uint32_t>(y));
        for (int x = 0; x < bitmap.Width() * 3; ++x) sum = sum + line[x];
      }
    }
  } catch (const Exception&) {
  }
  close(fd);
  return 0;
}
