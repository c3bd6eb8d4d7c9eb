// The application object: its title, the message dispatch a front-end
// installs, the end of the run and the standard error report.
#include "platform/application.h"

#include "platform/dialogs.h"
#include "platform/exceptions.h"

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

std::string TApplication::ErrorReportText(const std::string& message) {
  // Byte order: every byte of a UTF-8 multi-byte character sorts after '.'.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
    return message + ".";
  return message;
}

void TApplication::HandleException(const std::exception& e) {
  if (dynamic_cast<const EAbort*>(&e)) return;
  const auto* error = dynamic_cast<const Exception*>(&e);
  TMessageRequest request;
  request.Caption = Title;
  request.Kind = mtError;
  request.Text = ErrorReportText(error ? error->Message : std::string(e.what()));
  request.Buttons = {mbOK};
  // The report is a system message box, not a modal form: it shows even when
  // the application is already ending.
  MessagePresenter()->Present(request);
}
