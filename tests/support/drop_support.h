// Helpers for the tests of the window stand-ins, the control hook and the
// drop target (their fixture is testenv::QtAppTest, qtapp.h): delivery of
// posted messages, a spy window procedure, a form that counts the events Qt
// handled, and drag data of files.
#pragma once

#include <QMimeData>
#include <QPoint>
#include <QUrl>
#include <map>
#include <string>
#include <vector>

#include "platform/widgets/forms.h"
#include "platform/widgets/messages.h"
#include "platform/widgets/windowtable.h"

namespace droptest {

// Delivers every message posted so far, as the message loop would.
void DeliverPostedMessages();

// A window procedure put in front of a window's current one. It records every
// message but WM_QTEVENT (with the window it was called for), answers the
// messages given in Results itself, and passes the rest on.
class TSpyProc {
 public:
  explicit TSpyProc(HWND wnd, std::map<UINT, LRESULT> results = {});
  ~TSpyProc();
  TSpyProc(const TSpyProc&) = delete;
  TSpyProc& operator=(const TSpyProc&) = delete;

  struct TCall {
    HWND Wnd;
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
  };
  std::vector<TCall> Calls;
  int Count(UINT msg) const;
  WNDPROC Proc() const { return FSelf; }

 private:
  HWND FWnd;
  WNDPROC FPrev = nullptr;
  WNDPROC FSelf = nullptr;
  std::map<UINT, LRESULT> FResults;
};

// A form that counts the QEvent::User events that reached Qt's own handling.
class TCountingForm : public TForm {
 public:
  using TForm::TForm;
  int QtUserEvents = 0;
  // Sends one QEvent::User and says whether Qt handled it.
  bool QtHandles();

 protected:
  bool event(QEvent* e) override;
};

// Drag data of file URLs for the given paths (bytes).
QMimeData* FileUrls(const std::vector<std::string>& paths);

// Files dropped on the widget the way Qt delivers a drop from another
// program: the drag enters, and Qt drops only on a widget that took it. Both
// must be accepted (a test failure otherwise).
void DropFiles(QWidget* widget, const std::vector<std::string>& paths, QPoint at = {7, 9});

}  // namespace droptest
