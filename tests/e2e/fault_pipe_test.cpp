// A reader of the program's lines that goes away early (a pipe into `head`)
// never stops the conversion: every file is converted and erased as asked,
// and the exit status still tells the outcome. Whatever state the parent
// left the signals in (SIGPIPE ignored or blocked, the lease signal blocked,
// SIGIO ignored) changes none of that.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/support/bmpwriter.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/programrun.h"
#include "tests/support/survivors.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::vector<std::string> kNames = {"f0.bmp", "f1.bmp", "f2.bmp", "f3.bmp"};

class FaultPipe : public ::testing::Test {
 protected:
  // The four bitmaps, made anew.
  void Prepare() {
    sources.clear();
    converted.clear();
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      testenv::WriteGradientBmp(dir / kNames[i], 40 + static_cast<int>(i), 30);
      sources.push_back(testenv::ReadBytes(dir / kNames[i]));
      converted.push_back(testenv::OurJpeg(dir / kNames[i], 80));
    }
  }
  void ExpectEveryFileConverted(const std::string& what) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      const std::string jpeg = kNames[i].substr(0, 2) + ".jpg";
      EXPECT_EQ(testenv::ReadBytes(dir / jpeg), converted[i]) << what << ": " << jpeg;
      EXPECT_FALSE(fs::exists(dir / kNames[i])) << what << ": " << kNames[i] << " erased";
    }
    EXPECT_EQ(testenv::LostPictures(dir.Path(), sources, kNames, 80), std::vector<std::string>{}) << what;
  }
  testenv::TempDir dir;
  std::vector<Bytes> sources, converted;
};

void Block(int signal) {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, signal);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
}

// Standard output and standard error both go into a pipe whose reader is
// already gone: every line the program writes fails.
TEST_F(FaultPipe, AReaderThatIsGoneNeverStopsTheBatch) {
  const struct {
    const char* What;
    std::function<void()> Parent;
  } cases[] = {
      {"signals as the system sets them", [] {}},
      {"SIGPIPE ignored by the parent", [] { signal(SIGPIPE, SIG_IGN); }},
      {"SIGPIPE blocked by the parent", [] { Block(SIGPIPE); }},
      {"the lease signal blocked by the parent", [] { Block(SIGRTMIN + 7); }},
      {"SIGIO ignored by the parent", [] { signal(SIGIO, SIG_IGN); }},
  };
  for (const auto& c : cases) {
    Prepare();
    testenv::ProgramSetup setup;
    setup.WorkingFolder = dir.Path();
    setup.TimeoutSeconds = 60;
    setup.InChild = [&] {
      c.Parent();
      int ends[2];
      if (pipe(ends) != 0) _exit(125);
      close(ends[0]);
      dup2(ends[1], STDOUT_FILENO);
      dup2(ends[1], STDERR_FILENO);
      close(ends[1]);
    };
    std::vector<std::string> arguments = {"/q80", "/a", "/dd"};
    arguments.insert(arguments.end(), kNames.begin(), kNames.end());
    const auto run = testenv::RunProgram(VELMORA32_PATH, arguments, setup);
    EXPECT_EQ(run.Signal, 0) << c.What;
    EXPECT_EQ(run.Status, 0) << c.What;
    ExpectEveryFileConverted(c.What);
  }
}

// The shell's way: the reader takes ten bytes and goes; the program's status
// is still the outcome's (here 1: one file was missing).
TEST_F(FaultPipe, HeadTakesTenBytes) {
  Prepare();
  testenv::ProgramSetup setup;
  setup.WorkingFolder = dir.Path();
  setup.TimeoutSeconds = 60;
  const auto run = testenv::RunProgram(
      "bash",
      {"-c", "\"$0\" /q80 /a /dd f0.bmp f1.bmp f2.bmp missing.bmp f3.bmp 2>&1 | head -c 10; exit ${PIPESTATUS[0]}",
       VELMORA32_PATH},
      setup);
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_EQ(run.Output.size(), 10u);
  ExpectEveryFileConverted("head -c 10");
}

}  // namespace
