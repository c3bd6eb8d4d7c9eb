// What the start-up step and the batch need of the window that runs them:
// exactly these operations. The Qt main window, the terminal front-end and
// the tests' fake window each provide them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/jpegimage.h"
#include "platform/object.h"
#include "platform/wintypes.h"

class TConversionWindow {
 public:
  virtual ~TConversionWindow() = default;

  // The quality: TrackBar1's Position. Setting it clamps to 10..100 and does
  // not run TrackBar1Change.
  virtual int QualityPosition() const = 0;
  virtual void SetQualityPosition(int value) = 0;

  // Erase-source (chkERASE.Checked) and to-recycle-bin (chkAllowUndo.Checked).
  // Setting them assigns chkERASE first, then chkAllowUndo; a change of
  // chkERASE runs chkERASEClick as a user's click would.
  virtual bool EraseSource() const = 0;
  virtual bool ToRecycleBin() const = 0;
  virtual void SetEraseSwitches(bool eraseSource, bool toRecycleBin) = 0;

  // OverwriteAll as the start-up step set it (it has no control), for a
  // window that shows the settings the batch runs with.
  virtual void SetOverwriteAll(bool) {}

  // Refreshes the quality display from the track bar.
  virtual void TrackBar1Change(TObject* Sender) = 0;

  // One file's display: "圧縮中: " and the name in panel 1, gauge shown,
  // erase switches hidden; the progress; back to idle.
  virtual void BeginFileDisplay(const std::string& fileName) = 0;
  virtual void tmpJPGProgress(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone, bool RedrawNow,
                              const TRect& R, const std::string& Msg) = 0;
  virtual void EndFileDisplay() = 0;
  // The entry at `index` of `files` failed and its error ends the batch: no
  // entry after it is converted. Called before its display ends and the
  // error propagates, for a front-end that says what the batch left undone.
  virtual void BatchEndedAt(const std::vector<std::string>& /*files*/, std::size_t /*index*/) {}
  // The entry `path` has its JPEG file now (written, or named after it was
  // made ahead): a later entry of that name is not left undone by an error.
  virtual void EntryConverted(const std::string& /*path*/) {}

  virtual void ShowGoButton() = 0;
  // Asks the application to end; the program ends once the running handler returns.
  virtual void Close() = 0;
  // Dispatches messages until every drop the window has taken has been
  // handed to the drop handler, or a few seconds have passed: a window that
  // takes no drops has none to wait for.
  virtual void AwaitDropsInFlight() {}
  // While the batch's thread waits for work on other threads: whether the
  // window has messages to dispatch meanwhile (the terminal has none), and
  // the dispatch of those pending now.
  virtual bool DispatchesMessages() const { return false; }
  virtual void ProcessMessages() {}
  // The window's native handle: owner of the shell's erase operation.
  virtual HWND WindowHandle() const = 0;
};
