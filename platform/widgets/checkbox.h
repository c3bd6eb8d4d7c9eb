// The check box: box on the left, caption on the right. OnClick fires on
// every change of Checked, whether the user or code makes it; assigning the
// state it already has fires nothing.
#pragma once

#include <QCheckBox>

#include "platform/object.h"

class TCheckBox : public QCheckBox, public TObject {
  Q_OBJECT

 public:
  TCheckBox(const QString& caption, QWidget* parent);

  bool Checked() const { return isChecked(); }
  void SetChecked(bool value) { setChecked(value); }

  TNotifyEvent OnClick;
};
