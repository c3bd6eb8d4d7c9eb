// The test program's QApplication (see qtapp.h).
#include "tests/support/qtapp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

namespace testenv {

namespace {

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
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "velmora-tests";
    static char* argv[] = {name, nullptr};
    TheApp() = std::make_unique<QApplication>(argc, argv);
  }
  return *TheApp();
}

}  // namespace testenv
