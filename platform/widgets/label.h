// The label: a text painted on its window, sized to its text (its left and
// top stay where they are).
#pragma once

#include <QLabel>

#include "platform/object.h"

class TLabel : public QLabel, public TObject {
  Q_OBJECT

 public:
  TLabel(const QString& caption, QWidget* parent);

  QString Caption() const { return text(); }
  void SetCaption(const QString& value);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void AdjustBounds();
};
