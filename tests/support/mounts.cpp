// Private mounts for tests (see mounts.h).
#include "tests/support/mounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "image/posixfile.h"

namespace testenv {

namespace {

std::string Why(const std::string& what) { return what + ": " + std::strerror(errno); }

bool WriteFile(const char* path, const std::string& text) {
  const TFileHandle file(open(path, O_WRONLY | O_CLOEXEC));
  return file && WriteAll(file.Get(), text);
}

}  // namespace

std::string EnterPrivateMounts() {
  static std::string outcome = [] {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0) {
      if (unshare(CLONE_NEWNS) != 0) return Why("unshare(CLONE_NEWNS)");
    } else {
      // As ourselves mapped to root of a new user namespace, which may mount
      // a tmpfs and bind mounts of its own.
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return Why("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
      if (!WriteFile("/proc/self/setgroups", "deny") ||
          !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return Why("user namespace maps");
    }
    // Nothing mounted here may reach the rest of the system.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Why("making / private");
    return std::string();
  }();
  return outcome;
}

std::string MountTmpfs(const std::filesystem::path& folder, std::uint64_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    return Why("mount tmpfs on " + folder.string());
  return {};
}

std::string MakeReadOnly(const std::filesystem::path& folder) {
  if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
    return Why("bind mount of " + folder.string());
  if (mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    const std::string why = Why("read-only remount of " + folder.string());
    umount2(folder.c_str(), MNT_DETACH);
    return why;
  }
  return {};
}

void Unmount(const std::filesystem::path& folder) { umount2(folder.c_str(), MNT_DETACH); }

}  // namespace testenv
