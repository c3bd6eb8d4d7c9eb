// The track bar. Keys move it the way the classic track bar does: Left and Up
// towards Min, Right and Down towards Max, Page Up and Page Down by PageSize
// likewise, Home and End to the ends.
#include "platform/widgets/trackbar.h"

#include <QKeyEvent>

#include "platform/widgets/handlercall.h"

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setFocusPolicy(Qt::StrongFocus);
  setTracking(true);
  setSingleStep(1);
  setTickPosition(QSlider::TicksBelow);
  // Every user action ends here, also a key at an end of the range that
  // moves nothing: the scroll notification still comes, so OnChange fires.
  connect(this, &QAbstractSlider::actionTriggered, this, [this](int) { UserScrolled(); });
}

void TTrackBar::SetPosition(int value) {
  setValue(value);  // clamps to the range; raises no action, so no OnChange
}

void TTrackBar::UserScrolled() {
  // actionTriggered comes before the slider takes the new position as its
  // value; take it now so that the handler reads it.
  setValue(sliderPosition());
  CallHandler(OnChange, this);
}

void TTrackBar::keyPressEvent(QKeyEvent* event) {
  SliderAction action = SliderNoAction;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      action = SliderSingleStepSub;
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      action = SliderSingleStepAdd;
      break;
    case Qt::Key_PageUp:
      action = SliderPageStepSub;
      break;
    case Qt::Key_PageDown:
      action = SliderPageStepAdd;
      break;
    case Qt::Key_Home:
      action = SliderToMinimum;
      break;
    case Qt::Key_End:
      action = SliderToMaximum;
      break;
    default:
      event->ignore();
      return;
  }
  triggerAction(action);
}
