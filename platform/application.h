// The application object: title, message dispatch, the end of the run and the
// standard error report.
#pragma once

#include <exception>
#include <functional>
#include <string>

class TApplication {
 public:
  std::string Title;

  // Lets the platform dispatch every pending message and returns when none
  // is left (a no-op without an event loop).
  void ProcessMessages();
  // Asks the run to end: the loop stops once the running handler returns.
  void Terminate();
  bool Terminated() const { return FTerminated; }

  // The standard error report, a message box (so it is defined with the
  // dialogs, in dialogs.cpp): the title as caption, the stop icon and OK,
  // showing the message with "." appended when its last byte sorts after
  // "."; EAbort shows nothing. Any other std::exception shows its what().
  void HandleException(const std::exception& e);
  // The text the report shows for a message.
  static std::string ErrorReportText(const std::string& message);

  // Front-ends install how messages are dispatched and what Terminate does
  // beyond setting the flag.
  std::function<void()> OnProcessMessages;
  std::function<void()> OnTerminate;

 private:
  bool FTerminated = false;
};

extern TApplication* Application;
