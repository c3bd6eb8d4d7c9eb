// The message dialogs as terminal prompts: the kind's caption and the text,
// then the buttons with their keys. Enter presses the default button, Esc the
// cancel button; end of input closes the dialog (Cancel). When standard input
// is not a terminal nothing waits: a question gets the answer Esc would give
// and a notice is only printed.
#pragma once

#include <string>

#include "platform/dialogs.h"
#include "terminal/terminalio.h"

class TTerminalPresenter : public TMessagePresenter {
 public:
  TTerminalPresenter(TTerminalOutput& output, int inputFd, bool interactive)
      : FOutput(output), FInput(inputFd), FInteractive(interactive) {}

  int Present(const TMessageRequest& request) override;

  bool Interactive() const { return FInteractive; }
  // Questions no person answered: input not a terminal, or closed.
  int UnattendedAnswers() const { return FUnattended; }
  // Messages of kind error that were shown.
  int ErrorsShown() const { return FErrors; }

  // A button's key ('Y' for "はい(&Y)"; 'A' for All, which has no
  // accelerator) and its label with the key ("はい(Y)", "すべて(A)").
  static char ButtonKey(TMsgDlgBtn button);
  static std::string ButtonLabel(TMsgDlgBtn button);

 private:
  int ReadAnswer(TMsgDlgButtons buttons);
  TTerminalOutput& FOutput;
  int FInput;
  bool FInteractive;
  int FUnattended = 0;
  int FErrors = 0;
};
