// The window stand-ins the drop target stands on: Qt events through the
// window procedure, windows that go with their widgets, the drag feedback of
// registered windows and the drop handle's queries.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QDropEvent>
#include <QWidget>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/widgets/objectinstance.h"
#include "platform/widgets/shelldrop.h"
#include "platform/widgets/wincontrol.h"
#include "tests/support/drop_support.h"
#include "tests/support/qtapp.h"

using namespace droptest;

namespace {

class WindowStandIns : public testenv::QtAppTest {};

TEST_F(WindowStandIns, QtHandlesAnEventOnlyWhenItGetsThroughToTheWidgetsOwnProcedure) {
  TCountingForm form(nullptr);
  const HWND wnd = form.Handle();
  EXPECT_TRUE(form.QtHandles());

  int withheld = 0;
  const WNDPROC swallow = MakeObjectInstance([&](TMessage& m) { withheld += m.Msg == WM_QTEVENT; });
  const LONG_PTR own = SetWindowLongA(wnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(swallow));
  EXPECT_FALSE(form.QtHandles());
  EXPECT_GT(withheld, 0);

  SetWindowLongA(wnd, GWL_WNDPROC, own);
  FreeObjectInstance(swallow);
  EXPECT_TRUE(form.QtHandles());
}

TEST_F(WindowStandIns, AWindowGoesWithItsWidget) {
  auto* parent = new QWidget;
  TWinControl control(nullptr, new QWidget(parent));
  const HWND wnd = control.Handle();
  TSpyProc spy(wnd);

  delete parent;  // takes the control's widget with it

  EXPECT_EQ(spy.Count(WM_DESTROY), 1);
  EXPECT_FALSE(IsWindow(wnd));
  EXPECT_EQ(control.Handle(), 0u);
}

// Which drags a window takes, and the paths its drop then holds: local
// files only (no host, localhost or this machine's name), the rest of a
// mixed list left out.
TEST_F(WindowStandIns, OnlyARegisteredWindowTakesDragsAndOnlyOfLocalFiles) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string ownHost = std::string("file://") + host + "/tmp/h.bmp";
  const auto urls = [](std::initializer_list<std::string> list) {
    auto* data = new QMimeData;
    QList<QUrl> all;
    for (const std::string& u : list) all.push_back(QUrl::fromEncoded(QByteArray::fromStdString(u)));
    data->setUrls(all);
    return data;
  };
  using Paths = std::vector<std::string>;
  struct TCase {
    const char* Name;
    QMimeData* Data;
    Qt::DropActions Offered;
    bool Registered;
    Paths Dropped;  // empty: the drag is refused
  };
  auto* text = new QMimeData;
  text->setText("/tmp/a.bmp");
  const TCase cases[] = {
      {"local files",
       urls({"file:///tmp/a.bmp", "file:///tmp/b.bmp"}),
       Qt::CopyAction | Qt::MoveAction,
       true,
       {"/tmp/a.bmp", "/tmp/b.bmp"}},
      {"localhost", urls({"file://localhost/tmp/a.bmp"}), Qt::CopyAction, true, {"/tmp/a.bmp"}},
      {"this machine's name", urls({ownHost}), Qt::CopyAction, true, {"/tmp/h.bmp"}},
      {"window not registered", urls({"file:///tmp/a.bmp"}), Qt::CopyAction, false, {}},
      {"a web address", urls({"https://example.org/a.bmp"}), Qt::CopyAction, true, {}},
      {"local files and web addresses",
       urls(
           {"http://example.org/x.bmp", "file:///tmp/a.bmp", "https://example.org/b.bmp", "file:///tmp/%E5%86%99.bmp"}),
       Qt::CopyAction,
       true,
       {"/tmp/a.bmp", "/tmp/写.bmp"}},
      {"a file on another host", urls({"file://otherhost/tmp/a.bmp"}), Qt::CopyAction, true, {}},
      {"another host's file and a local one",
       urls({"file://otherhost/tmp/a.bmp", "file:///tmp/b.bmp"}),
       Qt::CopyAction,
       true,
       {"/tmp/b.bmp"}},
      {"plain text", text, Qt::CopyAction, true, {}},
      {"copying not offered", urls({"file:///tmp/a.bmp"}), Qt::MoveAction, true, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<QMimeData> data(c.Data);
    TForm form(nullptr);
    if (c.Registered) DragAcceptFiles(form.Handle(), 1);
    TSpyProc spy(form.Handle());

    QDragEnterEvent enter(QPoint(3, 3), c.Offered, data.get(), Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QCoreApplication::sendEvent(&form, &enter);
    EXPECT_EQ(enter.isAccepted() && enter.dropAction() == Qt::CopyAction, !c.Dropped.empty());
    QDropEvent drop(QPointF(3, 3), c.Offered, data.get(), Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QCoreApplication::sendEvent(&form, &drop);
    EXPECT_EQ(drop.isAccepted(), !c.Dropped.empty());
    DeliverPostedMessages();
    Paths dropped;
    for (const TSpyProc::TCall& call : spy.Calls) {
      if (call.Msg != WM_DROPFILES) continue;
      const auto hDrop = static_cast<HDROP>(call.WParam);
      for (UINT i = 0; i < DragQueryFileA(hDrop, 0xFFFFFFFFu, nullptr, 0); ++i) {
        std::string path(DragQueryFileA(hDrop, i, nullptr, 0) + 1, '\0');
        path.resize(DragQueryFileA(hDrop, i, path.data(), static_cast<UINT>(path.size())));
        dropped.push_back(path);
      }
      DragFinish(hDrop);
    }
    EXPECT_EQ(dropped, c.Dropped);
  }
}

TEST_F(WindowStandIns, ADropGivesEachPathWholeToACallerThatAsksForItsLength) {
  TForm form(nullptr);
  const std::string longPath = "/tmp/" + std::string(400, 'x') + ".bmp";
  const HDROP drop = DropFilesOnWindow(form.Handle(), {"/tmp/a.bmp", longPath}, POINT{12, 34}, true);

  EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
  ASSERT_EQ(DragQueryFileA(drop, 1, nullptr, 0), longPath.size());
  std::vector<char> whole(longPath.size() + 1, '?');
  EXPECT_EQ(DragQueryFileA(drop, 1, whole.data(), static_cast<UINT>(whole.size())), longPath.size());
  EXPECT_EQ(std::string(whole.data()), longPath);

  // A short buffer gets what fits and a NUL.
  char small[5];
  EXPECT_EQ(DragQueryFileA(drop, 0, small, sizeof small), 4u);
  EXPECT_STREQ(small, "/tmp");
  EXPECT_EQ(DragQueryFileA(drop, 2, nullptr, 0), 0u);

  POINT point;
  EXPECT_TRUE(DragQueryPoint(drop, &point));
  EXPECT_EQ(point.x, 12);
  EXPECT_EQ(point.y, 34);

  DragFinish(drop);
  EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 0u);
  DeliverPostedMessages();
}

// A taken drop is in flight until its handler asks for its files, not until
// it is released: a handler at work on it (the batch over its files) that
// waits for the drops still to come does not wait for its own.
TEST_F(WindowStandIns, ADropIsInFlightUntilItsHandlerAsksForItsFiles) {
  TForm form(nullptr);
  const HWND wnd = form.Handle();
  const HDROP first = DropFilesOnWindow(wnd, {"/tmp/a.bmp"}, POINT{1, 1}, true);
  const HDROP second = DropFilesOnWindow(wnd, {"/tmp/b.bmp"}, POINT{1, 1}, true);
  EXPECT_EQ(DropsInFlight(wnd), 2u);

  EXPECT_EQ(DragQueryFileA(first, 0xFFFFFFFFu, nullptr, 0), 1u);
  EXPECT_EQ(DropsInFlight(wnd), 1u);
  POINT point;
  DragQueryPoint(second, &point);
  EXPECT_EQ(DropsInFlight(wnd), 0u);

  DragFinish(first);
  DragFinish(second);
  EXPECT_EQ(DropsInFlight(wnd), 0u);
  DeliverPostedMessages();
}

}  // namespace
