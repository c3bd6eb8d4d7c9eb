// The application object: its title, the message dispatch a front-end
// installs and the end of the run. Its standard error report is a message
// box, so it lives with the dialogs (dialogs.cpp).
#include "platform/application.h"

namespace {
TApplication TheApplication;
}

TApplication* Application = &TheApplication;

void TApplication::ProcessMessages() {
  if (OnProcessMessages) OnProcessMessages();
}

void TApplication::Terminate() {
  FTerminated = true;
  if (OnTerminate) OnTerminate();
}
