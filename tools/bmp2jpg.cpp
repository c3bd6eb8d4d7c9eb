// bmp2jpg: converts one bitmap file into a JPEG file with the program's own
// loader and encoder. Used by the tests and the benchmark.
//   bmp2jpg [-q QUALITY] INPUT.bmp OUTPUT.jpg
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conversion/bitmap.h"
#include "conversion/jpegimage.h"
#include "platform/exceptions.h"

int main(int argc, char** argv) {
  int quality = 80;
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "-q") == 0) {
    quality = std::atoi(argv[i + 1]);
    i += 2;
  }
  if (argc - i != 2 || quality < 1 || quality > 100) {
    std::fputs("usage: bmp2jpg [-q 1..100] INPUT.bmp OUTPUT.jpg\n", stderr);
    return 2;
  }
  try {
    TBitmap bitmap;
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(static_cast<std::uint8_t>(quality));
    bitmap.LoadFromFile(argv[i]);
    jpeg.Assign(bitmap);
    jpeg.SaveToFile(argv[i + 1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bmp2jpg: %s\n", e.what());
    return 1;
  }
  return 0;
}
