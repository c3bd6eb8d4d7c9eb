// Safe replacement of a file (see atomicfile.h).
#include "image/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "image/filestamp.h"
#include "image/folderhandle.h"
#include "image/imageerrors.h"
#include "image/paths.h"
#include "image/posixfile.h"

TAtomicFile::TAtomicFile(const std::string& path) : TAtomicFile(TFolderHandle::Of(path), path) {}

TAtomicFile::TAtomicFile(std::shared_ptr<const TFolderHandle> folder, const std::string& path)
    : FPath(path), FLeaf(ExtractFileName(path)), FFolder(FolderOf(path)), FFolderHandle(std::move(folder)) {
  auto refuse = [&] { throw EFCreateError(Messages::FCreateError(FPath)); };
  if (path.empty() || path.back() == '/' || !FFolderHandle) refuse();
  const int dir = FFolderHandle->Get();

  // What the name leads to, a link followed: a link to a folder, a device or
  // a read-only file is refused as that file would be. The new file then
  // replaces the name itself, never the file a link leads to; so a link that
  // leads nowhere (to no file, or in a loop) is simply replaced.
  struct stat st {};
  struct stat entry {};
  const bool isLink = fstatat(dir, FLeaf.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode);
  if (fstatat(dir, FLeaf.c_str(), &st, 0) == 0) {
    if (!S_ISREG(st.st_mode)) refuse();
    // Read-only: no write permission for us, or no write bit at all (which
    // even the superuser respects here, as the file's owner meant it).
    if ((st.st_mode & 0222) == 0 || faccessat(dir, FLeaf.c_str(), W_OK, AT_EACCESS) != 0) refuse();
    // A replaced file keeps its mode and owner; a link gives way to a new file.
    FExists = !isLink;
    FMode = st.st_mode & 0777;
    FOwner = st.st_uid;
    FGroup = st.st_gid;
  } else if (isLink ? errno != ENOENT && errno != ELOOP && errno != ENOTDIR : errno != ENOENT) {
    refuse();
  }
  if (faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) != 0) refuse();
}

// A new name's file keeps what it was made with; a replaced file's owner
// is kept where we may, and its permissions, which the umask narrowed when
// the file was made.
void TAtomicFile::TakeOwnerAndMode(int handle) const {
  if (!FExists) return;
  if (FOwner != geteuid() || FGroup != getegid()) (void)fchown(handle, FOwner, FGroup);
  fchmod(handle, FMode);
}

void TAtomicFile::Commit(const std::vector<std::uint8_t>& bytes, bool mayReplace) {
  TTempFile temp(FFolderHandle, CreationMode());
  if (!temp.Opened()) throw EFCreateError(Messages::FCreateError(FPath));
  TakeOwnerAndMode(temp.Handle());
  if (!WriteAll(temp.Handle(), bytes)) throw EWriteError(Messages::SWriteError);
  temp.Publish(FLeaf, mayReplace, FPath, FKeep);
  FWritten = temp.Written();
}

struct TUnnamedFile::TState {
  // Made before the name's file is known: the permissions of a new name,
  // which a replaced file's take over at its commit.
  explicit TState(std::shared_ptr<const TFolderHandle> folder) : Temp(std::move(folder), 0666) {}
  TTempFile Temp;
};

TUnnamedFile::TUnnamedFile(std::string folder, std::unique_ptr<TState> state)
    : FFolder(std::move(folder)), F(std::move(state)) {}

TUnnamedFile::~TUnnamedFile() = default;

std::unique_ptr<TUnnamedFile> TUnnamedFile::Write(const TAtomicFile& target, const std::vector<std::uint8_t>& bytes) {
  auto state = std::make_unique<TState>(target.FFolderHandle);
  if (!state->Temp.Opened()) return nullptr;
  if (!WriteAll(state->Temp.Handle(), bytes)) return nullptr;
  return std::unique_ptr<TUnnamedFile>(new TUnnamedFile(target.Folder(), std::move(state)));
}

bool TAtomicFile::Commit(TUnnamedFile& written, bool mayReplace) {
  TTempFile& temp = written.F->Temp;
  // Made in another folder (the name's folder replaced since, say): its
  // group and default permissions would be that folder's.
  if (!(temp.Folder().Id() == FFolderHandle->Id())) return false;
  if (!temp.Opened()) throw EFCreateError(Messages::FCreateError(FPath));
  TakeOwnerAndMode(temp.Handle());
  temp.Publish(FLeaf, mayReplace, FPath, FKeep);
  FWritten = temp.Written();
  return true;
}
