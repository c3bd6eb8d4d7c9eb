// The window's place in the window system's own pixels, past Qt's scaling.
// The one door to Qt's private platform window interface: nothing else of the
// program includes a qpa header.
#pragma once

#include <QRect>

class QWindow;

// The native window's frame in the window system's pixels; false (and
// nothing read) while `window` has no native window.
bool NativeGeometry(QWindow* window, QRect& geometry);
// Puts the native window at `geometry`, in the window system's pixels.
void SetNativeGeometry(QWindow* window, const QRect& geometry);
