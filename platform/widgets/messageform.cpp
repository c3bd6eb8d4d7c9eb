// The message dialog.
#include "platform/widgets/messageform.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr TMsgDlgBtn RowOrder[] = {mbYes, mbNo,  mbOK,      mbCancel,   mbAbort, mbRetry,
                                   mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp};
constexpr int Margin = 12;
constexpr int IconTextGap = 12;
constexpr int TextButtonGap = 14;
constexpr int ButtonGap = 6;
constexpr int ButtonMinWidth = 75;
constexpr int ButtonHeight = 25;
constexpr int IconSize = 32;

QStyle::StandardPixmap KindIcon(TMsgDlgType kind, bool& none) {
  none = false;
  switch (kind) {
    case mtWarning: return QStyle::SP_MessageBoxWarning;
    case mtError: return QStyle::SP_MessageBoxCritical;
    case mtInformation: return QStyle::SP_MessageBoxInformation;
    case mtConfirmation: return QStyle::SP_MessageBoxQuestion;
    case mtCustom: break;
  }
  none = true;
  return QStyle::SP_CustomBase;
}

// The texts join their lines with CR LF, LF, or a lone CR; all of them break
// the line here.
QString DisplayText(const std::string& text) {
  QString shown = QString::fromUtf8(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

QScreen* DialogScreen() { return QGuiApplication::primaryScreen(); }

}  // namespace

TMessageForm::TMessageForm(const TMessageRequest& request, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setWindowTitle(QString::fromUtf8(request.Caption));
  setWindowModality(Qt::ApplicationModal);
  setSizeGripEnabled(false);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(Margin, Margin, Margin, Margin);
  outer->setSpacing(TextButtonGap);
  outer->setSizeConstraint(QLayout::SetFixedSize);

  auto* body = new QHBoxLayout;
  body->setSpacing(IconTextGap);
  bool noIcon = false;
  const QStyle::StandardPixmap icon = KindIcon(request.Kind, noIcon);
  if (!noIcon) {
    FIcon = new QLabel(this);
    FIcon->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(IconSize, IconSize));
    FIcon->setFixedSize(IconSize, IconSize);
    body->addWidget(FIcon, 0, Qt::AlignTop);
  }
  const QString text = DisplayText(request.Text);
  FMessage = new QLabel(this);
  FMessage->setTextFormat(Qt::PlainText);
  FMessage->setWordWrap(true);
  FMessage->setText(text);
  const int wrapWidth = std::max(1, (DialogScreen() ? DialogScreen()->geometry().width() : 640) / 2);
  const QRect extent = QFontMetrics(FMessage->font())
                           .boundingRect(QRect(0, 0, wrapWidth, 0x7fff), Qt::AlignLeft | Qt::TextWordWrap, text);
  FMessage->setFixedSize(extent.width(), std::max(extent.height(), noIcon ? 0 : IconSize / 2));
  body->addWidget(FMessage, 0, Qt::AlignVCenter);
  outer->addLayout(body);

  const TMsgDlgBtn defaultButton = MsgDlgDefaultButton(request.Buttons);
  const TMsgDlgBtn cancelButton = MsgDlgCancelButton(request.Buttons);
  auto* row = new QHBoxLayout;
  row->setSpacing(ButtonGap);
  row->addStretch(1);
  for (TMsgDlgBtn kind : RowOrder) {
    if (!request.Buttons.Contains(kind)) continue;
    auto* button = new QPushButton(QString::fromUtf8(MsgDlgButtonCaption(kind)), this);
    const int textWidth = button->fontMetrics().horizontalAdvance(button->text().remove(QLatin1Char('&')));
    button->setFixedSize(std::max(ButtonMinWidth, textWidth + 16), ButtonHeight);
    const int result = MsgDlgButtonResult(kind);
    // A button without a value (Help) leaves the dialog open.
    if (result != mrNone) connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    FButtons[kind] = button;
    row->addWidget(button);
  }
  row->addStretch(1);
  outer->addLayout(row);

  if (request.Buttons.Contains(defaultButton) && FButtons[defaultButton]) {
    FButtons[defaultButton]->setDefault(true);
    FButtons[defaultButton]->setFocus(Qt::OtherFocusReason);
  }
  if (request.Buttons.Contains(cancelButton)) FCancel = FButtons[cancelButton];

  adjustSize();
}

void TMessageForm::showEvent(QShowEvent* event) {
  // The frame is centred, once the style has settled the final size and
  // before the dialog is mapped.
  if (QScreen* screen = DialogScreen()) {
    const QSize frame = frameGeometry().size();
    move(screen->geometry().center() - QPoint((frame.width() - 1) / 2, (frame.height() - 1) / 2));
  }
  QDialog::showEvent(event);
}

std::vector<QPushButton*> TMessageForm::ButtonRow() const {
  std::vector<QPushButton*> row;
  for (TMsgDlgBtn kind : RowOrder)
    if (FButtons[kind]) row.push_back(FButtons[kind]);
  return row;
}

void TMessageForm::reject() { done(mrCancel); }

void TMessageForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // Esc presses the cancel button; without one it does nothing, unlike
    // Qt's dialogs, which would reject.
    if (FCancel) FCancel->click();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

namespace {

// The dialog stands over the window the user works in, so that it is never
// hidden beneath an always-on-top main window.
QWidget* OwnerWindow() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* candidate : QApplication::topLevelWidgets())
    if (candidate->isVisible() && candidate->isWindow() && !candidate->inherits("QDialog")) return candidate;
  return nullptr;
}

}  // namespace

int TQtMessagePresenter::Present(const TMessageRequest& request) {
  QWidget* owner = OwnerWindow();
  TMessageForm form(request, owner);
  if (owner && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
    form.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  return form.exec();
}
