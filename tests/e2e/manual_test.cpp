// The manual page's statements that a script relies on, held to the program:
// what becomes of a JPEG name that is a symbolic link or something that
// cannot be a JPEG file. The statements are read from data/velmora32.1 itself,
// so the page cannot drift from the program unseen: each case below is looked
// up in the page's sentence of names that are replaced or in its sentence of
// names that are refused, and the program must do what that sentence says.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "image/imageerrors.h"
#include "platform/application.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;

// The manual page's running text: requests and comments dropped, font
// escapes taken out, lines joined.
std::string ManualText() {
  const std::string source = testenv::ReadText(testenv::SourceDir() / "data/velmora32.1");
  std::string text;
  std::size_t at = 0;
  while (at < source.size()) {
    std::size_t end = source.find('\n', at);
    if (end == std::string::npos) end = source.size();
    const std::string line = source.substr(at, end - at);
    if (!line.empty() && line[0] != '.') text += line + " ";
    at = end + 1;
  }
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

// The sentence of `text` that holds every one of `words`.
std::string SentenceWith(const std::string& text, const std::vector<std::string>& words) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find(". ", begin);
    if (end == std::string::npos) end = text.size();
    const std::string sentence = text.substr(begin, end - begin);
    bool all = true;
    for (const std::string& w : words) all = all && sentence.find(w) != std::string::npos;
    if (all) return sentence;
    begin = end + 2;
  }
  return {};
}

struct TNameCase {
  const char* Phrase;                             // as the manual page names the case
  std::function<void(const fs::path& dir)> Make;  // makes photos/a.jpg so
};

TEST(Manual, JpegNamesThatAreLinksOrCannotBeJpegFiles) {
  const std::string manual = ManualText();
  const std::string replaced = SentenceWith(manual, {"symbolic link", "replaced"});
  const std::string refused = SentenceWith(manual, {"is refused"});
  ASSERT_FALSE(replaced.empty()) << "no sentence on a JPEG name that is a symbolic link being replaced";
  ASSERT_FALSE(refused.empty()) << "no sentence on the JPEG names that are refused";
  const bool linkIsExisting = replaced.find("is an existing JPEG file") != std::string::npos;

  const TNameCase cases[] = {
      {"to a file",
       [](const fs::path& d) {
         testenv::WriteBytes(d / "elsewhere/kept.jpg", {'o', 'l', 'd'});
         fs::create_symlink("../elsewhere/kept.jpg", d / "photos/a.jpg");
       }},
      {"to nothing", [](const fs::path& d) { fs::create_symlink("../elsewhere/none.jpg", d / "photos/a.jpg"); }},
      {"to itself", [](const fs::path& d) { fs::create_symlink("a.jpg", d / "photos/a.jpg"); }},
      {"a folder", [](const fs::path& d) { fs::create_directory(d / "photos/a.jpg"); }},
      {"a read-only file",
       [](const fs::path& d) {
         testenv::WriteBytes(d / "photos/a.jpg", {'o', 'l', 'd'});
         chmod((d / "photos/a.jpg").c_str(), 0444);
       }},
      {"a device", [](const fs::path& d) { fs::create_symlink("/dev/null", d / "photos/a.jpg"); }},
      {"to the bitmap itself", [](const fs::path& d) { fs::create_symlink("a.bmp", d / "photos/a.jpg"); }},
  };
  for (const TNameCase& c : cases) {
    const bool saysReplaced = replaced.find(c.Phrase) != std::string::npos;
    const bool saysRefused = refused.find(c.Phrase) != std::string::npos;
    ASSERT_NE(saysReplaced, saysRefused) << "the manual page should put \"" << c.Phrase << "\" in exactly one of:\n"
                                         << replaced << "\n"
                                         << refused;

    for (const bool all : {false, true}) {
      if (!all && !(saysReplaced && linkIsExisting)) continue;
      SCOPED_TRACE(std::string(c.Phrase) + (all ? ", with /a" : ", without /a"));
      testenv::TempDir dir;
      fs::create_directory(dir.Path() / "photos");
      fs::create_directory(dir.Path() / "elsewhere");
      testenv::WriteBmp(dir.Path() / "photos/a.bmp", testenv::GradientPicture(30, 20));
      c.Make(dir.Path());
      const fs::file_status before = fs::symlink_status(dir.Path() / "photos/a.jpg");
      const std::string linkBefore =
          fs::is_symlink(before) ? fs::read_symlink(dir.Path() / "photos/a.jpg").string() : std::string();
      const bool pointedAtFile = fs::exists(dir.Path() / "elsewhere/kept.jpg");

      testenv::ProgramSetup setup;
      setup.WorkingFolder = dir.Path();
      std::vector<std::string> arguments = {"/q80", "photos/a.bmp"};
      if (all) arguments.insert(arguments.begin() + 1, "/a");
      const auto run = testenv::RunProgram(VELMORA32_PATH, arguments, setup);

      if (saysReplaced && all) {
        EXPECT_EQ(run.Status, 0) << run.Errors;
        EXPECT_FALSE(fs::is_symlink(dir.Path() / "photos/a.jpg")) << "the link itself is replaced";
        EXPECT_EQ(testenv::ReadBytes(dir.Path() / "photos/a.jpg"), testenv::OurJpeg(dir.Path() / "photos/a.bmp", 80));
      } else {
        // Refused, or an existing JPEG file that nobody could be asked about
        // (no terminal here): the name stays as it was, status 1.
        EXPECT_EQ(run.Status, 1) << run.Errors;
        const fs::file_status after = fs::symlink_status(dir.Path() / "photos/a.jpg");
        EXPECT_EQ(after.type(), before.type());
        if (!linkBefore.empty()) {
          EXPECT_EQ(fs::read_symlink(dir.Path() / "photos/a.jpg").string(), linkBefore);
        }
        if (saysRefused) {
          EXPECT_NE(run.Errors.find(TApplication::ErrorReportText(Messages::FCreateError("photos/a.jpg"))),
                    std::string::npos)
              << "an error names it\n"
              << run.Errors;
        }
      }
      if (pointedAtFile) {
        EXPECT_EQ(testenv::ReadBytes(dir.Path() / "elsewhere/kept.jpg"), (std::vector<std::uint8_t>{'o', 'l', 'd'}))
            << "nothing is written through a link";
      }
      EXPECT_FALSE(fs::exists(dir.Path() / "elsewhere/none.jpg")) << "nothing is written through a link";
      EXPECT_TRUE(fs::exists(dir.Path() / "photos/a.bmp"));
    }
  }
}

}  // namespace
