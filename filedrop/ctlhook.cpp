// The control hook.
#include "filedrop/ctlhook.h"

#include <exception>

#include "image/imageerrors.h"
#include "platform/application.h"
#include "platform/messages.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/objectinstance.h"

TControlHook::TControlHook(TComponent* AOwner) : TComponent(AOwner) {
  FHookInstance = MakeObjectInstance([this](TMessage& Message) { HookWndProc(Message); });
  FUtilWnd = AllocateHWnd([this](TMessage& Message) { UtilWndProc(Message); });
  FTarget = htControl;
  FHookedWnd = 0;
}

TControlHook::~TControlHook() {
  SetHook(false);
  DeallocateHWnd(FUtilWnd);
  FreeObjectInstance(FHookInstance);
}

void TControlHook::Loaded() {
  TComponent::Loaded();
  SetControl(FControl);
}

void TControlHook::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (AComponent == FControl && Operation == opRemove) TargetChanged(tcControlRemoved);
}

void TControlHook::SetControl(TWinControl* Value) {
  SetHook(false);
  FControl = Value;
  // Asked of the control itself, whichever window gets hooked: with htForm
  // the hooked form may not own the control, and nothing else would tell us
  // when the control goes.
  if (FControl) FControl->FreeNotification(this);
  SetHook(true);
}

void TControlHook::SetTarget(THookTarget Value) {
  SetHook(false);
  FTarget = Value;
  SetHook(true);
}

TWinControl* TControlHook::GetHookControl() {
  if (FTarget != htForm) return FControl;
  // The chain of owners, not of parent windows.
  for (TComponent* c = FControl ? static_cast<TComponent*>(FControl) : this; c; c = c->Owner()) {
    if (auto* form = dynamic_cast<TCustomForm*>(c)) return form;
  }
  return nullptr;
}

void TControlHook::SetHook(bool Install) {
  if (ComponentState().Contains(csDesigning)) return;
  if (Install) InstallHook();
  else RemoveHook();
}

void TControlHook::InstallHook() {
  TWinControl* control = GetHookControl();
  // A second installation would record the stub as its own previous
  // procedure; a hook already in place is taken off first.
  RemoveHook();
  if (control && control->Handle() != 0) {
    control->FreeNotification(this);
    FHookedWnd = control->Handle();
    FPrevWndProc = reinterpret_cast<WNDPROC>(GetWindowLongA(FHookedWnd, GWL_WNDPROC));
    SetWindowLongA(FHookedWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(FHookInstance));
  } else if (FTarget == htForm) {
    throw Exception(Messages::SNoHookTarget);
  }
}

void TControlHook::RemoveHook() {
  if (FHookedWnd == 0) return;
  // Whatever control or form the properties name now, the window that has
  // the stub gets its procedure back while it exists: the stub must not
  // outlive the component in any window.
  if (IsWindow(FHookedWnd)) SetWindowLongA(FHookedWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(FPrevWndProc));
  FHookedWnd = 0;
}

void TControlHook::HookWndProc(TMessage& Message) {
  FMessageWnd = FHookedWnd;
  if (Message.Msg == WM_DESTROY) {
    PostMessageA(FUtilWnd, WM_REHOOK, 0, 0);
    SetHook(false);
  }
  WndProc(Message);
}

void TControlHook::UtilWndProc(TMessage& Message) {
  if (Message.Msg == WM_REHOOK) {
    try {
      TargetChanged(tcWindowDestroyed);
    } catch (const std::exception& e) {
      Application->HandleException(e);
    }
  }
  Message.Result = DefWindowProcA(FUtilWnd, Message.Msg, Message.WParam, Message.LParam);
}

void TControlHook::TargetChanged(TTargetChange Change) {
  if (Change == tcControlRemoved) FControl = nullptr;
  else SetHook(true);
}

void TControlHook::WndProc(TMessage& Message) {
  Message.Result = CallWindowProcA(FPrevWndProc, FMessageWnd, Message.Msg, Message.WParam, Message.LParam);
}
