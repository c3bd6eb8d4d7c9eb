// Files dropped from the file manager: windows registered with
// DragAcceptFiles take drags of local files (the drag-over feedback is given
// here, outside the window procedure) and receive each drop as a posted
// WM_DROPFILES whose WParam is the drop handle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/wintypes.h"

// A drop: its paths and its point. Never reused; 0 is no drop.
using HDROP = std::uintptr_t;

struct POINT {
  int x = 0;
  int y = 0;
};

// Turns the window's acceptance of dropped files on (any non-zero) or off.
void DragAcceptFiles(HWND hWnd, BOOL fAccept);

// With iFile 0xFFFFFFFF: the number of files. With no buffer: the length of
// path iFile in bytes, without its NUL, so the caller can make room for all
// of it. Otherwise copies at most cch - 1 bytes of the path and a NUL and
// gives the number of bytes copied. 0 for a drop or index that does not exist.
UINT DragQueryFileA(HDROP hDrop, UINT iFile, char* lpszFile, UINT cch);
// The drop point in client pixels of the window that received the drop;
// non-zero when it lies in the client area.
BOOL DragQueryPoint(HDROP hDrop, POINT* lppt);
// Releases the drop; the handle names nothing afterwards.
void DragFinish(HDROP hDrop);

// The drops made on the window whose files have not reached a handler yet:
// each has been taken (the file manager was told so) and its WM_DROPFILES is
// on its way. A drop counts no more once its handler asks for its files
// (DragQueryFileA, DragQueryPoint), so that a handler still at work on one
// drop, waiting for the others, does not wait for its own.
UINT DropsInFlight(HWND hWnd);

// What happens when files are dropped on a registered window: the drop is
// made and WM_DROPFILES is posted to the window. Paths are bytes as the file
// system names them. Gives the drop (0 when the window is gone).
HDROP DropFilesOnWindow(HWND hWnd, std::vector<std::string> paths, POINT point, bool inClient);
