// The terminal front-end: the start-up step and the batch with standard error
// as the window and prompts as the dialogs, and an exit status for scripts.
#include "terminal/program.h"

#include <csignal>
#include <string>
#include <unistd.h>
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

namespace {

// While the run lasts, the terminal's job control cannot stop the program: a
// read from the background fails (and counts as nobody answering) instead of
// stopping it, and a write from the background goes through.
class TNoJobControlStops {
 public:
  TNoJobControlStops() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTTIN, &ignore, &FOldIn);
    sigaction(SIGTTOU, &ignore, &FOldOut);
  }
  ~TNoJobControlStops() {
    sigaction(SIGTTIN, &FOldIn, nullptr);
    sigaction(SIGTTOU, &FOldOut, nullptr);
  }
  TNoJobControlStops(const TNoJobControlStops&) = delete;
  TNoJobControlStops& operator=(const TNoJobControlStops&) = delete;

 private:
  struct sigaction FOldIn {}, FOldOut {};
};

}  // namespace

int RunTerminalProgram(int argc, char** argv) {
  TNoJobControlStops noStops;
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

  bool notAsked = false;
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
        notAsked = true;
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
  outcome.UnattendedAnswers = presenter.UnattendedAnswers();
  outcome.WaitingNotConverted = notAsked;
  return ExitStatus(outcome);
}
