// The terminal window operations.
#include "terminal/terminalwindow.h"

#include <algorithm>

#include "platform/application.h"

void TTerminalWindow::SetQualityPosition(int value) { FQuality = std::clamp(value, 10, 100); }

void TTerminalWindow::SetEraseSwitches(bool eraseSource, bool toRecycleBin) {
  FEraseSource = eraseSource;
  FToRecycleBin = toRecycleBin;
}

std::string TTerminalWindow::SettingsLine() const {
  std::string line = "品質 " + std::to_string(FQuality) + "% / 元のBMPファイル: ";
  line += !FEraseSource ? "残す" : FToRecycleBin ? "ゴミ箱へ移動" : "完全に削除";
  line += " / 既存のJPEGファイル: ";
  line += FOverwriteAll ? "確認せずに上書き" : "確認して上書き";
  return line;
}

void TTerminalWindow::ShowSettings() {
  if (FSettingsShown) return;
  FSettingsShown = true;
  FOutput.Line(SettingsLine());
}

std::string TTerminalWindow::ProgressBar(int percent) {
  constexpr int width = 30;
  const int done = percent * width / 100;
  std::string digits = std::to_string(percent);
  digits.insert(0, 3 - digits.size(), ' ');
  return "  [" + std::string(done, '#') + std::string(width - done, '-') + "] " + digits + "%";
}

void TTerminalWindow::BeginFileDisplay(const std::string& fileName) {
  ShowSettings();
  FOutput.Line("圧縮中: " + Printable(fileName));
  FPercentShown = -1;
}

void TTerminalWindow::tmpJPGProgress(TObject*, TProgressStage, std::uint8_t PercentDone, bool, const TRect&,
                                     const std::string&) {
  // Like the gauge: held at 100, drawn only when the whole percentage changes.
  const int percent = std::min<int>(PercentDone, 100);
  if (FOutput.IsTerminal() && percent != FPercentShown) FOutput.Redraw(ProgressBar(percent));
  FPercentShown = percent;
  Application->ProcessMessages();
}

void TTerminalWindow::EndFileDisplay() { FOutput.EndLine(); }

void TTerminalWindow::Close() { Application->Terminate(); }
