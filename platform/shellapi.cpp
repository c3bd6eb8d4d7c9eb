// The shell's delete operation: each name of the list goes to the
// freedesktop.org trash (FOF_ALLOWUNDO) or is unlinked. A failure is shown in
// a message box, as the shell shows it, and the file stays where it was.
#include "platform/shellapi.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dialogs.h"

namespace {

constexpr int ERROR_INVALID_PARAMETER = 87;

void ShowEraseError(const std::string& text) {
  TMessageRequest request;
  request.Caption = "ファイルの削除エラー";
  request.Kind = mtError;
  request.Text = text;
  request.Buttons = {mbOK};
  MessagePresenter()->Present(request);
}

// The home trash, $XDG_DATA_HOME/Trash, created when missing as the trash
// layout asks. QFile::moveToTrash falls back to this folder for files on
// another device, and when it cannot make it, Qt 6.4 uses the working folder
// as the trash (the file then lands in ./files). So it must exist before Qt
// is asked; otherwise the erase is refused.
bool EstablishHomeTrash(std::string& reason) {
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) {
    reason = "no data folder for the trash";
    return false;
  }
  // Missing folders of the data path are made private (0700), as the base
  // directory rules ask.
  const std::string trash = QFile::encodeName(dataHome).toStdString() + "/Trash";
  for (std::size_t slash = trash.find('/', 1);; slash = trash.find('/', slash + 1)) {
    const std::string folder = trash.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      reason = std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  if (stat(trash.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    reason = std::strerror(ENOTDIR);
    return false;
  }
  return true;
}

int MoveToTrash(const std::string& name) {
  const QString path = QFile::decodeName(QByteArray::fromStdString(name));
  // A name that is not valid in the file name encoding would reach Qt as a
  // different name, which might be another file's.
  if (QFile::encodeName(path).toStdString() != name) {
    ShowEraseError("ファイル " + name + " をゴミ箱へ移動できません。ファイルは元の場所に残っています。\n" +
                   std::strerror(EILSEQ));
    return EILSEQ;
  }
  std::string reason;
  if (!EstablishHomeTrash(reason)) {
    ShowEraseError("ファイル " + name + " をゴミ箱へ移動できません。ファイルは元の場所に残っています。\n" + reason);
    return EACCES;
  }
  QFile file(path);
  errno = 0;
  if (file.moveToTrash()) return 0;
  // Qt renames into the trash and never copies: a file it cannot move (for
  // example from a device without a usable trash of its own) stays.
  const int code = errno ? errno : EIO;
  ShowEraseError("ファイル " + name + " をゴミ箱へ移動できません。ファイルは元の場所に残っています。\n" +
                 file.errorString().toStdString());
  return code;
}

int EraseForGood(const std::string& name) {
  if (unlink(name.c_str()) == 0) return 0;
  const int code = errno;
  ShowEraseError("ファイル " + name + " を削除できません。\n" + std::strerror(code));
  return code;
}

}  // namespace

int SHFileOperationA(SHFILEOPSTRUCTA* lpFileOp) {
  if (!lpFileOp || lpFileOp->wFunc != FO_DELETE || !lpFileOp->pFrom) return ERROR_INVALID_PARAMETER;
  int result = 0;
  // pFrom: names ended by NUL, the list by an empty name.
  for (const char* name = lpFileOp->pFrom; *name; name += std::strlen(name) + 1) {
    const int code = (lpFileOp->fFlags & FOF_ALLOWUNDO) ? MoveToTrash(name) : EraseForGood(name);
    if (code != 0) result = code;
  }
  return result;
}
