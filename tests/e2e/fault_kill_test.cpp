// A batch that erases its sources for good (/dd) is killed (SIGKILL) at a
// random moment, many times over. Whenever it dies: no source is gone without
// its complete JPEG file beside it, no JPEG file is ever incomplete, and no
// temporary file is left in the folder (nor any file encoded ahead).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>

#include "tests/support/bmpwriter.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 12;
constexpr int kRounds = 100;

std::string Name(int i, const char* extension) { return "p" + std::to_string(10 + i) + extension; }

TEST(FaultKill, AKilledBatchNeverLosesASource) {
  testenv::TempDir dir;
  const fs::path originals = dir.Path() / "originals";
  fs::create_directory(originals);
  // Different pictures, so that a JPEG file in the wrong place shows.
  std::vector<std::vector<std::uint8_t>> bitmaps, jpegs;
  for (int i = 0; i < kFiles; ++i) {
    const fs::path bmp = originals / Name(i, ".bmp");
    testenv::WriteBmp(bmp, testenv::GradientPicture(360 + i, 270));
    bitmaps.push_back(testenv::ReadBytes(bmp));
    jpegs.push_back(testenv::OurJpeg(bmp, 80));
  }
  std::vector<std::string> arguments{"/q80", "/dd", "/a"};
  for (int i = 0; i < kFiles; ++i) arguments.push_back(Name(i, ".bmp"));

  const fs::path folder = dir.Path() / "batch";
  auto fill = [&] {
    fs::remove_all(folder);
    fs::create_directory(folder);
    for (int i = 0; i < kFiles; ++i) testenv::WriteBytes(folder / Name(i, ".bmp"), bitmaps[std::size_t(i)]);
  };
  testenv::ProgramSetup setup;
  setup.WorkingFolder = folder;
  // Workers encode several files ahead into unnamed files: those must
  // vanish with the process too.
  setup.Environment["VELMORA32_THREADS"] = "4";

  // How long a whole run takes here: the kills fall anywhere within it.
  fill();
  const auto start = std::chrono::steady_clock::now();
  const auto whole = testenv::RunProgram(VELMORA32_PATH, arguments, setup);
  const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_EQ(whole.Status, 0) << whole.Errors;

  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> delay(0, static_cast<int>(duration.count()));
  int killedMidway = 0;  // rounds that died with some files done and some not
  // On a loaded machine a run's length varies, and fewer kills land inside
  // the batch: go on (up to four times as many rounds) until enough have.
  int round = 0;
  for (; round < kRounds || (killedMidway < kRounds / 10 && round < 4 * kRounds); ++round) {
    fill();
    setup.KillAfterMicroseconds = delay(random);
    const auto run = testenv::RunProgram(VELMORA32_PATH, arguments, setup);
    int done = 0;
    for (int i = 0; i < kFiles; ++i) {
      const fs::path bmp = folder / Name(i, ".bmp"), jpg = folder / Name(i, ".jpg");
      if (fs::exists(jpg)) {
        EXPECT_EQ(testenv::ReadBytes(jpg), jpegs[std::size_t(i)]) << "round " << round << ": " << jpg;
        ++done;
      }
      if (!fs::exists(bmp))
        EXPECT_TRUE(fs::exists(jpg)) << "round " << round << ": " << bmp << " gone without its JPEG";
      else EXPECT_EQ(testenv::ReadBytes(bmp), bitmaps[std::size_t(i)]) << "round " << round << ": " << bmp;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name.size() == 7 && name[0] == 'p' && (name.ends_with(".bmp") || name.ends_with(".jpg")))
          << "round " << round << ": left behind: " << name;
    }
    if (run.Signal == SIGKILL && done > 0 && done < kFiles) ++killedMidway;
  }
  // The kills must have hit the batch at work, not only its start or end.
  EXPECT_GE(killedMidway, kRounds / 10);
  std::cout << "[          ] " << killedMidway << " of " << round << " runs killed in the middle of the batch\n";
}

}  // namespace
