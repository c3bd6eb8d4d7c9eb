// A hook for race tests: runs an action the moment a program first reads a
// file (inotify's access event), with no sleeping and a bound in time.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "image/posixfile.h"

namespace testenv {

class TOnFirstRead {
 public:
  // Watches `path` for a minute at the most; `act` runs once, on the
  // watching thread, at its first read.
  TOnFirstRead(const std::filesystem::path& path, std::function<void()> act);
  ~TOnFirstRead();
  TOnFirstRead(const TOnFirstRead&) = delete;
  TOnFirstRead& operator=(const TOnFirstRead&) = delete;

 private:
  std::function<void()> FAct;
  TFileHandle FNotify;
  std::atomic<bool> FStop = false;
  std::thread FThread;
};

}  // namespace testenv
