// The batch: for each bitmap of the list, its display, the load, the
// overwrite question, the JPEG file and the erase of the source.
#include "conversion/batch.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "conversion/batcherase.h"
#include "conversion/batchsave.h"
#include "conversion/flush.h"
#include "conversion/lookahead.h"
#include "conversion/messages.h"
#include "image/bitmap.h"
#include "image/filestamp.h"
#include "image/folderhandle.h"
#include "image/imageerrors.h"
#include "image/jpegimage.h"
#include "image/paths.h"
#include "platform/dialogs.h"

namespace {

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
      // Loaded here unless it was loaded (and is being encoded) ahead: then
      // the entry knows which file was loaded, and reads none of it until
      // the look-ahead hands the bitmap over (SaveMadeAhead).
      TTurnAhead madeAhead;
      madeAhead.Made = ahead.Take(i, quality);
      if (madeAhead.Made) bitmap = madeAhead.Made->Loaded();
      else bitmap.LoadFromFile(path);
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
