// Window procedures that call a component's message handler, and hidden
// windows whose messages go to one.
#pragma once

#include <functional>

#include "platform/widgets/messages.h"
#include "platform/widgets/windowtable.h"

// A message handler of an object.
using TWndMethod = std::function<void(TMessage& Message)>;

// A window procedure that hands every message to Method as a TMessage whose
// Result starts at 0, and returns that Result. The window handle is not
// handed over.
WNDPROC MakeObjectInstance(TWndMethod Method);
void FreeObjectInstance(WNDPROC ObjectInstance);

// A hidden window whose messages go to Method. Deallocating it drops the
// messages still posted to it.
HWND AllocateHWnd(TWndMethod Method);
void DeallocateHWnd(HWND Wnd);
