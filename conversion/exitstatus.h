// The program's exit status, one rule for the window and the terminal: what
// a run did, gathered as it goes (the start-up step's report, the batches
// that ran, the errors shown, the questions nobody answered), and the status
// it gives.
#pragma once

#include "conversion/startup.h"
#include "platform/dialogs.h"

// What a run did, as far as its exit status tells.
struct TRunOutcome {
  bool QualityRejected = false;  // a /q value was not a number
  bool FilesMissing = false;     // a named file did not exist
  bool BatchRan = false;         // a batch ran: at once, by GO or by a drop
  int ErrorsShown = 0;           // error messages shown, the /q error aside
  int UnattendedAnswers = 0;     // questions no person answered (nobody could)
  bool WaitingNotConverted = false;  // nobody could be asked to convert the waiting files

  // The start-up step's part of it.
  void Add(const TStartupReport& report);
};

// 0  every named bitmap was converted or deliberately skipped (not a bitmap,
//    a person answered No, a person closed the window without GO);
// 1  something was not converted and nobody chose so: an error was shown, a
//    named file did not exist, or a question could not be put to a person;
// 2  the command line kept anything from being converted: a /q value that is
//    not a number when no batch ran. (The terminal also gives 2 when no file
//    is named: nothing can be dropped on it.)
int ExitStatus(const TRunOutcome& outcome);

// Shows the messages through another presenter and counts the errors among
// them, the /q error aside (it is about the command line and has its own
// status).
class TErrorCounter : public TMessagePresenter {
 public:
  explicit TErrorCounter(TMessagePresenter& shown) : FShown(shown) {}
  int Present(const TMessageRequest& request) override;
  int Count() const { return FCount; }

 private:
  TMessagePresenter& FShown;
  int FCount = 0;
};
