// No picture lost (see survivors.h).
#include "tests/support/survivors.h"

#include <map>

#include "tests/support/bmpwriter.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/testenv.h"

namespace testenv {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Compares whole file contents to judge a folder after a race. LostPictures goes from each bitmap
// to the files, and StrayJpegs from the files to the expected JPEGs. Both make those JPEGs with
// OurJpeg, so the quality must be the one the run used. Subfolders are not searched.
std::map<std::string, Bytes> FilesOf(const fs::path& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadBytes(entry.path());
  return files;
}

}  // namespace

Bytes SurvivorPicture(int width, int height, int seed) {
  return seed % 2 ? MakeBmp(GradientPicture(width, height))
                  : MakeBmp(PalettePicture(width, height, 200), {.BitCount = 24});
}

std::vector<std::string> LostPictures(const fs::path& folder, const std::vector<Bytes>& bitmaps,
                                      const std::vector<std::string>& names, int quality) {
  const std::map<std::string, Bytes> files = FilesOf(folder);
  std::vector<std::string> lost;
  for (std::size_t i = 0; i < bitmaps.size(); ++i) {
    const Bytes jpeg = OurJpeg(bitmaps[i], quality);
    bool found = false;
    // File names play no part: a picture found under any name has survived.
    for (const auto& [name, bytes] : files) found = found || bytes == bitmaps[i] || bytes == jpeg;
    // With 3 bitmaps and 2 names, a lost third one is reported as "2".
    if (!found) lost.push_back(i < names.size() ? names[i] : std::to_string(i));
  }
  return lost;
}

std::vector<std::string> StrayJpegs(const fs::path& folder, const std::vector<Bytes>& bitmaps, int quality) {
  std::vector<Bytes> jpegs;
  for (const Bytes& bitmap : bitmaps) jpegs.push_back(OurJpeg(bitmap, quality));
  std::vector<std::string> stray;
  for (const auto& [name, bytes] : FilesOf(folder)) {
    // The size test guards the two byte reads, so empty and one-byte files are passed over.
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) continue;
    bool known = false;
    for (const Bytes& jpeg : jpegs) known = known || bytes == jpeg;
    if (!known) stray.push_back(name);
  }
  return stray;
}

}  // namespace testenv
