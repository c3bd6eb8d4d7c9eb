// The message dialogs as terminal prompts: the kind's caption and the text,
// then the buttons with their keys. Enter presses the default button, Esc the
// cancel button; end of input closes the dialog (Cancel). When nobody can
// answer at the terminal (see WhyNobodyCanAnswer) nothing waits: a question
// gets the answer Esc would give, with the reason, and a notice is only
// printed.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialogs.h"
#include "terminal/messages.h"
#include "terminal/terminalio.h"

class TTerminalPresenter : public TMessagePresenter {
 public:
  // Why nobody can answer now (empty: a person can); asked before every
  // prompt, since the program can be sent to the background meanwhile.
  using TAnswerCheck = std::function<std::string()>;

  TTerminalPresenter(TTerminalOutput& output, int inputFd, TAnswerCheck check)
      : FOutput(output), FInput(inputFd), FCheck(std::move(check)) {}
  // A fixed choice: prompts on inputFd, or never ("input is not a terminal").
  TTerminalPresenter(TTerminalOutput& output, int inputFd, bool interactive)
      : TTerminalPresenter(output, inputFd,
                           [interactive]() -> std::string { return interactive ? "" : Messages::SInputNotTerminal; }) {}

  int Present(const TMessageRequest& request) override;

  std::string WhyNobodyCanAnswer() const { return FCheck(); }
  // Questions no person answered: nobody could, or input closed.
  int UnattendedAnswers() const { return FUnattended; }
  // The next error shown concerns this file: its line names it, unless the
  // error's text does.
  void NameInNextError(std::string path) { FErrorFile = std::move(path); }

  // A button's key ('Y' for "はい(&Y)"; 'A' for All, which has no
  // accelerator) and its label with the key ("はい(Y)", "すべて(A)").
  static char ButtonKey(TMsgDlgBtn button);
  static std::string ButtonLabel(TMsgDlgBtn button);

 private:
  int ReadAnswer(TMsgDlgButtons buttons);
  TTerminalOutput& FOutput;
  int FInput;
  TAnswerCheck FCheck;
  int FUnattended = 0;
  std::string FErrorFile;
};
