// Window handles and window procedures over Qt widgets.
//
// A handle names one window record and is never reused. A record holds the
// window's current procedure. For a widget's window, every event Qt delivers
// to the widget first runs through that procedure as WM_QTEVENT; Qt's own
// handling of the event happens only if the message gets through to the
// widget's own procedure. Posted messages travel through Qt's event queue and
// are dropped when their window is gone by the time they are taken out.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/wintypes.h"

class QWidget;

// A window procedure value, as GWL_WNDPROC holds it. It names an entry of the
// procedure table; CallWindowProcA runs it. A value that names no entry (or a
// released one) runs nothing and gives 0.
struct TWndProcEntry;
using WNDPROC = const TWndProcEntry*;
using LONG_PTR = std::intptr_t;

inline constexpr int GWL_WNDPROC = -4;

LONG_PTR GetWindowLongA(HWND hWnd, int nIndex);
// Gives the value it replaced; 0 for a handle that names no window.
LONG_PTR SetWindowLongA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
LRESULT CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND hWnd);
LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Queues the message for the window's procedure; FALSE when the window is gone.
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// For the platform's own units (object instances, controls, the shell).

using TWindowProcedure = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
// Enters a procedure in the table; the value stays valid until released.
WNDPROC RegisterWindowProcedure(TWindowProcedure procedure);
void ReleaseWindowProcedure(WNDPROC procedure);

// A window for the widget, its procedure the widget's own (Qt's handling).
// The window is destroyed when the widget is.
HWND CreateWidgetWindow(QWidget* widget);
// A window with no widget whose messages go to procedure.
HWND CreateHiddenWindow(WNDPROC procedure);
// Sends WM_DESTROY through the window's procedure; then the handle names no
// window any more and its queued messages are dropped.
void DestroyWindow(HWND hWnd);
// The widget of a window; null for hidden windows and handles of no window.
QWidget* WindowWidget(HWND hWnd);
