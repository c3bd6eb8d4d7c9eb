// The label: a text painted on its window, sized to its text (its left and
// top stay where they are). The static text is the same control with room
// for a border around the text.
#pragma once

#include <QLabel>
#include <QSize>

#include "platform/object.h"

class TLabel : public QLabel, public TObject {
  Q_OBJECT

 public:
  TLabel(const QString& caption, QWidget* parent);

  QString Caption() const { return text(); }
  // Repaints only when the text differs from the one shown.
  void SetCaption(const QString& value);

 protected:
  // border: the room added to the text's extent, across and down.
  TLabel(const QString& caption, QWidget* parent, QSize border);
  void changeEvent(QEvent* event) override;

 private:
  void AdjustBounds();

  QSize FBorder;
};
