// The JPEG files that are another bitmap's picture (see writtenjpegs.h).
#include "conversion/writtenjpegs.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <optional>

#include "image/filestamp.h"
#include "image/paths.h"
#include "image/posixfile.h"

namespace {

// The attribute on a JPEG file that names the bitmap (its file name: the
// JPEG file lies beside it) whose erasing left that JPEG file its only picture.
constexpr const char* kSourceAttribute = "user.velmora32.source";

std::int64_t Nanoseconds(const TFileStamp& stamp) {
  return stamp.ModifiedSeconds * 1000000000 + stamp.ModifiedNanoseconds;
}

// One bitmap, however its entries name it: its folder resolved, its own
// name as it is ("a.bmp" and "./a.bmp" are one; "a.bmp" and "a.BMP" two).
std::string ResolvedEntry(const std::string& path) {
  const std::optional<std::string> folder = RealPath(FolderOf(path));
  return (folder ? *folder : FolderOf(path)) + "/" + ExtractFileName(path);
}

// The bitmap name recorded on the JPEG file itself (not through a link).
std::string RecordedSourceName(const std::string& target) {
  char value[4096];
  const ssize_t size = lgetxattr(target.c_str(), kSourceAttribute, value, sizeof value);
  if (size <= 0) return {};
  return std::string(value, static_cast<std::size_t>(size));
}

bool EntryExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

void TWrittenJpegs::Remember(const std::string& target, const std::string& source) {
  const TFileStamp jpeg = CurrentStamp(target);
  if (!jpeg.Known) return;
  TRecord& record = FRecords[{jpeg.Device, jpeg.Inode}];
  const bool sameName = record.NameLength == source.size() &&
                        FNames.compare(record.NameAt, record.NameLength, source) == 0;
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

std::string TWrittenJpegs::WrittenFromAnother(const std::string& target, const std::string& source) const {
  const TFileStamp now = CurrentStamp(target);
  if (!now.Known) return {};
  const auto found = FRecords.find({now.Device, now.Inode});
  if (found != FRecords.end()) {
    const TRecord& record = found->second;
    // A file that differs from what this run left is no longer this run's
    // picture: someone changed it, or the number of a deleted one was reused.
    if (record.JpegSize == now.Size && record.JpegModified == Nanoseconds(now)) {
      if (FNames.compare(record.KeyAt, record.KeyLength, ResolvedEntry(source)) == 0) return {};
      return FNames.substr(record.NameAt, record.NameLength);
    }
  }
  // An earlier run erased the bitmap this JPEG file was made from: while that
  // bitmap is gone, the file is its only picture.
  const std::string recorded = RecordedSourceName(target);
  if (recorded.empty() || recorded.find('/') != std::string::npos || recorded == ExtractFileName(source)) return {};
  const std::string folder = source.find('/') == std::string::npos ? std::string() : FolderOf(source) + "/";
  const std::string earlier = (folder == "//" ? "/" : folder) + recorded;
  if (EntryExists(earlier)) return {};
  return earlier;
}

void RecordSourceName(const std::string& target, const std::string& source) {
  const std::string name = ExtractFileName(source);
  lsetxattr(target.c_str(), kSourceAttribute, name.data(), name.size(), 0);
}

void ForgetSourceName(const std::string& target) { lremovexattr(target.c_str(), kSourceAttribute); }
