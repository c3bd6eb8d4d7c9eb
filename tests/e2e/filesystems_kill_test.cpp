// Runs of /a /dd on exFAT, FAT32 (their FUSE drivers) and bindfs ended at
// random moments by SIGKILL, SIGTERM or SIGINT, fifty times on each, in one
// folder whose erased bitmaps are put back between rounds (so later rounds
// replace JPEG files too). After every round no picture is lost and no JPEG
// file is torn; after one more run to its end, no hidden file of any run is
// left and every bitmap has its JPEG file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "image/hiddenfiles.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/mounts.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/programrun.h"
#include "tests/support/survivors.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using TKind = testenv::TMountedFileSystem::TKind;

constexpr int kFiles = 6;
constexpr int kRounds = 50;

std::string Name(int i, const char* extension) { return "p" + std::to_string(10 + i) + extension; }

std::vector<std::string> Arguments() {
  std::vector<std::string> arguments{"/q80", "/dd", "/a"};
  for (int i = 0; i < kFiles; ++i) arguments.push_back(Name(i, ".bmp"));
  return arguments;
}

// Starts the program in `folder` and sends it `signal` after `delay` (when
// it still runs). Its exit status, or -1 when a signal ended it; `pid` its
// process id.
int RunAndSignal(const fs::path& folder, std::chrono::microseconds delay, int signal, pid_t* pid = nullptr) {
  const std::vector<std::string> arguments = Arguments();
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("VELMORA32_THREADS", "2", 1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(VELMORA32_PATH)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VELMORA32_PATH, argv.data());
    _exit(127);
  }
  if (pid) *pid = child;
  int status = 0;
  if (delay.count() >= 0) {
    const auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until && waitpid(child, &status, WNOHANG) == 0)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    kill(child, signal);
  }
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The hidden files in `folder`; with `of`, those of the run of that process.
std::vector<std::string> HiddenLeft(const fs::path& folder, pid_t of = 0) {
  std::vector<std::string> left;
  const std::string run = "-" + std::to_string(of) + "-";
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(HiddenFiles::kPrefix, 0) == 0 && (of == 0 || name.find(run) != std::string::npos))
      left.push_back(name);
  }
  return left;
}

class FileSystemKills : public ::testing::TestWithParam<TKind> {};

TEST_P(FileSystemKills, NothingLostNothingLeft) {
  testenv::TempDir dir;
  const testenv::TMountedFileSystem mount(GetParam(), dir / "mount", dir.Path());
  if (!mount.Why().empty()) GTEST_SKIP() << testenv::TMountedFileSystem::Name(GetParam()) << ": " << mount.Why();
  const fs::path folder = dir.Path() / "mount" / "batch";
  fs::create_directories(folder);
  std::vector<Bytes> bitmaps, jpegs;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    const fs::path original = dir / Name(i, ".bmp");
    testenv::WriteBmp(original, i % 2 ? testenv::GradientPicture(300 + i, 200) : testenv::PalettePicture(300, 200 + i));
    bitmaps.push_back(testenv::ReadBytes(original));
    jpegs.push_back(testenv::OurJpeg(original, 80));
    names.push_back(Name(i, ".bmp"));
  }
  // Erased bitmaps come back: the next round replaces their JPEG files.
  auto refill = [&] {
    for (int i = 0; i < kFiles; ++i)
      if (!fs::exists(folder / names[std::size_t(i)]))
        testenv::WriteBytes(folder / names[std::size_t(i)], bitmaps[std::size_t(i)]);
  };
  refill();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunAndSignal(folder, std::chrono::microseconds(-1), 0), 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

  std::mt19937 random(20261218);
  const int endings[] = {SIGKILL, SIGTERM, SIGINT};
  int leftAfterCaught = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    refill();
    const int signal = endings[random() % 3];
    const auto delay = std::chrono::microseconds(random() % std::uint64_t(whole.count() + 1));
    pid_t pid = 0;
    RunAndSignal(folder, delay, signal, &pid);
    ASSERT_EQ(testenv::LostPictures(folder, bitmaps, names, 80), std::vector<std::string>{});
    for (int i = 0; i < kFiles; ++i) {
      const fs::path jpg = folder / Name(i, ".jpg");
      if (fs::exists(jpg)) {
        ASSERT_EQ(testenv::ReadBytes(jpg), jpegs[std::size_t(i)]) << jpg << " torn";
      }
    }
    if (signal != SIGKILL && !HiddenLeft(folder, pid).empty()) ++leftAfterCaught;
  }
  // A caught signal puts things in order itself; a thread that made a file
  // in the moment between may still leave one for the next run.
  EXPECT_LE(leftAfterCaught, kRounds / 10);
  std::cout << "rounds whose caught signal left a file of its run: " << leftAfterCaught
            << "; hidden files before the last run: " << HiddenLeft(folder).size() << "\n";
  refill();
  EXPECT_EQ(RunAndSignal(folder, std::chrono::microseconds(-1), 0), 0);
  EXPECT_EQ(HiddenLeft(folder), std::vector<std::string>{});
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(testenv::ReadBytes(folder / Name(i, ".jpg")), jpegs[std::size_t(i)]);
    EXPECT_FALSE(fs::exists(folder / names[std::size_t(i)]));
  }
}

INSTANTIATE_TEST_SUITE_P(Mounted, FileSystemKills, ::testing::Values(TKind::ExFat, TKind::Fat32, TKind::Bindfs),
                         testenv::TMountedFileSystem::CaseName);

}  // namespace
