// The track bar. Keys move it the way the classic track bar does: Left and Up
// towards Min, Right and Down towards Max, Page Up and Page Down by PageSize
// likewise, Home and End to the ends.
#include "platform/widgets/trackbar.h"

#include <QKeyEvent>
#include <QProxyStyle>
#include <QStyleOptionSlider>

#include "platform/widgets/handlercall.h"

namespace {

// The classic track bar keeps its channel and ticks 13 pixels in from each
// end and draws a narrow thumb; labels placed under its ticks rely on that.
// Qt's styles run the ticks almost to the ends, so the thumb's travel is
// widened here and the thumb drawn narrow inside it.
class TTrackBarStyle : public QProxyStyle {
 public:
  static constexpr int Travel = 26;  // twice the inset of the first and last tick
  static constexpr int Thumb = 11;

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_SliderLength) return Travel;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override {
    QRect r = QProxyStyle::subControlRect(control, option, part, widget);
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_Slider || !slider || slider->orientation != Qt::Horizontal) return r;
    if (part == SC_SliderHandle) {
      const int inset = (r.width() - Thumb) / 2;
      r.adjust(inset, 0, -inset, 0);
    } else if (part == SC_SliderGroove) {
      const int inset = (Travel - Thumb) / 2;
      r.adjust(inset, 0, -inset, 0);
    }
    return r;
  }
};

}  // namespace

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  auto* look = new TTrackBarStyle;
  look->setParent(this);
  setStyle(look);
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
