// Form1: the window, its layout and its handlers.
#include "mainwindow/form1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFont>
#include <QFontDatabase>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "mainwindow/nativeplace.h"
#include "mainwindow/x11window.h"
#include "platform/application.h"
#include "platform/messages.h"
#include "platform/quotednames.h"
#include "platform/widgets/handlercall.h"
#include "platform/widgets/shelldrop.h"

TForm1* Form1 = nullptr;

const QPoint TForm1::DesignedPlace(200, 107);

namespace {

const char* const WindowFontName = "ＭＳ Ｐゴシック";

// Japanese gothic families for the window's font, best first. IPAPGothic is
// the proportional one of the font package the program installs.
void InstallFontSubstitution() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QStringList families = {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")};
  for (const QString& family : QFontDatabase::families(QFontDatabase::Japanese)) {
    const bool serif = family.contains(QStringLiteral("Mincho"), Qt::CaseInsensitive) ||
                       family.contains(QStringLiteral("Serif"), Qt::CaseInsensitive) ||
                       family.contains(QStringLiteral("明朝"));
    if (!serif && !families.contains(family)) families.append(family);
  }
  QFont::insertSubstitutions(QString::fromUtf8(WindowFontName), families);
}

}  // namespace

QFont WindowFont() {
  InstallFontSubstitution();
  QFont font(QString::fromUtf8(WindowFontName));
  font.setPixelSize(12);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

QIcon MainIcon() {
  Q_INIT_RESOURCE(velmora32);
  return QIcon(QStringLiteral(":/MAINICON"));
}

TForm1::TForm1(std::vector<std::string> arguments) : TForm(nullptr), FArguments(std::move(arguments)) {
  // As if read from the stored form: DropDst1 hooks and registers the window
  // when loading ends.
  BeginLoading();
  CreateWindow();
  CreateControls();
  EndLoading();
  FConversion = std::make_unique<TConversion>(*this);
}

TForm1::~TForm1() {
  CallHandler([this] { FormDestroy(this); });
}

void TForm1::CreateWindow() {
  // The border icons are the system menu, minimise and close: a window of
  // fixed size has nothing to maximise, and Qt tells the window manager so
  // (no maximise function or button in the Motif hints).
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  setWindowTitle(QStringLiteral("Velmora 32"));
  setWindowIcon(MainIcon());
  setFont(WindowFont());
  setFixedSize(212, 100);
  // The frame's top left, where the window was designed; nothing centres it.
  move(DesignedPlace);
}

// Qt scales what it places by its scale factor (QT_SCALE_FACTOR), the
// window's place included; the client area and the controls are to scale,
// the place on the screen is not. So the place goes to the window system in
// its own pixels, once the window exists and before it is mapped.
void TForm1::PlaceOnScreen() {
  create();
  QWindow* window = windowHandle();
  QRect placed;
  if (!NativeGeometry(window, placed)) return;
  if (placed.topLeft() == DesignedPlace) return;
  placed.moveTopLeft(DesignedPlace);
  SetNativeGeometry(window, placed);
  // The widget keeps its own place, in Qt's pixels, and showing it puts the
  // window there anew when the two differ: so it takes the place the window
  // now has, which sends the window to the scaled place once more.
  move(window->geometry().topLeft());
  SetNativeGeometry(window, placed);
}

// Closing the window by the close box, Alt+F4 or the system menu asks the
// application to end once every file the window has taken is converted; the
// window itself stays until the running handler has returned and the
// message loop has ended.
void TForm1::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (FConversion) FConversion->CloseWindow();
  else Close();
}

void TForm1::CreateControls() {
  QWidget* w = this;

  // Creation order is stacking order: the labels and the gauge, painted on
  // the window itself, lie beneath the controls that have windows of their own.
  Label1 = new TLabel(QStringLiteral("100"), w);
  Label1->move(115, 32);
  Label2 = new TLabel(QStringLiteral("50"), w);
  Label2->move(62, 32);
  Label3 = new TLabel(QStringLiteral("10"), w);
  Label3->move(16, 32);
  Label4 = new TLabel(QString::fromUtf8(Messages::SQualityLabel), w);
  Label4->move(144, 8);

  Gauge1 = new TGauge(w);
  Gauge1->setGeometry(25, 55, 161, 18);
  Gauge1->SetRange(0, 100);
  Gauge1->SetForeColor(Qt::blue);
  Gauge1->SetBackColor(Qt::white);
  Gauge1->SetProgress(0);
  Gauge1->hide();

  TrackBar1 = new TTrackBar(w);
  TrackBar1->setGeometry(8, 0, 129, 33);
  TrackBar1->SetRange(10, 100);
  TrackBar1->SetPosition(80);
  TrackBar1->SetPageSize(5);
  TrackBar1->SetFrequency(10);
  TrackBar1->OnChange = [this](TObject* Sender) { TrackBar1Change(Sender); };
  // A screen reader names the slider after the label a sighted user reads.
  Label4->setBuddy(TrackBar1);

  lblCmpRate = new TStaticText(QStringLiteral("80%"), w);
  lblCmpRate->move(155, 24);

  chkERASE = new TCheckBox(QString::fromUtf8(Messages::SEraseSourceSwitch), w);
  chkERASE->setGeometry(6, 47, 161, 17);
  chkERASE->SetChecked(false);
  chkERASE->OnClick = [this](TObject* Sender) { chkERASEClick(Sender); };

  SB = new TStatusBar(w);
  SB->setGeometry(0, 81, 212, 19);
  SB->AddPanel(50);
  SB->AddPanel(50);

  cmdGO = new TButton(QStringLiteral("&GO!"), w);
  cmdGO->setGeometry(160, 47, 47, 25);
  cmdGO->SetDefault(true);
  cmdGO->hide();
  cmdGO->OnClick = [this](TObject* Sender) { cmdGOClick(Sender); };

  chkAllowUndo = new TCheckBox(QString::fromUtf8(Messages::SToTrashSwitch), w);
  chkAllowUndo->setGeometry(24, 64, 97, 17);
  chkAllowUndo->SetChecked(true);
  chkAllowUndo->setEnabled(false);

  // Files dropped anywhere on the window start a batch.
  DropDst1 = new TDropDst(this);
  DropDst1->SetTarget(htForm);
  DropDst1->SetOnFileDrop(
      [this](TObject* Sender, const TStrings& Files, int X, int Y) { DropDst1FileDrop(Sender, Files, X, Y); });

  QWidget::setTabOrder(TrackBar1, chkERASE);
  QWidget::setTabOrder(chkERASE, cmdGO);
  QWidget::setTabOrder(cmdGO, chkAllowUndo);
  TrackBar1->setFocus(Qt::OtherFocusReason);
}

void TForm1::Show() {
  if (!FShown) {
    FShown = true;
    CallHandler([this] { FormShow(this); });
  }
  // A batch that the start-up step ran by itself ends the program before the
  // window is ever seen.
  if (Application->Terminated()) return;
  PlaceOnScreen();
  // A task bar or an iconified window shows the application's title, not
  // the caption.
  SetIconName(*this, QString::fromStdString(Application->Title));
  if (!FGoneWatch) FGoneWatch = std::make_unique<TWindowGoneWatch>(*this);
  show();
  raise();
  activateWindow();
}

TRunOutcome TForm1::Outcome() const { return FConversion ? FConversion->Outcome() : TRunOutcome(); }

TJPEGImage* TForm1::FJpegImage() const { return FConversion ? FConversion->FJpegImage() : nullptr; }

const TStringList* TForm1::PendingFiles() const { return FConversion ? FConversion->PendingFiles() : nullptr; }

// --- handlers

void TForm1::DropDst1FileDrop(TObject* Sender, const TStrings& Files, int X, int Y) {
  FConversion->DropDst1FileDrop(Sender, Files, X, Y);
}

void TForm1::TrackBar1Change(TObject*) { lblCmpRate->SetCaption(QStringLiteral("%1%").arg(TrackBar1->Position())); }

void TForm1::FormDestroy(TObject*) { FConversion.reset(); }

void TForm1::tmpJPGProgress(TObject*, TProgressStage, std::uint8_t PercentDone, bool, const TRect&,
                            const std::string&) {
  Gauge1->SetProgress(PercentDone);
  SB->Panel(0).SetText(QStringLiteral("%1%").arg(PercentDone));
  Application->ProcessMessages();
}

void TForm1::FormShow(TObject* Sender) { FConversion->FormShow(Sender, FArguments); }

void TForm1::cmdGOClick(TObject* Sender) {
  cmdGO->hide();
  FConversion->GoBatch(Sender);
}

void TForm1::chkERASEClick(TObject*) { chkAllowUndo->setEnabled(chkERASE->Checked()); }

// --- what the start-up step and the batch use

int TForm1::QualityPosition() const { return TrackBar1->Position(); }

void TForm1::SetQualityPosition(int value) { TrackBar1->SetPosition(value); }

bool TForm1::EraseSource() const { return chkERASE->Checked(); }

bool TForm1::ToRecycleBin() const { return chkAllowUndo->Checked(); }

void TForm1::SetEraseSwitches(bool eraseSource, bool toRecycleBin) {
  chkERASE->SetChecked(eraseSource);
  chkAllowUndo->SetChecked(toRecycleBin);
}

void TForm1::BeginFileDisplay(const std::string& fileName) {
  // The name by the rule of every place that shows one: escaped where it
  // would break or reorder the panel's text.
  SB->Panel(1).SetText(QString::fromUtf8(Messages::SConverting) + QString::fromUtf8(ShownName(fileName)));
  chkERASE->hide();
  chkAllowUndo->hide();
  Gauge1->show();
  // The window is brought up to date at once, the gauge whole with its
  // frame: the caller goes on to load the bitmap, and no message is handled
  // before its first progress notification.
  Gauge1->repaint();
}

void TForm1::EndFileDisplay() {
  SB->Panel(0).SetText(QString());
  SB->Panel(1).SetText(QString());
  Gauge1->hide();
  chkERASE->show();
  chkAllowUndo->show();
}

void TForm1::ShowGoButton() { cmdGO->show(); }

void TForm1::Close() { Application->Terminate(); }

// A taken drop's message was posted when the drop came: it is delivered by
// the next dispatch. The bound is for a message that can no longer come, so
// that it cannot hold the program forever.
void TForm1::ProcessMessages() { Application->ProcessMessages(); }

void TForm1::AwaitDropsInFlight() {
  const HWND wnd = Handle();
  if (DropsInFlight(wnd) == 0) return;
  const QDeadlineTimer deadline(5000);
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(static_cast<int>(deadline.remainingTime()));
  while (DropsInFlight(wnd) > 0 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

HWND TForm1::WindowHandle() const { return const_cast<TForm1*>(this)->Handle(); }
