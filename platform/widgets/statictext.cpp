// The static text. The border metric is the thin one-pixel window border.
#include "platform/widgets/statictext.h"

#include <QEvent>
#include <QFontMetrics>

namespace {
constexpr int BorderWidth = 1;
constexpr int BorderHeight = 1;
}  // namespace

TStaticText::TStaticText(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
  setFocusPolicy(Qt::NoFocus);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setMargin(0);
  setIndent(0);
  setTextFormat(Qt::PlainText);
  AdjustBounds();
}

void TStaticText::SetCaption(const QString& value) {
  if (value == text()) return;
  setText(value);
  AdjustBounds();
}

void TStaticText::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) AdjustBounds();
}

void TStaticText::AdjustBounds() {
  const QFontMetrics metrics(font());
  resize(metrics.horizontalAdvance(text()) + 4 * BorderWidth, metrics.height() + 4 * BorderHeight);
}
