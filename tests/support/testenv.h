// Helpers every test uses: where the test data are, a scratch folder that
// cleans up after itself, and whole-file reads and writes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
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

}  // namespace testenv
