// Qt offers no public way to place a window in the window system's pixels
// when it scales (QT_SCALE_FACTOR): QWidget::move and QWindow::setPosition
// take Qt's pixels. QPlatformWindow does, but it is private interface, which
// Qt may change in any release without notice: a program using it runs only
// with the Qt build it was compiled against. So its use stays in this unit,
// built as a library of its own (the only one that links Qt6::GuiPrivate),
// and the Debian package depends on that exact build (qt6-base-abi, see the
// top CMakeLists.txt).
#include "mainwindow/nativeplace.h"

#include <qpa/qplatformwindow.h>
#include <QWindow>

bool NativeGeometry(QWindow* window, QRect& geometry) {
  QPlatformWindow* native = window ? window->handle() : nullptr;
  if (!native) return false;
  geometry = native->geometry();
  return true;
}

void SetNativeGeometry(QWindow* window, const QRect& geometry) {
  if (QPlatformWindow* native = window ? window->handle() : nullptr) native->setGeometry(geometry);
}
