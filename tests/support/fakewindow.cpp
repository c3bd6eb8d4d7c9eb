// The fake window: the controls' rules (clamping, chkERASEClick) and the display operations.
#include "tests/support/fakewindow.h"

#include <algorithm>

#include "platform/application.h"

// Plays the conversion window without a screen: plain fields hold what the controls would show,
// and each operation on the display appends a line to Log. Displays and FilesBegun later pick
// entries out of Log by their opening words, so those texts must change together. Message
// processing is passed on to Application, where a test can hook in its own dispatch.
void TFakeWindow::SetQualityPosition(int value) {
  Quality = std::clamp(value, 10, 100);
  Log.push_back("SetQuality " + std::to_string(Quality));
}

void TFakeWindow::SetEraseSwitches(bool eraseSource, bool toRecycleBin) {
  // A change of chkERASE runs chkERASEClick, which enables chkAllowUndo with it.
  if (eraseSource != EraseChecked) {
    // Setting the same value again leaves AllowUndoEnabled as it was, as no change event would
    // run.
    EraseChecked = eraseSource;
    AllowUndoEnabled = EraseChecked;
  }
  AllowUndoChecked = toRecycleBin;
  Log.push_back(std::string("SetErase ") + (eraseSource ? "1" : "0") + " " + (toRecycleBin ? "1" : "0"));
}

void TFakeWindow::TrackBar1Change(TObject*) {
  // SetQualityPosition leaves this text alone: after a request for 5, Quality is 10 but the text
  // still reads "80%" until this runs and makes it "10%".
  QualityText = std::to_string(Quality) + "%";
  Log.push_back("TrackBar1Change " + std::to_string(Quality));
}

void TFakeWindow::BeginFileDisplay(const std::string& fileName) {
  Panel1 = "圧縮中: " + fileName;
  GaugeVisible = true;
  SwitchesVisible = false;
  Log.push_back("Begin " + fileName);
}

void TFakeWindow::tmpJPGProgress(TObject*, TProgressStage Stage, std::uint8_t PercentDone, bool, const TRect&,
                                 const std::string&) {
  // The gauge stops at 100 while the panel and the log keep the raw value: 120 gives a gauge of
  // 100 and "120%".
  GaugeProgress = std::min<int>(PercentDone, 100);
  Panel0 = std::to_string(PercentDone) + "%";
  Log.push_back("Progress " + std::to_string(PercentDone));
  // Runs last, so the callback sees the fields and the log already up to date.
  if (OnProgress) OnProgress(Stage, PercentDone);
}

void TFakeWindow::EndFileDisplay() {
  Panel0.clear();
  Panel1.clear();
  GaugeVisible = false;
  SwitchesVisible = true;
  Log.push_back("End");
}

void TFakeWindow::ShowGoButton() {
  GoVisible = true;
  Log.push_back("ShowGo");
}

void TFakeWindow::Close() {
  Closed = true;
  Log.push_back("Close");
  Application->Terminate();
}

bool TFakeWindow::DispatchesMessages() const { return static_cast<bool>(Application->OnProcessMessages); }

void TFakeWindow::ProcessMessages() { Application->ProcessMessages(); }

void TFakeWindow::AwaitDropsInFlight() {
  // Nothing here lowers DropsInFlight, the test's dispatch must; the limit keeps an undelivered
  // drop from hanging the test.
  for (int round = 0; round < 100 && DropsInFlight > 0; ++round) Application->ProcessMessages();
}

std::vector<std::string> TFakeWindow::Displays() const {
  std::vector<std::string> result;
  // rfind with position 0 matches at the start of the entry and nowhere else.
  for (const std::string& entry : Log)
    if (entry.rfind("Begin ", 0) == 0 || entry == "End" || entry.rfind("Progress ", 0) == 0) result.push_back(entry);
  return result;
}

std::vector<std::string> TFakeWindow::FilesBegun() const {
  std::vector<std::string> result;
  // Skips the six characters of "Begin ", so "Begin a.bmp" gives "a.bmp".
  for (const std::string& entry : Log)
    if (entry.rfind("Begin ", 0) == 0) result.push_back(entry.substr(6));
  return result;
}
