// The JPEG files that are another bitmap's picture (see writtenjpegs.h).
#include "conversion/writtenjpegs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <optional>

#include "image/filestamp.h"
#include "image/hiddenfiles.h"
#include "image/paths.h"
#include "image/posixfile.h"

namespace {

// The attribute on a JPEG file that names the bitmap (its file name: the
// JPEG file lies beside it) whose erasing left that JPEG file its only
// picture, and the mark that the erase is under way.
constexpr const char* kSourceAttribute = "user.velmora32.source";
constexpr const char* kErasingAttribute = "user.velmora32.erasing";

std::int64_t Nanoseconds(const TFileStamp& stamp) {
  return stamp.ModifiedSeconds * 1000000000 + stamp.ModifiedNanoseconds;
}

// One bitmap, however its entries name it: its folder resolved, its own
// name as it is ("a.bmp" and "./a.bmp" are one; "a.bmp" and "a.BMP" two).
std::string ResolvedEntry(const std::string& path) {
  const std::optional<std::string> folder = RealPath(FolderOf(path));
  return (folder ? *folder : FolderOf(path)) + "/" + ExtractFileName(path);
}

// The bitmap name recorded on the open JPEG file.
std::string RecordedSourceName(int file) {
  char value[4096];
  const ssize_t size = file < 0 ? -1 : fgetxattr(file, kSourceAttribute, value, sizeof value);
  if (size <= 0) return {};
  return std::string(value, static_cast<std::size_t>(size));
}

// The erasing mark names the run that set it (image/hiddenfiles.h): one
// whose run is gone (killed between the mark and the erase) counts for
// nothing, as does a mark that names no run (an earlier version's).
bool BeingErased(int file) {
  char value[256];
  const ssize_t size = fgetxattr(file, kErasingAttribute, value, sizeof value);
  return size > 0 && HiddenFiles::RunAlive(std::string(value, static_cast<std::size_t>(size)));
}

bool EntryExists(const TFolderHandle& folder, const std::string& name) {
  struct stat st {};
  return fstatat(folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

}  // namespace

void TWrittenJpegs::Remember(const TFileStamp& jpeg, const std::string& source) {
  if (!jpeg.Known) return;
  TRecord& record = FRecords[jpeg.Id];
  const bool sameName =
      record.NameLength == source.size() && FNames.compare(record.NameAt, record.NameLength, source) == 0;
  if (!sameName) {
    const std::string key = ResolvedEntry(source);
    record.NameAt = static_cast<std::uint32_t>(FNames.size());
    record.NameLength = static_cast<std::uint32_t>(source.size());
    FNames += source;
    record.KeyAt = static_cast<std::uint32_t>(FNames.size());
    record.KeyLength = static_cast<std::uint32_t>(key.size());
    FNames += key;
  }
  record.JpegSize = jpeg.Size;
  record.JpegModified = Nanoseconds(jpeg);
}

std::string TWrittenJpegs::WrittenFromAnother(const TFolderHandle& folder, const std::string& target,
                                              const std::string& source) const {
  const std::string leaf = ExtractFileName(target);
  // Only a regular file is another picture. This run's pictures are known
  // by the file, also through a link to one; a recorded name is read from
  // the file under the name itself (opened not through a link), never from
  // a pipe or a device.
  struct stat st {};
  if (fstatat(folder.Get(), leaf.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return {};
  struct stat entry {};
  TFileHandle file;
  if (fstatat(folder.Get(), leaf.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(entry.st_mode))
    file.Reset(openat(folder.Get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file && fstat(file.Get(), &st) != 0) return {};
  return WrittenFromAnother(folder, file.Get(), st, source);
}

std::string TWrittenJpegs::WrittenFromAnother(const TFolderHandle& folder, int file, const struct stat& st,
                                              const std::string& source) const {
  if (!S_ISREG(st.st_mode)) return {};
  const TFileStamp now = StampOf(st);
  const auto found = FRecords.find(now.Id);
  if (found != FRecords.end()) {
    const TRecord& record = found->second;
    // A file that differs from what this run left is no longer this run's
    // picture: someone changed it, or the number of a deleted one was reused.
    if (record.JpegSize == now.Size && record.JpegModified == Nanoseconds(now)) {
      if (FNames.compare(record.KeyAt, record.KeyLength, ResolvedEntry(source)) == 0) return {};
      return FNames.substr(record.NameAt, record.NameLength);
    }
  }
  // Another run erased the bitmap this JPEG file was made from: while that
  // bitmap is gone, the file is its only picture. While that run is still
  // at its erase, the bitmap may be gone the next moment.
  const std::string recorded = RecordedSourceName(file);
  if (recorded.empty() || recorded.find('/') != std::string::npos || recorded == ExtractFileName(source)) return {};
  if (EntryExists(folder, recorded) && !BeingErased(file)) return {};
  const std::string prefix = source.find('/') == std::string::npos ? std::string() : FolderOf(source) + "/";
  return (prefix == "//" ? "/" : prefix) + recorded;
}

int RecordSourceName(int file, const std::string& source) {
  const std::string name = ExtractFileName(source);
  const std::string& run = HiddenFiles::RunMark();
  // Listed first, so that no moment is left in which a signal finds the
  // mark on and unlisted.
  const int watch = HiddenFiles::WatchAttribute(file, kErasingAttribute);
  fsetxattr(file, kErasingAttribute, run.data(), run.size(), 0);
  fsetxattr(file, kSourceAttribute, name.data(), name.size(), 0);
  return watch;
}

void SourceNameErased(int file, int watch) {
  fremovexattr(file, kErasingAttribute);
  HiddenFiles::Forget(watch);
}

void ForgetSourceName(int file, int watch) {
  fremovexattr(file, kSourceAttribute);
  fremovexattr(file, kErasingAttribute);
  HiddenFiles::Forget(watch);
}
