// The window's own dealings with the X server. A destroyed window is seen in
// the server's DestroyNotify among Qt's native events. Qt destroys its own
// windows too (at the end, or to make one anew): those are no longer the
// widget's window when their notice arrives, so only the window the widget
// still has counts.
#include "mainwindow/x11window.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

void SetIconName(QWidget& window, const QString& name) {
  if (name.isEmpty()) return;
  window.setWindowIconText(name);
  const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  const WId id = window.internalWinId();
  if (!x11 || !x11->connection() || id == 0) return;
  const QByteArray latin1 = name.toLatin1();
  xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(id), XCB_ATOM_WM_ICON_NAME,
                      XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(latin1.size()), latin1.constData());
  xcb_flush(x11->connection());
}

TWindowGoneWatch::TWindowGoneWatch(QWidget& window) : FWindow(&window) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

TWindowGoneWatch::~TWindowGoneWatch() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

bool TWindowGoneWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (FGone || !FWindow || eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
  const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
  const WId own = FWindow->internalWinId();
  if (own == 0 || destroyed->window != static_cast<xcb_window_t>(own)) return false;
  FGone = true;
  // Not from inside Qt's event dispatch: the close may run what is left of
  // the batch, which dispatches events itself.
  QMetaObject::invokeMethod(
      FWindow.data(),
      [window = FWindow] {
        if (window) window->close();
      },
      Qt::QueuedConnection);
  return false;
}
