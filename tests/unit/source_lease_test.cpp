// How an open source shows it still holds the bytes read from it: with the
// read lease it took when opened, unbroken, in the plain case; once another
// process opens it for writing or cuts it, the lease is given up at once
// (the other process goes on without waiting) and the file is read again;
// a file another process already had open for writing gets no lease and is
// read again too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "image/posixfile.h"
#include "image/sourcefile.h"
#include "signals/signalowner.h"
#include "tests/support/testenv.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using TProof = TSourceFile::TProof;

Bytes Content() {
  Bytes bytes(300000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Opens `path` as a source and reads all of it, in pieces as the encoder does.
std::unique_ptr<TSourceFile> OpenAndRead(const std::string& path) {
  auto file = std::make_unique<TSourceFile>(path);
  std::vector<std::uint8_t> piece(4096);
  for (std::uint64_t at = 0; at < file->Size(); at += piece.size()) file->ReadAt(at, piece.data(), piece.size());
  return file;
}

// Where the kernel lends leases on files of the folder: a local file system
// it sees every write to, with leases turned on.
bool LeasesIn(const testenv::TempDir& dir) {
  struct statfs fs {};
  if (statfs(dir.Path().c_str(), &fs) != 0) return false;
  const auto type = static_cast<unsigned long>(fs.f_type);
  std::ifstream enabled("/proc/sys/fs/leases-enable");
  int on = 0;
  enabled >> on;
  return on == 1 && (type == EXT4_SUPER_MAGIC || type == TMPFS_MAGIC || type == XFS_SUPER_MAGIC ||
                     type == BTRFS_SUPER_MAGIC || type == F2FS_SUPER_MAGIC);
}

// Runs `act` in a child process; true when it succeeded without being held
// up by the lease (the time it took is in the failure message).
bool InChildNotHeldUp(const std::function<bool()>& act) {
  const testenv::ChildRun run = testenv::RunInChild(act);
  EXPECT_TRUE(run.Succeeded);
  EXPECT_LT(run.Took, testenv::LeaseHoldUpBound())
      << "took " << run.Took.count() << " ms; a call the lease holds up waits /proc/sys/fs/lease-break-time";
  return run.Succeeded && run.Took < testenv::LeaseHoldUpBound();
}

class SourceLeaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!LeasesIn(dir)) GTEST_SKIP() << "no read leases on this file system";
    testenv::WriteBytes(path, Content());
  }
  TSignalOwner signalOwner;  // as the programs have it: the lease signal's handler
  testenv::TempDir dir;
  const std::string path = dir / "a.bmp";
};

// Nobody else touched it: proven without reading it again, also when other
// programs read it meanwhile.
TEST_F(SourceLeaseTest, AnUntouchedFileIsProvenByItsLease) {
  const auto file = OpenAndRead(path);
  EXPECT_EQ(file->Proof(), TProof::Leased);
  ASSERT_TRUE(InChildNotHeldUp([&] { return TFileHandle(open(path.c_str(), O_RDONLY | O_CLOEXEC)).Valid(); }));
  EXPECT_EQ(file->Proof(), TProof::Leased);
  EXPECT_TRUE(file->StillHolds());
}

// Another process opens the file for writing, or cuts it, while it is held:
// its call returns at once, and the file is then read again, which shows an
// opening that changed nothing and catches one that did. The last look
// before an erase, after a proof taken before the act, sees every act.
TEST_F(SourceLeaseTest, AnotherProcessWritingBreaksTheLeaseAtOnce) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer holds a signal's handler back until a point of its own
  // choosing; here the break then waits for the kernel's break time, so the
  // second this test allows says nothing there.
  GTEST_SKIP() << "a lease break's handler is deferred under ThreadSanitizer";
#endif
  const auto openForWriting = [&](bool change) {
    return [&, change] {
      const TFileHandle writer(open(path.c_str(), O_RDWR | O_CLOEXEC));
      if (!writer) return false;
      if (!change) return true;
      // Through a shared mapping, which moves no file time on some file systems.
      void* map = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, writer.Get(), 0);
      if (map == MAP_FAILED) return false;
      static_cast<std::uint8_t*>(map)[1000] ^= 0xFF;
      return munmap(map, 4096) == 0;
    };
  };
  const struct {
    const char* What;
    std::function<bool()> Act;
    TProof Expected;
    bool StillErasable;  // the last look before an erase, after a proof before the act
  } rows[] = {
      {"nobody", [] { return true; }, TProof::Leased, true},
      {"opened for writing, nothing written", openForWriting(false), TProof::ReadAgain, false},
      {"a byte changed through a shared mapping", openForWriting(true), TProof::Changed, false},
      {"cut by its name", [&] { return truncate(path.c_str(), 1000) == 0; }, TProof::Changed, false},
      {"another file under its name",
       [&] {
         testenv::WriteBytes(path + ".new", Content());
         return rename((path + ".new").c_str(), path.c_str()) == 0;
       },
       TProof::Changed, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    testenv::WriteBytes(path, Content());
    const auto file = OpenAndRead(path);
    ASSERT_EQ(file->Proof(), TProof::Leased);
    ASSERT_TRUE(InChildNotHeldUp(row.Act));
    EXPECT_EQ(file->StillErasable(), row.StillErasable);
    EXPECT_EQ(file->Proof(), row.Expected);
  }
}

// Another process has the file open for writing: it is not proven, before
// or after a change made through that descriptor; once the writer is gone,
// the file read again shows the change.
TEST_F(SourceLeaseTest, AFileOpenForWritingElsewhereIsNotProven) {
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe2(toChild, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(fromChild, O_CLOEXEC), 0);
  const pid_t child = fork();
  if (child == 0) {
    // Holds the file open for writing; on 'w' changes a byte; ends when the pipe closes.
    close(toChild[1]);
    close(fromChild[0]);
    const int writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    char c = writer >= 0 ? 'r' : 'x';
    if (write(fromChild[1], &c, 1) != 1 || writer < 0) _exit(1);
    while (read(toChild[0], &c, 1) == 1) {
      const std::uint8_t changed = 0xA5;
      c = pwrite(writer, &changed, 1, 2000) == 1 ? 'd' : 'x';
      if (write(fromChild[1], &c, 1) != 1) _exit(1);
    }
    _exit(0);
  }
  ASSERT_GT(child, 0);
  close(toChild[0]);
  close(fromChild[1]);
  char reply = 0;
  ASSERT_EQ(read(fromChild[0], &reply, 1), 1);
  ASSERT_EQ(reply, 'r');

  const auto file = OpenAndRead(path);
  EXPECT_EQ(file->Proof(), TProof::Changed);
  ASSERT_EQ(write(toChild[1], "w", 1), 1);
  ASSERT_EQ(read(fromChild[0], &reply, 1), 1);
  ASSERT_EQ(reply, 'd');
  EXPECT_EQ(file->Proof(), TProof::Changed);

  close(toChild[1]);
  close(fromChild[0]);
  int status = -1;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(file->Proof(), TProof::Changed);
}

}  // namespace
