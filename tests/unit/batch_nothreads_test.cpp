// With thread creation failing, as under a task limit: every job still runs
// (on the thread that waits for it) or is dropped, so a large picture, a
// batch with its look-ahead and the end-of-batch flush convert as they do
// with threads, byte for byte, and nothing waits for a thread that never
// comes. A watchdog started while threads still start ends the program,
// naming the case, should anything hang.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/flush.h"
#include "image/executor.h"
#include "platform/application.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/failingthreads.h"
#include "tests/support/fakewindow.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/scopedenv.h"
#include "tests/support/scriptedpresenter.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;
using testenv::TThreadFailures;

// Ends the test program when a case takes longer than any machine needs: a
// hang shows as a failure that names its case, not as the run's timeout.
// Made while threads still start; threads fail normally again once it goes.
class Watchdog {
 public:
  explicit Watchdog(std::string name, std::chrono::seconds bound = std::chrono::seconds(120))
      : FName(std::move(name)), FThread([this, bound] { Watch(bound); }) {}
  ~Watchdog() {
    testenv::FailThreads(TThreadFailures::None);
    {
      const std::lock_guard<std::mutex> hold(FLock);
      FDone = true;
    }
    FChanged.notify_all();
    FThread.join();
  }

 private:
  void Watch(std::chrono::seconds bound) {
    std::unique_lock<std::mutex> hold(FLock);
    if (FChanged.wait_for(hold, bound, [this] { return FDone; })) return;
    std::fprintf(stderr, "hangs: %s (not done after %lld s)\n", FName.c_str(), static_cast<long long>(bound.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }

  std::string FName;
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FDone = false;
  std::thread FThread;  // last: the others are there before it starts
};

struct TFailureCase {
  const char* Name;
  TThreadFailures Failures;
};

class BatchNoThreads : public testing::TestWithParam<TFailureCase> {
 protected:
  void SetUp() override {
    if (!testenv::kFailingThreadsBuilt) GTEST_SKIP() << "thread creation cannot be made to fail in this build";
  }
};

// Converts `files` as a drop on a window with `threads` cores, threads
// failing as the case says; with `dispatching`, the platform dispatches
// messages meanwhile (as the window program's does), so the look-ahead's
// waits and the flush dispatch.
void ConvertWithFailingThreads(const std::vector<std::string>& files, unsigned threads, bool dispatching,
                               const TFailureCase& c, const std::string& what) {
  testenv::ScopedEnvironment environment;
  environment.Set("VELMORA32_THREADS", std::to_string(threads));
  *Application = TApplication();
  int dispatched = 0;
  if (dispatching) Application->OnProcessMessages = [&dispatched] { ++dispatched; };
  TScriptedPresenter presenter;
  TFakeWindow window;
  {
    const Watchdog watchdog(std::string(c.Name) + ": " + what);
    testenv::FailThreads(c.Failures, 7);
    TConversion conversion(window);
    conversion.FormShow(nullptr, {});
    conversion.DropDst1FileDrop(nullptr, files, 0, 0);
  }
  *Application = TApplication();
  EXPECT_TRUE(presenter.Requests.empty()) << what << ": " << presenter.Requests.front().Text;
}

void ExpectOurJpegs(const std::vector<std::string>& files, const std::string& what) {
  for (const std::string& file : files) {
    const fs::path jpeg = fs::path(file).replace_extension(".jpg");
    ASSERT_TRUE(fs::exists(jpeg)) << what << ": " << jpeg;
    EXPECT_EQ(testenv::ReadBytes(jpeg), testenv::OurJpeg(file, 80)) << what << ": " << jpeg;
  }
}

// One picture large enough for its strips' helpers and its read-ahead
// jobs, on four cores and on two.
TEST_P(BatchNoThreads, ALargePictureConverts) {
  testenv::TempDir dir;
  const std::string big = dir / "big.bmp";
  testenv::WriteBmp(big, testenv::GradientPicture(2000, 2000));
  for (const unsigned threads : {4u, 2u}) {
    fs::remove(dir / "big.jpg");
    const std::string what = "2000 x 2000 on " + std::to_string(threads) + " threads";
    ConvertWithFailingThreads({big}, threads, false, GetParam(), what);
    ExpectOurJpegs({big}, what);
  }
}

// Fifty files with the look-ahead, the window dispatching messages: its
// waits, and the flush at the end, never wait for a thread.
TEST_P(BatchNoThreads, ABatchWithItsLookAheadAndFlushConverts) {
  testenv::TempDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 50; ++i) {
    files.push_back(dir / ("p" + std::to_string(i) + ".bmp"));
    testenv::WriteBmp(files.back(), testenv::GradientPicture(40 + i, 30 + i % 7));
  }
  ConvertWithFailingThreads(files, 4, true, GetParam(), "50 files");
  ExpectOurJpegs(files, "50 files");
}

// The flush alone, as the window runs it: when no pool thread takes the
// job, it runs on the waiting thread.
TEST_P(BatchNoThreads, TheFlushRunsWhetherOrNotAThreadTakesIt) {
  *Application = TApplication();
  Application->OnProcessMessages = [] {};
  int ran = 0;
  {
    const Watchdog watchdog(std::string(GetParam().Name) + ": the flush");
    testenv::FailThreads(GetParam().Failures, 7);
    const TExecutor executor(2);
    for (int i = 0; i < 5; ++i) RunWhileDispatching([&ran] { ++ran; });
  }
  *Application = TApplication();
  EXPECT_EQ(ran, 5);
}

// No thread at all: a job stays queued (nothing runs it inside Run, where
// its caller might be what it waits for) until the group's Wait runs it on
// the waiting thread, or Cancel drops it.
TEST(ExecutorNoThreads, AJobWaitsForItsGroupsWaitOrIsDropped) {
  if (!testenv::kFailingThreadsBuilt) GTEST_SKIP() << "thread creation cannot be made to fail in this build";
  const Watchdog watchdog("no thread: the executor");
  testenv::FailThreads(TThreadFailures::Always);
  TExecutor executor(2);
  const std::thread::id here = std::this_thread::get_id();
  int ranHere = 0, ranElsewhere = 0;
  TJobGroup group(executor);
  for (int i = 0; i < 3; ++i) group.Run([&] { (std::this_thread::get_id() == here ? ranHere : ranElsewhere)++; });
  EXPECT_FALSE(group.Served());
  EXPECT_EQ(ranHere, 0);
  EXPECT_FALSE(group.WaitFor(std::chrono::milliseconds(0)));
  group.Wait();
  EXPECT_EQ(ranHere, 3);
  EXPECT_EQ(ranElsewhere, 0);
  bool ran = false;
  {
    TJobGroup dropped(executor);
    dropped.Run([&ran] { ran = true; });
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(testenv::ThreadsStarted(), 0u);
  EXPECT_GT(testenv::ThreadsRefused(), 0u);
}

const TFailureCase kFailureCases[] = {
    {"Always", TThreadFailures::Always},
    {"AfterFirst", TThreadFailures::AfterFirst},
    {"Random", TThreadFailures::Random},
};

INSTANTIATE_TEST_SUITE_P(Failures, BatchNoThreads, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<TFailureCase>& info) { return info.param.Name; });

}  // namespace
