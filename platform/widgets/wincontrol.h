// Controls with a window: a component that owns a Qt widget and gives it a
// window handle on first use.
#pragma once

#include <QPointer>

#include "platform/widgets/component.h"
#include "platform/wintypes.h"

class QWidget;

class TWinControl : public TComponent {
 public:
  // Takes Widget over: it is deleted with the control.
  TWinControl(TComponent* AOwner, QWidget* Widget);
  // Destroys the window first, then the widget.
  ~TWinControl() override;

  // The window handle; the window is made now if the control has none. 0 when
  // the widget is gone.
  HWND Handle();
  bool HandleAllocated() const;
  QWidget* Widget() const;

  // What the platform does when a window has to be made anew: the old handle
  // gets WM_DESTROY and names no window afterwards; a new handle is made.
  void RecreateWnd();
  void DestroyHandle();

 protected:
  // For a control that is its own widget (a form): the widget is not deleted here.
  struct TSelfWidget {};
  TWinControl(TComponent* AOwner, QWidget* Self, TSelfWidget);

 private:
  QPointer<QWidget> FWidget;
  bool FOwnsWidget = true;
  HWND FHandle = 0;
};
