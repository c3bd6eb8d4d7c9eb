// Form1, the program's window TForm1 with its controls and handlers (unit main). The
// settings of every batch live in its controls; the conversion logic behind
// FormShow, DropDst1FileDrop and cmdGOClick is TConversion's.
#pragma once

#include <QIcon>
#include <QPoint>
#include <memory>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/conversionwindow.h"
#include "filedrop/dropdst.h"
#include "mainwindow/x11window.h"
#include "platform/object.h"
#include "platform/strings.h"
#include "platform/widgets/button.h"
#include "platform/widgets/checkbox.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/gauge.h"
#include "platform/widgets/label.h"
#include "platform/widgets/statictext.h"
#include "platform/widgets/statusbar.h"
#include "platform/widgets/trackbar.h"

class TForm1 : public TForm, public TConversionWindow {
 public:
  // arguments: the command line without the program's own path, for FormShow.
  explicit TForm1(std::vector<std::string> arguments);
  // Runs FormDestroy, then frees the window with its controls.
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  TDropDst* DropDst1;
  TTrackBar* TrackBar1;
  TLabel* Label1;
  TLabel* Label2;
  TLabel* Label3;
  TLabel* Label4;
  TStaticText* lblCmpRate;
  TCheckBox* chkERASE;
  TStatusBar* SB;
  TGauge* Gauge1;
  TButton* cmdGO;
  TCheckBox* chkAllowUndo;

  void DropDst1FileDrop(TObject* Sender, const TStrings& Files, int X, int Y);
  void TrackBar1Change(TObject* Sender) override;
  void FormDestroy(TObject* Sender);
  void tmpJPGProgress(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone, bool RedrawNow, const TRect& R,
                      const std::string& Msg) override;
  void FormShow(TObject* Sender);
  void cmdGOClick(TObject* Sender);
  void chkERASEClick(TObject* Sender);

  // The window on the screen: the form itself.
  QWidget* Window() { return this; }
  // Runs FormShow (once, with its errors reported), then puts the window on
  // the screen and activates it, unless the program was told to end meanwhile.
  void Show();

  // Where the window's frame stands, in screen pixels.
  static const QPoint DesignedPlace;

  // What the run did so far, for the exit status.
  TRunOutcome Outcome() const;

  TJPEGImage* FJpegImage() const;
  const TStringList* PendingFiles() const;

  // What the start-up step and the batch use of the window.
  int QualityPosition() const override;
  void SetQualityPosition(int value) override;
  bool EraseSource() const override;
  bool ToRecycleBin() const override;
  void SetEraseSwitches(bool eraseSource, bool toRecycleBin) override;
  void BeginFileDisplay(const std::string& fileName) override;
  void EndFileDisplay() override;
  void ShowGoButton() override;
  void Close() override;
  void AwaitDropsInFlight() override;
  bool DispatchesMessages() const override { return true; }
  void ProcessMessages() override;
  HWND WindowHandle() const override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateWindow();
  void CreateControls();
  void PlaceOnScreen();

  std::vector<std::string> FArguments;
  std::unique_ptr<TConversion> FConversion;
  std::unique_ptr<TWindowGoneWatch> FGoneWatch;
  bool FShown = false;
};

extern TForm1* Form1;

// The program's icon, the resource MAINICON.
QIcon MainIcon();
// The window's font: "ＭＳ Ｐゴシック", 12 pixels high, mapped to a Japanese
// gothic that this system has.
QFont WindowFont();
