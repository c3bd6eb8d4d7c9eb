// Window handles for controls.
#include "platform/widgets/wincontrol.h"

#include <QWidget>

#include "platform/widgets/windowtable.h"

TWinControl::TWinControl(TComponent* AOwner, QWidget* Widget) : TComponent(AOwner), FWidget(Widget) {}

TWinControl::TWinControl(TComponent* AOwner, QWidget* Self, TSelfWidget)
    : TComponent(AOwner), FWidget(Self), FOwnsWidget(false) {}

TWinControl::~TWinControl() {
  DestroyHandle();
  if (FOwnsWidget) delete FWidget.data();
}

HWND TWinControl::Handle() {
  // The record also goes when the widget is deleted from elsewhere (with a
  // parent widget, say); a handle that names no window is made anew.
  if (!IsWindow(FHandle)) FHandle = FWidget ? CreateWidgetWindow(FWidget.data()) : 0;
  return FHandle;
}

QWidget* TWinControl::Widget() const { return FWidget.data(); }

bool TWinControl::HandleAllocated() const { return IsWindow(FHandle); }

void TWinControl::RecreateWnd() {
  if (!HandleAllocated()) return;
  DestroyHandle();
  Handle();
}

void TWinControl::DestroyHandle() {
  const HWND wnd = FHandle;
  FHandle = 0;
  if (wnd) DestroyWindow(wnd);
}
