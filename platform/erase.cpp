// Erasing one file (see erase.h).
//
// The trash is GIO's, the one desktops and their file managers use: it
// escapes the recorded path, keeps any name's bytes, and takes a file on
// another file system to that file system's own trash. It only ever renames
// into the trash; a file it cannot rename stays.
//
// GIO and the libraries under it are opened the first time a file goes to
// the trash, not when the program starts: loading and relocating them costs
// more than converting a small bitmap, and most runs never trash anything.
#include "platform/erase.h"

#include <dlfcn.h>
#include <gio/gio.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "image/paths.h"
#include "image/posixfile.h"

namespace {

// The GIO calls the trash makes, looked up in the library once it is open.
struct TGio {
  decltype(&g_get_home_dir) GetHomeDir = nullptr;
  decltype(&g_get_user_data_dir) GetUserDataDir = nullptr;
  decltype(&g_path_is_absolute) PathIsAbsolute = nullptr;
  decltype(&g_file_new_for_path) FileNewForPath = nullptr;
  decltype(&g_file_trash) FileTrash = nullptr;
  decltype(&g_object_unref) ObjectUnref = nullptr;
  decltype(&g_error_free) ErrorFree = nullptr;
};

std::string LoadError() {
  const char* text = dlerror();
  return text ? text : "GIO cannot be loaded";
}

template <typename F>
bool Look(void* library, const char* name, F& into) {
  into = reinterpret_cast<F>(dlsym(library, name));
  return into != nullptr;
}

// GIO, opened at the first call and kept for the rest of the run; null with
// `reason` set when the library or one of its calls is missing.
const TGio* Gio(std::string& reason) {
  static const std::pair<TGio, std::string> loaded = [] {
    TGio gio;
    // The library's run-time name, as the package that carries it has it.
    void* library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return std::pair{gio, LoadError()};
    const bool complete =
        Look(library, "g_get_home_dir", gio.GetHomeDir) && Look(library, "g_get_user_data_dir", gio.GetUserDataDir) &&
        Look(library, "g_path_is_absolute", gio.PathIsAbsolute) &&
        Look(library, "g_file_new_for_path", gio.FileNewForPath) && Look(library, "g_file_trash", gio.FileTrash) &&
        Look(library, "g_object_unref", gio.ObjectUnref) && Look(library, "g_error_free", gio.ErrorFree);
    if (!complete) return std::pair{TGio{}, LoadError()};
    return std::pair{gio, std::string()};
  }();
  reason = loaded.second;
  return loaded.second.empty() ? &loaded.first : nullptr;
}

bool IsFolder(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// GIO sends a file that lies on the home folder's device to the home trash,
// <data folder>/Trash, and makes that folder when it is missing; a file on
// another device goes to its device's own trash. GLib takes the home folder
// from HOME (even an empty one), else from the user database, and makes up
// "/" when neither has one; the data folder is XDG_DATA_HOME, else
// <home>/.local/share, relative or not. A trash made from such a made-up or
// relative place would be no one's, or lie in the working folder, and a home
// folder that does not exist leaves GIO comparing devices with nothing. So
// without a real home and an absolute data folder nothing goes to the trash.
bool HasSoundTrash(const TGio& gio, std::string& reason) {
  if (!std::getenv("HOME")) {
    const passwd* entry = getpwuid(geteuid());
    if (!entry || !entry->pw_dir || !*entry->pw_dir) {
      reason = "no home folder";
      return false;
    }
  }
  const char* home = gio.GetHomeDir();
  if (!gio.PathIsAbsolute(home) || !IsFolder(home)) {
    reason = std::string("no home folder: \"") + home + "\"";
    return false;
  }
  const char* dataHome = gio.GetUserDataDir();
  if (!gio.PathIsAbsolute(dataHome)) {
    reason = std::string("no data folder for the trash: \"") + dataHome + "\"";
    return false;
  }
  return true;
}

// GIO makes a name absolute and then drops "." and ".." by their text, so
// "link/../a.bmp" would become the a.bmp beside the link, not the one the
// system opened. The folder is resolved by the system first; the name's last
// component is kept as it is (a link is trashed, not its target).
bool ResolvedPath(const std::string& name, std::string& resolved) {
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") {
    errno = EISDIR;
    return false;
  }
  const std::optional<std::string> real = RealPath(folder);  // errno kept for the caller
  if (!real) return false;
  resolved = *real + (*real == "/" ? "" : "/") + leaf;
  return true;
}

TEraseOutcome MoveToTrash(const std::string& name, const TFolderHandle* held = nullptr,
                          const std::function<bool()>& stillMayGo = nullptr) {
  std::string reason;
  const TGio* gio = Gio(reason);
  if (!gio) return {TErased::KeptNoTrashLibrary, ENOSYS, reason};
  if (!HasSoundTrash(*gio, reason)) return {TErased::KeptNoHome, EACCES, reason};
  std::string path;
  if (!ResolvedPath(name, path)) {
    const int code = errno;
    return {TErased::KeptBadName, code, std::strerror(code)};
  }
  // The trash takes a path, which it walks again: the folder it leads to is
  // looked at just before, and must be the entry's. A folder swapped for a
  // link between this look and GIO's own walk (microseconds) still leads it
  // elsewhere; the trash only renames, so even then nothing is deleted.
  if (held && !held->IsAt(FolderOf(path))) return {TErased::KeptBadName, ENOENT, std::strerror(ENOENT)};
  if (stillMayGo && !stillMayGo()) return {TErased::KeptByCaller, 0, {}};
  GFile* file = gio->FileNewForPath(path.c_str());
  GError* error = nullptr;
  const bool trashed = gio->FileTrash(file, nullptr, &error);
  gio->ObjectUnref(file);
  if (trashed) return {TErased::Trashed, 0, {}};
  reason = error ? error->message : "";
  if (error) gio->ErrorFree(error);
  return {TErased::KeptTrashRefused, EIO, reason};
}

TEraseOutcome EraseForGood(const std::string& name) {
  if (unlink(name.c_str()) == 0) return {TErased::Erased, 0, {}};
  const int code = errno;
  return {TErased::KeptNotUnlinked, code, std::strerror(code)};
}

}  // namespace

TEraseOutcome EraseSource(const std::string& path, TEraseMode mode) {
  return mode == TEraseMode::ToTrash ? MoveToTrash(path) : EraseForGood(path);
}

TEraseOutcome EraseSource(const TFolderHandle& folder, const std::string& path, TEraseMode mode,
                          const std::function<bool()>& stillMayGo) {
  if (mode == TEraseMode::ToTrash) return MoveToTrash(path, &folder, stillMayGo);
  if (!stillMayGo()) return {TErased::KeptByCaller, 0, {}};
  const std::string leaf = ExtractFileName(path);
  if (unlinkat(folder.Get(), leaf.c_str(), 0) == 0) return {TErased::Erased, 0, {}};
  const int code = errno;
  return {TErased::KeptNotUnlinked, code, std::strerror(code)};
}
