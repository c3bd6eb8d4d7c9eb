// The JPEG files this run wrote (see writtenjpegs.h).
#include "conversion/writtenjpegs.h"

void TWrittenJpegs::Remember(const std::string& target, const std::string& source, const TFileStamp& sourceStamp,
                             bool sourceErased) {
  const TFileStamp jpeg = CurrentStamp(target);
  if (!jpeg.Known) return;
  FRecords[{jpeg.Device, jpeg.Inode}] = {jpeg, source, sourceStamp, sourceErased};
}

const std::string* TWrittenJpegs::WrittenFromAnother(const std::string& target,
                                                     const TFileStamp& sourceStamp) const {
  const TFileStamp now = CurrentStamp(target);
  if (!now.Known) return nullptr;
  const auto found = FRecords.find({now.Device, now.Inode});
  // A file that differs from what this run left is no longer this run's
  // picture: someone changed it, or the number of a deleted one was reused.
  if (found == FRecords.end() || !(found->second.Jpeg == now)) return nullptr;
  const TRecord& record = found->second;
  // An erased bitmap's inode number may have been given to a new file since.
  const bool sameBitmap = !record.SourceErased && record.SourceStamp.Device == sourceStamp.Device &&
                          record.SourceStamp.Inode == sourceStamp.Inode;
  return sameBitmap ? nullptr : &record.Source;
}
