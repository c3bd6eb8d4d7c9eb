// The static text: a text in a window of its own, sized to the text's extent
// plus four times the border width across and the border height down, text at
// its top left. Not a tab stop.
#pragma once

#include <QLabel>

#include "platform/object.h"

class TStaticText : public QLabel, public TObject {
  Q_OBJECT

 public:
  TStaticText(const QString& caption, QWidget* parent);

  QString Caption() const { return text(); }
  // Repaints only when the text differs from the one shown.
  void SetCaption(const QString& value);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void AdjustBounds();
};
