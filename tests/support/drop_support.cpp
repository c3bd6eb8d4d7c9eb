// Helpers for the file drop tests.
#include "tests/support/drop_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QEvent>
#include <memory>

namespace droptest {

// Feeds a window messages and file drops as Qt would and observes what becomes of them. TSpyProc
// sits in front of a window's procedure while it lives, recording calls and either answering them
// from its table or forwarding them. DropFiles uses sendEvent, so the handlers have run when it
// returns, whereas posted events wait for DeliverPostedMessages.
void DeliverPostedMessages() { QCoreApplication::sendPostedEvents(); }

TSpyProc::TSpyProc(HWND wnd, std::map<UINT, LRESULT> results) : FWnd(wnd), FResults(std::move(results)) {
  FSelf = RegisterWindowProcedure([this](HWND w, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg != WM_QTEVENT) Calls.push_back({w, msg, wParam, lParam});
    if (auto it = FResults.find(msg); it != FResults.end()) return it->second;
    return CallWindowProcA(FPrev, w, msg, wParam, lParam);
  });
  // SetWindowLongA returns the procedure it replaces, which the lambda above needs for forwarding.
  FPrev = reinterpret_cast<WNDPROC>(SetWindowLongA(FWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(FSelf)));
}

TSpyProc::~TSpyProc() {
  // Restores the old procedure just while this spy is still the current one; otherwise a procedure
  // installed later would be thrown out.
  if (GetWindowLongA(FWnd, GWL_WNDPROC) == reinterpret_cast<LONG_PTR>(FSelf))
    SetWindowLongA(FWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(FPrev));
  ReleaseWindowProcedure(FSelf);
}

int TSpyProc::Count(UINT msg) const {
  int n = 0;
  for (const TCall& c : Calls) n += c.Msg == msg;
  return n;
}

bool TCountingForm::QtHandles() {
  const int before = QtUserEvents;
  QEvent e(QEvent::User);
  QCoreApplication::sendEvent(this, &e);
  // An event swallowed before it reaches event() leaves the count unchanged and gives false.
  return QtUserEvents > before;
}

bool TCountingForm::event(QEvent* e) {
  if (e->type() == QEvent::User) ++QtUserEvents;
  return TForm::event(e);
}

QMimeData* FileUrls(const std::vector<std::string>& paths) {
  QList<QUrl> urls;
  for (const std::string& p : paths) {
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    // Encoding byte by byte keeps names that are not valid UTF-8: byte 0x83 becomes %83, and a
    // literal % becomes %25.
    url.setPath(QString::fromLatin1(QByteArray::fromStdString(p).toPercentEncoding("/")), QUrl::TolerantMode);
    urls.push_back(url);
  }
  auto* data = new QMimeData;
  data->setUrls(urls);
  return data;
}

void DropFiles(QWidget* widget, const std::vector<std::string>& paths, QPoint at) {
  std::unique_ptr<QMimeData> data(FileUrls(paths));
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(at, offered, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &enter);
  // A refusal returns from here, so no drop follows an enter that was not accepted.
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), offered, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &drop);
  EXPECT_TRUE(drop.isAccepted());
}

}  // namespace droptest
