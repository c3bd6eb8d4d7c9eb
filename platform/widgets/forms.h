// Forms: top-level windows that are components and own the components placed
// on them.
#pragma once

#include <QWidget>

#include "platform/widgets/wincontrol.h"

// A form is its own widget. Its bases are destroyed in reverse order, and
// that order is what makes it safe: TWinControl goes first, sending WM_DESTROY
// through the window's procedures (a hook on the window sees it) and freeing
// the components the form owns, all while the widget is still whole; then
// QWidget deletes the child controls, none of which refers back to the
// component part.
class TCustomForm : public QWidget, public TWinControl {
  Q_OBJECT

 public:
  explicit TCustomForm(TComponent* AOwner);
};

class TForm : public TCustomForm {
  Q_OBJECT

 public:
  explicit TForm(TComponent* AOwner);
};
