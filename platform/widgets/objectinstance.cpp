// Object instances and hidden windows over the window table.
#include "platform/widgets/objectinstance.h"

#include <unordered_map>

namespace {
// The procedure each hidden window was made with, released with the window.
std::unordered_map<HWND, WNDPROC>& HiddenWindowProcs() {
  static std::unordered_map<HWND, WNDPROC> procs;
  return procs;
}
}  // namespace

WNDPROC MakeObjectInstance(TWndMethod Method) {
  return RegisterWindowProcedure([method = std::move(Method)](HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
    TMessage message{msg, wParam, lParam, 0};
    method(message);
    return message.Result;
  });
}

void FreeObjectInstance(WNDPROC ObjectInstance) { ReleaseWindowProcedure(ObjectInstance); }

HWND AllocateHWnd(TWndMethod Method) {
  const WNDPROC proc = MakeObjectInstance(std::move(Method));
  const HWND wnd = CreateHiddenWindow(proc);
  HiddenWindowProcs()[wnd] = proc;
  return wnd;
}

void DeallocateHWnd(HWND Wnd) {
  DestroyWindow(Wnd);
  if (auto it = HiddenWindowProcs().find(Wnd); it != HiddenWindowProcs().end()) {
    FreeObjectInstance(it->second);
    HiddenWindowProcs().erase(it);
  }
}
