// The JPEG files this run wrote (see writtenjpegs.h).
#include "conversion/writtenjpegs.h"

namespace {
std::int64_t Nanoseconds(const TFileStamp& stamp) {
  return stamp.ModifiedSeconds * 1000000000 + stamp.ModifiedNanoseconds;
}
}  // namespace

void TWrittenJpegs::Remember(const std::string& target, const std::string& source, const TFileStamp& sourceStamp,
                             bool sourceErased) {
  const TFileStamp jpeg = CurrentStamp(target);
  if (!jpeg.Known) return;
  TRecord& record = FRecords[{jpeg.Device, jpeg.Inode}];
  const bool sameName = record.NameLength == source.size() &&
                        FNames.compare(record.NameAt, record.NameLength, source) == 0;
  if (!sameName) {
    record.NameAt = static_cast<std::uint32_t>(FNames.size());
    record.NameLength = static_cast<std::uint32_t>(source.size());
    FNames += source;
  }
  record.JpegSize = jpeg.Size;
  record.JpegModified = Nanoseconds(jpeg);
  record.Source = {sourceStamp.Device, sourceStamp.Inode};
  record.SourceErased = sourceErased;
}

std::string TWrittenJpegs::WrittenFromAnother(const std::string& target, const TFileStamp& sourceStamp) const {
  const TFileStamp now = CurrentStamp(target);
  if (!now.Known) return {};
  const auto found = FRecords.find({now.Device, now.Inode});
  if (found == FRecords.end()) return {};
  const TRecord& record = found->second;
  // A file that differs from what this run left is no longer this run's
  // picture: someone changed it, or the number of a deleted one was reused.
  if (record.JpegSize != now.Size || record.JpegModified != Nanoseconds(now)) return {};
  // An erased bitmap's inode number may have been given to a new file since.
  const bool sameBitmap = !record.SourceErased && record.Source == TIdentity{sourceStamp.Device, sourceStamp.Inode};
  if (sameBitmap) return {};
  return FNames.substr(record.NameAt, record.NameLength);
}
