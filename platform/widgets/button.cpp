// The push button. Qt gives a default button its meaning only inside dialogs,
// so the button watches its window for the Enter key that no control took.
#include "platform/widgets/button.h"

#include <QKeyEvent>
#include <QShortcutEvent>

#include "platform/widgets/handlercall.h"

TButton::TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAutoDefault(false);
  connect(this, &QAbstractButton::clicked, this, [this](bool) { CallHandler(OnClick, this); });
}

void TButton::SetDefault(bool value) {
  FDefault = value;
  setDefault(value);  // the look of a default button, and Enter while it has the focus
  if (value && !FWatchedWindow) {
    FWatchedWindow = window();
    FWatchedWindow->installEventFilter(this);
  } else if (!value && FWatchedWindow) {
    FWatchedWindow->removeEventFilter(this);
    FWatchedWindow = nullptr;
  }
}

bool TButton::event(QEvent* event) {
  // The accelerator clicks at once; Qt would animate the press and click a
  // moment later, after the user may have done something else.
  if (event->type() == QEvent::Shortcut && !static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
    click();
    return true;
  }
  return QPushButton::event(event);
}

bool TButton::eventFilter(QObject* watched, QEvent* event) {
  // A key press reaches the window only when the focused control let it pass.
  if (watched == FWatchedWindow && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (enter && plain && FDefault && isVisible() && isEnabled()) {
      click();
      return true;
    }
  }
  return QPushButton::eventFilter(watched, event);
}
