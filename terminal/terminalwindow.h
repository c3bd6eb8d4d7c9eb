// The window operations of the start-up step and the batch, as terminal
// output: the settings once before the first file, "圧縮中: " and the name
// per file, and on a terminal a progress bar redrawn in place.
#pragma once

#include "conversion/conversionwindow.h"
#include "terminal/terminalio.h"


class TTerminalWindow : public TConversionWindow {
 public:
  explicit TTerminalWindow(TTerminalOutput& output) : FOutput(output) {}
  // Kept until the front-end stops calling it: the start-up step now hands
  // OverwriteAll over itself (SetOverwriteAll).

  int QualityPosition() const override { return FQuality; }
  void SetQualityPosition(int value) override;
  bool EraseSource() const override { return FEraseSource; }
  bool ToRecycleBin() const override { return FToRecycleBin; }
  void SetEraseSwitches(bool eraseSource, bool toRecycleBin) override;
  void SetOverwriteAll(bool on) override { FOverwriteAll = on; }
  void TrackBar1Change(TObject*) override {}
  void BeginFileDisplay(const std::string& fileName) override;
  void tmpJPGProgress(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone, bool RedrawNow,
                      const TRect& R, const std::string& Msg) override;
  void EndFileDisplay() override;
  void ShowGoButton() override {}
  void Close() override;
  HWND WindowHandle() const override { return 0; }

  // "品質 80% / 元のBMPファイル: 残す / 既存のJPEGファイル: 確認して上書き"
  std::string SettingsLine() const;
  // Prints the settings line unless it has been printed.
  void ShowSettings();
  // "  [###...---]  42%"
  static std::string ProgressBar(int percent);

 private:
  TTerminalOutput& FOutput;
  bool FOverwriteAll = false;
  int FQuality = 80;
  bool FEraseSource = false;
  bool FToRecycleBin = true;
  bool FSettingsShown = false;
  int FPercentShown = -1;
};
