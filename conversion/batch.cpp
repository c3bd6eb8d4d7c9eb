// The batch: for each bitmap of the list, its display, the load, the
// overwrite question, the JPEG file and the erase of the source.
#include "conversion/batch.h"

#include "conversion/atomicfile.h"
#include "conversion/bitmap.h"
#include "conversion/filestamp.h"
#include "conversion/paths.h"
#include "platform/dialogs.h"
#include "platform/exceptions.h"
#include "platform/shellapi.h"

namespace {

void EraseSource(TConversionWindow& window, const std::string& path) {
  // The shell reads a list of names: each ends with NUL, the list with a
  // second one.
  std::string from = path;
  from.push_back('\0');
  SHFILEOPSTRUCTA op;
  op.hwnd = window.WindowHandle();
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.pTo = nullptr;
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_FILESONLY;
  if (window.ToRecycleBin()) op.fFlags |= FOF_ALLOWUNDO;
  op.fAnyOperationsAborted = 0;
  op.lpszProgressTitle = nullptr;
  // A failed erase is the shell's to show; the batch goes on.
  SHFileOperationA(&op);
}

// The JPEG files a batch wrote reach the disk before the batch returns,
// however it ends.
class TWrittenFiles {
 public:
  ~TWrittenFiles() { FlushFileSystemsOf(FPaths); }
  void Add(const std::string& path) { FPaths.push_back(path); }

 private:
  std::vector<std::string> FPaths;
};

}  // namespace

std::string SourceChangedMessage(const std::string& path) {
  return "ファイル " + path + " は変換の後に変更されたため、削除しませんでした。";
}

std::string OverwriteQuestion(const std::string& target) {
  return target + "はすでに存在します。\n上書きしてよろしいですか？";
}

void ConvertFiles(TConversionWindow& window, TJPEGImage& jpeg, const TStrings& Files, bool overwriteAll) {
  const std::size_t count = Files.size();
  // Every entry counts for the choice of buttons, bitmap or not.
  const TMsgDlgButtons question = count < 2 ? TMsgDlgButtons{mbYes, mbNo} : TMsgDlgButtons{mbYes, mbNo, mbAll};
  int remembered = mrNone;
  TWrittenFiles written;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& path = Files[i];
    if (LowerAscii(ExtractFileExt(path)) != ".bmp") continue;
    window.BeginFileDisplay(ExtractFileName(path));
    try {
      TBitmap bitmap;
      bool saved = false;
      jpeg.SetCompressionQuality(static_cast<std::uint8_t>(window.QualityPosition()));
      bitmap.LoadFromFile(path);
      jpeg.Assign(bitmap);
      const std::string target = JpegTargetPath(path);
      bool write = !FileExists(target) || remembered == mrAll || overwriteAll;
      if (!write) {
        remembered = MessageDlg(OverwriteQuestion(target), mtWarning, question);
        write = remembered == mrYes || remembered == mrAll;
      }
      if (write) {
        // A target that is a link to the source itself would put the JPEG
        // file in the bitmap's place (and an erase would then remove both).
        if (LinksToEntry(target, path)) throw EFCreateError(Messages::FCreateError(target));
        jpeg.SaveToFile(target);
        written.Add(target);
        saved = true;
      }
      if (saved && window.EraseSource()) {
        // The source goes only once its JPEG file would survive a crash of
        // the system (a file that cannot be flushed keeps its source), and
        // only when it is still the file that was converted: one changed or
        // replaced meanwhile stays, and one already gone needs no erasing.
        FlushToDisk(target);
        const TFileStamp now = CurrentStamp(path);
        if (now == bitmap.SourceStamp()) EraseSource(window, path);
        else if (now.Known) MessageDlg(SourceChangedMessage(path), mtError, {mbOK});
      }
    } catch (...) {
      window.EndFileDisplay();
      throw;
    }
    window.EndFileDisplay();
  }
}
