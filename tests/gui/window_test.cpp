// The main window as the user meets it: layout and states, the quality
// display, the erase switches, the keys, and closing during a batch.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "mainwindow/form1.h"
#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/qtapp.h"
#include "tests/support/scriptedpresenter.h"
#include "tests/support/testenv.h"

namespace {

using namespace testenv;

class MainWindow : public QtAppTest {
 protected:
  void SetUp() override {
    Application->Title = "Velmora32";
    Application->OnProcessMessages = [] { QApplication::processEvents(); };
  }
  void TearDown() override {
    Form.reset();
    Form1 = nullptr;
  }
  TForm1& Make(std::vector<std::string> arguments = {}) {
    Form = std::make_unique<TForm1>(std::move(arguments));
    Form1 = Form.get();
    return *Form;
  }
  // Show as the program does, then make it the active window.
  TForm1& Open(std::vector<std::string> arguments = {}) {
    TForm1& form = Make(std::move(arguments));
    form.Show();
    ShowActive(form.Window());
    return form;
  }

  TScriptedPresenter Presenter;  // installed while the test runs
  std::unique_ptr<TForm1> Form;
};

// Whether a control would be drawn when its window is: the states table
// speaks of shown and hidden.
bool Shown(const QWidget* w) { return !w->isHidden(); }

TEST_F(MainWindow, WindowAtStart) {
  TForm1& form = Make();
  QWidget* w = form.Window();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Velmora 32"));
  EXPECT_EQ(w->pos(), QPoint(200, 107));
  EXPECT_EQ(w->size(), QSize(212, 100));
  EXPECT_EQ(w->minimumSize(), QSize(212, 100));
  EXPECT_EQ(w->maximumSize(), QSize(212, 100));
  const Qt::WindowFlags flags = w->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

  // The font keeps its name and resolves to a gothic with Japanese glyphs.
  EXPECT_EQ(w->font().family(), QString::fromUtf8("ＭＳ Ｐゴシック"));
  EXPECT_EQ(w->font().pixelSize(), 12);
  const QFontInfo resolved(w->font());
  EXPECT_TRUE(QFontDatabase::writingSystems(resolved.family()).contains(QFontDatabase::Japanese))
      << resolved.family().toStdString();
  EXPECT_EQ(resolved.family(), QStringLiteral("IPAPGothic")) << "the font package the program installs";
  for (QWidget* child : w->findChildren<QWidget*>()) EXPECT_EQ(child->font(), w->font());

  const QIcon icon = w->windowIcon();
  ASSERT_FALSE(icon.isNull());
  const QImage image = icon.pixmap(32, 32).toImage();
  EXPECT_EQ(image.size(), QSize(32, 32));
  EXPECT_EQ(MainIcon().availableSizes(), QList<QSize>{QSize(32, 32)});
}

TEST_F(MainWindow, ControlsAtStart) {
  TForm1& form = Make();
  struct Row {
    const char* name;
    QWidget* control;
    QString text;
    bool shown;
    bool enabled;
  };
  const Row rows[] = {
      {"Label1", form.Label1, "100", true, true},
      {"Label2", form.Label2, "50", true, true},
      {"Label3", form.Label3, "10", true, true},
      {"Label4", form.Label4, QString::fromUtf8("圧縮率"), true, true},
      {"Gauge1", form.Gauge1, QString(), false, true},
      {"TrackBar1", form.TrackBar1, QString(), true, true},
      {"lblCmpRate", form.lblCmpRate, "80%", true, true},
      {"chkERASE", form.chkERASE, QString::fromUtf8("元のBMPファイルを消去"), true, true},
      {"SB", form.SB, QString(), true, true},
      {"cmdGO", form.cmdGO, "&GO!", false, true},
      {"chkAllowUndo", form.chkAllowUndo, QString::fromUtf8("ゴミ箱へ"), true, false},
  };
  // Creation order is the order of the window's children, and the stacking
  // order: the labels and the gauge lie beneath the other controls.
  const QObjectList children = form.Window()->children();
  std::vector<QWidget*> created;
  for (QObject* child : children)
    if (auto* w = qobject_cast<QWidget*>(child)) created.push_back(w);
  ASSERT_EQ(created.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(created[i], r.control);
    EXPECT_EQ(Shown(r.control), r.shown);
    EXPECT_EQ(r.control->isEnabled(), r.enabled);
    if (auto* label = qobject_cast<QLabel*>(r.control)) {
      EXPECT_EQ(label->text(), r.text);
    }
    if (auto* button = qobject_cast<QAbstractButton*>(r.control)) {
      EXPECT_EQ(button->text(), r.text);
    }
  }

  EXPECT_EQ(form.TrackBar1->orientation(), Qt::Horizontal);
  EXPECT_EQ(form.TrackBar1->Min(), 10);
  EXPECT_EQ(form.TrackBar1->Max(), 100);
  EXPECT_EQ(form.TrackBar1->Position(), 80);
  EXPECT_EQ(form.TrackBar1->PageSize(), 5);
  EXPECT_EQ(form.TrackBar1->Frequency(), 10);
  EXPECT_EQ(form.TrackBar1->tickPosition(), QSlider::TicksBelow);
  EXPECT_FALSE(form.chkERASE->Checked());
  EXPECT_TRUE(form.chkAllowUndo->Checked());
  EXPECT_TRUE(form.cmdGO->Default());
  EXPECT_EQ(form.Gauge1->Progress(), 0);
  EXPECT_EQ(form.Gauge1->MinValue(), 0);
  EXPECT_EQ(form.Gauge1->MaxValue(), 100);
  EXPECT_EQ(form.Gauge1->ForeColor(), QColor(Qt::blue));
  EXPECT_EQ(form.Gauge1->BackColor(), QColor(Qt::white));
  ASSERT_EQ(form.SB->PanelCount(), 2);
  EXPECT_EQ(form.SB->Panel(0).Width(), 50);
  EXPECT_EQ(form.SB->PanelRect(1).right(), 211);
  EXPECT_EQ(form.SB->Panel(0).Text(), QString());
  EXPECT_EQ(form.SB->Panel(1).Text(), QString());
  for (QWidget* never : {static_cast<QWidget*>(form.Label1), static_cast<QWidget*>(form.lblCmpRate),
                         static_cast<QWidget*>(form.SB), static_cast<QWidget*>(form.Gauge1)})
    EXPECT_EQ(never->focusPolicy(), Qt::NoFocus);
}

// The labels "10", "50" and "100" stand under the ticks of those values.
TEST_F(MainWindow, ScaleLabelsStandUnderTheirTicks) {
  TForm1& form = Open();
  const QImage bar = Picture(form.TrackBar1);
  const QRgb background = bar.pixel(0, bar.height() - 1);
  // Tick marks: columns with something darker than the background in the
  // bottom rows, below the thumb.
  std::vector<int> ticks;
  for (int x = 0; x < bar.width(); ++x) {
    bool mark = false;
    for (int y = bar.height() - 8; y < bar.height(); ++y)
      mark = mark || qGray(bar.pixel(x, y)) + 40 < qGray(background);
    if (mark && (ticks.empty() || ticks.back() != x - 1)) ticks.push_back(x);
  }
  ASSERT_EQ(ticks.size(), 10u) << "a tick at every 10 from 10 to 100";
  const std::pair<TLabel*, int> labels[] = {{form.Label3, 0}, {form.Label2, 4}, {form.Label1, 9}};
  for (auto [label, tick] : labels) {
    const int tickX = form.TrackBar1->x() + ticks[tick];
    const int centre = label->x() + label->width() / 2;
    EXPECT_LE(std::abs(tickX - centre), 3) << label->text().toStdString() << " tick at " << tickX;
  }
}

// Where the controls stand, as a person sees it: each wholly inside the
// window, the status bar along its whole bottom edge, the quality under its
// heading, and the gauge over the place of the erase switches, which it
// stands in for while a file is converted, clear of the track bar and the
// texts (it runs on beneath cmdGO, which is drawn over it).
TEST_F(MainWindow, ControlsLieInsideTheWindowAndTheGaugeTakesTheSwitchesPlace) {
  TForm1& form = Open();
  const QRect client = form.Window()->rect();
  const QRect bar = form.SB->geometry();
  EXPECT_EQ(bar.left(), client.left());
  EXPECT_EQ(bar.right(), client.right());
  EXPECT_EQ(bar.bottom(), client.bottom());
  for (QWidget* control : form.Window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    SCOPED_TRACE(control->metaObject()->className());
    EXPECT_TRUE(client.contains(control->geometry()));
    if (control != form.SB) {
      EXPECT_LT(control->geometry().bottom(), bar.top());
    }
  }

  const QRect heading = form.Label4->geometry(), quality = form.lblCmpRate->geometry();
  EXPECT_LT(heading.bottom(), quality.top());
  EXPECT_LT(std::abs(heading.center().x() - quality.center().x()), heading.width() / 2);

  const QRect gauge = form.Gauge1->geometry();
  EXPECT_TRUE(gauge.intersects(form.chkERASE->geometry()));
  EXPECT_TRUE(gauge.intersects(form.chkAllowUndo->geometry()));
  for (QWidget* other :
       {static_cast<QWidget*>(form.TrackBar1), static_cast<QWidget*>(form.Label1), static_cast<QWidget*>(form.Label2),
        static_cast<QWidget*>(form.Label3), static_cast<QWidget*>(form.Label4), static_cast<QWidget*>(form.lblCmpRate)})
    EXPECT_FALSE(gauge.intersects(other->geometry())) << other->metaObject()->className();
}

TEST_F(MainWindow, FocusStartsOnTheTrackBarAndTabSkipsHiddenAndDisabledControls) {
  TForm1& form = Open();
  EXPECT_EQ(QApplication::focusWidget(), form.TrackBar1);
  TypeKey(form.Window(), Qt::Key_Right);
  EXPECT_EQ(form.TrackBar1->Position(), 81) << "the arrow keys move the quality at once";
  EXPECT_EQ(form.lblCmpRate->text(), QStringLiteral("81%"));

  auto tabs = [&](int count) {
    std::vector<QWidget*> seen;
    for (int i = 0; i < count; ++i) {
      TypeKey(form.Window(), Qt::Key_Tab);
      seen.push_back(QApplication::focusWidget());
    }
    return seen;
  };
  using Seq = std::vector<QWidget*>;
  // At start cmdGO is hidden and chkAllowUndo disabled.
  EXPECT_EQ(tabs(2), (Seq{form.chkERASE, form.TrackBar1}));
  form.ShowGoButton();
  form.chkERASE->SetChecked(true);
  EXPECT_EQ(tabs(4), (Seq{form.chkERASE, form.cmdGO, form.chkAllowUndo, form.TrackBar1}));
}

TEST_F(MainWindow, StatesIdleWaitingForGoAndConverting) {
  TForm1& form = Open();
  struct State {
    bool erase, go, gauge;
    QString panel0, panel1;
  };
  auto expectState = [&](const char* name, const State& s) {
    SCOPED_TRACE(name);
    for (QWidget* always : {static_cast<QWidget*>(form.TrackBar1), static_cast<QWidget*>(form.Label1),
                            static_cast<QWidget*>(form.Label2), static_cast<QWidget*>(form.Label3),
                            static_cast<QWidget*>(form.Label4), static_cast<QWidget*>(form.lblCmpRate)})
      EXPECT_TRUE(always->isVisible());
    EXPECT_EQ(form.chkERASE->isVisible(), s.erase);
    EXPECT_EQ(form.chkAllowUndo->isVisible(), s.erase);
    EXPECT_EQ(form.cmdGO->isVisible(), s.go);
    EXPECT_EQ(form.Gauge1->isVisible(), s.gauge);
    EXPECT_EQ(form.SB->Panel(0).Text(), s.panel0);
    EXPECT_EQ(form.SB->Panel(1).Text(), s.panel1);
  };
  const QString converting = QString::fromUtf8("圧縮中: Photo.BMP");
  expectState("idle", {true, false, false, "", ""});

  form.ShowGoButton();
  expectState("waiting for GO", {true, true, false, "", ""});

  form.BeginFileDisplay("Photo.BMP");
  expectState("converting, before its first progress", {false, true, true, "", converting});
  EXPECT_EQ(form.Gauge1->Progress(), 0);
  form.tmpJPGProgress(nullptr, psRunning, 40, false, TRect{}, "");
  expectState("converting at 40 %", {false, true, true, "40%", converting});
  EXPECT_EQ(form.Gauge1->Progress(), 40);

  form.EndFileDisplay();
  expectState("waiting for GO again", {true, true, false, "", ""});
  EXPECT_EQ(form.Gauge1->Progress(), 40) << "the gauge keeps its value between files";

  // A name is shown by the rule of every place that shows one: what would
  // break, hide or reorder the panel's text is escaped.
  form.BeginFileDisplay("写真\xff\x1b\n\xe2\x80\xae.bmp");
  EXPECT_EQ(form.SB->Panel(1).Text(), QString::fromUtf8("圧縮中: 写真\\xff\\x1b\\n\\u202e.bmp"));
  form.EndFileDisplay();
}

TEST_F(MainWindow, QualityDisplayFollowsTrackBar1Change) {
  TForm1& form = Open();
  EXPECT_EQ(form.lblCmpRate->text(), QStringLiteral("80%"));
  for (auto [set, shown] : {std::pair{10, "10%"}, {80, "80%"}, {100, "100%"}, {5, "10%"}, {250, "100%"}}) {
    form.SetQualityPosition(set);
    const QString before = form.lblCmpRate->text();
    Settle();
    EXPECT_EQ(form.lblCmpRate->text(), before) << "setting the quality alone changes no display";
    form.TrackBar1Change(nullptr);
    EXPECT_EQ(form.lblCmpRate->text(), QString::fromLatin1(shown)) << set;
    EXPECT_EQ(form.lblCmpRate->width(), form.lblCmpRate->fontMetrics().horizontalAdvance(shown) + 4);
  }
  // A user's scroll runs it by itself.
  form.TrackBar1->setFocus();
  TypeKey(form.Window(), Qt::Key_Home);
  EXPECT_EQ(form.lblCmpRate->text(), QStringLiteral("10%"));
}

TEST_F(MainWindow, EraseSwitchesAndChkERASEClick) {
  TForm1& form = Open();
  // Checked from code: runs chkERASEClick as a click does.
  form.SetEraseSwitches(true, true);
  EXPECT_TRUE(form.chkAllowUndo->isEnabled());
  EXPECT_TRUE(form.chkAllowUndo->Checked());

  // Unchecking disables chkAllowUndo and leaves its mark.
  form.chkAllowUndo->SetChecked(false);
  form.chkERASE->SetChecked(false);
  EXPECT_FALSE(form.chkAllowUndo->isEnabled());
  EXPECT_FALSE(form.chkAllowUndo->Checked());
  form.chkAllowUndo->SetChecked(true);
  form.chkERASE->SetChecked(false);
  EXPECT_TRUE(form.chkAllowUndo->Checked());

  // The user's click does the same.
  QTest::mouseClick(form.chkERASE, Qt::LeftButton, Qt::NoModifier, QPoint(5, form.chkERASE->height() / 2));
  EXPECT_TRUE(form.chkERASE->Checked());
  EXPECT_TRUE(form.chkAllowUndo->isEnabled());
}

TEST_F(MainWindow, SlashDDAfterSlashDLeavesAllowUndoEnabledAndUnchecked) {
  TForm1& form = Open({"/d", "/dd"});
  EXPECT_TRUE(form.chkERASE->Checked());
  EXPECT_TRUE(form.chkAllowUndo->isEnabled());
  EXPECT_FALSE(form.chkAllowUndo->Checked());
  EXPECT_TRUE(Presenter.Requests.empty());
  EXPECT_FALSE(Application->Terminated());
}

TEST_F(MainWindow, EnterWithGoHiddenDoesNothing) {
  TForm1& form = Open();
  TypeKey(form.Window(), Qt::Key_Return);
  TypeKey(form.Window(), Qt::Key_G, Qt::AltModifier);
  EXPECT_FALSE(Application->Terminated());
  EXPECT_FALSE(form.cmdGO->isVisible());
  EXPECT_TRUE(form.chkERASE->isVisible());
}

// A bitmap named on the command line without options waits for GO; Enter or
// Alt+G runs its batch, and the window closes after it.
class GoKeys : public MainWindow, public ::testing::WithParamInterface<std::pair<int, Qt::KeyboardModifiers>> {};

TEST_P(GoKeys, StartTheBatchOfPendingFilesAndCloseAfterIt) {
  testenv::TempDir dir;
  const std::string bitmap = dir / "a.bmp";
  WriteGradientBmp(bitmap, 16, 8);
  TForm1& form = Open({bitmap});
  ASSERT_TRUE(form.cmdGO->isVisible());
  ASSERT_EQ(QApplication::focusWidget(), form.TrackBar1);

  TypeKey(form.Window(), GetParam().first, GetParam().second);
  EXPECT_TRUE(std::filesystem::exists(dir / "a.jpg"));
  EXPECT_TRUE(Application->Terminated());
  EXPECT_FALSE(form.cmdGO->isVisible());
  EXPECT_TRUE(Presenter.Requests.empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, GoKeys,
                         ::testing::Values(std::pair{int(Qt::Key_Return), Qt::KeyboardModifiers()},
                                           std::pair{int(Qt::Key_Enter), Qt::KeyboardModifiers(Qt::KeypadModifier)},
                                           std::pair{int(Qt::Key_G), Qt::KeyboardModifiers(Qt::AltModifier)}),
                         [](const auto& info) {
                           return info.param.first == Qt::Key_Return  ? "Return"
                                  : info.param.first == Qt::Key_Enter ? "KeypadEnter"
                                                                      : "AltG";
                         });

// The start-up step runs once, before the window is first shown: a batch it
// runs by itself is over, and the program ending, before anything is seen.
TEST_F(MainWindow, ImmediateBatchEndsTheProgramBeforeTheWindowIsSeen) {
  testenv::TempDir dir;
  const std::string bitmap = dir / "a.bmp";
  WriteGradientBmp(bitmap, 16, 8);
  bool shownDuringStartUp = true;
  Application->OnProcessMessages = [&] { shownDuringStartUp = Form1->Window()->isVisible(); };
  TForm1& form = Make({"/a", bitmap});
  form.Show();
  EXPECT_TRUE(std::filesystem::exists(dir / "a.jpg"));
  EXPECT_TRUE(Application->Terminated());
  EXPECT_FALSE(form.Window()->isVisible());
  EXPECT_FALSE(shownDuringStartUp);
}

TEST_F(MainWindow, StartUpRunsOnceAndItsErrorsAreReportedWithTheWindowShown) {
  testenv::TempDir dir;
  const std::string bad = dir / "bad.bmp";
  testenv::WriteBytes(bad, {'B', 'M', 0, 0});
  Presenter.DefaultAnswer = mrOk;
  TForm1& form = Open({"/a", bad});
  ASSERT_EQ(Presenter.Requests.size(), 1u);
  EXPECT_EQ(Presenter.Requests[0].Caption, "Velmora32");
  EXPECT_EQ(Presenter.Requests[0].Kind, mtError);
  EXPECT_TRUE(Presenter.Requests[0].Buttons == TMsgDlgButtons{mbOK});
  EXPECT_TRUE(form.Window()->isVisible());
  EXPECT_FALSE(Application->Terminated());

  // Minimised and restored: no second start-up.
  form.Window()->hide();
  form.Show();
  EXPECT_EQ(Presenter.Requests.size(), 1u);
  EXPECT_TRUE(form.Window()->isVisible());
}

TEST_F(MainWindow, FailingGoBatchIsReportedAndKeepsTheWindowOpen) {
  testenv::TempDir dir;
  const std::string bad = dir / "bad.bmp";
  testenv::WriteBytes(bad, {'B', 'M', 0, 0});
  TForm1& form = Open({bad});
  ASSERT_TRUE(form.cmdGO->isVisible());
  Presenter.DefaultAnswer = mrOk;
  TypeKey(form.Window(), Qt::Key_Return);
  ASSERT_EQ(Presenter.Requests.size(), 1u);
  EXPECT_EQ(Presenter.Requests[0].Caption, "Velmora32");
  EXPECT_FALSE(Application->Terminated());
  EXPECT_FALSE(form.cmdGO->isVisible());
  EXPECT_TRUE(form.chkERASE->isVisible());
  EXPECT_EQ(*form.PendingFiles(), (TStringList{bad}));
}

TEST_F(MainWindow, CloseBoxAsksTheApplicationToEndAndTheWindowStays) {
  TForm1& form = Open();
  bool ended = false;
  Application->OnTerminate = [&] { ended = true; };
  form.Window()->close();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_TRUE(form.Window()->isVisible()) << "the window stays until the message loop ends";
}

// Closing while a file is encoded: the batch runs to its end, the question
// about the later file is answered Cancel at once (its JPEG file kept), the
// window stays until the batch is over, and then the program ends.
TEST_F(MainWindow, ClosingDuringABatchLetsItFinishWithoutQuestionsThenEnds) {
  testenv::TempDir dir;
  const std::string first = dir / "a.bmp", second = dir / "b.bmp";
  WriteGradientBmp(first, 640, 480);
  WriteGradientBmp(second, 16, 8);
  WriteOld(dir / "b.jpg");
  TForm1& form = Open();

  int progressCalls = 0;
  bool stillShownAfterClose = false;
  Application->OnProcessMessages = [&] {
    if (++progressCalls == 1) {
      form.Window()->close();
      stillShownAfterClose = form.Window()->isVisible();
    }
    QApplication::processEvents();
  };
  Presenter.DefaultAnswer = mrYes;
  form.DropDst1FileDrop(nullptr, {first, second}, 0, 0);

  EXPECT_GT(progressCalls, 0);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_TRUE(stillShownAfterClose);
  EXPECT_TRUE(std::filesystem::exists(dir / "a.jpg")) << "the file being encoded is finished";
  EXPECT_TRUE(Presenter.Requests.empty()) << "no question after the close";
  EXPECT_TRUE(IsOld(dir / "b.jpg"));
  EXPECT_TRUE(form.chkERASE->isVisible()) << "the display is back to idle";
  EXPECT_FALSE(form.Gauge1->isVisible());
}

// What a screen reader is told: the window is a frame with its title, the
// slider has its label's name, the gauge is a progress bar named by the
// percentage it shows, with nothing to change, and the status panels are
// texts.
TEST_F(MainWindow, EveryControlTellsAScreenReaderWhatASightedUserReads) {
  TForm1& form = Open();
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form.Window());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Window);
  EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Velmora 32"));

  QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(form.TrackBar1);
  EXPECT_EQ(slider->text(QAccessible::Name), QString::fromUtf8(Messages::SQualityLabel));

  QAccessibleInterface* gauge = QAccessible::queryAccessibleInterface(form.Gauge1);
  EXPECT_EQ(gauge->role(), QAccessible::ProgressBar);
  // A value would give it the actions Increase and Decrease on the bus.
  EXPECT_EQ(gauge->valueInterface(), nullptr);
  ASSERT_NE(gauge->actionInterface(), nullptr);
  EXPECT_TRUE(gauge->actionInterface()->actionNames().isEmpty());
  form.BeginFileDisplay("a.bmp");
  form.tmpJPGProgress(nullptr, psRunning, 40, false, TRect{}, "");
  EXPECT_EQ(gauge->text(QAccessible::Name), QStringLiteral("40%"));

  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(form.SB);
  EXPECT_EQ(bar->role(), QAccessible::StatusBar);
  ASSERT_EQ(bar->childCount(), 2);
  EXPECT_EQ(bar->child(0)->role(), QAccessible::StaticText);
  EXPECT_EQ(bar->child(0)->text(QAccessible::Name), QStringLiteral("40%"));
  EXPECT_EQ(bar->child(1)->text(QAccessible::Name), QString::fromUtf8(Messages::SConverting) + QStringLiteral("a.bmp"));
  EXPECT_EQ(bar->indexOfChild(bar->child(1)), 1);
  EXPECT_EQ(bar->child(1)->parent(), bar);
  form.EndFileDisplay();
}

}  // namespace
