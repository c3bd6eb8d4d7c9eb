// The batch's save step (see batchsave.h).
#include "conversion/batchsave.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "image/folderhandle.h"
#include "image/sourcefile.h"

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

// Makes the bitmap handed over by the look-ahead the entry's, and the
// image's; one the look-ahead could not hand over is loaded again.
void TakeHandedOver(TBitmap& bitmap, TBitmap handed, TJPEGImage& jpeg, const std::string& path) {
  if (handed.Empty()) bitmap.LoadFromFile(bitmap.Folder(), path);
  else bitmap = std::move(handed);
  jpeg.Assign(bitmap);
}

// Gives the name `target` to the encoding made ahead for the turn, when
// there is one at the image's quality now, as SaveToFile would give it to
// the image's own: the target checked first, the same progress while it is
// waited for, the same errors. True when the file has the name (`saved`
// says which). False when the image is to encode the bitmap itself: the
// quality changed, the encoding failed (`started`: its start was shown), or
// the name is now in another folder than the one the file was made in.
// Once waited for or given up, the entry's bitmap, until then the loaded
// file's description, is the one the look-ahead hands over.
bool SaveMadeAhead(TTurnAhead& ahead, TJPEGImage& jpeg, TBitmap& bitmap, const std::string& path,
                   const std::string& target, bool mayReplace, const TDisplacedCheck& keep, TSaved& saved,
                   bool& started, bool& changed) {
  if (!ahead.Made && !ahead.File) return false;
  TAtomicFile file(bitmap.Folder(), target);  // EFCreateError before any notification
  file.SetDisplacedCheck(keep);
  if (ahead.Made) {
    const std::unique_ptr<TMadeAhead> made = std::move(ahead.Made);
    if (made->Quality() != jpeg.CompressionQuality()) {
      // The quality changed since the encoding began: the image encodes the
      // bitmap, handed over once no worker reads its file.
      TakeHandedOver(bitmap, made->Abandon(), jpeg, path);
      return false;
    }
    jpeg.Notify(psStarting, 0);
    TMadeAheadResult result = made->Wait([&jpeg](std::uint8_t percent) { jpeg.Notify(psRunning, percent); });
    TakeHandedOver(bitmap, std::move(result.Bitmap), jpeg, path);
    if (!result.File) {
      started = true;
      return false;
    }
    ahead.File = std::move(result.File);
    ahead.PictureShort = result.PictureShort;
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

}  // namespace

TSaved SaveAsItIsNow(TBitmap& bitmap, TJPEGImage& jpeg, TTurnAhead& ahead, const std::string& path,
                     const std::string& target, bool mayReplace, const TDisplacedCheck& keep) {
  // What was made ahead is the picture as the file was.
  if (LoadAgainIfChanged(bitmap, jpeg, path)) ahead = TTurnAhead();
  TSaved saved;
  bool started = false;
  bool changed = false;
  if (SaveMadeAhead(ahead, jpeg, bitmap, path, target, mayReplace, keep, saved, started, changed)) return saved;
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
