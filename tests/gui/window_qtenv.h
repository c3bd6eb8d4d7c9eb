// What the window's gui tests share: the test program's offscreen
// QApplication (tests/support/qtapp.h), made before the first test; keys typed
// the way a keyboard delivers them (shortcuts first, then the focused
// control, then up to its window), mouse clicks, and pictures of widgets.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "tests/support/qtapp.h"

// Qt's own entry for a key that may be a shortcut; the test library uses the
// same one for its simulated keys.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace guitest {

// The shared application is made before the first test, so a test may make
// widgets straight away; it goes after the last one (see qtapp.h).
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { testenv::QtApp(); }
  QApplication& App() { return testenv::QtApp(); }
};

inline QtEnvironment* const Environment =
    static_cast<QtEnvironment*>(::testing::AddGlobalTestEnvironment(new QtEnvironment));

inline QApplication& App() { return testenv::QtApp(); }

inline void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Shows a window and makes it the active one, as a click on it would.
inline void ShowActive(QWidget* window) {
  window->show();
  window->activateWindow();
  QApplication::setActiveWindow(window);
  Settle();
}

inline QString KeyText(int key) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) return QStringLiteral("\r");
  if (key == Qt::Key_Tab) return QStringLiteral("\t");
  if (key == Qt::Key_Escape) return QString(QChar(0x1b));
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar('a' + (key - Qt::Key_A)));
  return QString();
}

// Types one key at the focused control of the window (or the window itself).
inline void TypeKey(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = window->focusWidget() ? window->focusWidget() : window;
  const QString text = KeyText(key);
  if (qt_sendShortcutOverrideEvent(target, 0, key, modifiers, text, false, 1)) return;
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(target, &release);
}

inline void MouseEvent(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
  const QPointF local(at);
  QMouseEvent event(type, local, widget->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    held, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

inline void Click(QWidget* widget, QPoint at) {
  MouseEvent(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
  MouseEvent(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

inline QImage Picture(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace guitest
