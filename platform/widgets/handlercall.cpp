// Handlers run from Qt's event delivery, with the standard error report as
// their last catch.
#include "platform/widgets/handlercall.h"

#include <exception>

#include "platform/application.h"

void CallHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    Application->HandleException(e);
  }
}

void CallHandler(const TNotifyEvent& event, TObject* Sender) {
  if (!event) return;
  CallHandler([&] { event(Sender); });
}
