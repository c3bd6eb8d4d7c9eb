// The gauge: a horizontal bar in a black one-pixel frame, BackColor behind,
// the done part in ForeColor from the left, and the percentage ("%d%%")
// centred and drawn inverted against what lies beneath it.
#pragma once

#include <QColor>
#include <QWidget>

#include "platform/object.h"

class TGauge : public QWidget, public TObject {
  Q_OBJECT

 public:
  explicit TGauge(QWidget* parent);

  int MinValue() const { return FMinValue; }
  int MaxValue() const { return FMaxValue; }
  void SetRange(int minValue, int maxValue);
  int Progress() const { return FCurValue; }
  // Holds the value at the nearer bound of MinValue..MaxValue; repaints at
  // once when the whole-number percentage changes, not otherwise.
  void SetProgress(int value);
  int PercentDone() const;

  QColor ForeColor() const { return FForeColor; }
  void SetForeColor(const QColor& value);
  QColor BackColor() const { return FBackColor; }
  void SetBackColor(const QColor& value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int FMinValue = 0;
  int FMaxValue = 100;
  int FCurValue = 0;
  QColor FForeColor = Qt::black;
  QColor FBackColor = Qt::white;
};
