// Path rules of the batch, the start-up step and safe file writing. Paths are byte strings as the
// system gives them; '/' is the only separator.
#pragma once

#include <string>

// From the last dot after the last '/', the dot included; empty without one.
std::string ExtractFileExt(const std::string& path);
// Everything after the last '/'.
std::string ExtractFileName(const std::string& path);
// Whether a batch converts this entry: a bitmap extension, in any case of
// its letters (".bmp", ".BMP", ".Bmp").
bool IsBitmapEntry(const std::string& path);
// The JPEG file beside a bitmap: the extension replaced by ".jpg" (lower case).
std::string JpegTargetPath(const std::string& path);
// Folds the ASCII letters A to Z only.
std::string LowerAscii(std::string text);
// Removes bytes 0 to 32 from both ends.
std::string TrimControl(const std::string& text);
// True when something other than a folder exists under that name.
bool FileExists(const std::string& path);
// The folder part of a path: everything before the last '/' ("/" for a name
// at the root, "." for a bare name).
std::string FolderOf(const std::string& path);
