// The window stand-ins the drop target stands on: Qt events through the
// window procedure, windows that go with their widgets, the drag feedback of
// registered windows and the drop handle's queries.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QWidget>
#include <cstring>
#include <memory>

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

TEST_F(WindowStandIns, OnlyARegisteredWindowTakesDragsAndOnlyOfLocalFiles) {
  const auto urls = [](std::initializer_list<const char*> list) {
    auto* data = new QMimeData;
    QList<QUrl> all;
    for (const char* u : list) all.push_back(QUrl::fromEncoded(u));
    data->setUrls(all);
    return data;
  };
  struct TCase {
    const char* Name;
    QMimeData* Data;
    Qt::DropActions Offered;
    bool Registered;
    bool Accepted;
  };
  auto* text = new QMimeData;
  text->setText("/tmp/a.bmp");
  const TCase cases[] = {
      {"local files", urls({"file:///tmp/a.bmp", "file:///tmp/b.bmp"}), Qt::CopyAction | Qt::MoveAction, true, true},
      {"localhost", urls({"file://localhost/tmp/a.bmp"}), Qt::CopyAction, true, true},
      {"window not registered", urls({"file:///tmp/a.bmp"}), Qt::CopyAction, false, false},
      {"a web address", urls({"https://example.org/a.bmp"}), Qt::CopyAction, true, false},
      {"a local file and a web address", urls({"file:///tmp/a.bmp", "https://example.org/b.bmp"}),
       Qt::CopyAction, true, false},
      {"a file on another host", urls({"file://otherhost/tmp/a.bmp"}), Qt::CopyAction, true, false},
      {"plain text", text, Qt::CopyAction, true, false},
      {"copying not offered", urls({"file:///tmp/a.bmp"}), Qt::MoveAction, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<QMimeData> data(c.Data);
    TForm form(nullptr);
    if (c.Registered) DragAcceptFiles(form.Handle(), 1);

    QDragEnterEvent enter(QPoint(3, 3), c.Offered, data.get(), Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QCoreApplication::sendEvent(&form, &enter);
    EXPECT_EQ(enter.isAccepted() && enter.dropAction() == Qt::CopyAction, c.Accepted);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&form, &leave);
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

}  // namespace
