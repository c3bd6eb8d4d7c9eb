// The POSIX file helpers: a descriptor closed exactly once by its one owner,
// every byte written through interrupted and partial writes, a failed write
// reported, and paths resolved through links or not at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>
#include <vector>

#include "image/posixfile.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(PosixFile, AHandleClosesItsDescriptorOnceAndOnlyWhileItOwnsIt) {
  int fd = -1;
  {
    TFileHandle handle(open("/dev/null", O_RDONLY | O_CLOEXEC));
    fd = handle.Get();
    ASSERT_TRUE(handle.Valid());
    ASSERT_TRUE(IsOpen(fd));
  }
  EXPECT_FALSE(IsOpen(fd)) << "closed when the handle goes";

  TFileHandle first(open("/dev/null", O_RDONLY | O_CLOEXEC));
  fd = first.Get();
  TFileHandle second(std::move(first));
  EXPECT_FALSE(first.Valid());
  EXPECT_EQ(second.Get(), fd);
  TFileHandle third(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int replaced = third.Get();
  third = std::move(second);
  EXPECT_FALSE(IsOpen(replaced)) << "the descriptor a move replaces is closed";
  EXPECT_EQ(third.Get(), fd);
  EXPECT_TRUE(IsOpen(fd));
  third = std::move(third);
  EXPECT_TRUE(IsOpen(fd)) << "a move onto itself keeps the descriptor";

  EXPECT_EQ(third.Close(), 0);
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_FALSE(third.Valid());
  EXPECT_EQ(third.Close(), 0) << "nothing left to close";

  TFileHandle released(open("/dev/null", O_RDONLY | O_CLOEXEC));
  fd = released.Release();
  released.Reset();
  EXPECT_TRUE(IsOpen(fd)) << "a released descriptor is the caller's";
  released.Reset(fd);
  released.Reset(fd);
  EXPECT_TRUE(IsOpen(fd)) << "holding the same descriptor again does not close it";
}

std::atomic<int> Interruptions{0};
void CountInterruption(int) { ++Interruptions; }

// Whether a thread of this process sleeps (blocked in a system call).
bool Sleeping(pid_t thread) {
  const std::string stat = testenv::ReadText("/proc/self/task/" + std::to_string(thread) + "/stat");
  const std::size_t name = stat.rfind(')');
  return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'S';
}

// The writer blocks on a full pipe. A reader then interrupts it with a signal
// twice before emptying the pipe: the first ends a write that has put out
// part of its bytes (or none), the second one that has put out none (EINTR).
TEST(PosixFile, WriteAllPutsOutEveryByteThroughInterruptedAndPartialWrites) {
  struct sigaction action {};
  struct sigaction old {};
  action.sa_handler = CountInterruption;  // no SA_RESTART: interrupted writes return
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  TFileHandle readEnd(ends[0]), writeEnd(ends[1]);
  fcntl(writeEnd.Get(), F_SETPIPE_SZ, 4096);
  const int capacity = fcntl(writeEnd.Get(), F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);

  std::vector<std::uint8_t> bytes(std::size_t(capacity) * 16 + 123);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 % 251);
  const pthread_t writer = pthread_self();
  const pid_t writerId = gettid();
  std::atomic<bool> writing{true};  // a writer that gives up early must not leave the reader waiting
  std::vector<std::uint8_t> received;
  std::thread reader([&] {
    auto blocked = [&] {
      int queued = 0;
      return ioctl(readEnd.Get(), FIONREAD, &queued) == 0 && queued >= capacity && Sleeping(writerId);
    };
    auto waitUntil = [&](auto condition) {
      while (writing && !condition()) std::this_thread::yield();
      return bool(writing);
    };
    for (;;) {
      const int before = Interruptions;
      if (waitUntil(blocked)) pthread_kill(writer, SIGUSR1);
      if (waitUntil([&] { return Interruptions > before && blocked(); })) pthread_kill(writer, SIGUSR1);
      waitUntil([&] { return Interruptions > before + 1; });
      std::uint8_t chunk[65536];
      const ssize_t n = read(readEnd.Get(), chunk, sizeof chunk);
      if (n <= 0) break;  // the writer has closed its end
      received.insert(received.end(), chunk, chunk + n);
    }
  });
  const bool written = WriteAll(writeEnd.Get(), bytes);
  writing = false;
  EXPECT_TRUE(WriteAll(writeEnd.Get(), std::string_view("text")));
  writeEnd.Reset();
  reader.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_TRUE(written);
  EXPECT_GE(Interruptions.load(), 2);
  bytes.insert(bytes.end(), {'t', 'e', 'x', 't'});
  EXPECT_TRUE(received == bytes) << received.size() << " of " << bytes.size() << " bytes, or not in order";
}

// Under a file size limit the first write stops at the limit, the next fails
// (EFBIG once the size-limit signal is ignored, as the program does).
TEST(PosixFile, WriteAllReportsAFailedWrite) {
  testenv::TempDir dir;
  TFileHandle file(open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(file.Valid());
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  const rlimit small{1000, old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  errno = 0;
  const bool written = WriteAll(file.Get(), std::vector<std::uint8_t>(5000, 'x'));
  const int error = errno;
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(fs::file_size(dir / "out"), 1000u) << "the bytes that fitted";

  TFileHandle readOnly(open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(WriteAll(readOnly.Get(), std::string_view("x")));
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(WriteAll(readOnly.Get(), std::string_view())) << "nothing to write is no failure";
}

TEST(PosixFile, RealPathResolvesLinksAndDotsOrGivesNothing) {
  testenv::TempDir scratch;
  const fs::path dir = fs::canonical(scratch.Path());
  fs::create_directories(dir / "real/sub");
  testenv::WriteBytes(dir / "real/sub/写真.bmp", {'B', 'M'});
  fs::create_directory_symlink("real", dir / "folderlink");
  fs::create_symlink("folderlink/sub/写真.bmp", dir / "filelink");
  fs::create_symlink("nowhere", dir / "dangling");
  fs::create_symlink("loop", dir / "loop");
  const std::string picture = (dir / "real/sub/写真.bmp").string();
  const struct {
    fs::path path;
    std::optional<std::string> resolved;
  } cases[] = {
      {dir / "real/sub/写真.bmp", picture},
      {dir / "filelink", picture},
      {dir / "folderlink/./sub/../sub/写真.bmp", picture},
      {dir / "folderlink/", (dir / "real").string()},
      {dir / "dangling", std::nullopt},
      {dir / "loop", std::nullopt},
      {dir / "real/missing.bmp", std::nullopt},
      {dir / "real/sub/写真.bmp/x", std::nullopt},  // a file is no folder
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(RealPath(c.path.string()), c.resolved) << c.path;
}

}  // namespace
