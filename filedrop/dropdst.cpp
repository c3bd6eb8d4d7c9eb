// The file drop target.
#include "filedrop/dropdst.h"

#include <exception>
#include <vector>

#include "platform/application.h"

TDropDst::TDropDst(TComponent* AOwner) : TControlHook(AOwner) { FAcceptDrop = true; }

// The window stays registered: only AcceptDrop = false withdraws it.
TDropDst::~TDropDst() = default;

void TDropDst::Loaded() {
  TControlHook::Loaded();
  UpdateAcceptFiles();
}

void TDropDst::SetControl(TWinControl* Value) {
  const HWND left = FHookedWnd;
  try {
    TControlHook::SetControl(Value);
  } catch (...) {
    WithdrawLeftWindow(left);
    throw;
  }
  WithdrawLeftWindow(left);
  UpdateAcceptFiles();
}

void TDropDst::SetTarget(THookTarget Value) {
  const HWND left = FHookedWnd;
  try {
    TControlHook::SetTarget(Value);
  } catch (...) {
    WithdrawLeftWindow(left);
    throw;
  }
  WithdrawLeftWindow(left);
  UpdateAcceptFiles();
}

// A window the hook has left must not go on taking drops that nobody handles.
void TDropDst::WithdrawLeftWindow(HWND Left) {
  if (Left != 0 && Left != FHookedWnd) DragAcceptFiles(Left, 0);
}

void TDropDst::SetAcceptDrop(bool Value) {
  if (Value == FAcceptDrop) return;
  FAcceptDrop = Value;
  UpdateAcceptFiles();
}

void TDropDst::UpdateAcceptFiles() {
  if (FHookedWnd != 0) DragAcceptFiles(FHookedWnd, FAcceptDrop ? BOOL(-1) : BOOL(0));
}

void TDropDst::TargetChanged(TTargetChange Change) {
  TControlHook::TargetChanged(Change);
  UpdateAcceptFiles();
}

void TDropDst::WndProc(TMessage& Message) {
  if (Message.Msg != WM_DROPFILES) {
    TControlHook::WndProc(Message);
    return;
  }
  const auto drop = static_cast<HDROP>(Message.WParam);
  try {
    DoFileDrop(drop);
  } catch (const std::exception& e) {
    Application->HandleException(e);
  }
  DragFinish(drop);
}

void TDropDst::DoFileDrop(HDROP Drop) {
  if (!FOnFileDrop) return;
  TStringList Files;
  const UINT count = DragQueryFileA(Drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT index = 0; index < count; ++index) {
    // The length first, so a path of any length arrives whole.
    const UINT length = DragQueryFileA(Drop, index, nullptr, 0);
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    DragQueryFileA(Drop, index, buffer.data(), length + 1);
    Files.emplace_back(buffer.data());
  }
  POINT point;
  DragQueryPoint(Drop, &point);
  // A copy: the handler may assign OnFileDrop while it runs.
  const TFileDropEvent handler = FOnFileDrop;
  handler(this, Files, point.x, point.y);
}
