// The batch: for each bitmap of the list, its display, the load, the
// overwrite question, the JPEG file and the erase of the source.
#include "conversion/batch.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "conversion/flush.h"
#include "conversion/lookahead.h"
#include "conversion/messages.h"
#include "image/atomicfile.h"
#include "image/bitmap.h"
#include "image/filestamp.h"
#include "image/folderhandle.h"
#include "image/imageerrors.h"
#include "image/jpegimage.h"
#include "image/paths.h"
#include "image/posixfile.h"
#include "image/sourcefile.h"
#include "platform/dialogs.h"
#include "platform/erase.h"

namespace {

// Loads the bitmap again when its file is no longer the one loaded (changed
// or replaced while the overwrite question waited, say): the picture is
// converted as the file is now. A name that is gone leaves the open file,
// which is still the loaded picture. True when it was loaded again.
bool LoadAgainIfChanged(TBitmap& bitmap, TJPEGImage& jpeg, const std::string& path) {
  const TFileStamp now = StampIn(*bitmap.Folder(), path);
  if (!now.Known || now == bitmap.SourceStamp()) return false;
  bitmap.LoadFromFile(bitmap.Folder(), path);
  jpeg.Assign(bitmap);
  return true;
}

// What a save wrote: the file that took the name, and whether the picture
// in it is whole (a bitmap whose data end early is never erased).
struct TSaved {
  TFileStamp File;
  bool PictureShort = false;
};

// The turn's encoding that the look-ahead made, as the batch holds it: the
// job's encoding until it is waited for, then its unnamed file until that
// has its name (a name taken meanwhile leaves it for the save with leave to
// replace).
struct TTurnAhead {
  std::unique_ptr<TMadeAhead> Made;
  std::unique_ptr<TUnnamedFile> File;
  bool PictureShort = false;  // of the picture in File
};

// While it lives, the start of the image's encoding is not shown: it takes
// over from an encoding made ahead that was shown as started and then
// failed, and the window sees one encoding.
class TStartShownAlready {
 public:
  explicit TStartShownAlready(TJPEGImage& jpeg) : FJpeg(jpeg), FShow(std::move(jpeg.OnProgress)) {
    FJpeg.OnProgress = [this](TObject* sender, TProgressStage stage, std::uint8_t percent, bool redraw, const TRect& r,
                              const std::string& msg) {
      if (stage == psStarting && !FStartHidden) {
        FStartHidden = true;
        return;
      }
      if (FShow) FShow(sender, stage, percent, redraw, r, msg);
    };
  }
  ~TStartShownAlready() { FJpeg.OnProgress = std::move(FShow); }
  TStartShownAlready(const TStartShownAlready&) = delete;
  TStartShownAlready& operator=(const TStartShownAlready&) = delete;

 private:
  TJPEGImage& FJpeg;
  TProgressEvent FShow;
  bool FStartHidden = false;
};

// Gives the name `target` to the encoding made ahead for the turn, when
// there is one at the image's quality now, as SaveToFile would give it to
// the image's own: the target checked first, the same progress while it is
// waited for, the same errors. True when the file has the name (`saved`
// says which). False when the image is to encode the bitmap itself: the
// quality changed, the encoding failed (`started`: its start was shown), or
// the name is now in another folder than the one the file was made in.
bool SaveMadeAhead(TTurnAhead& ahead, TJPEGImage& jpeg, const TBitmap& bitmap, const std::string& target,
                   bool mayReplace, const TDisplacedCheck& keep, TSaved& saved, bool& started, bool& changed) {
  if (!ahead.Made && !ahead.File) return false;
  TAtomicFile file(bitmap.Folder(), target);  // EFCreateError before any notification
  file.SetDisplacedCheck(keep);
  if (ahead.Made) {
    const std::unique_ptr<TMadeAhead> made = std::move(ahead.Made);
    if (made->Quality() != jpeg.CompressionQuality()) {
      // The quality changed since the encoding began: the image encodes the
      // bitmap once the job no longer reads its file.
      made->Abandon();
      return false;
    }
    jpeg.Notify(psStarting, 0);
    ahead.File = made->Wait([&jpeg](std::uint8_t percent) { jpeg.Notify(psRunning, percent); });
    if (!ahead.File) {
      started = true;
      return false;
    }
    ahead.PictureShort = made->PictureShort();
    jpeg.Notify(psEnding, 100);
  }
  // The last proof before the file takes the name: the bitmap changed since
  // it was encoded ahead (rewritten within one tick of a coarse clock, say,
  // which keeps its stamp) is encoded once more, so that no picture of a
  // file changed while it was read ever takes the name.
  if (!bitmap.SourceUnchanged()) {
    ahead.File.reset();
    changed = true;
    return false;
  }
  bool named = false;
  try {
    named = file.Commit(*ahead.File, mayReplace);
  } catch (const ETargetKept&) {
    // Kept out for good: its hidden name goes now, not with the entry.
    ahead.File.reset();
    throw;
  }
  ahead.File.reset();
  if (named) saved = TSaved{file.Written(), ahead.PictureShort};
  return named;
}

// Writes the JPEG file of the bitmap as its file is when the encoding
// starts, from what was made ahead when that still is the picture at the
// image's quality. A file that changes while it is encoded is loaded and
// encoded once more from the start; only a change during that second
// encoding is the changed-file error. ETargetTaken without `mayReplace`,
// ETargetKept with it (see SaveToFile).
TSaved SaveAsItIsNow(TBitmap& bitmap, TJPEGImage& jpeg, TTurnAhead& ahead, const std::string& path,
                     const std::string& target, bool mayReplace, const TDisplacedCheck& keep) {
  // What was made ahead is the picture as the file was.
  if (LoadAgainIfChanged(bitmap, jpeg, path)) ahead = TTurnAhead();
  TSaved saved;
  bool started = false;
  bool changed = false;
  if (SaveMadeAhead(ahead, jpeg, bitmap, target, mayReplace, keep, saved, started, changed)) return saved;
  if (changed) {
    bitmap.LoadFromFile(bitmap.Folder(), path);
    jpeg.Assign(bitmap);
  }
  try {
    std::optional<TStartShownAlready> goesOn;
    if (started) goesOn.emplace(jpeg);
    jpeg.SaveToFile(bitmap.Folder(), target, mayReplace, keep);
  } catch (const ESourceChanged&) {
    bitmap.LoadFromFile(bitmap.Folder(), path);
    jpeg.Assign(bitmap);
    jpeg.SaveToFile(bitmap.Folder(), target, mayReplace, keep);
  }
  return TSaved{jpeg.WrittenFile(), jpeg.PictureShort()};
}

// True when something other than a folder has the name `name` (a link
// followed) in the entry's folder.
bool FileIn(const TFolderHandle& folder, const std::string& name) {
  struct stat st {};
  return fstatat(folder.Get(), ExtractFileName(name).c_str(), &st, 0) == 0 && !S_ISDIR(st.st_mode);
}

// A target that is a symbolic link to the source itself would put the JPEG
// file in the bitmap's place (and an erase would then remove both).
bool LinksToSource(const TFolderHandle& folder, const std::string& target, const TFileStamp& source) {
  const std::string name = ExtractFileName(target);
  struct stat st {};
  if (fstatat(folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return false;
  return fstatat(folder.Get(), name.c_str(), &st, 0) == 0 && IdOf(st) == source.Id;
}

// The source of the JPEG file `target` (the file `jpeg` wrote) goes, where it
// provably still holds what was encoded. Every step is taken on the files
// themselves, held open, in the entry's folder.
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

void ConvertEach(TConversionWindow& window, TJPEGImage& jpeg, const TStrings& Files, bool overwriteAll,
                 TWrittenJpegs& written, TBatchFlush& flush, TLookAhead& ahead) {
  const std::size_t count = Files.size();
  // Every entry counts for the choice of buttons, bitmap or not.
  const TMsgDlgButtons question = count < 2 ? TMsgDlgButtons{mbYes, mbNo} : TMsgDlgButtons{mbYes, mbNo, mbAll};
  int remembered = mrNone;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& path = Files[i];
    if (!IsBitmapEntry(path)) continue;
    window.BeginFileDisplay(ExtractFileName(path));
    try {
      TBitmap bitmap;
      bool saved = false;
      TSaved result;
      const auto quality = static_cast<std::uint8_t>(window.QualityPosition());
      jpeg.SetCompressionQuality(quality);
      // Loaded here unless it was loaded (and is being encoded) ahead.
      TTurnAhead madeAhead;
      madeAhead.Made = ahead.Take(i, quality, bitmap);
      if (!madeAhead.Made) bitmap.LoadFromFile(path);
      jpeg.Assign(bitmap);
      const std::string target = JpegTargetPath(path);
      const TFolderHandle& folder = *bitmap.Folder();
      // Neither a question nor /a may replace the picture of another bitmap:
      // the entry stays as it is. Asked before the encoding, and once more
      // of the very file a replacing save displaces, when it does.
      auto showAnother = [&](const std::string& earlier) {
        MessageDlg(Messages::WrittenFromAnother(target, earlier, path), mtError, {mbOK});
      };
      auto anotherPicture = [&] {
        const std::string earlier = written.WrittenFromAnother(folder, target, path);
        if (!earlier.empty()) showAnother(earlier);
        return !earlier.empty();
      };
      const TDisplacedCheck keep = [&](int file, const struct stat& st) {
        return written.WrittenFromAnother(folder, file, st, path);
      };
      auto ask = [&] {
        remembered = MessageDlg(Messages::OverwriteQuestion(target), mtWarning, question);
        return remembered == mrYes || remembered == mrAll;
      };
      if (!anotherPicture()) {
        // Leave to replace: /a, All, or Yes to this target's question.
        bool mayReplace = remembered == mrAll || overwriteAll;
        bool write = mayReplace || !FileIn(folder, target);
        if (!write) write = mayReplace = ask();
        while (write) {
          if (LinksToSource(folder, target, bitmap.SourceStamp())) throw EFCreateError(Messages::FCreateError(target));
          try {
            result = SaveAsItIsNow(bitmap, jpeg, madeAhead, path, target, mayReplace, keep);
            written.Remember(result.File, path);
            flush.Add(bitmap.Folder(), target);
            saved = true;
            window.EntryConverted(path);
            break;
          } catch (const ETargetTaken&) {
            // Another program or run took the name since it was checked:
            // an existing JPEG file like any other, to be asked about.
            write = !anotherPicture() && ask();
            mayReplace = true;
          } catch (const ETargetKept& kept) {
            showAnother(kept.Earlier);
            break;
          }
        }
      }
      if (saved && window.EraseSource() && result.PictureShort) {
        // Its JPEG file is the picture as far as the file went; the bitmap
        // stays, so that the rest of it can still be found.
        MessageDlg(Messages::SourceShort(path), mtError, {mbOK});
      } else if (saved && window.EraseSource()) {
        EraseConvertedSource(window, bitmap, path, target, result.File, flush, written);
      }
    } catch (...) {
      jpeg.Assign(TBitmap());
      window.BatchEndedAt(Files, i);
      window.EndFileDisplay();
      throw;
    }
    // The entry's picture, its file and its compressed data go now, not
    // with the next entry's.
    jpeg.Assign(TBitmap());
    window.EndFileDisplay();
  }
}
}  // namespace

void ConvertFiles(TConversionWindow& window, TJPEGImage& jpeg, const TStrings& Files, bool overwriteAll,
                  TWrittenJpegs& written, TExecutor& executor) {
  TBatchFlush flush;
  try {
    // Whatever was made ahead and not taken goes when the batch ends.
    TLookAhead ahead(window, Files, executor);
    ConvertEach(window, jpeg, Files, overwriteAll, written, flush, ahead);
  } catch (...) {
    flush.Run();
    throw;
  }
  flush.Run();
}
