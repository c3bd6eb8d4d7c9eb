// The program under a task limit: with pthread_create failing (preloaded,
// velmora_failing_threads), a large picture and a batch of fifty files
// convert as with threads, byte for byte, and the program ends: a job that
// gets no thread waits for its group's wait, never for a thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bmpwriter.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;

struct TFailureCase {
  const char* Name;
  const char* Mode;  // VELMORA_TEST_THREAD_FAILURES
};

class FaultThreads : public testing::TestWithParam<TFailureCase> {
 protected:
  // Runs the program in the terminal with `threads` cores on `files`, threads
  // failing as the case says; killed after two minutes.
  testenv::ProgramRun Convert(const std::vector<std::string>& files, unsigned threads) {
    testenv::ProgramSetup setup;
    setup.WorkingFolder = FDir.Path();
    setup.Environment["XDG_DATA_HOME"] = (FDir.Path() / "data").string();
    setup.Environment["DISPLAY"] = "";
    setup.Environment["WAYLAND_DISPLAY"] = "";
    setup.Environment["VELMORA32_THREADS"] = std::to_string(threads);
    setup.Environment["LD_PRELOAD"] = VELMORA_FAILING_THREADS;
    setup.Environment["VELMORA_TEST_THREAD_FAILURES"] = GetParam().Mode;
    setup.TimeoutSeconds = 120;
    std::vector<std::string> arguments = {"/q80", "/a"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    return testenv::RunProgram(VELMORA32_PATH, arguments, setup);
  }
  void ExpectConverted(const testenv::ProgramRun& run, const std::vector<std::string>& files, const std::string& what) {
    EXPECT_EQ(run.Status, 0) << what << " (signal " << run.Signal << "): " << run.Errors;
    for (const std::string& file : files) {
      const fs::path jpeg = fs::path(file).replace_extension(".jpg");
      ASSERT_TRUE(fs::exists(jpeg)) << what << ": " << jpeg;
      EXPECT_EQ(testenv::ReadBytes(jpeg), testenv::OurJpeg(file, 80)) << what << ": " << jpeg;
    }
  }
  testenv::TempDir FDir;
};

TEST_P(FaultThreads, ALargePictureAndABatchConvert) {
  const std::string big = FDir / "big.bmp";
  testenv::WriteBmp(big, testenv::GradientPicture(2000, 2000));
  for (const unsigned threads : {2u, 4u}) {
    fs::remove(FDir / "big.jpg");
    ExpectConverted(Convert({big}, threads), {big}, "2000 x 2000 on " + std::to_string(threads) + " threads");
  }
  fs::remove(big);
  fs::remove(FDir / "big.jpg");
  std::vector<std::string> files;
  for (int i = 0; i < 50; ++i) {
    files.push_back(FDir / ("p" + std::to_string(i) + ".bmp"));
    testenv::WriteBmp(files.back(), testenv::GradientPicture(40 + i, 30 + i % 7));
  }
  ExpectConverted(Convert(files, 4), files, "50 files");
}

const TFailureCase kFailureCases[] = {
    {"Always", "always"},
    {"AfterFirst", "after-first"},
    {"Random", "random:7"},
};

INSTANTIATE_TEST_SUITE_P(Failures, FaultThreads, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<TFailureCase>& info) { return info.param.Name; });

}  // namespace
