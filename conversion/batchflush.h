// The promise of a batch: when it returns, the JPEG files it wrote are on
// disk. The flush waits for those files only, and it waits on a helper thread
// while the window goes on handling its messages, so a slow disk (or another
// program's gigabytes of unwritten data ahead of ours) never freezes it.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TBatchFlush {
 public:
  void Add(const std::string& path);
  // The file is on disk already (flushed before its source was erased).
  void Flushed(const std::string& path);
  // Flushes the files added and not flushed yet, and their folders.
  void Run();

 private:
  std::vector<std::string> FPaths;
};

// Runs `work` on a helper thread while this thread lets the platform dispatch
// window messages, and returns when `work` has returned. `work` must share
// nothing with the messages' handlers. Where no thread can be started, or
// the platform dispatches no messages (no window), `work` runs here.
void RunWhileDispatching(std::function<void()> work);
