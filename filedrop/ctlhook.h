// TControlHook: a component that puts itself in front of one window's
// procedure (a control's, or that of the form found among the owners) and
// follows that window when it is destroyed and made anew. Descendants act on
// the messages in WndProc and learn of moves in TargetChanged.
#pragma once

#include <cstdint>

#include "platform/widgets/component.h"
#include "platform/widgets/messages.h"
#include "platform/widgets/wincontrol.h"
#include "platform/widgets/windowtable.h"

enum THookTarget : std::uint8_t { htControl, htForm };

enum TTargetChange : std::uint8_t { tcControlRemoved = 1, tcWindowDestroyed = 2 };

// Posted to the hook's own hidden window when the hooked window is destroyed.
inline constexpr UINT WM_REHOOK = WM_USER + 1;

class TControlHook : public TComponent {
 public:
  explicit TControlHook(TComponent* AOwner);
  ~TControlHook() override;

  TWinControl* Control() const { return FControl; }
  void SetControl(TWinControl* Value);

 protected:
  THookTarget Target() const { return FTarget; }
  void SetTarget(THookTarget Value);

  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  TWinControl* GetHookControl();
  void SetHook(bool Install);
  void HookWndProc(TMessage& Message);
  void UtilWndProc(TMessage& Message);

  virtual void TargetChanged(TTargetChange Change);
  virtual void WndProc(TMessage& Message);

  THookTarget FTarget;
  TWinControl* FControl = nullptr;
  WNDPROC FHookInstance = nullptr;
  WNDPROC FPrevWndProc = nullptr;
  HWND FHookedWnd = 0;
  HWND FUtilWnd = 0;

 private:
  void InstallHook();
  void RemoveHook();

  // The window the message being handled came to: the hooked one, kept apart
  // because a WM_DESTROY unhooks before it is passed on.
  HWND FMessageWnd = 0;
};
