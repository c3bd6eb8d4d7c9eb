// The end-of-batch flush (see batchflush.h).
#include "conversion/batchflush.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <system_error>
#include <thread>

#include "image/atomicfile.h"
#include "platform/application.h"

void TBatchFlush::Add(const std::string& path) { FPaths.push_back(path); }

void TBatchFlush::Flushed(const std::string& path) {
  FPaths.erase(std::remove(FPaths.begin(), FPaths.end(), path), FPaths.end());
}

void TBatchFlush::Run() {
  if (FPaths.empty()) return;
  std::vector<std::string> paths = std::move(FPaths);
  FPaths.clear();
  RunWhileDispatching([paths = std::move(paths)] { FlushFiles(paths); });
}

void RunWhileDispatching(std::function<void()> work) {
  // Where nothing dispatches messages (the terminal program) a thread would
  // only cost its start.
  if (!Application->OnProcessMessages) {
    work();
    return;
  }
  std::packaged_task<void()> task(std::move(work));
  std::future<void> done = task.get_future();
  std::thread helper;
  try {
    helper = std::thread(std::ref(task));
  } catch (const std::system_error&) {
    task();
    done.get();
    return;
  }
  // Between two rounds of dispatching the thread waits for the helper, at
  // most a few milliseconds, so no message waits longer than that.
  try {
    do {
      Application->ProcessMessages();
    } while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready);
  } catch (...) {
    helper.join();
    throw;
  }
  helper.join();
  done.get();
}
