// The open bitmap file (see sourcefile.h).
#include "image/sourcefile.h"

#include <fcntl.h>
#include <linux/magic.h>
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

#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "image/paths.h"
#include "image/posixfile.h"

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

// The signal lease breaks come with, as the program's signal owner set it
// up (its handler lets the lease go: LetLeaseGo); 0, and no file gets a
// lease, until it has, or when it could not (signals/signalowner.h).
std::atomic<int> gLeaseSignal{0};

int LeaseSignal() { return gLeaseSignal.load(std::memory_order_relaxed); }

bool LeaseHeld(int fd) { return fcntl(fd, F_GETLEASE) == F_RDLCK; }

// Where the FUSE file system on device `device` keeps its files, from the
// mount table: true when its source is a block device or a file (a disk
// image), so that the daemon is the only writer of what it serves, through
// this kernel; false for a folder (a pass-through such as bindfs, whose
// folder other programs write beside it) or a network address (sshfs).
bool FuseOnLocalStore(dev_t device) {
  const std::optional<std::string> table = ReadSmallFile("/proc/self/mountinfo");
  if (!table) return false;
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::string_view rest = *table;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // id, parent, major:minor, root, mount point, options, optional fields,
    // "-", type, source, super options; blank-separated (blanks inside a
    // field are written as \040).
    const auto next = [&line]() {
      const std::size_t start = line.find_first_not_of(' ');
      if (start == std::string_view::npos) {
        line = {};
        return std::string_view();
      }
      const std::size_t stop = line.find(' ', start);
      const std::string_view field = line.substr(start, stop == std::string_view::npos ? stop : stop - start);
      line = stop == std::string_view::npos ? std::string_view() : line.substr(stop);
      return field;
    };
    next();
    next();
    if (next() != wanted) continue;
    for (std::string_view field = next(); !field.empty() && field != "-"; field = next()) {
    }
    const std::string_view type = next();
    const std::string source(next());
    if (type == "fuseblk") return true;
    // The drivers of disk formats that name no source (fusefat).
    for (const char* disk : {"fuse.fusefat", "fuse.exfat", "fuse.ntfs-3g", "fuse.fuse2fs"})
      if (type == disk) return true;
    struct stat st {};
    return !source.empty() && source[0] == '/' && stat(source.c_str(), &st) == 0 &&
           (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode));
  }
  return false;
}

// File systems where every change to a file goes through this kernel and
// the file object it leases, so an unbroken lease means nobody wrote to it:
// local disks and memory cards, also through a FUSE driver of a disk or an
// image. Not network file systems (another machine writes the bytes), FUSE
// pass-throughs and network FUSE file systems (a change may come beside the
// mount), nor overlays (the lease is on the layer we see, a change may come
// through the one below). Where a lease is granted there all the same, its
// refusal still shows a writer that holds the file open through this mount.
bool KernelSeesEveryWrite(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:  // the kernel's own FAT driver
    case EXFAT_SUPER_MAGIC:
      return true;
    case FUSE_SUPER_MAGIC: {
      struct stat st {};
      if (fstat(fd, &st) != 0) return false;
      static std::mutex lock;
      static std::map<dev_t, bool> known;
      const std::lock_guard<std::mutex> guard(lock);
      const auto found = known.find(st.st_dev);
      if (found != known.end()) return found->second;
      return known[st.st_dev] = FuseOnLocalStore(st.st_dev);
    }
    default:
      return false;
  }
}

// The lease held since before the first read proves no byte changed.
bool LeaseProves(int fd) { return LeaseHeld(fd) && KernelSeesEveryWrite(fd); }

// What asking for a read lease gave.
enum class TLease {
  Granted,
  // Refused because someone has the file open for writing (or mapped
  // writable): a writer is at work on it.
  Refused,
  // None to be had: a file system the kernel does not see every write of,
  // leases turned off, the signal taken, or not our file.
  Unavailable,
};

// Asks for a read lease on the open file. The kernel refuses it while anyone
// has the file open for writing, and may refuse it for other reasons (not
// our file, leases turned off): then the file is read once more before it is
// erased.
TLease TakeLease(int fd) {
  const int signal = LeaseSignal();
  if (signal == 0) return TLease::Unavailable;
  if (fcntl(fd, F_SETSIG, signal) != 0) return TLease::Unavailable;
  if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return TLease::Granted;
  return errno == EAGAIN ? TLease::Refused : TLease::Unavailable;
}

}  // namespace

void TSourceFile::UseLeaseSignal(int signal) { gLeaseSignal.store(signal, std::memory_order_relaxed); }

// A read lease is broken as soon as anyone opens the file for writing or cuts
// it; the opener waits until the lease is let go. It is let go here at once:
// the lease is only a witness that nothing changed, never a lock. A signal
// that comes late, for a descriptor number since given to another source,
// lets that one's lease go too, which costs it nothing but the longer proof.
void TSourceFile::LetLeaseGo(int fd) noexcept {
  const int saved = errno;
  fcntl(fd, F_SETLEASE, F_UNLCK);
  errno = saved;
}

TSourceFile::TSourceFile(const std::string& path) : TSourceFile(TFolderHandle::Of(path), path) {}

TSourceFile::TSourceFile(std::shared_ptr<const TFolderHandle> folder, const std::string& path)
    : FPath(path),
      FLeaf(ExtractFileName(path)),
      FFolder(std::move(folder)),
      FChecksum(XXH3_createState(), FreeChecksum) {
  if (!FChecksum) throw EOutOfMemory(Messages::SOutOfMemory);
  XXH3_64bits_reset(FChecksum.get());
  // The library picks its instructions at its first call, unguarded: that
  // call is made once here, before two threads can sum at the same time.
  static const bool picked = XXH3_64bits_update(FChecksum.get(), nullptr, 0) == XXH_OK;
  (void)picked;
  // O_NONBLOCK: opening a FIFO must not hang; it is refused below anyway.
  if (FFolder) FHandle.Reset(openat(FFolder->Get(), FLeaf.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  // Before the first read, so an unbroken lease covers every byte read.
  if (FHandle) (void)TakeLease(FHandle.Get());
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
  FBytesRead += done;
  return done;
}

void TSourceFile::CheckUnchanged() const {
  struct stat st {};
  if (fstat(FHandle.Get(), &st) != 0) throw ESourceChanged(Messages::SourceChangedAfterLoading(FPath));
  TFileStamp open = StampOf(st);
  bool same = false;
  if (fstatat(FFolder->Get(), FLeaf.c_str(), &st, 0) == 0) {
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
  // Without the lease held all along, a file rewritten with its old size
  // within the same tick of its file system's clock (whole seconds on some)
  // keeps its stamp: the bytes themselves are compared then.
  if (LeaseProves(FHandle.Get())) return;
  // Where the lease proves nothing alone (a FUSE pass-through), but is still
  // held since the file was opened, and every byte read was compared since:
  // nobody opened the file through this mount since that comparison, which
  // is not made again (the batch asks once more before the name is given,
  // and the comparison before an erase is made in any case).
  if (LeaseHeld(FHandle.Get()) && FComparedUpTo == FBytesRead) return;
  if (!HoldsWhatWasRead(FHandle.Get())) throw ESourceChanged(Messages::SourceChangedAfterLoading(FPath));
  if (LeaseHeld(FHandle.Get())) FComparedUpTo = FBytesRead;
}

bool TSourceFile::HoldsWhatWasRead(int fd) const {
  std::unique_ptr<XXH3_state_s, void (*)(XXH3_state_s*)> again(XXH3_createState(), FreeChecksum);
  if (!again) return false;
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
        if (ReadFully(fd, read.Offset + at, buffer.data(), want) != want) return false;
        XXH3_64bits_update(again.get(), buffer.data(), want);
      }
    }
  } catch (const EReadError&) {
    return false;
  }
  return XXH3_64bits_digest(again.get()) == XXH3_64bits_digest(FChecksum.get());
}

TSourceFile::TProof TSourceFile::Proof() {
  FErasing.Reset();
  FErasingLeased = false;
  // A descriptor of its own, opened through the folder: the file that would
  // be erased.
  TFileHandle file(openat(FFolder->Get(), FLeaf.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!file || fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || !(StampOf(st) == FStamp)) return TProof::Changed;
  // A fresh lease, taken now: the kernel refuses it while anyone has the
  // file open for writing or mapped writable, a writer whose next save
  // would go into an erased file, so the file stays. Granted, it shows
  // until the erase that nobody has opened the file for writing since.
  // Where there are no leases (network file systems, leases turned off,
  // another user's file), or a lease shows only what goes through this
  // mount (FUSE pass-throughs and network FUSE file systems, overlays), the
  // bytes read once more are the proof: a program elsewhere that saves
  // between that reading and the erase loses its save, a window this
  // program cannot close there.
  const TLease fresh = TakeLease(file.Get());
  if (fresh == TLease::Refused) return TProof::Changed;
  TProof proof = TProof::ReadAgain;
  // The same file as ours, and our lease held since before the first read:
  // nobody has opened it for writing or cut it since (a writable shared
  // mapping needs such an opening too), so no byte of it changed.
  if (LeaseProves(FHandle.Get())) proof = TProof::Leased;
  else if (!HoldsWhatWasRead(file.Get())) return TProof::Changed;
  // And nothing changed while it was read.
  if (fstat(file.Get(), &st) != 0 || !(StampOf(st) == FStamp)) return TProof::Changed;
  if (fresh == TLease::Granted && !LeaseHeld(file.Get())) return TProof::Changed;
  FErasingLeased = fresh == TLease::Granted;
  FErasing = std::move(file);
  return proof;
}

bool TSourceFile::StillErasable() const {
  if (!FErasing) return false;
  if (FErasingLeased && !LeaseHeld(FErasing.Get())) return false;
  struct stat held {};
  struct stat named {};
  return fstat(FErasing.Get(), &held) == 0 &&
         fstatat(FFolder->Get(), FLeaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && IdOf(held) == IdOf(named);
}
