// The shell's file operation, for the one use the program's design makes of
// it: erasing a source bitmap into the trash (FOF_ALLOWUNDO) or for good. It
// is a thin layer over the erase unit (erase.h), which the batch calls
// itself, and shows a failure as the shell does (ShowEraseFailure).
#pragma once

#include "platform/wintypes.h"

inline constexpr UINT FO_DELETE = 3;
inline constexpr std::uint16_t FOF_SILENT = 0x0004;
inline constexpr std::uint16_t FOF_NOCONFIRMATION = 0x0010;
inline constexpr std::uint16_t FOF_ALLOWUNDO = 0x0040;
inline constexpr std::uint16_t FOF_FILESONLY = 0x0080;

struct SHFILEOPSTRUCTA {
  HWND hwnd = 0;
  UINT wFunc = 0;
  const char* pFrom = nullptr;  // names, each ended by NUL, the list by a second NUL
  const char* pTo = nullptr;
  std::uint16_t fFlags = 0;
  BOOL fAnyOperationsAborted = 0;
  void* hNameMappings = nullptr;
  const char* lpszProgressTitle = nullptr;
};

// 0 on success, otherwise an error code. With FOF_ALLOWUNDO a file the trash
// cannot take stays where it is; it is never deleted for good instead.
int SHFileOperationA(SHFILEOPSTRUCTA* lpFileOp);
