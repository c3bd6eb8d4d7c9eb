// The file drop target: what a drop hands to OnFileDrop, that every drop is
// finished, errors in the handler, and the window's registration for drops.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QWidget>
#include <memory>

#include "filedrop/dropdst.h"
#include "image/imageerrors.h"
#include "tests/support/drop_support.h"
#include "tests/support/qtapp.h"
#include "tests/support/scriptedpresenter.h"

using namespace droptest;

namespace {

// Sends simulated drops to a form hooked by a TDropDst and checks what reaches its handler. Each
// test starts from the fixture's fresh form and drop target, usually installs a handler, then
// picks the window with SetTarget or SetControl. A drop is only queued at first, so
// DeliverPostedMessages has to run before any result is looked at. Whether a window is registered
// for drops is checked apart from this, by AcceptsDrag, which plays a drag without dropping
// anything.
struct TDropCall {
  TObject* Sender;
  TStrings Files;
  int X;
  int Y;
};

class DropTarget : public testenv::QtAppTest {
 protected:
  void SetUp() override {
    FForm = std::make_unique<TForm>(nullptr);
    // The form must exist first, as it is passed to the constructor. The fixture never deletes
    // FDrop itself.
    FDrop = new TDropDst(FForm.get());
  }

  // A handler that records its calls.
  void Record() {
    FDrop->SetOnFileDrop([this](TObject* Sender, const TStrings& Files, int X, int Y) {
      // Files is copied into the record, so tests can read it after the handler has returned.
      Calls.push_back({Sender, Files, X, Y});
    });
  }

  // Whether a drag of a local file over the widget is accepted.
  static bool AcceptsDrag(QWidget* widget) {
    std::unique_ptr<QMimeData> data(FileUrls({"/tmp/a.bmp"}));
    QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // Starts out ignored, so that an accepted event afterwards means a receiver accepted it.
    enter.ignore();
    QCoreApplication::sendEvent(widget, &enter);
    // Copy and move are both offered, but only an answer of copy counts: a target that accepts
    // with move gives false.
    const bool accepted = enter.isAccepted() && enter.dropAction() == Qt::CopyAction;
    // Ends the drag, so that the next probe of the same or another widget begins anew.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(widget, &leave);
    return accepted;
  }

  std::unique_ptr<TForm> FForm;
  TDropDst* FDrop = nullptr;
  std::vector<TDropCall> Calls;
};

TEST_F(DropTarget, ADropHandsItsPathsWholeAndInOrderToOneCall) {
  // 5 + 300 + 1 + 250 + 4 = 560 bytes, well past 260.
  const std::string longName = "/tmp/" + std::string(300, 'n') + "/" + std::string(250, 'm') + ".bmp";
  struct TCase {
    const char* Name;
    std::vector<std::string> Paths;
  };
  for (const TCase& c : {TCase{"three, one of them twice", {"/tmp/a.bmp", "/tmp/b.bmp", "/tmp/a.bmp"}},
                         TCase{"longer than 260 bytes", {longName}},
                         TCase{"bytes that are not UTF-8", {"/tmp/\xff\xfe.bmp", "/tmp/写真 #1 100%.bmp"}}}) {
    SCOPED_TRACE(c.Name);
    // The cases share one fixture; without this the second case would find two calls instead of
    // one.
    Calls.clear();
    Record();
    FDrop->SetTarget(htForm);

    DropFiles(FForm.get(), c.Paths, {7, 9});
    DeliverPostedMessages();

    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].Sender, FDrop);
    // The comparison covers order and duplicates: a.bmp, dropped first and third, has to arrive
    // twice.
    EXPECT_EQ(Calls[0].Files, c.Paths);
    EXPECT_EQ(Calls[0].X, 7);
    EXPECT_EQ(Calls[0].Y, 9);
  }
}

TEST_F(DropTarget, ADropOfNoFileOutsideTheClientAreaIsHandedOnAsGiven) {
  Record();
  FDrop->SetTarget(htForm);

  // The negative X shows that coordinates stay signed and are not clipped to the window.
  DropFilesOnWindow(FForm->Handle(), {}, POINT{-3, 250}, false);
  DeliverPostedMessages();

  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_TRUE(Calls[0].Files.empty());
  EXPECT_EQ(Calls[0].X, -3);
  EXPECT_EQ(Calls[0].Y, 250);
}

TEST_F(DropTarget, WithoutAHandlerTheDropIsFinishedAndTheWindowNeverSeesIt) {
  // Set up before SetTarget, so the hook lies over the spy and a drop message passed on would be
  // counted.
  TSpyProc spy(FForm->Handle());
  FDrop->SetTarget(htForm);

  const HDROP drop = DropFilesOnWindow(FForm->Handle(), {"/tmp/a.bmp"}, POINT{1, 1}, true);
  DeliverPostedMessages();

  // Index 0xFFFFFFFF asks for the number of files. The drop carried one, so 0 means its handle has
  // been finished.
  EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 0u);
  EXPECT_EQ(spy.Count(WM_DROPFILES), 0);
}

TEST_F(DropTarget, AnErrorInTheHandlerIsReportedTheDropFinishedAndTheNextDropWorks) {
  struct TCase {
    const char* Name;
    void (*Raise)();
    // The expected report ends in a full stop that the thrown text lacks; the silent abort expects
    // no report at all.
    std::vector<std::string> Reports;
  };
  for (const TCase& c : {TCase{"error",
                               [] { throw EFCreateError("ﾌｧｲﾙ /t/a.jpg を作成できません"); },
                               {"ﾌｧｲﾙ /t/a.jpg を作成できません."}},
                         TCase{"silent abort", [] { throw EAbort("aborted"); }, {}}}) {
    SCOPED_TRACE(c.Name);
    TScriptedPresenter reports;
    Calls.clear();
    bool raise = true;
    FDrop->SetOnFileDrop([&](TObject* Sender, const TStrings& Files, int X, int Y) {
      Calls.push_back({Sender, Files, X, Y});
      // Throws after recording, so the failed drop counts as Calls[0] and the next one is
      // Calls[1]. The flag is captured by reference, which lets one handler fail first and then
      // succeed.
      if (raise) c.Raise();
    });
    FDrop->SetTarget(htForm);

    const HDROP first = DropFilesOnWindow(FForm->Handle(), {"/tmp/a.bmp"}, POINT{1, 1}, true);
    DeliverPostedMessages();
    std::vector<std::string> shown;
    for (const TMessageRequest& r : reports.Requests) shown.push_back(r.Text);
    EXPECT_EQ(shown, c.Reports);
    EXPECT_EQ(DragQueryFileA(first, 0xFFFFFFFFu, nullptr, 0), 0u);

    raise = false;
    DropFilesOnWindow(FForm->Handle(), {"/tmp/b.bmp"}, POINT{1, 1}, true);
    DeliverPostedMessages();
    ASSERT_EQ(Calls.size(), 2u);
    EXPECT_EQ(Calls[1].Files, TStrings{"/tmp/b.bmp"});
  }
}

TEST_F(DropTarget, ADropWhileTheHandlerLetsMessagesThroughGetsItsOwnCall) {
  std::vector<std::string> log;
  FDrop->SetOnFileDrop([&](TObject*, const TStrings& Files, int, int) {
    log.push_back("begin " + Files.at(0));
    // Only the outer drop queues another; otherwise the handler would call itself without end.
    if (Files.at(0) == "/tmp/outer.bmp") {
      DropFilesOnWindow(FForm->Handle(), {"/tmp/inner.bmp"}, POINT{1, 1}, true);
      DeliverPostedMessages();  // what a progress notification or a modal question does
    }
    log.push_back("end " + Files.at(0));
  });
  FDrop->SetTarget(htForm);

  DropFilesOnWindow(FForm->Handle(), {"/tmp/outer.bmp"}, POINT{1, 1}, true);
  DeliverPostedMessages();

  EXPECT_EQ(log, (std::vector<std::string>{"begin /tmp/outer.bmp", "begin /tmp/inner.bmp", "end /tmp/inner.bmp",
                                           "end /tmp/outer.bmp"}));
}

TEST_F(DropTarget, OtherMessagesReachThePreviousProcedureWithTheirResult) {
  const HWND wnd = FForm->Handle();
  TSpyProc spy(wnd, {{WM_USER + 7, 42}, {0x0113, -5}});
  FDrop->SetTarget(htForm);
  const auto current = reinterpret_cast<WNDPROC>(GetWindowLongA(wnd, GWL_WNDPROC));
  // Without a hook in place the calls below would go straight to the spy and prove nothing.
  ASSERT_NE(current, spy.Proc());

  EXPECT_EQ(CallWindowProcA(current, wnd, WM_USER + 7, 3, -4), 42);
  EXPECT_EQ(CallWindowProcA(current, wnd, 0x0113, 0, 0), -5);

  ASSERT_EQ(spy.Calls.size(), 2u);
  EXPECT_EQ(spy.Calls[0].Wnd, wnd);
  EXPECT_EQ(spy.Calls[0].Msg, WM_USER + 7);
  EXPECT_EQ(spy.Calls[0].WParam, 3u);
  EXPECT_EQ(spy.Calls[0].LParam, -4);
}

TEST_F(DropTarget, AcceptDropTurnsTheRegistrationOffAndOn) {
  FDrop->SetTarget(htForm);
  EXPECT_TRUE(AcceptsDrag(FForm.get()));

  FDrop->SetAcceptDrop(false);
  EXPECT_FALSE(AcceptsDrag(FForm.get()));

  FDrop->SetAcceptDrop(true);
  EXPECT_TRUE(AcceptsDrag(FForm.get()));
}

TEST_F(DropTarget, AcceptDropSetWhileNothingIsHookedAppliesWhenAWindowIs) {
  auto* control = new TWinControl(FForm.get(), new QWidget(FForm.get()));
  // No window is hooked yet, so the setting has to be remembered until SetControl.
  FDrop->SetAcceptDrop(false);
  FDrop->SetControl(control);
  EXPECT_FALSE(AcceptsDrag(control->Widget()));

  FDrop->SetAcceptDrop(true);
  EXPECT_TRUE(AcceptsDrag(control->Widget()));
}

TEST_F(DropTarget, ADropQueuedBeforeTheRegistrationWasWithdrawnIsHandled) {
  Record();
  FDrop->SetTarget(htForm);
  DropFiles(FForm.get(), {"/tmp/a.bmp"});

  // Falls between queueing and delivery: withdrawing the registration must not lose a drop already
  // queued.
  FDrop->SetAcceptDrop(false);
  DeliverPostedMessages();

  ASSERT_EQ(Calls.size(), 1u);
}

TEST_F(DropTarget, TheWindowMadeAnewIsRegisteredWhenTheHookFollowsIt) {
  Record();
  FDrop->SetTarget(htForm);

  FForm->RecreateWnd();
  // The new window starts unregistered; the hook follows only once the posted messages are
  // delivered.
  EXPECT_FALSE(AcceptsDrag(FForm.get()));
  DeliverPostedMessages();
  EXPECT_TRUE(AcceptsDrag(FForm.get()));

  DropFiles(FForm.get(), {"/tmp/a.bmp"});
  DeliverPostedMessages();
  EXPECT_EQ(Calls.size(), 1u);
}

TEST_F(DropTarget, MovingTheHookAtRunTimeMovesTheRegistration) {
  // Windows of their own: a drag over a child of the form would go on to the form.
  auto* first = new TWinControl(FForm.get(), new QWidget);
  auto* second = new TWinControl(FForm.get(), new QWidget);
  FDrop->SetControl(first);
  ASSERT_TRUE(AcceptsDrag(first->Widget()));

  FDrop->SetControl(second);
  EXPECT_TRUE(AcceptsDrag(second->Widget()));
  // Registering the new window is not enough, the one left behind must stop accepting too.
  EXPECT_FALSE(AcceptsDrag(first->Widget()));

  FDrop->SetTarget(htForm);
  EXPECT_TRUE(AcceptsDrag(FForm.get()));
  EXPECT_FALSE(AcceptsDrag(second->Widget()));
}

}  // namespace
