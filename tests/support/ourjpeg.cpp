// The program's JPEG bytes for a bitmap (see ourjpeg.h).
#include "tests/support/ourjpeg.h"

#include "image/bitmap.h"
#include "image/jpegimage.h"
#include "tests/support/testenv.h"

namespace testenv {

// Takes a bitmap file through load, assign and save, and reads the saved file back before the
// scratch folder goes. The overload for bytes only writes them to a scratch file and hands that to
// this one.
std::vector<std::uint8_t> OurJpeg(const std::filesystem::path& bmp, int quality) {
  TBitmap bitmap;
  TJPEGImage jpeg;
  jpeg.SetCompressionQuality(static_cast<std::uint8_t>(quality));
  bitmap.LoadFromFile(bmp);
  jpeg.Assign(bitmap);
  const TempDir scratch;
  jpeg.SaveToFile(scratch / "our.jpg");
  return ReadBytes(scratch / "our.jpg");
}

std::vector<std::uint8_t> OurJpeg(const std::vector<std::uint8_t>& bmp, int quality) {
  const TempDir scratch;
  WriteBytes(scratch / "picture.bmp", bmp);
  return OurJpeg(scratch / "picture.bmp", quality);
}

}  // namespace testenv
