// The window table: records, procedures, the Qt event filter that puts every
// widget event through the window's procedure, and the posted-message queue.
#include "platform/widgets/windowtable.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/application.h"
#include "platform/widgets/messages.h"

namespace {

struct TWindowRecord {
  WNDPROC Proc = nullptr;
  QPointer<QWidget> Widget;
  QMetaObject::Connection WidgetGone;
  bool Destroying = false;
};

class TPostedMessage : public QEvent {
 public:
  static QEvent::Type Kind() {
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
  }
  TPostedMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
      : QEvent(Kind()), Wnd(wnd), Msg(msg), WParam(wParam), LParam(lParam) {}
  HWND Wnd;
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
};

// An exception must not unwind through Qt's event delivery: what leaves a
// window procedure gets the standard error report, as a window procedure's
// own errors do.
template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    if (Application) Application->HandleException(e);
  }
}

class TWindowTable : public QObject {
 public:
  TWindowTable() {
    // A widget's own procedure: a Qt event that gets this far is left to Qt;
    // every other message is ignored.
    FQtProc = RegisterProcedure([this](HWND, UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
      if (msg == WM_QTEVENT) ReachedQt(reinterpret_cast<const QEvent*>(wParam));
      return 0;
    });
  }

  WNDPROC RegisterProcedure(TWindowProcedure procedure) {
    // Values come from a counter, so a released procedure's value never names
    // another one.
    auto value = reinterpret_cast<WNDPROC>(++FLastProc);
    FProcs.emplace(value, std::make_shared<TWindowProcedure>(std::move(procedure)));
    return value;
  }
  void ReleaseProcedure(WNDPROC value) { FProcs.erase(value); }

  LRESULT Call(WNDPROC value, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto it = FProcs.find(value);
    if (it == FProcs.end()) return 0;
    // Held for the call: the procedure may release itself while it runs.
    const std::shared_ptr<TWindowProcedure> procedure = it->second;
    return (*procedure)(wnd, msg, wParam, lParam);
  }

  TWindowRecord* Find(HWND wnd) {
    auto it = FRecords.find(wnd);
    return it == FRecords.end() ? nullptr : &it->second;
  }

  HWND Create(WNDPROC proc, QWidget* widget) {
    const HWND wnd = ++FLastWnd;
    TWindowRecord& record = FRecords[wnd];
    record.Proc = proc;
    if (widget) {
      record.Widget = widget;
      record.WidgetGone = connect(widget, &QObject::destroyed, this, [wnd] { DestroyWindow(wnd); });
      FWidgetWindows.insert(widget, wnd);
      widget->installEventFilter(this);
    }
    return wnd;
  }

  void Destroy(HWND wnd) {
    TWindowRecord* record = Find(wnd);
    if (!record || record->Destroying) return;
    record->Destroying = true;
    const WNDPROC proc = record->Proc;
    Guarded([&] { Call(proc, wnd, WM_DESTROY, 0, 0); });
    record = Find(wnd);
    if (!record) return;
    QObject::disconnect(record->WidgetGone);
    QWidget* widget = record->Widget.data();
    if (widget) widget->removeEventFilter(this);
    // Looked up by handle, not by widget: the widget may be in its destructor.
    for (auto it = FWidgetWindows.begin(); it != FWidgetWindows.end();) {
      if (it.value() == wnd) it = FWidgetWindows.erase(it);
      else ++it;
    }
    FRecords.erase(wnd);
  }

  WNDPROC QtProc() const { return FQtProc; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const HWND wnd = FWidgetWindows.value(watched, 0);
    TWindowRecord* record = Find(wnd);
    if (!record || record->Destroying) return false;
    FPending.push_back({event, false});
    const WNDPROC proc = record->Proc;
    Guarded([&] { Call(proc, wnd, WM_QTEVENT, reinterpret_cast<WPARAM>(event), event->type()); });
    const bool reached = FPending.back().Reached;
    FPending.pop_back();
    return !reached;
  }

  bool event(QEvent* event) override {
    if (event->type() != TPostedMessage::Kind()) return QObject::event(event);
    const auto* posted = static_cast<const TPostedMessage*>(event);
    if (TWindowRecord* record = Find(posted->Wnd); record && !record->Destroying) {
      const WNDPROC proc = record->Proc;
      Guarded([&] { Call(proc, posted->Wnd, posted->Msg, posted->WParam, posted->LParam); });
    }
    return true;
  }

 private:
  struct TPendingEvent {
    const QEvent* Event;
    bool Reached;
  };

  void ReachedQt(const QEvent* event) {
    for (auto it = FPending.rbegin(); it != FPending.rend(); ++it) {
      if (it->Event == event) {
        it->Reached = true;
        return;
      }
    }
  }

  std::uintptr_t FLastProc = 0;
  HWND FLastWnd = 0;
  std::unordered_map<WNDPROC, std::shared_ptr<TWindowProcedure>> FProcs;
  std::unordered_map<HWND, TWindowRecord> FRecords;
  QHash<const QObject*, HWND> FWidgetWindows;
  std::vector<TPendingEvent> FPending;
  WNDPROC FQtProc = nullptr;
};

// Made on first use and kept for the life of the process: posted messages and
// widget connections refer to it until the very end.
TWindowTable& Table() {
  static TWindowTable* table = new TWindowTable;
  return *table;
}

}  // namespace

LONG_PTR GetWindowLongA(HWND hWnd, int nIndex) {
  const TWindowRecord* record = Table().Find(hWnd);
  if (!record || nIndex != GWL_WNDPROC) return 0;
  return reinterpret_cast<LONG_PTR>(record->Proc);
}

LONG_PTR SetWindowLongA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  TWindowRecord* record = Table().Find(hWnd);
  if (!record || nIndex != GWL_WNDPROC) return 0;
  const WNDPROC previous = record->Proc;
  record->Proc = reinterpret_cast<WNDPROC>(dwNewLong);
  return reinterpret_cast<LONG_PTR>(previous);
}

LRESULT CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return Table().Call(lpPrevWndFunc, hWnd, Msg, wParam, lParam);
}

BOOL IsWindow(HWND hWnd) { return Table().Find(hWnd) != nullptr; }

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow(hWnd)) return 0;
  QCoreApplication::postEvent(&Table(), new TPostedMessage(hWnd, Msg, wParam, lParam));
  return 1;
}

WNDPROC RegisterWindowProcedure(TWindowProcedure procedure) { return Table().RegisterProcedure(std::move(procedure)); }

void ReleaseWindowProcedure(WNDPROC procedure) { Table().ReleaseProcedure(procedure); }

HWND CreateWidgetWindow(QWidget* widget) { return Table().Create(Table().QtProc(), widget); }

HWND CreateHiddenWindow(WNDPROC procedure) { return Table().Create(procedure, nullptr); }

void DestroyWindow(HWND hWnd) { Table().Destroy(hWnd); }

QWidget* WindowWidget(HWND hWnd) {
  const TWindowRecord* record = Table().Find(hWnd);
  return record ? record->Widget.data() : nullptr;
}
