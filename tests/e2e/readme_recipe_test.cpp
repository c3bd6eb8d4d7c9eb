// The README's recipes for bitmaps whose names are in any case, run as the
// README prints them (its folder and the built program's path put in for the
// test's own): every bitmap is converted whatever the case of its extension
// (.bmp, .BMP, .Bmp), and nothing else is touched. The find line converts a
// tree, the nocaseglob line one folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/bmpwriter.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

namespace fs = std::filesystem;

namespace {

// The README's lines (code blocks and inline code alike) that start with
// `start`, without the Markdown around them.
std::string ReadmeLine(const std::string& start) {
  std::istringstream readme(testenv::ReadText(testenv::SourceDir() / "README.md"));
  for (std::string line; std::getline(readme, line);) {
    const std::size_t at = line.find(start);
    if (at == std::string::npos || line.find_first_not_of(" `", 0) < at) continue;
    line = line.substr(at);
    return line.substr(0, line.find('`'));
  }
  return {};
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The README's folder of examples.
const std::string ReadmeFolder = "/tmp/photos";

struct TRecipe {
  const char* Name;
  std::string Line;
  bool Recursive;  // the whole tree, or the folder alone
};

TEST(ReadmeRecipe, ConvertsEveryBitmapWhateverTheCaseOfItsExtension) {
  const std::string find = ReadmeLine("find " + ReadmeFolder + " -iname ");
  const std::string glob = ReadmeLine("build/velmora32 /q80 /a " + ReadmeFolder + "/*.bmp");
  ASSERT_FALSE(find.empty()) << "no line starting with \"find " << ReadmeFolder << " -iname\" in README.md";
  ASSERT_FALSE(glob.empty()) << "no nocaseglob line in README.md";
  ASSERT_NE(testenv::ReadText(testenv::SourceDir() / "README.md").find("`shopt -s nocaseglob`"), std::string::npos);
  const TRecipe recipes[] = {{"find", find, true}, {"nocaseglob", "shopt -s nocaseglob; " + glob, false}};

  for (const TRecipe& r : recipes) {
    SCOPED_TRACE(r.Name);
    testenv::TempDir dir;
    const fs::path tree = dir.Path() / "photos";
    const std::set<std::string> bitmaps = {"one.bmp",    "TWO.BMP",    "Three.Bmp",  "with space.BMP",
                                           "a/four.bmp", "b/FIVE.BMP", "b/c/six.bMp"};
    for (const std::string& name : bitmaps) {
      fs::create_directories((tree / name).parent_path());
      testenv::WriteBmp(tree / name, testenv::GradientPicture(24, 16));
    }
    testenv::WriteBytes(tree / "notes.bmp.txt", {'n'});
    testenv::WriteBytes(tree / "a/bmp", {'n'});

    std::string line = r.Line;
    ReplaceAll(line, ReadmeFolder, tree.string());
    ReplaceAll(line, "build/velmora32", VELMORA32_PATH);
    const testenv::ProgramRun run = testenv::RunProgram("/bin/bash", {"-c", line}, {});
    ASSERT_EQ(run.Status, 0) << line << "\n" << run.Output << run.Errors;

    std::set<std::string> jpegs;
    for (const auto& e : fs::recursive_directory_iterator(tree))
      if (e.path().extension() == ".jpg") jpegs.insert(fs::relative(e.path(), tree).string());
    std::set<std::string> expected;
    for (const std::string& name : bitmaps)
      if (r.Recursive || name.find('/') == std::string::npos)
        expected.insert(fs::path(name).replace_extension(".jpg").string());
    EXPECT_EQ(jpegs, expected) << line;
    for (const std::string& jpeg : expected) {
      fs::path bitmap;
      for (const std::string& name : bitmaps)
        if (fs::path(name).replace_extension(".jpg").string() == jpeg) bitmap = tree / name;
      EXPECT_EQ(testenv::ReadBytes(tree / jpeg), testenv::OurJpeg(bitmap, 80)) << jpeg;
    }
  }
}

}  // namespace
