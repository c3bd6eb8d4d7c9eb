// The one QApplication of a test program, on the offscreen platform; the
// fixture every widget test derives from; and what those tests do with
// widgets: show a window as the active one, type keys the way a keyboard
// delivers them (through Qt Test), take pictures. The application is made on
// first use and destroyed after the last test, while Qt can still free its
// font caches (left to the end of the process, they are reported as leaks).
#pragma once

#include <gtest/gtest.h>

#include <Qt>

class QApplication;
class QImage;
class QWidget;

namespace testenv {

QApplication& QtApp();

// A test with widgets: the QApplication exists before the test's own members
// are made, and the application object (platform/application.h) is a fresh
// one, with no title, dispatch or end asked for, from the start of the test
// until after its members are gone. Derive a parameterised test from it and
// ::testing::WithParamInterface.
class QtAppTest : public ::testing::Test {
 protected:
  QtAppTest();
  ~QtAppTest() override;
};

// Lets Qt deliver what is pending (posted events, layouts, paints).
void Settle();

// Shows a window and makes it the active one, as a click on it would.
void ShowActive(QWidget* window);

// Types one key at the focused control of the window (or at the window when
// nothing has the focus): shortcuts first, then the control, then up to its
// window, as QTest::keyClick delivers it.
void TypeKey(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// What the widget shows, in 32-bit RGB.
QImage Picture(QWidget* widget);

}  // namespace testenv
