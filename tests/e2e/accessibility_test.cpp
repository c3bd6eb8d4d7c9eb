// The window as a screen reader reads it over the accessibility bus (AT-SPI):
// a frame titled "Velmora 32", the slider named after its label, the gauge a
// progress bar named by its percentage that offers nothing to change, the
// status panels with their texts, and the gauge's name moving while a batch
// runs. The reading is done by
// accessibility_check.py with Debian's pyatspi, in a D-Bus session of its
// own on a private X server; without those packages the test is skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"
#include "tests/support/xserver.h"

namespace {

namespace fs = std::filesystem;

const char* const Python = "/usr/bin/python3";  // the one Debian's pyatspi is installed for
const char* const BusLauncher = "/usr/libexec/at-spi-bus-launcher";

// What is missing for the test, or nothing.
std::string MissingTools() {
  testenv::ProgramSetup setup;
  setup.TimeoutSeconds = 30;
  if (!testenv::OutputOf({Python, "-c", "import pyatspi"}, setup)) return "python3-pyatspi";
  if (!fs::exists(BusLauncher)) return "at-spi2-core";
  if (!testenv::OutputOf({"dbus-run-session", "--", "true"}, setup)) return "dbus (dbus-run-session)";
  return {};
}

struct TControl {
  std::string Role, Name, Value, Actions;
};

// The lines "KIND ROLE|NAME|VALUE|ACTIONS" of the check's output of that kind.
std::vector<TControl> Lines(const std::string& output, const std::string& kind) {
  std::vector<TControl> found;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(kind + " ", 0) != 0) continue;
    std::istringstream fields(line.substr(kind.size() + 1));
    TControl c;
    std::getline(fields, c.Role, '|');
    std::getline(fields, c.Name, '|');
    std::getline(fields, c.Value, '|');
    std::getline(fields, c.Actions);
    found.push_back(c);
  }
  return found;
}

bool Has(const std::vector<TControl>& controls, const TControl& wanted) {
  for (const TControl& c : controls)
    if (c.Role == wanted.Role && c.Name == wanted.Name && (wanted.Value == "*" || c.Value == wanted.Value)) return true;
  return false;
}

TEST(Accessibility, AScreenReaderReadsEveryControlAndTheGaugeDuringABatch) {
  if (const std::string missing = MissingTools(); !missing.empty())
    GTEST_SKIP() << "needs " << missing << " (scripts/packages.d/test.txt)";
  const testenv::TXServer server;
  testenv::TempDir dir, runtime;
  // Files waiting for GO that take a while together, so that the gauge can
  // be read while they are converted.
  std::vector<std::string> arguments;
  for (int i = 0; i < 12; ++i) {
    arguments.push_back("p" + std::to_string(i) + ".bmp");
    testenv::WriteBytes(dir / arguments.back(), testenv::LargeRunLengthBitmap(8000, 8000, 0x336699));
  }
  testenv::ProgramSetup setup;
  setup.WorkingFolder = dir.Path();
  setup.Environment = {{"DISPLAY", server.Display},
                       {"QT_QPA_PLATFORM", "xcb"},
                       {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                       {"XDG_RUNTIME_DIR", runtime.Path().string()},
                       // One thread: each file is encoded while the gauge
                       // shows it, none is made ahead and named at once.
                       {"VELMORA32_THREADS", "1"}};
  setup.TimeoutSeconds = 180;
  std::vector<std::string> command{"--", Python, std::string(VELMORA_SOURCE_DIR) + "/tests/e2e/accessibility_check.py",
                                   VELMORA32_PATH};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const testenv::ProgramRun run = testenv::RunProgram("dbus-run-session", command, setup);
  ASSERT_EQ(run.Status, 0) << run.Output << run.Errors;

  const std::vector<TControl> controls = Lines(run.Output, "control");
  const std::string quality = Messages::SQualityLabel;
  for (const TControl& wanted :
       {TControl{"frame", "Velmora 32", ""}, TControl{"slider", quality, "80"}, TControl{"label", quality, ""},
        TControl{"label", "80%", ""}, TControl{"check box", Messages::SEraseSourceSwitch, ""},
        TControl{"push button", "GO!", ""}, TControl{"status bar", "", ""}, TControl{"progress bar", "0%", ""}})
    EXPECT_TRUE(Has(controls, wanted)) << wanted.Role << " " << wanted.Name << "\n" << run.Output;
  // Nothing a reader could offer to do to the gauge (no Increase, Decrease).
  for (const TControl& c : controls) {
    if (c.Role == "progress bar") {
      EXPECT_EQ(c.Actions, "") << run.Output;
    }
  }
  // The two status panels, empty before the batch.
  int panels = 0;
  for (const TControl& c : controls) panels += c.Role == "label" && c.Name.empty();
  EXPECT_GE(panels, 2) << run.Output;

  const std::vector<TControl> during = Lines(run.Output, "during");
  bool gaugeMoved = false, percentMoved = false, panelNamesFile = false;
  for (const TControl& c : during) {
    gaugeMoved = gaugeMoved || (c.Role == "progress bar" && c.Name != "0%" && !c.Name.empty());
    if (c.Role == "progress bar") {
      EXPECT_EQ(c.Actions, "") << run.Output;
    }
    percentMoved = percentMoved || (c.Role == "label" && c.Name.size() > 1 && c.Name.back() == '%' && c.Name != "0%");
    panelNamesFile = panelNamesFile || (c.Role == "label" && c.Name.rfind("圧縮中: p", 0) == 0);
  }
  // The gauge's own name is read between two steps of the batch's work,
  // which is often just as a file begins (0%): the gui test checks the name
  // the gauge gives, this one that a reader sees the progress move at all.
  EXPECT_TRUE(gaugeMoved || percentMoved) << run.Output;
  EXPECT_TRUE(panelNamesFile) << run.Output;
  EXPECT_NE(run.Output.find("status 0"), std::string::npos) << run.Output;
  for (const std::string& name : arguments)
    EXPECT_TRUE(fs::exists(dir / (name.substr(0, name.size() - 4) + ".jpg"))) << name;
}

}  // namespace
