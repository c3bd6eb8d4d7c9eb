// Several processes converting into one folder at once, as a user does with
// `find ... -print0 | xargs -0 -P "$(nproc)" velmora32 /q80 /a`. No file may
// be lost or corrupted: every bitmap ends with its JPEG, each JPEG is
// byte-for-byte what a single process makes of that bitmap (so it is whole
// and decodes), nothing else is left in the folder, and a reader looking at
// the folder while the processes run only ever sees whole files. The lists of
// the first run overlap, so two processes with /a race on every target.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bmpwriter.h"
#include "tests/support/jpegdecode.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;
using testenv::TempDir;

constexpr int kFiles = 48;

std::string Name(int i, const char* extension) {
  std::string digits = std::to_string(i);
  return "s" + std::string(3 - digits.size(), '0') + digits + extension;
}

// A few pictures of different sizes and layouts; file i holds picture i % 4.
std::vector<std::vector<std::uint8_t>> Pictures() {
  return {testenv::MakeBmp(testenv::GradientPicture(320, 240)),
          testenv::MakeBmp(testenv::GradientPicture(257, 131), {.TopDown = true}),
          testenv::MakeBmp(testenv::PalettePicture(300, 200, 200), {.BitCount = 8}),
          testenv::MakeBmp(testenv::GradientPicture(640, 48), {.BitCount = 32})};
}

// What one process alone makes of each picture.
std::vector<std::vector<std::uint8_t>> SingleProcessJpegs(const std::vector<std::vector<std::uint8_t>>& pictures) {
  TempDir dir;
  std::vector<std::string> arguments{"/q80", "/a"};
  for (std::size_t p = 0; p < pictures.size(); ++p) {
    testenv::WriteBytes(dir.Path() / Name(int(p), ".bmp"), pictures[p]);
    arguments.push_back((dir.Path() / Name(int(p), ".bmp")).string());
  }
  const auto run = testenv::RunProgram(VELMORA32_PATH, arguments, {});
  EXPECT_EQ(run.Status, 0) << run.Errors;
  std::vector<std::vector<std::uint8_t>> jpegs;
  for (std::size_t p = 0; p < pictures.size(); ++p) {
    jpegs.push_back(testenv::ReadBytes(dir.Path() / Name(int(p), ".jpg")));
    const auto decoded = testenv::DecodeJpeg(jpegs.back());
    EXPECT_GT(decoded.Width, 0);
  }
  return jpegs;
}

void WriteSources(const fs::path& folder, const std::vector<std::vector<std::uint8_t>>& pictures) {
  for (int i = 0; i < kFiles; ++i) testenv::WriteBytes(folder / Name(i, ".bmp"), pictures[std::size_t(i) % 4]);
}

// Every bitmap has its JPEG, equal to the single process's, and the folder
// holds nothing else.
void ExpectEveryFileWhole(const fs::path& folder, const std::vector<std::vector<std::uint8_t>>& expected) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  std::set<std::string> wanted;
  for (int i = 0; i < kFiles; ++i) wanted.insert({Name(i, ".bmp"), Name(i, ".jpg")});
  EXPECT_EQ(names, wanted);
  for (int i = 0; i < kFiles; ++i) {
    const fs::path jpg = folder / Name(i, ".jpg");
    if (!fs::exists(jpg)) continue;
    EXPECT_TRUE(testenv::ReadBytes(jpg) == expected[std::size_t(i) % 4]) << jpg << " differs from one process's";
  }
}

// The folder the processes share, with its bitmaps, and what one process
// alone makes of each picture.
class Parallel : public testing::Test {
 protected:
  void SetUp() override {
    const auto pictures = Pictures();
    expected = SingleProcessJpegs(pictures);
    ASSERT_EQ(expected.size(), 4u);
    WriteSources(dir.Path(), pictures);
  }

  TempDir dir;
  std::vector<std::vector<std::uint8_t>> expected;
};

TEST_F(Parallel, OverlappingRunsIntoOneFolderLoseAndCorruptNothing) {
  // Four processes; process p converts the files i with i % 4 == p or p + 1,
  // in the same order, so each target is written by two processes at about
  // the same moment. Each is run to its end by a thread of its own.
  constexpr int kProcesses = 4;
  std::vector<testenv::ProgramRun> runs(kProcesses);
  std::atomic<int> running = kProcesses;
  std::vector<std::thread> threads;
  for (int p = 0; p < kProcesses; ++p) {
    std::vector<std::string> arguments{"/q80", "/a"};
    for (int i = 0; i < kFiles; ++i)
      if (i % kProcesses == p || i % kProcesses == (p + 1) % kProcesses)
        arguments.push_back((dir.Path() / Name(i, ".bmp")).string());
    threads.emplace_back([&runs, &running, p, arguments] {
      runs[std::size_t(p)] = testenv::RunProgram(VELMORA32_PATH, arguments, {.TimeoutSeconds = 600});
      --running;
    });
  }

  // While they run, whatever JPEG is there must be whole.
  int partial = 0, looks = 0;
  while (running > 0) {
    for (int i = 0; i < kFiles; ++i) {
      std::error_code error;
      const fs::path jpg = dir.Path() / Name(i, ".jpg");
      if (!fs::exists(jpg, error)) continue;
      ++looks;
      if (testenv::ReadBytes(jpg) != expected[std::size_t(i) % 4]) ++partial;
    }
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(partial, 0) << "of " << looks << " looks at a JPEG while the processes ran";
  for (const testenv::ProgramRun& run : runs) EXPECT_EQ(run.Status, 0) << run.Output << run.Errors;
  ExpectEveryFileWhole(dir.Path(), expected);
}

// The README's command for a whole tree, with more processes than cores and
// small batches, into a folder where half the JPEG files already exist (as
// after an interrupted run): all are replaced, none is lost.
TEST_F(Parallel, ReadmeXargsCommandConvertsEveryFileOfATree) {
  for (int i = 0; i < kFiles; i += 2) testenv::WriteBytes(dir.Path() / Name(i, ".jpg"), {'o', 'l', 'd'});

  const std::string command =
      "find '" + dir.Path().string() + "' -name '*.bmp' -print0 | xargs -0 -P 4 -n 5 '" + VELMORA32_PATH + "' /q80 /a";
  const auto run = testenv::RunProgram("/bin/sh", {"-c", command}, {});
  EXPECT_EQ(run.Status, 0) << run.Errors;
  ExpectEveryFileWhole(dir.Path(), expected);
}

}  // namespace
