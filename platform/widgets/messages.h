// Window messages as window procedures receive them, and the numbers of the
// messages the program's components act on.
#pragma once

#include "platform/wintypes.h"

// One message as a component's message handler sees it. Result starts at 0
// and is what the window procedure returns.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_DROPFILES = 0x0233;
// Every Qt event delivered to a widget that has a window handle reaches the
// window's procedure as this message: WParam is the QEvent*, LParam its type.
// Qt handles the event itself only when the message gets through to the
// widget's own procedure.
inline constexpr UINT WM_QTEVENT = 0x03FF;
// The first number a program may give its own messages.
inline constexpr UINT WM_USER = 0x0400;
