// Components: objects with an owner that frees them, the notice of being
// loaded from a stored form, and removal notifications between components.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/object.h"

enum TOperation { opInsert, opRemove };

enum TComponentStateItem { csLoading, csDestroying, csDesigning };

class TComponentState {
 public:
  bool Contains(TComponentStateItem item) const { return (FBits >> item) & 1u; }
  void Include(TComponentStateItem item) { FBits |= 1u << item; }
  void Exclude(TComponentStateItem item) { FBits &= ~(1u << item); }

 private:
  std::uint32_t FBits = 0;
};

class TComponent : public TObject {
 public:
  // Owned by AOwner (may be null), which frees it. A component made while
  // its owner is being loaded is loading too.
  explicit TComponent(TComponent* AOwner);
  // Tells every component that asked for a free notification, frees the
  // owned components, then leaves the owner.
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  TComponentState ComponentState() const { return FComponentState; }

  // Both components are told with Notification(opRemove) when the other one
  // is freed first.
  void FreeNotification(TComponent* AComponent);

  // The form designer's mark on the components it edits.
  void SetDesigning(bool Value);

  // Loading from a stored form: BeginLoading marks this component as loading;
  // EndLoading calls Loaded on each owned component that is loading, in the
  // order they were made, then on this one.
  void BeginLoading();
  void EndLoading();

 protected:
  // Called once the stored form that holds this component has been read.
  virtual void Loaded();
  virtual void Notification(TComponent* AComponent, TOperation Operation);

 private:
  void LinkFreeNotify(TComponent* AComponent);
  void UnlinkFreeNotify(TComponent* AComponent);

  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  TComponentState FComponentState;
};
