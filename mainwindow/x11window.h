// What the window does with an X server beyond what Qt does for it: the
// icon name a task bar shows, and the end of a window that another client
// destroyed. Without an X server (Wayland) neither does anything.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QString>
#include <QWidget>

// Sets the window's icon name, both the old property (WM_ICON_NAME, Latin-1)
// and the one in UTF-8 (_NET_WM_ICON_NAME); Qt sets only the second. The
// window must have been created.
void SetIconName(QWidget& window, const QString& name);

// The window destroyed by another X client (xdotool windowclose, a session
// tool): Qt keeps the widget as if its window were still there, so nothing
// would ever close it and the program would wait for good. Such an end is
// taken as a close of the window.
class TWindowGoneWatch : public QAbstractNativeEventFilter {
 public:
  // Watches `window` from now on; its close (QWidget::close) is asked for
  // once, from the event loop, when another client destroys it.
  explicit TWindowGoneWatch(QWidget& window);
  ~TWindowGoneWatch() override;
  TWindowGoneWatch(const TWindowGoneWatch&) = delete;
  TWindowGoneWatch& operator=(const TWindowGoneWatch&) = delete;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  QPointer<QWidget> FWindow;
  bool FGone = false;
};
