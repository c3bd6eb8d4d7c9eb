// The check box.
#include "platform/widgets/checkbox.h"

#include "platform/widgets/handlercall.h"

// Passes Qt's toggled signal, which comes only with a change of state, through CallHandler to
// OnClick.
TCheckBox::TCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QAbstractButton::toggled, this, [this](bool) { CallHandler(OnClick, this); });
}
