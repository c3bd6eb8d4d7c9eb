// The test program's QApplication and the widget tests' fixture (see qtapp.h).
#include "tests/support/qtapp.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <memory>

#include "platform/application.h"

namespace testenv {

namespace {

// Holds the one QApplication in a function-local static, which QtApp fills on first use and a
// global test environment empties at teardown. The fixture asks for it in its constructor and
// resets the shared application object before and after each test. Showing a window ends in
// Settle, so pending events are handled before the test goes on.
std::unique_ptr<QApplication>& TheApp() {
  static std::unique_ptr<QApplication> app;
  return app;
}

class TQtAppEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { TheApp().reset(); }
};

[[maybe_unused]] ::testing::Environment* const QtAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtAppEnvironment);

}  // namespace

QApplication& QtApp() {
  if (!TheApp()) {
    // The platform is chosen while QApplication is constructed, so this must come first.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps using argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "velmora-tests";
    static char* argv[] = {name, nullptr};
    TheApp() = std::make_unique<QApplication>(argc, argv);
  }
  return *TheApp();
}

QtAppTest::QtAppTest() {
  QtApp();
  *Application = TApplication();
}

QtAppTest::~QtAppTest() { *Application = TApplication(); }

void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

void ShowActive(QWidget* window) {
  window->show();
  window->activateWindow();
  QApplication::setActiveWindow(window);
  Settle();
}

void TypeKey(QWidget* window, int key, Qt::KeyboardModifiers modifiers) {
  QWidget* target = window->focusWidget() ? window->focusWidget() : window;
  QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

QImage Picture(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace testenv
