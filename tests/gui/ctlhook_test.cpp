// The control hook: which window it hooks, how it follows that window, and
// that it leaves every window working when it goes.
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "filedrop/ctlhook.h"
#include "image/imageerrors.h"
#include "tests/support/drop_support.h"
#include "tests/support/qtapp.h"

using namespace droptest;

namespace {

constexpr UINT WM_PROBE = WM_USER + 100;

// A descendant as a drop target is one: it records what reaches it and
// passes everything on.
class TProbeHook : public TControlHook {
 public:
  using TControlHook::Loaded;
  using TControlHook::SetTarget;
  using TControlHook::TControlHook;

  std::vector<TTargetChange> Changes;
  int Probes = 0;

 protected:
  void TargetChanged(TTargetChange Change) override {
    Changes.push_back(Change);
    TControlHook::TargetChanged(Change);
  }
  void WndProc(TMessage& Message) override {
    if (Message.Msg == WM_PROBE) ++Probes;
    TControlHook::WndProc(Message);
  }
};

// Whether the hook sits in the window's procedure chain: a posted message
// passes it exactly once.
int ProbesThrough(TProbeHook& hook, HWND wnd) {
  const int before = hook.Probes;
  PostMessageA(wnd, WM_PROBE, 0, 0);
  DeliverPostedMessages();
  return hook.Probes - before;
}

class ControlHook : public testenv::QtAppTest {};

TEST_F(ControlHook, HtFormHooksTheFirstFormAmongTheOwners) {
  // formA owns the control, but the control's widget is shown on formB.
  enum TStart { FromControl, FromHook, FromHookViaComponent };
  struct TCase {
    const char* Name;
    TStart Start;
    bool HooksFormA;
  };
  for (const TCase& c : {TCase{"control owned by A, shown on B", FromControl, true},
                         TCase{"no control, hook owned by B", FromHook, false},
                         TCase{"no control, hook owned by a component B owns", FromHookViaComponent, false}}) {
    SCOPED_TRACE(c.Name);
    TForm formA(nullptr);
    TForm formB(nullptr);
    auto* control = new TWinControl(&formA, new QWidget(&formB));
    TComponent* hookOwner = c.Start == FromHookViaComponent ? new TComponent(&formB) : &formB;
    auto* hook = new TProbeHook(hookOwner);
    if (c.Start == FromControl) hook->SetControl(control);
    ASSERT_FALSE(formA.HandleAllocated() || formB.HandleAllocated());

    hook->SetTarget(htForm);

    TForm& hooked = c.HooksFormA ? formA : formB;
    TForm& other = c.HooksFormA ? formB : formA;
    // Installing asked the form for its window, which made it.
    ASSERT_TRUE(hooked.HandleAllocated());
    EXPECT_EQ(ProbesThrough(*hook, hooked.Handle()), 1);
    EXPECT_EQ(ProbesThrough(*hook, other.Handle()), 0);
    EXPECT_EQ(ProbesThrough(*hook, control->Handle()), 0);
  }
}

TEST_F(ControlHook, NoWindowToHook) {
  struct TCase {
    const char* Name;
    THookTarget Target;
    bool Designing;
    bool Raises;
  };
  for (const TCase& c : {TCase{"htControl, no control", htControl, false, false},
                         TCase{"htForm, no form among the owners", htForm, false, true},
                         TCase{"htForm, no form, in the designer", htForm, true, false}}) {
    SCOPED_TRACE(c.Name);
    TComponent owner(nullptr);
    auto* hook = new TProbeHook(&owner);
    hook->SetDesigning(c.Designing);
    if (c.Raises) {
      try {
        hook->SetTarget(c.Target);
        ADD_FAILURE() << "no error";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "フック先を特定できません。");
      }
    } else {
      EXPECT_NO_THROW(hook->SetTarget(c.Target));
      EXPECT_NO_THROW(hook->Loaded());
    }
  }
}

TEST_F(ControlHook, WritingTheSameValueAgainLeavesOneHookInTheChain) {
  struct TCase {
    const char* Name;
    void (*Write)(TProbeHook&, TWinControl*);
  };
  for (const TCase& c : {TCase{"Control", [](TProbeHook&h, TWinControl*ctl) { h.SetControl(ctl); }},
                         TCase{"Target", [](TProbeHook&h, TWinControl*) { h.SetTarget(htControl); }},
                         TCase{"Loaded", [](TProbeHook&h, TWinControl*) { h.Loaded(); }}}) {
    SCOPED_TRACE(c.Name);
    TForm form(nullptr);
    auto* control = new TWinControl(&form, new QWidget(&form));
    TSpyProc spy(control->Handle());  // stands for the window's own procedure
    auto* hook = new TProbeHook(&form);
    hook->SetControl(control);

    c.Write(*hook, control);

    EXPECT_EQ(ProbesThrough(*hook, control->Handle()), 1);
    EXPECT_EQ(spy.Count(WM_PROBE), 1);
  }
}

TEST_F(ControlHook, ARehookOnAWindowHookedAgainLeavesOneHook) {
  // The re-hook message is still queued when the hook is put back in place.
  TCountingForm form(nullptr);
  auto* hook = new TProbeHook(&form);
  hook->SetTarget(htForm);
  form.RecreateWnd();
  hook->SetTarget(htForm);

  DeliverPostedMessages();

  EXPECT_EQ(hook->Changes, std::vector<TTargetChange>{tcWindowDestroyed});
  EXPECT_EQ(ProbesThrough(*hook, form.Handle()), 1);
  EXPECT_TRUE(form.QtHandles());
}

TEST_F(ControlHook, FollowsTheWindowWhenItIsMadeAnew) {
  TCountingForm form(nullptr);
  auto* hook = new TProbeHook(&form);
  hook->SetTarget(htForm);
  const HWND old = form.Handle();

  form.RecreateWnd();
  const HWND made = form.Handle();
  EXPECT_NE(made, old);
  EXPECT_FALSE(IsWindow(old));
  // Until the re-hook message is taken from the queue, the new window runs
  // without the hook.
  EXPECT_TRUE(hook->Changes.empty());

  DeliverPostedMessages();
  EXPECT_EQ(hook->Changes, std::vector<TTargetChange>{tcWindowDestroyed});
  EXPECT_EQ(ProbesThrough(*hook, made), 1);
  EXPECT_TRUE(form.QtHandles());
}

TEST_F(ControlHook, WmDestroyReachesThePreviousProcedureForTheDestroyedWindow) {
  TForm form(nullptr);
  auto* hook = new TProbeHook(&form);
  const HWND old = form.Handle();
  TSpyProc spy(old);
  hook->SetTarget(htForm);

  form.RecreateWnd();

  ASSERT_EQ(spy.Count(WM_DESTROY), 1);
  EXPECT_EQ(spy.Calls.back().Wnd, old);
}

TEST_F(ControlHook, FreeingWithARehookPendingNeverRehooks) {
  TCountingForm form(nullptr);
  const LONG_PTR own = GetWindowLongA(form.Handle(), GWL_WNDPROC);
  auto* hook = new TProbeHook(&form);
  hook->SetTarget(htForm);

  form.RecreateWnd();
  delete hook;
  DeliverPostedMessages();

  EXPECT_EQ(GetWindowLongA(form.Handle(), GWL_WNDPROC), own);
  EXPECT_TRUE(form.QtHandles());
}

TEST_F(ControlHook, FreeingPutsThePreviousProcedureBackAndTheWindowWorks) {
  // The last case: the control goes first, so the hook's properties no
  // longer lead to the form it hooked.
  struct TCase {
    const char* Name;
    bool FreeControlFirst;
  };
  for (const TCase& c : {TCase{"hooked form", false}, TCase{"control freed before the hook", true}}) {
    SCOPED_TRACE(c.Name);
    TCountingForm formA(nullptr);
    TForm formB(nullptr);
    auto* control = new TWinControl(&formA, new QWidget(&formA));
    auto* hook = new TProbeHook(&formB);
    hook->SetControl(control);
    TSpyProc spy(formA.Handle());
    hook->SetTarget(htForm);
    ASSERT_EQ(ProbesThrough(*hook, formA.Handle()), 1);

    if (c.FreeControlFirst) {
      delete control;
      EXPECT_EQ(hook->Control(), nullptr);
      EXPECT_EQ(hook->Changes, std::vector<TTargetChange>{tcControlRemoved});
    }
    delete hook;

    EXPECT_EQ(GetWindowLongA(formA.Handle(), GWL_WNDPROC), reinterpret_cast<LONG_PTR>(spy.Proc()));
    PostMessageA(formA.Handle(), WM_PROBE, 0, 0);
    DeliverPostedMessages();
    EXPECT_EQ(spy.Count(WM_PROBE), 2);
    EXPECT_TRUE(formA.QtHandles());
  }
}

TEST_F(ControlHook, ControlFreedLeavesNothingHookedForHtControl) {
  TForm form(nullptr);
  auto* control = new TWinControl(&form, new QWidget(&form));
  auto* hook = new TProbeHook(&form);
  hook->SetControl(control);

  delete control;
  DeliverPostedMessages();

  EXPECT_EQ(hook->Control(), nullptr);
  // Destroyed window first, removal notice next; the re-hook then finds no
  // control and raises nothing.
  EXPECT_EQ(hook->Changes, (std::vector<TTargetChange>{tcControlRemoved, tcWindowDestroyed}));
}

}  // namespace
