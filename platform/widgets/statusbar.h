// The status bar: a row of text panels along the bottom of its window, each
// with a lowered bevel and left-aligned text cut at the panel's edge. The last
// panel stretches to the right edge. No size grip.
#pragma once

#include <QString>
#include <QWidget>
#include <deque>

#include "platform/object.h"

class TStatusBar;

class TStatusPanel {
 public:
  QString Text() const { return FText; }
  // Redrawn at the next repaint, and only when the text differs.
  void SetText(const QString& value);
  int Width() const { return FWidth; }
  void SetWidth(int value);

 private:
  friend class TStatusBar;
  TStatusPanel(TStatusBar* owner, int index) : FOwner(owner), FIndex(index) {}
  TStatusBar* FOwner;
  int FIndex;
  QString FText;
  int FWidth = 50;
};

class TStatusBar : public QWidget, public TObject {
  Q_OBJECT

 public:
  explicit TStatusBar(QWidget* parent);

  TStatusPanel& AddPanel(int width);
  int PanelCount() const { return static_cast<int>(FPanels.size()); }
  TStatusPanel& Panel(int index) { return FPanels.at(index); }
  const TStatusPanel& Panel(int index) const { return FPanels.at(index); }
  // Where a panel lies, bevel included, in the bar's pixels.
  QRect PanelRect(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class TStatusPanel;
  std::deque<TStatusPanel> FPanels;  // a deque keeps references to panels valid
};
