// The batch's erase step (see batcherase.h).
#include "conversion/batcherase.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "conversion/messages.h"
#include "image/folderhandle.h"
#include "image/imageerrors.h"
#include "image/paths.h"
#include "image/posixfile.h"
#include "platform/dialogs.h"
#include "platform/erase.h"

void EraseConvertedSource(TConversionWindow& window, TBitmap& bitmap, const std::string& path,
                          const std::string& target, const TFileStamp& jpeg, TBatchFlush& flush,
                          TWrittenJpegs& written) {
  const TFolderHandle& folder = *bitmap.Folder();
  const std::string name = ExtractFileName(target);
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // Any descriptor of the file flushes it; a replaced file may have kept
  // permission bits that let us write it but not read it.
  TFileHandle file(openat(folder.Get(), name.c_str(), O_RDONLY | flags));
  if (!file && errno == EACCES) file.Reset(openat(folder.Get(), name.c_str(), O_WRONLY | flags));
  // The name still leads to the file this entry wrote. Another run may have
  // replaced it since, while the bitmap was still there to be converted
  // again: then the bitmap stays, as the picture only it still holds.
  auto stillOurs = [&] {
    struct stat held {};
    struct stat named {};
    return file && fstat(file.Get(), &held) == 0 && IdOf(held) == jpeg.Id &&
           fstatat(folder.Get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && IdOf(named) == IdOf(held);
  };
  // A file that cannot be flushed keeps its source.
  if (!file) throw EWriteError(Messages::SWriteError);
  if (!stillOurs()) return;
  const TFileStamp& stamp = bitmap.SourceStamp();
  // The JPEG file becomes the picture's only copy, and a bitmap's only
  // date is its file's: the JPEG file takes the bitmap's times and its
  // name first, so that the flush makes them durable with it. A file
  // system that refuses them changes nothing else.
  const int marked = RecordSourceName(file.Get(), path);
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(stamp.AccessedSeconds);
  times[0].tv_nsec = static_cast<long>(stamp.AccessedNanoseconds);
  times[1].tv_sec = static_cast<time_t>(stamp.ModifiedSeconds);
  times[1].tv_nsec = static_cast<long>(stamp.ModifiedNanoseconds);
  const bool dated = StampIn(folder, path) == stamp && futimens(file.Get(), times) == 0;
  // The source goes only once its JPEG file would survive a crash of the
  // system, and only when it still holds, read once more or proven by its
  // lease, exactly the bytes that were encoded, and nobody holds it open for
  // writing: one changed or replaced meanwhile stays, and one already gone
  // needs no erasing. The last look is taken just before the act.
  flush.FlushNow(target, file.Get(), folder);
  bool sourceGone = !StampIn(folder, path).Known;
  if (!sourceGone) {
    const TEraseMode mode = window.ToRecycleBin() ? TEraseMode::ToTrash : TEraseMode::ForGood;
    const TEraseOutcome outcome =
        bitmap.SourceStillHolds()
            ? EraseSource(folder, path, mode, [&] { return stillOurs() && bitmap.SourceStillErasable(); })
            : TEraseOutcome{TErased::KeptByCaller, 0, {}};
    // A failed erase is shown, as the shell shows it; the batch goes on.
    if (outcome.What == TErased::KeptByCaller) {
      if (stillOurs()) MessageDlg(Messages::SourceChangedAfterConverting(path), mtError, {mbOK});
    } else if (!outcome.Gone()) {
      ShowEraseFailure(path, outcome);
    }
    sourceGone = outcome.Gone();
  }
  if (sourceGone) {
    SourceNameErased(file.Get(), marked);
  } else {
    // Back to a date of its own: a JPEG file whose bitmap stays is a new file.
    if (dated) futimens(file.Get(), nullptr);
    ForgetSourceName(file.Get(), marked);
  }
  struct stat now {};
  if (fstat(file.Get(), &now) == 0) written.Remember(StampOf(now), path);
}
