// The gauge, painted by hand. The text is drawn without anti-aliasing and
// XORed in white, so every text pixel is the exact inverse of what is under
// it: black on white, yellow on blue.
#include "platform/widgets/gauge.h"

#include <QAccessible>
#include <QPainter>
#include <algorithm>

#include "platform/widgets/accessible.h"

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  InstallAccessibleControls();
}

void TGauge::SetRange(int minValue, int maxValue) {
  FMinValue = minValue;
  FMaxValue = std::max(minValue, maxValue);
  FCurValue = std::clamp(FCurValue, FMinValue, FMaxValue);
  update();
}

int TGauge::PercentDone() const {
  const long long span = static_cast<long long>(FMaxValue) - FMinValue;
  if (span == 0) return 0;
  return static_cast<int>((static_cast<long long>(FCurValue) - FMinValue) * 100 / span);
}

void TGauge::SetProgress(int value) {
  value = std::clamp(value, FMinValue, FMaxValue);
  if (value == FCurValue) return;
  const int shown = PercentDone();
  FCurValue = value;
  if (PercentDone() == shown) return;
  repaint();
  // A screen reader reads the gauge by its name, the percentage shown.
  if (QAccessible::isActive()) {
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

void TGauge::SetForeColor(const QColor& value) {
  FForeColor = value;
  update();
}

void TGauge::SetBackColor(const QColor& value) {
  FBackColor = value;
  update();
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect frame = rect();
  painter.setPen(Qt::black);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(frame.adjusted(0, 0, -1, -1));

  const QRect inside = frame.adjusted(1, 1, -1, -1);
  painter.fillRect(inside, FBackColor);
  const int percent = PercentDone();
  const int done = inside.width() * percent / 100;
  if (done > 0) painter.fillRect(QRect(inside.left(), inside.top(), done, inside.height()), FForeColor);

  QFont textFont = font();
  textFont.setStyleStrategy(QFont::NoAntialias);
  painter.setFont(textFont);
  painter.setClipRect(inside);
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter.setPen(Qt::white);
  painter.drawText(inside, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("%1%").arg(percent));
}
