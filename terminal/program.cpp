// The terminal front-end: the start-up step and the batch with standard error
// as the window and prompts as the dialogs, and an exit status for scripts.
#include "terminal/program.h"

#include <unistd.h>
#include <string>
#include <vector>

#include "conversion/commandline.h"
#include "conversion/conversion.h"
#include "conversion/startup.h"
#include "platform/application.h"
#include "platform/dialogs.h"
#include "terminal/messages.h"
#include "terminal/terminalio.h"
#include "terminal/terminalpresenter.h"
#include "terminal/terminalwindow.h"

int RunTerminalProgram(int argc, char** argv) {
  Application->Title = "Velmora32";
  TTerminalOutput output(STDERR_FILENO, isatty(STDERR_FILENO) == 1);
  TTerminalPresenter presenter(output, STDIN_FILENO, TTerminalPresenter::TAnswerCheck([] {
                                 return WhyNobodyCanAnswer(STDIN_FILENO, STDERR_FILENO);
                               }));
  TErrorCounter errors(presenter);
  TMessagePresenterScope scope(&errors);
  TTerminalWindow window(output);
  window.OnBatchEnded = [&presenter](const std::string& path) { presenter.NameInNextError(path); };
  TConversion conversion(window);

  const std::vector<std::string> arguments = ProgramArguments(argc, argv);
  const int unseenBefore = MessagesUnseenAtTheEnd();

  try {
    conversion.FormShow(nullptr, arguments);
    const TStartupReport& report = conversion.StartupReport();
    if (report.Outcome == soInteractive || report.Outcome == soOptionsOnly) {
      // Nothing can be dropped on a terminal.
      output.Line(UsageText());
      return 2;
    }
    if (report.Outcome == soWaitForGo) {
      // The window drops missing files silently; here they are named.
      for (const std::string& name : report.MissingArguments) output.Line(Messages::SMissingFile + Printable(name));
      const std::string count = std::to_string(conversion.PendingFiles()->size());
      if (const std::string reason = presenter.WhyNobodyCanAnswer(); !reason.empty()) {
        output.Line(Messages::WaitingNotConverted(count, reason));
      } else {
        window.ShowSettings();
        if (MessageDlg(Messages::ConvertWaitingQuestion(count), mtConfirmation, {mbYes, mbNo}) == mrYes)
          conversion.GoBatch(nullptr);
      }
    }
  } catch (const std::exception& e) {
    Application->HandleException(e);
  }
  // The batch stops at its first error; the names after it would otherwise
  // pass without a word.
  if (const std::string notReached = window.NotReachedLine(); !notReached.empty()) output.Line(notReached);

  TRunOutcome outcome = conversion.Outcome();
  outcome.ErrorsShown = errors.Count();
  outcome.UnattendedAnswers = presenter.UnattendedAnswers() + MessagesUnseenAtTheEnd() - unseenBefore;
  return ExitStatus(outcome);
}
