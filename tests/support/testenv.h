// Helpers every test uses: where the test data are, a scratch folder that
// cleans up after itself, and whole-file reads and writes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testenv {

// tests/data in the source tree (or $VELMORA_TESTDATA when set).
std::filesystem::path TestData();
std::filesystem::path SourceDir();

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::string operator/(const std::string& name) const { return (FPath / name).string(); }

 private:
  std::filesystem::path FPath;
};

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::string ReadText(const std::filesystem::path& path);

// A file an earlier run or another program left where a run may write (its
// content is "old"), and whether it is still that file's content.
std::string WriteOld(const std::filesystem::path& path);
bool IsOld(const std::filesystem::path& path);

// Waits (inotify, no sleeping) until every named entry exists in folder;
// false when the deadline passed first.
bool WaitForEntries(const std::filesystem::path& folder, const std::vector<std::string>& names,
                    std::chrono::steady_clock::time_point deadline);

// Runs `act` in a child process and returns whether it succeeded, how long
// the child took (wall time, fork to exit) and its peak resident memory.
struct ChildRun {
  bool Succeeded = false;
  std::chrono::milliseconds Took{0};
  long PeakKiB = 0;
};
ChildRun RunInChild(const std::function<bool()>& act);
// How long a call that a read lease could hold up may take when the lease is
// given up at once: half the time the kernel would hold it up
// (/proc/sys/fs/lease-break-time, 45 s by default). No load of the machine
// comes near it; a call the lease holds up takes all of it.
std::chrono::milliseconds LeaseHoldUpBound();

}  // namespace testenv
