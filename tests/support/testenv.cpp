// Test helpers: data folder, scratch folders, file bytes.
#include "tests/support/testenv.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testenv {

// Finds the test data, makes scratch folders and reads and writes whole files; a file that cannot
// be opened or written raises std::runtime_error. The text and "old" helpers go through ReadBytes
// and WriteBytes. The remaining helpers wait for folder entries, measure a call in a forked child
// and derive a time bound from a kernel setting. A data-folder variable that is set but empty
// counts as not set.
std::filesystem::path TestData() {
  if (const char* env = std::getenv("VELMORA_TESTDATA"); env && *env) return env;
  return VELMORA_TESTDATA;
}

std::filesystem::path SourceDir() { return VELMORA_SOURCE_DIR; }

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
  // mkdtemp fills in the X's inside pattern itself, so FPath can be taken from it only afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable first.
  for (auto it = std::filesystem::recursive_directory_iterator(FPath, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Runs before the iterator steps on, since stepping is what opens a folder to descend into it;
    // nofollow keeps the target of a link from being changed.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ec);
  }
  std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(FPath, ec);
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadText(const std::filesystem::path& path) {
  auto bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::string WriteOld(const std::filesystem::path& path) {
  WriteBytes(path, {'o', 'l', 'd'});
  return path.string();
}

bool IsOld(const std::filesystem::path& path) { return ReadText(path) == "old"; }

bool WaitForEntries(const std::filesystem::path& folder, const std::vector<std::string>& names,
                    std::chrono::steady_clock::time_point deadline) {
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0) throw std::runtime_error("inotify");
  // Watching before looking: an entry made in between is still seen.
  inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
  const auto allThere = [&] {
    return std::all_of(names.begin(), names.end(),
                       [&](const std::string& name) { return std::filesystem::exists(folder / name); });
  };
  bool there = false;
  // Looks before waiting, so a deadline already past still gets one check and an empty list gives
  // true at once. With a and b wanted, a's arrival wakes the loop, which then waits for b in the
  // time left.
  while (!(there = allThere())) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{watch, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char events[4096];
    // Drains the queue so that the next poll can sleep; the events' content is unused, as the
    // folder itself is checked again.
    if (read(watch, events, sizeof events) <= 0) break;
  }
  close(watch);
  return there;
}

ChildRun RunInChild(const std::function<bool()>& act) {
  ChildRun run;
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = fork();
  // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, whose text
  // would otherwise come out twice.
  if (child == 0) _exit(act() ? 0 : 1);
  int status = -1;
  rusage usage{};
  // A failed fork or a child killed by a signal leaves Succeeded false.
  if (child > 0 && wait4(child, &status, 0, &usage) == child) {
    run.Succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.PeakKiB = usage.ru_maxrss;
  }
  run.Took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  return run;
}

std::chrono::milliseconds LeaseHoldUpBound() {
  std::ifstream file("/proc/sys/fs/lease-break-time");
  long seconds = 45;
  file >> seconds;
  // 45 gives 22500 ms; a setting of 0 is raised to 1 and gives 500 ms. The initial 45 stands when
  // the file cannot be opened.
  return std::chrono::milliseconds(std::max(seconds, 1L) * 1000 / 2);
}

}  // namespace testenv
