// The component life cycle: ownership, loading, free notifications.
#include "platform/widgets/component.h"

#include <algorithm>

// Keeps two sets of plain pointers, the owner's list and the mutual free notifications, and the
// destructor unhooks a component from both. A new component joins its owner's list and takes over
// its loading mark. EndLoading then runs Loaded on the owned components before the owner, which
// clears that mark.
TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
  if (FOwner) {
    FOwner->FComponents.push_back(this);
    if (FOwner->FComponentState.Contains(csLoading)) FComponentState.Include(csLoading);
  }
}

TComponent::~TComponent() {
  FComponentState.Include(csDestroying);
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    // Unlinked on the other side first, so that its destructor will not later notify this freed
    // component.
    other->UnlinkFreeNotify(this);
    other->Notification(this, opRemove);
  }
  while (!FComponents.empty()) {
    TComponent* owned = FComponents.back();
    FComponents.pop_back();
    // With its owner cleared, the child's destructor does not search the list being emptied here.
    owned->FOwner = nullptr;
    delete owned;
  }
  if (FOwner) {
    auto& siblings = FOwner->FComponents;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  LinkFreeNotify(AComponent);
  AComponent->LinkFreeNotify(this);
}

void TComponent::SetDesigning(bool Value) {
  if (Value) FComponentState.Include(csDesigning);
  else FComponentState.Exclude(csDesigning);
}

void TComponent::BeginLoading() { FComponentState.Include(csLoading); }

void TComponent::EndLoading() {
  // Loaded may make or free components; walk a copy and skip the freed ones.
  const std::vector<TComponent*> owned = FComponents;
  for (TComponent* component : owned) {
    if (std::find(FComponents.begin(), FComponents.end(), component) == FComponents.end()) continue;
    if (component->FComponentState.Contains(csLoading)) component->Loaded();
  }
  Loaded();
}

// An override must call this one, or csLoading stays set and the next EndLoading calls Loaded
// again.
void TComponent::Loaded() { FComponentState.Exclude(csLoading); }

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::LinkFreeNotify(TComponent* AComponent) {
  // A pair is linked once, so asking twice still brings one notice.
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
    FFreeNotifies.push_back(AComponent);
}

void TComponent::UnlinkFreeNotify(TComponent* AComponent) {
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent), FFreeNotifies.end());
}
