// Private mounts for tests (see mounts.h).
#include "tests/support/mounts.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <linux/magic.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "image/posixfile.h"
#include "tests/support/programrun.h"

namespace testenv {

namespace {

// Gives tests file systems of several kinds, mounted where the rest of the system does not see
// them. EnterPrivateMounts moves the process to a mount namespace of its own, and
// TMountedFileSystem calls it before it mounts anything. A tmpfs is mounted directly and ext2
// through the mount tool, while the other kinds run a FUSE driver as a child process and wait for
// its mount to appear. Steps that can fail return a reason as text, empty on success; it is built
// from errno here, so this must be called right after the failing call.
std::string Why(const std::string& what) { return what + ": " + std::strerror(errno); }

bool WriteFile(const char* path, const std::string& text) {
  const TFileHandle file(open(path, O_WRONLY | O_CLOEXEC));
  return file && WriteAll(file.Get(), text);
}

}  // namespace

std::string EnterPrivateMounts() {
  // Runs once per process, and later calls get the same outcome, a failure included. The kernel
  // refuses a new user namespace to a process with several threads, so the first call belongs
  // before any are started.
  static std::string outcome = [] {
    // Read before unshare: inside the new user namespace the ids are unmapped until the maps are
    // written.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0) {
      if (unshare(CLONE_NEWNS) != 0) return Why("unshare(CLONE_NEWNS)");
    } else {
      // As ourselves mapped to root of a new user namespace, which may mount
      // a tmpfs and bind mounts of its own.
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return Why("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
      // The kernel accepts gid_map from an unprivileged process only after setgroups is denied. A
      // map of "0 1000 1" makes outside id 1000 the inside id 0, for one id.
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
  // For 96 MiB this gives "size=100663296,mode=0755".
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    return Why("mount tmpfs on " + folder.string());
  return {};
}

std::string MakeReadOnly(const std::filesystem::path& folder) {
  // Binding the folder onto itself makes it a mount of its own, whose flags can change without
  // touching the file system around it. Read-only takes a second call, because the first bind
  // ignores that flag.
  if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
    return Why("bind mount of " + folder.string());
  if (mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    // Taken before umount2, which may overwrite errno. The unmount removes the writable bind left
    // by the first step.
    const std::string why = Why("read-only remount of " + folder.string());
    umount2(folder.c_str(), MNT_DETACH);
    return why;
  }
  return {};
}

// Detaches the folder at once even if files in it are open; the file system itself goes when its
// last user does.
void Unmount(const std::filesystem::path& folder) { umount2(folder.c_str(), MNT_DETACH); }

namespace {

const char* const kToolPath = "/usr/sbin:/sbin:/usr/bin:/bin";

// Runs a tool to its end; empty on success, otherwise what failed.
std::string Tool(const std::vector<std::string>& command, const std::filesystem::path& folder) {
  ProgramSetup setup;
  setup.WorkingFolder = folder;
  setup.Environment["PATH"] = kToolPath;
  setup.TimeoutSeconds = 30;
  // The first word is the program and the rest its arguments, so command must not be empty.
  const ProgramRun run = RunProgram(command.front(), {command.begin() + 1, command.end()}, setup);
  if (run.Status == 0) return {};
  return command.front() + " failed (" + std::to_string(run.Status) + "): " + run.Errors;
}

// An image file of `bytes`, all zero.
bool MakeImage(const std::filesystem::path& image, std::uint64_t bytes) {
  const TFileHandle file(open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  // Growing an empty file this way leaves a hole that reads as zeros and takes up disk space only
  // as it is written.
  return file && ftruncate(file.Get(), static_cast<off_t>(bytes)) == 0;
}

// A loop device over `image` that lets itself go when its last user closes
// it (the driver, or our descriptor when the driver never opened it).
std::string LoopDevice(const std::filesystem::path& image, TFileHandle& held) {
  const TFileHandle control(open("/dev/loop-control", O_RDWR | O_CLOEXEC));
  if (!control) return {};
  for (int attempt = 0; attempt < 10; ++attempt) {
    // This names a free device without reserving it, so another process can take it before
    // LOOP_SET_FD; the next attempt then asks for a new number.
    const int number = ioctl(control.Get(), LOOP_CTL_GET_FREE);
    if (number < 0) return {};
    const std::string device = "/dev/loop" + std::to_string(number);
    held.Reset(open(device.c_str(), O_RDWR | O_CLOEXEC));
    // Needed just for the ioctl: the loop device keeps its own reference to the image after this
    // closes.
    const TFileHandle backing(open(image.c_str(), O_RDWR | O_CLOEXEC));
    if (!held || !backing) return {};
    if (ioctl(held.Get(), LOOP_SET_FD, backing.Get()) != 0) continue;  // taken meanwhile
    loop_info64 info{};
    info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (ioctl(held.Get(), LOOP_SET_STATUS64, &info) != 0) {
      // Autoclear was not set, so the image has to be detached by hand.
      ioctl(held.Get(), LOOP_CLR_FD, 0);
      return {};
    }
    return device;
  }
  return {};
}

// Starts a FUSE driver in the foreground, as a child that ends with this
// process; its output goes nowhere.
int StartDriver(const std::vector<std::string>& command) {
  const pid_t parent = getpid();
  const pid_t child = fork();
  // Covers the parent and a failed fork alike; the caller tells them apart by the sign.
  if (child != 0) return child;
  // The signal comes when the thread that forked ends, so that thread has to outlive the driver's
  // use.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // If the parent died before prctl took effect, no signal would ever come; a changed parent id
  // shows that.
  if (getppid() != parent) _exit(127);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  setenv("PATH", kToolPath, 1);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  // Reached when execvp fails. _exit skips the exit handlers and buffered output copied from the
  // parent.
  _exit(127);
}

bool IsFuse(const std::filesystem::path& folder) {
  struct statfs fs {};
  // Before the driver has mounted, statfs answers for the file system underneath, so this serves
  // as the sign that the mount is up.
  return statfs(folder.c_str(), &fs) == 0 && static_cast<unsigned long>(fs.f_type) == FUSE_SUPER_MAGIC;
}

}  // namespace

std::string TMountedFileSystem::CaseName(const ::testing::TestParamInfo<TKind>& info) {
  std::string name = Name(info.param);
  // GoogleTest allows just letters, digits and underscores in these names: "exfat-fuse" becomes
  // "exfat_fuse".
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

const char* TMountedFileSystem::Name(TKind kind) {
  switch (kind) {
    case TKind::Tmpfs:
      return "tmpfs";
    case TKind::Ext2:
      return "ext2";
    case TKind::ExFat:
      return "exfat-fuse";
    case TKind::Fat32:
      return "fusefat";
    case TKind::Bindfs:
      return "bindfs";
  }
  return "?";
}

TMountedFileSystem::TMountedFileSystem(TKind kind, const std::filesystem::path& folder,
                                       const std::filesystem::path& scratch)
    : FKind(kind), FFolder(folder) {
  // EnterPrivateMounts can do without root, but loop devices and an ext2 mount cannot.
  if (geteuid() != 0) {
    FWhy = "mounting a file system needs the superuser";
    return;
  }
  if (const std::string why = EnterPrivateMounts(); !why.empty()) {
    FWhy = why;
    return;
  }
  std::filesystem::create_directories(folder);
  const std::filesystem::path image = scratch / (std::string(Name(kind)) + ".img");
  std::vector<std::string> driver;
  // Declared outside the switch to stay open until the constructor returns. Closed before the
  // driver has opened the device, it would let autoclear detach the image.
  TFileHandle loop;
  switch (kind) {
    case TKind::Tmpfs:
      FWhy = MountTmpfs(folder, 96u << 20);
      FMounted = FWhy.empty();
      return;
    case TKind::Ext2:
      // 128-byte inodes: times in whole seconds.
      if (!MakeImage(image, 96u << 20)) FWhy = "no room for an image";
      // Each step runs only while FWhy is empty, so the first failure is the one reported.
      if (FWhy.empty()) FWhy = Tool({"mke2fs", "-q", "-F", "-t", "ext2", "-I", "128", image.string()}, scratch);
      if (FWhy.empty()) FWhy = Tool({"mount", "-o", "loop", image.string(), folder.string()}, scratch);
      FMounted = FWhy.empty();
      return;
    case TKind::ExFat: {
      if (!MakeImage(image, 96u << 20)) FWhy = "no room for an image";
      if (FWhy.empty()) FWhy = Tool({"mkfs.exfat", image.string()}, scratch);
      if (!FWhy.empty()) return;
      // The driver takes only a block device.
      const std::string device = LoopDevice(image, loop);
      if (device.empty()) {
        FWhy = "no loop device for the exFAT image";
        return;
      }
      // The option -d, like -f for the other drivers, keeps the driver in the foreground. One that
      // went to the background would end the child watched below and look like a failure.
      driver = {"mount.exfat-fuse", "-d", device, folder.string()};
      break;
    }
    case TKind::Fat32:
      if (!MakeImage(image, 96u << 20)) FWhy = "no room for an image";
      if (FWhy.empty()) FWhy = Tool({"mkfs.vfat", "-F", "32", image.string()}, scratch);
      if (!FWhy.empty()) return;
      // hard_remove: a file removed while open goes at once, not to a
      // hidden name of the driver's until it is closed.
      driver = {"fusefat", "-f", "-o", "rw+,hard_remove", image.string(), folder.string()};
      break;
    case TKind::Bindfs: {
      // Files written through the mount land in this folder, on whatever file system scratch is
      // on.
      const std::filesystem::path backing = scratch / "bindfs-backing";
      std::filesystem::create_directories(backing);
      driver = {"bindfs", "-f", backing.string(), folder.string()};
      break;
    }
  }
  // Just the FUSE kinds get this far; tmpfs and ext2 have returned above.
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    FWhy = "no /dev/fuse";
    return;
  }
  FDriver = StartDriver(driver);
  if (FDriver < 0) {
    FWhy = "cannot start " + driver.front();
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!IsFuse(folder) && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(FDriver, &status, WNOHANG) == FDriver) {
      // The child has been collected, so its id may be reused; -1 keeps the destructor from
      // waiting for it or killing it.
      FDriver = -1;
      FWhy = driver.front() + " ended without mounting (is it installed?)";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Asked once more, as the mount may have appeared after the loop's last look. A driver that is
  // merely late keeps running until the destructor deals with it.
  FMounted = IsFuse(folder);
  if (!FMounted) FWhy = driver.front() + " did not mount in time";
}

TMountedFileSystem::~TMountedFileSystem() {
  if (FMounted) {
    // Busy for a moment after a program in it ended: tried again, then let
    // go lazily, which ends a FUSE driver as soon as nothing uses it.
    bool gone = false;
    // Fifty tries 20 ms apart, about a second in all.
    for (int attempt = 0; attempt < 50 && !gone; ++attempt) {
      gone = umount2(FFolder.c_str(), 0) == 0;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!gone) umount2(FFolder.c_str(), MNT_DETACH);
  }
  // Comes after the unmount, which is what makes a driver end by itself. One that never mounted
  // uses up the five seconds and is killed.
  if (FDriver > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(FDriver, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(FDriver, SIGKILL);
        // Waits without WNOHANG, so the killed child is collected and leaves no zombie.
        waitpid(FDriver, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

}  // namespace testenv
