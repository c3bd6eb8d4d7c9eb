// Accessible descriptions of the forms, the gauge and the status bar.
#include "platform/widgets/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "platform/widgets/forms.h"
#include "platform/widgets/gauge.h"
#include "platform/widgets/statusbar.h"

namespace {

// The gauge: a progress bar named by the percentage it shows, as the
// percent panel reads it. It offers no value to set: the accessibility bus
// gives everything with a value the actions Increase and Decrease, and a
// reader must not offer to change the progress.
class TGaugeAccessible : public QAccessibleWidget {
 public:
  explicit TGaugeAccessible(TGauge* gauge) : QAccessibleWidget(gauge, QAccessible::ProgressBar) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name || t == QAccessible::Value) return QStringLiteral("%1%").arg(Gauge()->PercentDone());
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override { return {}; }

 private:
  TGauge* Gauge() const { return static_cast<TGauge*>(widget()); }
};

// One panel of the status bar: a static text. Panels are no widgets; each has
// a plain object of its own, a child of the bar, that Qt's accessibility
// keeps its description by (so it lives as long as the bar).
class TPanelObject : public QObject {
 public:
  TPanelObject(TStatusBar* bar, int index) : QObject(bar), Index(index) {}
  TStatusBar* Bar() const { return static_cast<TStatusBar*>(parent()); }
  const int Index;
};

TPanelObject* PanelObject(TStatusBar* bar, int index) {
  for (QObject* child : bar->children())
    if (auto* panel = dynamic_cast<TPanelObject*>(child); panel && panel->Index == index) return panel;
  return new TPanelObject(bar, index);
}

class TPanelAccessible : public QAccessibleObject {
 public:
  explicit TPanelAccessible(TPanelObject* panel) : QAccessibleObject(panel) {}

  QWindow* window() const override { return Bar()->window()->windowHandle(); }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(Bar()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name && Index() < Bar()->PanelCount() ? Bar()->Panel(Index()).Text() : QString();
  }
  QRect rect() const override {
    const QRect panel = Bar()->PanelRect(Index());
    return QRect(Bar()->mapToGlobal(panel.topLeft()), panel.size());
  }
  QAccessible::Role role() const override { return QAccessible::StaticText; }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.invisible = !Bar()->isVisible();
    state.readOnly = true;
    return state;
  }

 private:
  TStatusBar* Bar() const { return static_cast<TPanelObject*>(object())->Bar(); }
  int Index() const { return static_cast<TPanelObject*>(object())->Index; }
};

class TStatusBarAccessible : public QAccessibleWidget {
 public:
  explicit TStatusBarAccessible(TStatusBar* bar) : QAccessibleWidget(bar, QAccessible::StatusBar) {}

  int childCount() const override { return Bar()->PanelCount(); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    return QAccessible::queryAccessibleInterface(PanelObject(Bar(), index));
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* panel = child ? dynamic_cast<const TPanelObject*>(child->object()) : nullptr;
    return panel && panel->Bar() == Bar() ? panel->Index : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint at = Bar()->mapFromGlobal(QPoint(x, y));
    for (int i = 0; i < childCount(); ++i)
      if (Bar()->PanelRect(i).contains(at)) return child(i);
    return nullptr;
  }

 private:
  TStatusBar* Bar() const { return static_cast<TStatusBar*>(widget()); }
};

QAccessibleInterface* DescribeControl(const QString&, QObject* object) {
  if (auto* gauge = qobject_cast<TGauge*>(object)) return new TGaugeAccessible(gauge);
  if (auto* bar = qobject_cast<TStatusBar*>(object)) return new TStatusBarAccessible(bar);
  if (auto* panel = dynamic_cast<TPanelObject*>(object)) return new TPanelAccessible(panel);
  // A form is the program's window: a frame, named by its title.
  if (auto* form = qobject_cast<TCustomForm*>(object)) return new QAccessibleWidget(form, QAccessible::Window);
  return nullptr;
}

}  // namespace

void InstallAccessibleControls() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(DescribeControl);
}

void NotifyPanelText(TStatusBar* bar, int index) {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(PanelObject(bar, index), QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}
