// Running out of memory while the compressed data grow: the buffer's growth
// fails inside the library's output callback, and the error must come out as
// the memory stream's error after the ending 0 notification, with nothing
// written. This program replaces operator new so that large requests can be
// refused on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <new>

#include "image/bitmap.h"
#include "image/imageerrors.h"
#include "image/jpegimage.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/testenv.h"

namespace {
std::size_t gRefuseFrom = 0;  // refuse requests of this many bytes and more (0: none)
}

void* operator new(std::size_t size) {
  if (gRefuseFrom != 0 && size >= gRefuseFrom) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Not inlined: inlined into a caller, the free() would meet the call of
// operator new there, and the compiler would take the pair for a mismatch.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace testenv;

namespace {

TEST(ImageMemory, GrowingTheCompressedDataFails) {
  TempDir dir;
  WriteBmp(dir / "in.bmp", GradientPicture(1500, 1000));
  WriteBytes(dir / "out.jpg", {'o', 'l', 'd'});
  TBitmap bitmap;
  TJPEGImage jpeg;
  std::vector<std::pair<TProgressStage, int>> notes;
  notes.reserve(16);
  jpeg.OnProgress = [&](TObject*, TProgressStage stage, std::uint8_t percent, bool, const TRect&, const std::string&) {
    notes.emplace_back(stage, percent);
  };
  bitmap.LoadFromFile(dir / "in.bmp");
  jpeg.Assign(bitmap);
  std::string message;
  gRefuseFrom = 64 * 1024;  // the file is far larger; the library's own memory is malloc'ed
  try {
    jpeg.SaveToFile(dir / "out.jpg");
  } catch (const EStreamError& e) {
    message = e.Message;
  }
  gRefuseFrom = 0;
  EXPECT_EQ(message, Messages::SMemoryStreamError);
  EXPECT_EQ(notes, (std::vector<std::pair<TProgressStage, int>>{{psStarting, 0}, {psEnding, 0}}));
  EXPECT_EQ(ReadBytes(dir / "out.jpg"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 2);
}

}  // namespace
