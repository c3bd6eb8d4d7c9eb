// The open bitmap file (see sourcefile.h).
#include "image/sourcefile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <xxhash.h>
#if defined(__x86_64__)
// The checksum with the widest vector instructions the processor has, which
// the library picks at its first call: the plain build sums several times
// slower, and would add about half to the time a file takes to read again.
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace {

void FreeChecksum(XXH3_state_s* state) { XXH3_freeState(state); }

// Reads `count` bytes at `offset`, going on after short reads; how many there were.
std::size_t ReadFully(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = pread(fd, into + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EReadError(Messages::SReadError);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// A read lease is broken (the kernel tells us with this signal) as soon as
// anyone opens the file for writing or cuts it; the opener waits until the
// lease is let go. It is let go here at once: the lease is only a witness
// that nothing changed, never a lock. A signal that comes late, for a
// descriptor number since given to another source, lets that one's lease go
// too, which costs it nothing but the longer proof.
void LetLeaseGo(int, siginfo_t* info, void*) {
  const int saved = errno;
  fcntl(info->si_fd, F_SETLEASE, F_UNLCK);
  errno = saved;
}

// The signal lease breaks come with, its handler installed once; 0 when the
// signal is already taken by someone else, or blocked (a mask inherited from
// whoever started us would leave a break waiting): then no file gets a lease.
// SA_RESTART: the calls it interrupts go on as if nothing had happened.
int LeaseSignal() {
  static const int number = [] {
    const int signal = SIGRTMIN + 7;
    sigset_t blocked;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 || sigismember(&blocked, signal)) return 0;
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) return 0;
    struct sigaction action {};
    action.sa_sigaction = LetLeaseGo;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(signal, &action, nullptr) != 0) return 0;
    // When its queue of real-time signals is full, the kernel tells of a
    // break with a plain SIGIO instead, which would end the program. Ignored,
    // that break waits the kernel's break time and the lease is then gone:
    // the file is read once more.
    struct sigaction io {};
    if (sigaction(SIGIO, nullptr, &io) == 0 && !(io.sa_flags & SA_SIGINFO) && io.sa_handler == SIG_DFL)
      std::signal(SIGIO, SIG_IGN);
    return signal;
  }();
  return number;
}

// File systems where every change to a file goes through this kernel, so an
// unbroken lease means nobody wrote to it: not network or FUSE ones (another
// machine or a daemon writes the bytes), nor overlays (the lease is on the
// layer we see, a change may come through the one below).
bool KernelSeesEveryWrite(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// Asks for a read lease on the open file. The kernel refuses it while anyone
// has the file open for writing (then the file is read once more before it
// is erased), and may refuse it for other reasons (not our file, leases
// turned off): the same.
void TakeLease(int fd) {
  const int signal = LeaseSignal();
  if (signal == 0 || !KernelSeesEveryWrite(fd)) return;
  if (fcntl(fd, F_SETSIG, signal) == 0) fcntl(fd, F_SETLEASE, F_RDLCK);
}

}  // namespace

TSourceFile::TSourceFile(const std::string& path) : FPath(path), FChecksum(XXH3_createState(), FreeChecksum) {
  if (!FChecksum) throw EOutOfMemory(Messages::SOutOfMemory);
  XXH3_64bits_reset(FChecksum.get());
  // The library picks its instructions at its first call, unguarded: that
  // call is made once here, before two threads can sum at the same time.
  static const bool picked = XXH3_64bits_update(FChecksum.get(), nullptr, 0) == XXH_OK;
  (void)picked;
  // O_NONBLOCK: opening a FIFO must not hang; it is refused below anyway.
  FHandle.Reset(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  // Before the first read, so an unbroken lease covers every byte read.
  if (FHandle) TakeLease(FHandle.Get());
  struct stat st {};
  if (!FHandle || fstat(FHandle.Get(), &st) != 0 || !S_ISREG(st.st_mode)) throw EFOpenError(Messages::FOpenError(path));
  FStamp = StampOf(st);
}

// Closing the descriptor lets the lease go.
TSourceFile::~TSourceFile() = default;

std::size_t TSourceFile::ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
  const std::size_t done = ReadFully(FHandle.Get(), offset, into, count);
  if (done == 0) return 0;
  XXH3_64bits_update(FChecksum.get(), into, done);
  if (!FReads.empty() && FReads.back().Offset + FReads.back().Count == offset) FReads.back().Count += done;
  else FReads.push_back({offset, done});
  return done;
}

void TSourceFile::CheckUnchanged() const {
  struct stat st {};
  if (fstat(FHandle.Get(), &st) != 0) throw ESourceChanged(Messages::SourceChangedAfterLoading(FPath));
  TFileStamp open = StampOf(st);
  bool same = false;
  if (stat(FPath.c_str(), &st) == 0) {
    // The name too: the batch erases the file by its name.
    same = open == FStamp && StampOf(st) == FStamp;
  } else {
    // Deleting or moving the file moves its change time; its content is
    // still the picture that was read unless its size or date moved.
    open.ChangedSeconds = FStamp.ChangedSeconds;
    open.ChangedNanoseconds = FStamp.ChangedNanoseconds;
    same = open == FStamp;
  }
  if (!same) throw ESourceChanged(Messages::SourceChangedAfterLoading(FPath));
}

TSourceFile::TProof TSourceFile::Proof() const {
  // A descriptor of its own, opened by the name: the file that would be erased.
  const TFileHandle file(open(FPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!file || fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || !(StampOf(st) == FStamp)) return TProof::Changed;
  // The same file as ours, and our lease held since before the first read:
  // nobody has opened it for writing or cut it since (a writable shared
  // mapping needs such an opening too), so no byte of it changed.
  if (fcntl(FHandle.Get(), F_GETLEASE) == F_RDLCK) return TProof::Leased;
  std::unique_ptr<XXH3_state_s, void (*)(XXH3_state_s*)> again(XXH3_createState(), FreeChecksum);
  if (!again) return TProof::Changed;
  XXH3_64bits_reset(again.get());
  // Pieces that stay in the core's own cache between their copy from the
  // file and their checksum: larger ones cost the memory bus twice.
  constexpr std::uint64_t kChunk = std::uint64_t(256) << 10;
  std::vector<std::uint8_t> buffer;
  try {
    for (const TRead& read : FReads) {
      for (std::uint64_t at = 0; at < read.Count; at += kChunk) {
        const std::size_t want = static_cast<std::size_t>(std::min(kChunk, read.Count - at));
        if (buffer.size() < want) buffer.resize(want);
        if (ReadFully(file.Get(), read.Offset + at, buffer.data(), want) != want) return TProof::Changed;
        XXH3_64bits_update(again.get(), buffer.data(), want);
      }
    }
  } catch (const EReadError&) {
    return TProof::Changed;
  }
  if (XXH3_64bits_digest(again.get()) != XXH3_64bits_digest(FChecksum.get())) return TProof::Changed;
  // And nothing changed while it was read.
  return fstat(file.Get(), &st) == 0 && StampOf(st) == FStamp ? TProof::ReadAgain : TProof::Changed;
}
