// The message dialog.
#include "platform/widgets/messageform.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "platform/quotednames.h"

namespace {

constexpr int Margin = 12;
constexpr int IconTextGap = 12;
constexpr int TextButtonGap = 14;
constexpr int ButtonGap = 6;
constexpr int ButtonMinWidth = 75;
constexpr int ButtonHeight = 25;
constexpr int IconSize = 32;
// Room for a window manager's frame, which is not known before the dialog is
// mapped: a title bar and the borders.
constexpr int FrameAllowance = 48;

QStyle::StandardPixmap KindIcon(TMsgDlgType kind, bool& none) {
  none = false;
  switch (kind) {
    case mtWarning:
      return QStyle::SP_MessageBoxWarning;
    case mtError:
      return QStyle::SP_MessageBoxCritical;
    case mtInformation:
      return QStyle::SP_MessageBoxInformation;
    case mtConfirmation:
      return QStyle::SP_MessageBoxQuestion;
    case mtCustom:
      break;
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

// The lines of the text when it is wrapped at width: at the breaks between
// words where a line has them, inside a word where it must (a file name is
// one long word).
QStringList WrapLines(const QString& text, const QFont& font, int width) {
  QStringList lines;
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, font);
    layout.setTextOption(option);
    layout.beginLayout();
    const int first = static_cast<int>(lines.size());
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      QString part = paragraph.mid(line.textStart(), line.textLength());
      while (!part.isEmpty() && part.back().isSpace()) part.chop(1);
      lines.append(part);
    }
    layout.endLayout();
    if (lines.size() == first) lines.append(QString());
  }
  return lines;
}

// A text too long for the screen keeps its first and its last lines, where
// the name begins and the question stands, with an ellipsis between them.
void KeepToLines(QStringList& lines, int most) {
  most = std::max(most, 3);
  if (lines.size() <= most) return;
  const int tail = (most - 1) / 2;
  const int head = most - 1 - tail;
  QStringList kept = lines.mid(0, head);
  kept.append(QStringLiteral("…"));
  kept.append(lines.mid(lines.size() - tail));
  lines = kept;
}

// The width a title bar needs to show the caption whole: the caption in the
// title font, which window managers commonly draw bold, beside the window's
// icon and up to three buttons (some managers show minimise and maximise
// even on a dialog), each about a title bar high, and the padding between.
int CaptionWidth(const QString& caption, const QWidget* dialog) {
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  const int titleBar = std::max(dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, dialog), 24);
  return QFontMetrics(font).horizontalAdvance(caption) + 6 * titleBar;
}

// The margins of the frames that the window manager puts around this
// program's windows, as far as they are known yet (a window that has been
// mapped knows its own).
QMargins KnownFrameMargins(const QWidget* owner) {
  for (const QWidget* w : QApplication::topLevelWidgets()) {
    if (owner && w != owner) continue;
    if (const QWindow* window = w->windowHandle(); window && w->isVisible()) {
      const QMargins margins = window->frameMargins();
      if (!margins.isNull()) return margins;
    }
  }
  return owner ? KnownFrameMargins(nullptr) : QMargins();
}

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
    // A screen reader hears the kind of the message from its icon too, also
    // where the caption is the program's title (the error report).
    FIcon->setAccessibleName(QString::fromUtf8(MsgDlgCaption(request.Kind)));
    body->addWidget(FIcon, 0, Qt::AlignTop);
  }
  const QString text = DisplayText(EscapeQuotedNames(request.Text, QuotedNames()));
  FMessage = new QLabel(this);
  FMessage->setTextFormat(Qt::PlainText);
  // Wrapped at half the screen's width, and never taller than the screen
  // leaves room for beside the buttons and a frame.
  FMessage->setWordWrap(false);
  const QRect screen = DialogScreen() ? DialogScreen()->availableGeometry() : QRect(0, 0, 640, 480);
  const QFontMetrics metrics(FMessage->font());
  QStringList lines = WrapLines(text, FMessage->font(), std::max(1, screen.width() / 2));
  const int roomForText = screen.height() - FrameAllowance - 2 * Margin - TextButtonGap - ButtonHeight;
  KeepToLines(lines, roomForText / std::max(1, metrics.lineSpacing()));
  const QString wrapped = lines.join(QLatin1Char('\n'));
  FMessage->setText(wrapped);
  const QRect extent = metrics.boundingRect(QRect(0, 0, 0x7fff, 0x7fff), Qt::AlignLeft, wrapped);
  FMessage->setFixedSize(extent.width(), std::max(extent.height(), noIcon ? 0 : IconSize / 2));
  body->addWidget(FMessage, 0, Qt::AlignVCenter);
  outer->addLayout(body);

  const TMsgDlgBtn defaultButton = MsgDlgDefaultButton(request.Buttons);
  const TMsgDlgBtn cancelButton = MsgDlgCancelButton(request.Buttons);
  auto* row = new QHBoxLayout;
  row->setSpacing(ButtonGap);
  row->addStretch(1);
  for (TMsgDlgBtn kind : MsgDlgButtonOrder) {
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
  // As wide as the caption needs, so that its title bar shows it whole.
  outer->addItem(
      new QSpacerItem(CaptionWidth(windowTitle(), this) - 2 * Margin, 0, QSizePolicy::Minimum, QSizePolicy::Fixed));

  if (request.Buttons.Contains(defaultButton) && FButtons[defaultButton]) {
    FButtons[defaultButton]->setDefault(true);
    FButtons[defaultButton]->setFocus(Qt::OtherFocusReason);
  }
  if (request.Buttons.Contains(cancelButton)) FCancel = FButtons[cancelButton];

  adjustSize();
}

void TMessageForm::showEvent(QShowEvent* event) {
  // The frame is centred, once the style has settled the final size and
  // before the dialog is mapped, then kept wholly on the screen. A window
  // manager's frame is known only from windows it has framed already.
  if (QScreen* screen = DialogScreen()) {
    const QMargins margins = frameGeometry() == geometry() ? KnownFrameMargins(parentWidget()) : QMargins();
    const QSize frame = frameGeometry().size().grownBy(margins);
    QPoint place = screen->geometry().center() - QPoint((frame.width() - 1) / 2, (frame.height() - 1) / 2);
    const QRect room = screen->availableGeometry();
    place.setX(std::max(room.left(), std::min(place.x(), room.right() + 1 - frame.width())));
    place.setY(std::max(room.top(), std::min(place.y(), room.bottom() + 1 - frame.height())));
    move(place);
  }
  QDialog::showEvent(event);
}

std::vector<QPushButton*> TMessageForm::ButtonRow() const {
  std::vector<QPushButton*> row;
  for (TMsgDlgBtn kind : MsgDlgButtonOrder)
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
  // A button's underlined letter presses it, alone as with Alt (where Qt's
  // shortcut has not taken it already): nothing in the dialog takes typed
  // text. Shift and Caps Lock make no difference.
  const Qt::KeyboardModifiers held = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier | Qt::AltModifier);
  if (held == Qt::NoModifier) {
    for (QPushButton* button : ButtonRow()) {
      const QKeySequence letter = QKeySequence::mnemonic(button->text());
      if (letter.isEmpty() || letter[0].key() != event->key() || !button->isEnabled()) continue;
      button->click();
      event->accept();
      return;
    }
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
