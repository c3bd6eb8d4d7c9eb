// The label.
#include "platform/widgets/label.h"

#include <QEvent>
#include <QFontMetrics>

// Sizes the label to its text plus a fixed border, measuring again when the caption or the font
// changes. Both constructors end in the second; this one adds no border.
TLabel::TLabel(const QString& caption, QWidget* parent) : TLabel(caption, parent, QSize(0, 0)) {}

TLabel::TLabel(const QString& caption, QWidget* parent, QSize border) : QLabel(caption, parent), FBorder(border) {
  setFocusPolicy(Qt::NoFocus);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setMargin(0);
  setIndent(0);
  // Plain text shows markup characters as they are, just as AdjustBounds measures them.
  setTextFormat(Qt::PlainText);
  AdjustBounds();
}

void TLabel::SetCaption(const QString& value) {
  if (value == text()) return;
  setText(value);
  AdjustBounds();
}

void TLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) AdjustBounds();
}

void TLabel::AdjustBounds() {
  const QFontMetrics metrics(font());
  resize(metrics.horizontalAdvance(text()) + FBorder.width(), metrics.height() + FBorder.height());
}
