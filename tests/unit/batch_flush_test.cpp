// The end-of-batch flush: it waits for the batch's own files only, on a
// helper thread, while the window goes on dispatching its messages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "conversion/conversion.h"
#include "conversion/flush.h"
#include "image/executor.h"
#include "platform/application.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/fakewindow.h"
#include "tests/support/scopedenv.h"
#include "tests/support/scriptedpresenter.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;

// Installs a dispatch of window messages for the test's duration.
class DispatchScope {
 public:
  explicit DispatchScope(std::function<void()> dispatch) { Application->OnProcessMessages = std::move(dispatch); }
  ~DispatchScope() { Application->OnProcessMessages = nullptr; }
};

// A flush that cannot end before the window has dispatched messages three
// times: it ends only if dispatching goes on while it runs.
TEST(BatchFlush, TheWindowDispatchesWhileTheWorkRuns) {
  std::mutex lock;
  std::condition_variable changed;
  int dispatched = 0;
  std::thread::id dispatchThread, workThread;
  DispatchScope scope([&] {
    std::lock_guard<std::mutex> hold(lock);
    ++dispatched;
    dispatchThread = std::this_thread::get_id();
    changed.notify_all();
  });
  bool released = false;
  const TExecutor executor(1);
  RunWhileDispatching([&] {
    std::unique_lock<std::mutex> hold(lock);
    workThread = std::this_thread::get_id();
    // The limit only keeps a broken build from hanging the test run.
    released = changed.wait_for(hold, std::chrono::seconds(60), [&] { return dispatched >= 3; });
  });
  EXPECT_TRUE(released);
  EXPECT_EQ(dispatchThread, std::this_thread::get_id());
  EXPECT_NE(workThread, std::this_thread::get_id());
}

TEST(BatchFlush, AWorkErrorReachesTheCaller) {
  const TExecutor executor(1);
  const DispatchScope scope([] {});
  EXPECT_THROW(RunWhileDispatching([] { throw std::runtime_error("disk"); }), std::runtime_error);
}

// Without a window nothing needs dispatching: no thread is started for it.
TEST(BatchFlush, WithoutDispatchingTheWorkRunsOnTheCallersThread) {
  std::thread::id workThread;
  RunWhileDispatching([&] { workThread = std::this_thread::get_id(); });
  EXPECT_EQ(workThread, std::this_thread::get_id());
}

// Names that are no longer the written file: gone, a folder, a pipe (which
// must not block the flush), a link to a file.
TEST(BatchFlush, NamesThatAreNoLongerFilesAreSkipped) {
  testenv::TempDir dir;
  testenv::WriteBytes(dir / "a.jpg", {1, 2, 3});
  fs::create_directory(dir / "folder.jpg");
  ASSERT_EQ(mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  fs::create_symlink(dir / "a.jpg", dir / "link.jpg");
  const auto folder = TFolderHandle::Open(dir.Path());
  TWrittenFiles files;
  files.Folders.push_back(folder);
  for (const char* name : {"a.jpg", "gone.jpg", "folder.jpg", "pipe.jpg", "link.jpg", ""})
    files.Names.push_back({0, dir / name});
  FlushFiles(files);
  EXPECT_EQ(testenv::ReadBytes(dir / "a.jpg"), (std::vector<std::uint8_t>{1, 2, 3}));
}

// The batch's files are flushed after its last entry, while the window
// dispatches; files flushed before their source was erased are not waited
// for again.
TEST(BatchFlush, TheBatchFlushesItsFilesWhileTheWindowDispatches) {
  *Application = TApplication();
  testenv::TempDir dir;
  testenv::ScopedEnvironment environment;
  environment.Set("XDG_DATA_HOME", (dir.Path() / "data").string());
  TScriptedPresenter presenter;
  presenter.FailWhenUnscripted = true;
  for (const char* name : {"a.bmp", "b.bmp"}) testenv::WriteBmp(dir / name, testenv::GradientPicture(20, 10));
  TFakeWindow window;
  DispatchScope scope([&] { window.Log.push_back("Dispatch"); });
  TConversion conversion(window);
  conversion.FormShow(nullptr, {});

  window.Log.clear();
  conversion.DropDst1FileDrop(nullptr, {dir / "a.bmp"}, 0, 0);
  const auto end = std::find(window.Log.rbegin(), window.Log.rend(), "End");
  ASSERT_NE(end, window.Log.rend());
  // One round of dispatching at least, more when the disk is slow.
  EXPECT_NE(end, window.Log.rbegin());
  EXPECT_TRUE(std::all_of(window.Log.rbegin(), end, [](const std::string& e) { return e == "Dispatch"; }));
  EXPECT_TRUE(fs::exists(dir / "a.jpg"));

  window.Log.clear();
  window.EraseChecked = true;
  window.AllowUndoChecked = false;
  conversion.DropDst1FileDrop(nullptr, {dir / "b.bmp"}, 0, 0);
  EXPECT_EQ(window.Log.back(), "End");  // b.jpg was flushed before b.bmp went
  EXPECT_TRUE(fs::exists(dir / "b.jpg"));
  EXPECT_FALSE(fs::exists(dir / "b.bmp"));
}

}  // namespace
