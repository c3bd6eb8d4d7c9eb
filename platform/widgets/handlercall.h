// Handlers run from Qt's event delivery the way a window procedure runs them:
// an error that escapes a handler goes to the standard error report and never
// unwinds through Qt.
#pragma once

#include <functional>

#include "platform/object.h"

void CallHandler(const std::function<void()>& handler);
// Raises a control's event when a handler is assigned.
void CallHandler(const TNotifyEvent& event, TObject* Sender);
