// The status bar, painted by hand: Qt's own status bar lays out widgets, not
// fixed panels with bevels.
#include "platform/widgets/statusbar.h"

#include <QPainter>

#include "platform/widgets/accessible.h"

namespace {
// The bevel sits two pixels below the bar's top edge; the text keeps two
// pixels off the bevel on the left.
constexpr int TopGap = 2;
constexpr int PanelGap = 2;
constexpr int TextIndent = 2;
}  // namespace

void TStatusPanel::SetText(const QString& value) {
  if (value == FText) return;
  FText = value;
  FOwner->update(FOwner->PanelRect(FIndex));
  NotifyPanelText(FOwner, FIndex);
}

void TStatusPanel::SetWidth(int value) {
  if (value == FWidth) return;
  FWidth = value;
  FOwner->update();
}

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(true);
  InstallAccessibleControls();
}

TStatusPanel& TStatusBar::AddPanel(int width) {
  FPanels.push_back(TStatusPanel(this, PanelCount()));
  FPanels.back().FWidth = width;
  update();
  return FPanels.back();
}

QRect TStatusBar::PanelRect(int index) const {
  int left = 0;
  for (int i = 0; i < index; ++i) left += FPanels[i].FWidth;
  const bool last = index == PanelCount() - 1;
  const int right = last ? width() : left + FPanels[index].FWidth;
  // Panels after the first leave a gap to their left neighbour.
  const int start = index == 0 ? left : left + PanelGap;
  return QRect(QPoint(start, TopGap), QPoint(right - 1, height() - 1));
}

void TStatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& colours = palette();
  for (int i = 0; i < PanelCount(); ++i) {
    const QRect bevel = PanelRect(i);
    if (bevel.width() <= 0) continue;
    // Lowered: shadow above and left, light below and right.
    painter.setPen(colours.color(QPalette::Dark));
    painter.drawLine(bevel.topLeft(), bevel.topRight());
    painter.drawLine(bevel.topLeft(), bevel.bottomLeft());
    painter.setPen(colours.color(QPalette::Light));
    painter.drawLine(bevel.bottomLeft(), bevel.bottomRight());
    painter.drawLine(bevel.topRight(), bevel.bottomRight());

    const QRect inside = bevel.adjusted(1, 1, -1, -1);
    painter.save();
    painter.setClipRect(inside);
    painter.setPen(colours.color(QPalette::WindowText));
    painter.drawText(inside.adjusted(TextIndent, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     FPanels[i].FText);
    painter.restore();
  }
}
