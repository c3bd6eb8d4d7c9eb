// The window operations of the start-up step and the batch, as terminal
// output: the settings once before the first file, "圧縮中: " and the name
// per file, and on a terminal a progress bar redrawn in place.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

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
  void tmpJPGProgress(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone, bool RedrawNow, const TRect& R,
                      const std::string& Msg) override;
  void EndFileDisplay() override;
  void BatchEndedAt(const std::vector<std::string>& files, std::size_t index) override;
  void EntryConverted(const std::string& path) override { FConverted.push_back(std::hash<std::string>()(path)); }
  void ShowGoButton() override {}
  void Close() override;
  HWND WindowHandle() const override { return 0; }

  // "圧縮率 80% / 元のBMPファイル: 残す / 既存のJPEGファイル: 確認して上書き"
  std::string SettingsLine() const;
  // Prints the settings line unless it has been printed.
  void ShowSettings();
  // "  [###...---]  42%"
  static std::string ProgressBar(int percent);

  // Told the name of the file whose error ends the batch, before the error
  // is shown.
  std::function<void(const std::string&)> OnBatchEnded;
  // After a batch ended by an error: how many bitmaps named after the failed
  // file were never reached and not converted under that name earlier in the
  // run, with the first few; empty when none were. Each name is shown as one
  // item of a list (ShownListItem), so a comma in a name cannot split it.
  std::string NotReachedLine() const;
  // How many names NotReachedLine shows before it only counts.
  static constexpr std::size_t NotReachedShown = 3;

 private:
  TTerminalOutput& FOutput;
  bool FOverwriteAll = false;
  int FQuality = 80;
  bool FEraseSource = false;
  bool FToRecycleBin = true;
  bool FSettingsShown = false;
  int FPercentShown = -1;
  std::vector<std::string> FNotReached;
  // The entries whose JPEG file the run wrote, by their names' hashes: a
  // run of any length keeps eight bytes an entry for the one line that asks.
  std::vector<std::size_t> FConverted;
};
