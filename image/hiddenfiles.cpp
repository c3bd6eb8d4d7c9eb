// The hidden files of a run and their marks (see hiddenfiles.h).
#include "image/hiddenfiles.h"

#include "image/posixfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace HiddenFiles {

namespace {

// The first hex digits of this boot's id: enough to tell two boots apart.
std::string BootId() {
  const std::string id = ReadSmallFile("/proc/sys/kernel/random/boot_id").value_or("");
  std::string digits;
  for (char c : id) {
    if (c == '\n') break;
    if (c != '-' && digits.size() < 12) digits.push_back(c);
  }
  return digits.empty() ? std::string("noboot") : digits;
}

// The start time of process `pid`, in clock ticks since boot (the 22nd field
// of its stat file, counted after the name, which may hold anything); empty
// when there is no such process.
std::string StartTime(const std::string& pid) {
  const std::optional<std::string> read = ReadSmallFile(("/proc/" + pid + "/stat").c_str());
  if (!read) return {};
  const std::string& line = *read;
  const std::size_t end = line.rfind(')');
  if (end == std::string::npos) return {};
  std::size_t at = end + 2;  // the state, the 3rd field
  for (int field = 3; field < 22 && at < line.size(); ++field) {
    at = line.find(' ', at);
    if (at == std::string::npos) return {};
    ++at;
  }
  const std::size_t stop = line.find(' ', at);
  return line.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
}

std::string RandomSuffix() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<unsigned> counter{0};
  unsigned char random[6] = {};
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    const unsigned mix = static_cast<unsigned>(getpid()) * 2654435761u + ++counter * 40503u;
    for (unsigned i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(mix >> (i * 5));
  }
  std::string suffix;
  for (unsigned char r : random) suffix.push_back(kLetters[r % (sizeof kLetters - 1)]);
  return suffix;
}

// The mark in a hidden name: its boot, process and start time; empty for a
// name of another form.
std::string MarkOf(const std::string& name, std::string& restoreTo) {
  const std::size_t start = sizeof kPrefix - 1;
  if (name.compare(0, start, kPrefix) != 0) return {};
  const std::size_t tilde = name.find('~', start);
  const std::string body = name.substr(start, tilde == std::string::npos ? std::string::npos : tilde - start);
  restoreTo = tilde == std::string::npos ? std::string() : name.substr(tilde + 1);
  // boot-pid-start-random
  const std::size_t last = body.rfind('-');
  if (last == std::string::npos || body.size() - last - 1 != 6) return {};
  const std::string mark = body.substr(0, last);
  int dashes = 0;
  for (char c : mark) dashes += c == '-';
  return dashes == 2 ? mark : std::string();
}

// Gives the file `from` the name `to` in `dir` where no file has it; the
// plainest safe way the file system has. Safe in a signal handler.
bool TakeFreeName(int dir, const char* from, const char* to) noexcept {
  if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (linkat(dir, from, dir, to, 0) == 0) {
    unlinkat(dir, from, 0);
    return true;
  }
  if (errno == EEXIST) return false;
  // No hard links either (FAT): the name is looked at just before the rename.
  struct stat st {};
  if (fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
  return renameat(dir, from, dir, to) == 0;
}

// The table the signal handler reads. A slot is filled (state 1) by one
// thread, then listed (2); the handler takes only listed ones.
constexpr int kSlots = 128;
constexpr std::size_t kNameBytes = 256;
struct TSlot {
  std::atomic<int> State{0};
  // Set when the slot is filled: all zero until then, so the table costs
  // the program's file nothing (it is 100 KiB).
  int Dir = 0;
  int Fd = 0;
  const char* Attribute = nullptr;
  ino_t Own = 0;
  char Name[kNameBytes] = {};
  char RestoreTo[kNameBytes] = {};
  char SwappedWith[kNameBytes] = {};
};
TSlot gSlots[kSlots];
// Set by the handler: the run is ending, and no new hidden file is made.
std::atomic<bool> gEnding{false};

bool Copy(char* into, const std::string& text) {
  if (text.size() >= kNameBytes) return false;
  std::memcpy(into, text.c_str(), text.size() + 1);
  return true;
}

bool Fill(TSlot& slot, int dir, const std::string& name, const std::string& restoreTo, const std::string& swappedWith,
          ino_t own) {
  slot.Dir = dir;
  slot.Own = own;
  slot.Fd = -1;
  slot.Attribute = nullptr;
  return Copy(slot.Name, name) && Copy(slot.RestoreTo, restoreTo) && Copy(slot.SwappedWith, swappedWith);
}

int TakeSlot() {
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (gSlots[i].State.compare_exchange_strong(expected, 1)) return i;
  }
  return -1;
}

}  // namespace

const std::string& RunMark() {
  static const std::string mark = [] {
    const std::string pid = std::to_string(getpid());
    const std::string start = StartTime("self");
    return BootId() + "-" + pid + "-" + (start.empty() ? std::string("0") : start);
  }();
  return mark;
}

bool RunAlive(const std::string& mark) {
  const std::size_t first = mark.find('-');
  const std::size_t second = first == std::string::npos ? first : mark.find('-', first + 1);
  if (second == std::string::npos) return false;
  static const std::string boot = BootId();
  if (mark.compare(0, first, boot) != 0 || first != boot.size()) return false;
  const std::string pid = mark.substr(first + 1, second - first - 1);
  if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::string start = StartTime(pid);
  return !start.empty() && start == mark.substr(second + 1);
}

std::string NewTempName() { return kPrefix + RunMark() + "-" + RandomSuffix(); }

std::string MovedOutName(const std::string& leaf) {
  std::string name = NewTempName() + "~" + leaf;
  return name.size() <= NAME_MAX ? name : std::string();
}

void Sweep(const TFolderHandle& folder) {
  // Held for the whole sweep: a thread that is to make its first file in
  // the folder waits until the sweep is over, so that no file of this run
  // takes a name that a moved-out picture was about to get back.
  static std::mutex lock;
  static std::set<TFileId> swept;
  const std::lock_guard<std::mutex> guard(lock);
  if (!swept.insert(folder.Id()).second) return;
  const int copy = openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return;
  DIR* listing = fdopendir(copy);
  if (!listing) {
    close(copy);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) {
    if (std::strncmp(entry->d_name, kPrefix, sizeof kPrefix - 1) == 0) names.emplace_back(entry->d_name);
  }
  closedir(listing);
  const int dir = folder.Get();
  for (const std::string& name : names) {
    std::string restoreTo;
    const std::string mark = MarkOf(name, restoreTo);
    if (mark.empty() || RunAlive(mark)) continue;
    struct stat entry {};
    if (fstatat(dir, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode)) continue;
    // A picture moved out keeps its hidden name when its own was taken
    // since: it is never removed.
    if (!restoreTo.empty()) (void)TakeFreeName(dir, name.c_str(), restoreTo.c_str());
    else unlinkat(dir, name.c_str(), 0);
  }
}

bool Ending() { return gEnding.load(); }

int Watch(int dir, const std::string& name, const std::string& restoreTo) {
  const int slot = TakeSlot();
  if (slot < 0) return -1;
  if (!Fill(gSlots[slot], dir, name, restoreTo, {}, 0)) {
    gSlots[slot].State.store(0);
    return -1;
  }
  gSlots[slot].State.store(2);
  return slot;
}

void Rewatch(int slot, const std::string& name, const std::string& swappedWith, ino_t own) {
  if (slot < 0) return;
  TSlot& s = gSlots[slot];
  // Taken back from the list while it changes; not when the handler has
  // it already.
  int listed = 2;
  if (!s.State.compare_exchange_strong(listed, 1)) return;
  if (Fill(s, s.Dir, name, {}, swappedWith, own)) s.State.store(2);
  else s.State.store(0);
}

void Forget(int slot) {
  if (slot < 0) return;
  int listed = 2;
  gSlots[slot].State.compare_exchange_strong(listed, 0);
}

int WatchAttribute(int fd, const char* attribute) {
  const int slot = TakeSlot();
  if (slot < 0) return -1;
  gSlots[slot].Dir = -1;
  gSlots[slot].Fd = fd;
  gSlots[slot].Attribute = attribute;
  gSlots[slot].State.store(2);
  return slot;
}

void CleanUpOnSignal() noexcept {
  const int saved = errno;
  gEnding.store(true);
  for (TSlot& slot : gSlots) {
    int expected = 2;
    // Taken, so that a second signal does not act on it again.
    if (!slot.State.compare_exchange_strong(expected, 3)) continue;
    if (slot.Attribute) {
      fremovexattr(slot.Fd, slot.Attribute);
      continue;
    }
    struct stat st {};
    if (slot.SwappedWith[0] && fstatat(slot.Dir, slot.Name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino != slot.Own) {
      // The file under our name had the name before: the two swap back.
      if (renameat2(slot.Dir, slot.Name, slot.Dir, slot.SwappedWith, RENAME_EXCHANGE) != 0) continue;
      unlinkat(slot.Dir, slot.Name, 0);
    } else if (slot.RestoreTo[0]) {
      (void)TakeFreeName(slot.Dir, slot.Name, slot.RestoreTo);
    } else {
      unlinkat(slot.Dir, slot.Name, 0);
    }
  }
  errno = saved;
}

}  // namespace HiddenFiles
