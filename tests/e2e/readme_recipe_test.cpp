// The README's recipe for a whole tree on every core, run exactly as the
// README prints it: every bitmap is converted whatever the case of its
// extension (.bmp, .BMP, .Bmp), and nothing else is touched.
#include <gtest/gtest.h>

#include <cstdlib>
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

// The README's command line that starts with "find DIR ".
std::string ReadmeTreeRecipe() {
  std::istringstream readme(testenv::ReadText(testenv::SourceDir() / "README.md"));
  for (std::string line; std::getline(readme, line);)
    if (line.rfind("find DIR ", 0) == 0) return line;
  return {};
}

TEST(ReadmeRecipe, ConvertsEveryBitmapInATreeWhateverTheCaseOfItsExtension) {
  std::string recipe = ReadmeTreeRecipe();
  ASSERT_FALSE(recipe.empty()) << "no line starting with \"find DIR \" in README.md";

  testenv::TempDir dir;
  const fs::path tree = dir.Path() / "photos";
  const std::set<std::string> bitmaps = {"a/one.bmp", "a/TWO.BMP", "b/Three.Bmp", "b/with space.BMP", "b/c/four.bMp"};
  for (const std::string& name : bitmaps) {
    fs::create_directories((tree / name).parent_path());
    testenv::WriteBmp(tree / name, testenv::GradientPicture(24, 16));
  }
  testenv::WriteBytes(tree / "a/notes.bmp.txt", {'n'});
  testenv::WriteBytes(tree / "b/bmp", {'n'});

  recipe.replace(0, std::string("find DIR").size(), "find '" + tree.string() + "'");
  const fs::path bin = fs::path(VELMORA32_PATH).parent_path();
  const testenv::ProgramRun run = testenv::RunProgram(
      "/bin/sh", {"-c", recipe}, {.Environment = {{"PATH", bin.string() + ":" + std::getenv("PATH")}}});
  ASSERT_EQ(run.Status, 0) << recipe << "\n" << run.Output << run.Errors;

  std::set<std::string> jpegs;
  for (const auto& e : fs::recursive_directory_iterator(tree))
    if (e.path().extension() == ".jpg") jpegs.insert(fs::relative(e.path(), tree).string());
  std::set<std::string> expected;
  for (const std::string& name : bitmaps) expected.insert(fs::path(name).replace_extension(".jpg").string());
  EXPECT_EQ(jpegs, expected) << recipe;
  for (const std::string& name : bitmaps)
    EXPECT_EQ(testenv::ReadBytes(tree / fs::path(name).replace_extension(".jpg")), testenv::OurJpeg(tree / name, 80))
        << name;
}

}  // namespace
