// The BMP suite: every good file converts and decodes to its reference
// picture; every bad file either converts or fails with the error the
// loader's rules give it, and none crashes or reads out of bounds (the suite
// also runs in the sanitizer build).
//
// Tolerance: the suite's pictures are dithered, so JPEG's loss against the
// reference itself is large and says little. Instead the reference picture
// goes through the same encoder (as a plain 24-bit bitmap) and the two decoded
// JPEG files are compared: a loader that reads the bitmap's exact colours
// gives identical files. The tolerance is 0: every sample equal, the 5- and
// 6-bit channels included (widened by rounding v * 255 / max, as the
// references are). A wrong row order, a shifted row, swapped channels or a
// wrong palette give differences of 100 and more.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "image/imageerrors.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/jpegdecode.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/testenv.h"

using namespace testenv;

namespace {

constexpr int kTolerance = 0;

std::filesystem::path Suite() { return TestData() / "bmpsuite"; }

// Our JPEG file of `bmp` at quality 90, written as `jpg`.
void Convert(const std::string& bmp, const std::string& jpg) { WriteBytes(jpg, OurJpeg(bmp, 90)); }

// reference.tsv: "g/name.bmp <tab> a.png[,b.png]" ("-" for none).
std::map<std::string, std::vector<std::string>> References() {
  std::map<std::string, std::vector<std::string>> refs;
  std::ifstream in(Suite() / "reference.tsv");
  std::string line;
  while (std::getline(in, line)) {
    auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::vector<std::string> names;
    std::stringstream list(line.substr(tab + 1));
    for (std::string name; std::getline(list, name, ',');)
      if (name != "-") names.push_back(name);
    refs[line.substr(0, tab)] = names;
  }
  return refs;
}

RgbPicture FromQImage(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  RgbPicture picture(rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y)
    std::memcpy(picture.At(0, y), rgb.constScanLine(y), std::size_t(rgb.width()) * 3);
  return picture;
}

// The largest difference of one sample between two pictures of one size.
int LargestDifference(const RgbPicture& a, const RgbPicture& b) {
  int largest = 0;
  for (std::size_t i = 0; i < a.Rgb.size(); ++i) largest = std::max(largest, std::abs(int(a.Rgb[i]) - int(b.Rgb[i])));
  return largest;
}

// The reference picture through the same encoder: written as a plain 24-bit
// bitmap and converted like the file under test.
RgbPicture EncodedReference(const QImage& reference, const TempDir& dir) {
  WriteBmp(dir / "reference.bmp", FromQImage(reference));
  Convert(dir / "reference.bmp", dir / "reference.jpg");
  return DecodeJpeg(ReadBytes(dir / "reference.jpg"));
}

class ImageBmpSuiteGood : public ::testing::TestWithParam<std::string> {};

TEST_P(ImageBmpSuiteGood, ConvertsToItsReferencePicture) {
  const std::string file = GetParam();
  const auto refs = References();
  ASSERT_TRUE(refs.count(file)) << file << " has no line in reference.tsv";
  TempDir dir;
  ASSERT_NO_THROW(Convert((Suite() / file).string(), dir / "out.jpg")) << file;
  const RgbPicture decoded = DecodeJpeg(ReadBytes(dir / "out.jpg"));
  std::string report;
  bool matched = false;
  for (const std::string& name : refs.at(file)) {
    QImage reference(QString::fromStdString((Suite() / "reference" / name).string()));
    ASSERT_FALSE(reference.isNull()) << name;
    if (reference.width() != decoded.Width || reference.height() != decoded.Height) {
      report += name + ": other size; ";
      continue;
    }
    const int difference = LargestDifference(decoded, EncodedReference(reference, dir));
    report += name + ": largest difference " + std::to_string(difference) + "; ";
    if (difference <= kTolerance) matched = true;
  }
  EXPECT_TRUE(matched) << file << ": " << report;
}

std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(Suite() / folder))
    if (entry.path().extension() == ".bmp") files.push_back(folder + "/" + entry.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::string FileTestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(info.param.find('/') + 1);
  name = name.substr(0, name.size() - 4);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Suite, ImageBmpSuiteGood, ::testing::ValuesIn(Files("g")), FileTestName);

// What each bad file gives. "converts" files must also decode to a picture
// of the header's size.
enum Outcome { kConverts, kInvalid, kTooBigForJpeg };

const std::map<std::string, Outcome> kBadFiles = {
    {"b/badbitcount.bmp", kInvalid},   // bit count 30000
    {"b/badbitssize.bmp", kConverts},  // image size field far too big: the rows are read
    {"b/baddens1.bmp", kConverts},     // resolution fields are not used
    {"b/baddens2.bmp", kConverts},       {"b/badfilesize.bmp", kConverts},  // file size field is not read
    {"b/badheadersize.bmp", kConverts},  // header size 66: read whole, as every size from 40 to 124
    {"b/badpalettesize.bmp", kInvalid},  // colour table of 305402420 entries
    {"b/badplanes.bmp", kInvalid},       // planes 30000
    {"b/badrle.bmp", kConverts},         // broken run-length data: decoded as far as they go
    {"b/badrle4.bmp", kConverts},        {"b/badrle4bis.bmp", kConverts},
    {"b/badrle4ter.bmp", kConverts},     {"b/badrlebis.bmp", kConverts},
    {"b/badrleter.bmp", kConverts},      {"b/badwidth.bmp", kInvalid},  // negative width
    {"b/pal8badindex.bmp", kConverts},                                  // indexes past the table are black
    {"b/reallybig.bmp", kTooBigForJpeg},  // 3000000 x 2000000: loads; JPEG holds at most 65500 a side
    {"b/rgb16-880.bmp", kConverts},       // masks 8-8-0
    {"b/rletopdown.bmp", kInvalid},       // run-length data are bottom-up only
    {"b/shortfile.bmp", kConverts},       // pixel data cut short: the rest is 0
};

class ImageBmpSuiteBad : public ::testing::TestWithParam<std::string> {};

TEST_P(ImageBmpSuiteBad, ConvertsOrFailsAsTheLoaderRulesSay) {
  const std::string file = GetParam();
  ASSERT_TRUE(kBadFiles.count(file)) << file << " is not in the table";
  TempDir dir;
  const std::string jpg = dir / "out.jpg";
  switch (kBadFiles.at(file)) {
    case kConverts: {
      ASSERT_NO_THROW(Convert((Suite() / file).string(), jpg));
      const RgbPicture decoded = DecodeJpeg(ReadBytes(jpg));
      EXPECT_EQ(decoded.Width, 127);
      EXPECT_EQ(decoded.Height, 64);
      break;
    }
    case kInvalid:
      try {
        Convert((Suite() / file).string(), jpg);
        ADD_FAILURE() << file << " converted";
      } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message, Messages::SInvalidBitmap);
        EXPECT_EQ(typeid(e), typeid(EInvalidGraphic));
      }
      EXPECT_FALSE(std::filesystem::exists(jpg));
      break;
    case kTooBigForJpeg:
      try {
        Convert((Suite() / file).string(), jpg);
        ADD_FAILURE() << file << " converted";
      } catch (const EJPEG& e) {
        EXPECT_EQ(e.Message, Messages::JPEGError(40));
      }
      EXPECT_FALSE(std::filesystem::exists(jpg));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Suite, ImageBmpSuiteBad, ::testing::ValuesIn(Files("b")), FileTestName);

// The suite references the good files' pictures; the bad file with masks
// 8-8-0 has one as well.
TEST(ImageBmpSuite, Rgb16With880MasksMatchesItsReference) {
  TempDir dir;
  Convert((Suite() / "b/rgb16-880.bmp").string(), dir / "out.jpg");
  const RgbPicture decoded = DecodeJpeg(ReadBytes(dir / "out.jpg"));
  const QImage reference(QString::fromStdString((Suite() / "reference/rgb16-880.png").string()));
  EXPECT_LE(LargestDifference(decoded, EncodedReference(reference, dir)), kTolerance);
}

}  // namespace
