// The terminal window operations.
#include "terminal/terminalwindow.h"

#include <algorithm>

#include "image/paths.h"
#include "platform/application.h"
#include "platform/messages.h"
#include "platform/quotednames.h"
#include "terminal/messages.h"

// Reports a batch as lines of text: the settings once, a name and a progress bar for each file,
// and a summary of the bitmaps an error left undone. BeginFileDisplay resets the percentage that
// tmpJPGProgress compares with, and EndFileDisplay ends the line. Hashes gathered by
// EntryConverted let BatchEndedAt fill FNotReached, which NotReachedLine puts into words.
void TTerminalWindow::SetQualityPosition(int value) { FQuality = std::clamp(value, 10, 100); }

void TTerminalWindow::SetEraseSwitches(bool eraseSource, bool toRecycleBin) {
  FEraseSource = eraseSource;
  FToRecycleBin = toRecycleBin;
}

std::string TTerminalWindow::SettingsLine() const {
  return Messages::SettingsLine(FQuality, FEraseSource, FToRecycleBin, FOverwriteAll);
}

void TTerminalWindow::ShowSettings() {
  if (FSettingsShown) return;
  FSettingsShown = true;
  FOutput.Line(SettingsLine());
}

std::string TTerminalWindow::ProgressBar(int percent) {
  constexpr int width = 30;
  // Rounds down, so 42 gives 1260 / 100 = 12 marks and 18 dashes, and 99 still leaves one dash.
  const int done = percent * width / 100;
  std::string digits = std::to_string(percent);
  digits.insert(0, 3 - digits.size(), ' ');
  return "  [" + std::string(done, '#') + std::string(width - done, '-') + "] " + digits + "%";
}

void TTerminalWindow::BeginFileDisplay(const std::string& fileName) {
  ShowSettings();
  FOutput.Line(Messages::SConverting + Printable(fileName));
  // No percentage equals -1, so even a first report of 0 draws the bar.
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

void TTerminalWindow::BatchEndedAt(const std::vector<std::string>& files, std::size_t index) {
  // Names that are not bitmaps are skipped without a word by any batch, so
  // only the bitmaps count as left undone.
  FNotReached.clear();
  // binary_search needs sorted hashes, and EntryConverted appends them in conversion order.
  std::sort(FConverted.begin(), FConverted.end());
  auto converted = [this](const std::string& name) {
    return std::binary_search(FConverted.begin(), FConverted.end(), std::hash<std::string>()(name));
  };
  // Starts behind the failed file, which is therefore not counted itself.
  for (std::size_t i = index + 1; i < files.size(); ++i)
    if (IsBitmapEntry(files[i]) && !converted(files[i])) FNotReached.push_back(files[i]);
  // Called last, so the handler can already ask for NotReachedLine.
  if (OnBatchEnded) OnBatchEnded(files[index]);
}

std::string TTerminalWindow::NotReachedLine() const {
  if (FNotReached.empty()) return "";
  std::string names;
  const std::size_t shown = std::min(FNotReached.size(), NotReachedShown);
  for (std::size_t i = 0; i < shown; ++i) names += (i ? ", " : "") + ShownListItem(FNotReached[i]);
  const std::size_t more = FNotReached.size() - shown;
  // With five names left, three are listed and the last argument is "2".
  return Messages::NotReachedLine(std::to_string(FNotReached.size()), names, more ? std::to_string(more) : "");
}

void TTerminalWindow::Close() { Application->Terminate(); }
