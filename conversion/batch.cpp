// The batch: for each bitmap of the list, its display, the load, the
// overwrite question, the JPEG file and the erase of the source.
#include "conversion/batch.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "conversion/flush.h"
#include "conversion/lookahead.h"
#include "conversion/messages.h"
#include "image/atomicfile.h"
#include "image/bitmap.h"
#include "image/filestamp.h"
#include "image/imageerrors.h"
#include "image/paths.h"
#include "image/sourcefile.h"
#include "platform/dialogs.h"
#include "platform/erase.h"

namespace {

// True when the source is gone. A failed erase is shown, as the shell shows
// it; the batch goes on.
bool EraseConverted(TConversionWindow& window, const std::string& path) {
  const TEraseOutcome outcome = EraseSource(path, window.ToRecycleBin() ? TEraseMode::ToTrash : TEraseMode::ForGood);
  if (!outcome.Gone()) ShowEraseFailure(path, outcome);
  return outcome.Gone();
}

// Gives `path` the access and modification times of the bitmap loaded with
// `stamp`: the file's as it was opened, before loading read it. False when
// the file system refuses them.
bool GiveTimes(const std::string& path, const TFileStamp& stamp) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(stamp.AccessedSeconds);
  times[0].tv_nsec = static_cast<long>(stamp.AccessedNanoseconds);
  times[1].tv_sec = static_cast<time_t>(stamp.ModifiedSeconds);
  times[1].tv_nsec = static_cast<long>(stamp.ModifiedNanoseconds);
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// Back to a date of its own: a JPEG file whose bitmap stays is a new file.
void GiveNow(const std::string& path) { utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }

}  // namespace

namespace {

// Loads the bitmap again when its file is no longer the one loaded (changed
// or replaced while the overwrite question waited, say): the picture is
// converted as the file is now. A name that is gone leaves the open file,
// which is still the loaded picture.
void LoadAgainIfChanged(TBitmap& bitmap, TJPEGImage& jpeg, const std::string& path) {
  const TFileStamp now = CurrentStamp(path);
  if (!now.Known || now == bitmap.SourceStamp()) return;
  bitmap.LoadFromFile(path);
  jpeg.Assign(bitmap);
}

// Writes the JPEG file of the bitmap as its file is when the encoding
// starts. A file that changes while it is encoded is loaded and encoded once
// more from the start; only a change during that second encoding is the
// changed-file error. ETargetTaken without `mayReplace` (see SaveToFile).
void SaveAsItIsNow(TBitmap& bitmap, TJPEGImage& jpeg, const std::string& path, const std::string& target,
                   bool mayReplace) {
  LoadAgainIfChanged(bitmap, jpeg, path);
  try {
    jpeg.SaveToFile(target, mayReplace);
  } catch (const ESourceChanged&) {
    bitmap.LoadFromFile(path);
    jpeg.Assign(bitmap);
    jpeg.SaveToFile(target, mayReplace);
  }
}

void ConvertEach(TConversionWindow& window, TJPEGImage& jpeg, const TStrings& Files, bool overwriteAll,
                 TWrittenJpegs& written, TBatchFlush& flush, TLookAhead& ahead) {
  const std::size_t count = Files.size();
  // Every entry counts for the choice of buttons, bitmap or not.
  const TMsgDlgButtons question = count < 2 ? TMsgDlgButtons{mbYes, mbNo} : TMsgDlgButtons{mbYes, mbNo, mbAll};
  int remembered = mrNone;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& path = Files[i];
    if (LowerAscii(ExtractFileExt(path)) != ".bmp") continue;
    window.BeginFileDisplay(ExtractFileName(path));
    try {
      TBitmap bitmap;
      bool saved = false;
      jpeg.SetCompressionQuality(static_cast<std::uint8_t>(window.QualityPosition()));
      // Loaded here unless it was loaded (and is being encoded) ahead.
      if (!ahead.Take(i, bitmap, jpeg)) {
        bitmap.LoadFromFile(path);
        jpeg.Assign(bitmap);
      }
      const std::string target = JpegTargetPath(path);
      // Neither a question nor /a may replace the picture of another bitmap:
      // the entry stays as it is.
      auto anotherPicture = [&] {
        const std::string earlier = written.WrittenFromAnother(target, path);
        if (!earlier.empty()) MessageDlg(Messages::WrittenFromAnother(target, earlier, path), mtError, {mbOK});
        return !earlier.empty();
      };
      auto ask = [&] {
        remembered = MessageDlg(Messages::OverwriteQuestion(target), mtWarning, question);
        return remembered == mrYes || remembered == mrAll;
      };
      if (!anotherPicture()) {
        // Leave to replace: /a, All, or Yes to this target's question.
        bool mayReplace = remembered == mrAll || overwriteAll;
        bool write = mayReplace || !FileExists(target);
        if (!write) write = mayReplace = ask();
        while (write) {
          // A target that is a link to the source itself would put the JPEG
          // file in the bitmap's place (and an erase would then remove both).
          if (LinksToEntry(target, path)) throw EFCreateError(Messages::FCreateError(target));
          try {
            SaveAsItIsNow(bitmap, jpeg, path, target, mayReplace);
            written.Remember(target, path);
            flush.Add(target);
            saved = true;
            break;
          } catch (const ETargetTaken&) {
            // Another program or run took the name since it was checked:
            // an existing JPEG file like any other, to be asked about.
            write = !anotherPicture() && ask();
            mayReplace = true;
          }
        }
      }
      if (saved && window.EraseSource() && bitmap.PixelDataShort()) {
        // Its JPEG file is the picture as far as the file went; the bitmap
        // stays, so that the rest of it can still be found.
        MessageDlg(Messages::SourceShort(path), mtError, {mbOK});
      } else if (saved && window.EraseSource()) {
        const TFileStamp& stamp = bitmap.SourceStamp();
        // The JPEG file becomes the picture's only copy, and a bitmap's only
        // date is its file's: the JPEG file takes the bitmap's times and its
        // name first, so that the flush makes them durable with it. A file
        // system that refuses them changes nothing else.
        RecordSourceName(target, path);
        const bool dated = CurrentStamp(path) == stamp && GiveTimes(target, stamp);
        // The source goes only once its JPEG file would survive a crash of
        // the system (a file that cannot be flushed keeps its source), and
        // only when it still holds, read once more, exactly the bytes that
        // were encoded: one changed or replaced meanwhile stays, and one
        // already gone needs no erasing.
        flush.FlushNow(target);
        bool sourceGone = !CurrentStamp(path).Known;
        if (!sourceGone) {
          if (bitmap.SourceStillHolds()) sourceGone = EraseConverted(window, path);
          else MessageDlg(Messages::SourceChangedAfterConverting(path), mtError, {mbOK});
        }
        if (!sourceGone) {
          if (dated) GiveNow(target);
          ForgetSourceName(target);
        }
        written.Remember(target, path);
      }
    } catch (...) {
      window.BatchEndedAt(Files, i);
      window.EndFileDisplay();
      throw;
    }
    window.EndFileDisplay();
  }
}
}  // namespace

void ConvertFiles(TConversionWindow& window, TJPEGImage& jpeg, const TStrings& Files, bool overwriteAll,
                  TWrittenJpegs& written) {
  TBatchFlush flush;
  try {
    // Whatever was made ahead and not taken goes when the batch ends.
    TLookAhead ahead(window, Files);
    ConvertEach(window, jpeg, Files, overwriteAll, written, flush, ahead);
  } catch (...) {
    flush.Run();
    throw;
  }
  flush.Run();
}
