// A window for the conversion logic in tests: holds the settings the way the
// controls do, keeps the display state, and logs every operation.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "conversion/conversionwindow.h"

class TFakeWindow : public TConversionWindow {
 public:
  int QualityPosition() const override { return Quality; }
  void SetQualityPosition(int value) override;
  bool EraseSource() const override { return EraseChecked; }
  bool ToRecycleBin() const override { return AllowUndoChecked; }
  void SetEraseSwitches(bool eraseSource, bool toRecycleBin) override;
  void TrackBar1Change(TObject* Sender) override;
  void BeginFileDisplay(const std::string& fileName) override;
  void tmpJPGProgress(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone, bool RedrawNow, const TRect& R,
                      const std::string& Msg) override;
  void EndFileDisplay() override;
  void ShowGoButton() override;
  // Logs, marks the window closed and asks the application to end.
  void Close() override;
  HWND WindowHandle() const override { return Handle; }
  // Dispatches messages (Application->ProcessMessages) while DropsInFlight
  // is above zero, a hundred rounds at most.
  void AwaitDropsInFlight() override;
  // As the platform's: messages are dispatched where the test installed a
  // dispatch (Application->OnProcessMessages).
  bool DispatchesMessages() const override;
  void ProcessMessages() override;

  // Entries: "TrackBar1Change 80", "SetQuality 60", "SetErase 1 0",
  // "Begin a.bmp", "Progress 0", "End", "ShowGo", "Close".
  std::vector<std::string> Log;
  // Only the Begin/End/Progress entries, or only the file names begun.
  std::vector<std::string> Displays() const;
  std::vector<std::string> FilesBegun() const;

  // The controls' state.
  int Quality = 80;
  bool EraseChecked = false;
  bool AllowUndoChecked = true;
  bool AllowUndoEnabled = false;
  std::string QualityText = "80%";
  bool GoVisible = false;
  bool GaugeVisible = false;
  int GaugeProgress = 0;
  bool SwitchesVisible = true;
  std::string Panel0, Panel1;
  bool Closed = false;
  HWND Handle = 42;
  // Drops taken and not yet delivered: the test's dispatch delivers them.
  int DropsInFlight = 0;

  // Runs at each progress notification, as the window's message dispatch would.
  std::function<void(TProgressStage, std::uint8_t)> OnProgress;
};
