// Path rules: extension, file name, JPEG target, ASCII folding, existence,
// folder.
#include "image/paths.h"

#include <sys/stat.h>

namespace {
// For a path ending in '/', this is the path's length, which substr still accepts, so the name
// comes out empty.
std::size_t NameStart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}
}  // namespace

std::string ExtractFileExt(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  // A dot before the name belongs to a folder: in "a.b/c" the dot is at 1 and the name starts at
  // 4, so there is no extension.
  if (dot == std::string::npos || dot < NameStart(path)) return {};
  return path.substr(dot);
}

std::string ExtractFileName(const std::string& path) { return path.substr(NameStart(path)); }

bool IsBitmapEntry(const std::string& path) { return LowerAscii(ExtractFileExt(path)) == ".bmp"; }

std::string JpegTargetPath(const std::string& path) {
  // "a/b.bmp" keeps 7 - 4 = 3 bytes and gives "a/b.jpg"; without an extension, ".jpg" is simply
  // appended.
  return path.substr(0, path.size() - ExtractFileExt(path).size()) + ".jpg";
}

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string TrimControl(const std::string& text) {
  // Where char is signed, bytes from 128 up (UTF-8 letters) would be negative and trimmed without
  // the cast.
  auto isControl = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && isControl(text[begin])) ++begin;
  while (end > begin && isControl(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a dangling link counts as absent, as does any path stat fails
  // on.
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // Cutting "/a" at 0 would leave an empty path instead of the root.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
