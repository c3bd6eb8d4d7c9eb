// The static text: a label sized to the text's extent plus four times the
// border width across and the border height down, text at its top left. Not
// a tab stop.
#pragma once

#include "platform/widgets/label.h"

class TStaticText : public TLabel {
  Q_OBJECT

 public:
  TStaticText(const QString& caption, QWidget* parent);
};
