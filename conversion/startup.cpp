// The start-up step: the command line's options and files, the outcome, and
// NotExist.txt.
#include "conversion/startup.h"

#include "conversion/commandline.h"
#include "conversion/messages.h"
#include "image/atomicfile.h"
#include "image/imageerrors.h"
#include "image/paths.h"
#include "platform/application.h"
#include "platform/dialogs.h"

TStartupReport StartupStep(TConversionWindow& window, const std::vector<std::string>& arguments,
                           TStringList& PendingFiles, bool& OverwriteAll) {
  TStartupReport report;
  TStringList missing;
  bool optionsGiven = false;
  OverwriteAll = false;
  int fileArguments = 0;
  window.TrackBar1Change(nullptr);

  bool anyArgument = false;
  for (const std::string& argument : arguments) anyArgument = anyArgument || !argument.empty();
  if (!anyArgument) return report;

  window.SetQualityPosition(80);
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    if (argument.empty()) continue;
    if (!optionsEnded && argument == EndOfOptions) {
      optionsEnded = true;
      continue;
    }
    switch (optionsEnded ? akFile : ClassifyArgument(argument)) {
      case akQuality: {
        int value = 0;
        if (TryQualityValue(argument, value)) {
          window.SetQualityPosition(value);  // the track bar clamps to 10..100
          optionsGiven = true;
        } else {
          report.QualityRejected = true;
          MessageDlg(Messages::SQualityFormat, mtError, {mbOK});
          window.SetQualityPosition(80);
        }
        break;
      }
      case akErase:
        window.SetEraseSwitches(true, true);
        optionsGiven = true;
        break;
      case akEraseForGood:
        window.SetEraseSwitches(true, false);
        optionsGiven = true;
        break;
      case akOverwriteAll:
        OverwriteAll = true;
        optionsGiven = true;
        break;
      case akFile:
        ++fileArguments;
        (FileExists(argument) ? PendingFiles : missing).push_back(argument);
        break;
    }
  }
  window.TrackBar1Change(nullptr);
  window.SetOverwriteAll(OverwriteAll);
  report.FileArguments = fileArguments;
  report.MissingArguments = missing;

  if (fileArguments == 0) {
    report.Outcome = soOptionsOnly;
    return report;
  }
  if (PendingFiles.empty()) {
    report.Outcome = soNoFileFound;
    MessageDlg(Messages::SNoFileFound, mtError, {mbOK});
    return report;
  }
  if (!optionsGiven) {
    report.Outcome = soWaitForGo;
    window.TrackBar1Change(nullptr);
    window.ShowGoButton();
    return report;
  }

  report.Outcome = soConvertAtOnce;
  if (static_cast<std::size_t>(fileArguments) > PendingFiles.size()) {
    try {
      WriteNotExistFile(missing);
    } catch (const std::exception& e) {
      report.NotExistFailed = true;
      Application->HandleException(e);
      return report;
    }
    MessageDlg(Messages::SNotExistWritten, mtInformation, {mbOK});
  }
  return report;
}

void WriteNotExistFile(const TStringList& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  // Written as a JPEG file is: the name itself gets a new file, so a link of
  // that name (planted by another user of a shared folder, say) never leads
  // the write to the file behind it, and a FIFO or device is refused before
  // anything is opened, so nothing waits on a reader.
  TAtomicFile(NotExistFileName).Commit(std::vector<std::uint8_t>(text.begin(), text.end()));
}
