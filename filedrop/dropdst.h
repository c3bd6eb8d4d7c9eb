// TDropDst: the control hook as a target for files dropped from the file
// manager. It registers the hooked window for drops and hands each drop's
// paths, in one list, with the drop point, to OnFileDrop.
#pragma once

#include <functional>

#include "filedrop/ctlhook.h"
#include "platform/object.h"
#include "platform/strings.h"
#include "platform/widgets/shelldrop.h"

// Sender is the drop target; Files the dropped paths in the order the drop
// numbers them; X and Y the drop point in client pixels of the hooked window.
// Files lives only for the call.
using TFileDropEvent = std::function<void(TObject* Sender, const TStrings& Files, int X, int Y)>;

class TDropDst : public TControlHook {
 public:
  explicit TDropDst(TComponent* AOwner);
  ~TDropDst() override;

  // Control and Target move the hook; at run time the registration for
  // drops moves with it.
  void SetControl(TWinControl* Value);
  using TControlHook::Target;
  void SetTarget(THookTarget Value);

  const TFileDropEvent& OnFileDrop() const { return FOnFileDrop; }
  void SetOnFileDrop(TFileDropEvent Value) { FOnFileDrop = std::move(Value); }

  bool AcceptDrop() const { return FAcceptDrop; }
  void SetAcceptDrop(bool Value);

 protected:
  void Loaded() override;
  void TargetChanged(TTargetChange Change) override;
  void WndProc(TMessage& Message) override;

  void UpdateAcceptFiles();
  void DoFileDrop(HDROP Drop);

  TFileDropEvent FOnFileDrop;
  bool FAcceptDrop;

 private:
  void WithdrawLeftWindow(HWND Left);
};
