// The track bar: a horizontal slider over Min..Max whose OnChange fires for
// what the user does to it (keys, clicks in the channel, dragging the thumb,
// the wheel), never when code sets Position.
#pragma once

#include <QSlider>

#include "platform/object.h"

class TTrackBar : public QSlider, public TObject {
  Q_OBJECT

 public:
  explicit TTrackBar(QWidget* parent);

  int Min() const { return minimum(); }
  int Max() const { return maximum(); }
  void SetRange(int min, int max) { setRange(min, max); }
  int Position() const { return value(); }
  // Clamps to Min..Max; OnChange is not fired.
  void SetPosition(int value);
  // The step of Page Up, Page Down and a click in the channel.
  int PageSize() const { return pageStep(); }
  void SetPageSize(int value) { setPageStep(value); }
  // Distance between the tick marks, drawn below the channel.
  int Frequency() const { return tickInterval(); }
  void SetFrequency(int value) { setTickInterval(value); }

  TNotifyEvent OnChange;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void UserScrolled();
};
