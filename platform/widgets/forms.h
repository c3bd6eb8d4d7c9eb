// Forms: top-level windows that are components and own the components placed
// on them.
#pragma once

#include <QWidget>

#include "platform/widgets/wincontrol.h"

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
