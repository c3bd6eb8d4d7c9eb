// The stand-in controls: what their events fire on, how they size and paint.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <memory>

#include "platform/widgets/button.h"
#include "platform/widgets/checkbox.h"
#include "platform/widgets/gauge.h"
#include "platform/widgets/label.h"
#include "platform/widgets/statictext.h"
#include "platform/widgets/statusbar.h"
#include "platform/widgets/trackbar.h"
#include "tests/support/qtapp.h"

namespace {

using namespace testenv;

// Controls under test are created as children of Window, which therefore has to outlive them; the
// fixtures below keep only plain pointers. At 300 by 120 it has room for each geometry the tests
// set.
class Controls : public QtAppTest {
 protected:
  Controls() { Window->resize(300, 120); }
  std::unique_ptr<QWidget> Window = std::make_unique<QWidget>();
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  // Built after the window is shown, so that the first paints stay out of Count.
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int Count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Count;
    // False passes the event on, so the watched widget still paints as usual.
    return false;
  }
};

// --- TTrackBar

struct TrackBarFixture {
  // The handler captures this, so the fixture must stay at one address for as long as Bar can
  // fire.
  explicit TrackBarFixture(QWidget* window) : Bar(new TTrackBar(window)) {
    Bar->setGeometry(8, 0, 129, 33);
    Bar->SetRange(10, 100);
    Bar->SetPageSize(5);
    Bar->SetFrequency(10);
    Bar->SetPosition(50);
    // Attached after the setup calls, so nothing they do can end up in Seen.
    Bar->OnChange = [this](TObject* Sender) {
      Seen.push_back(Bar->Position());
      EXPECT_EQ(Sender, static_cast<TObject*>(Bar));
    };
  }
  TTrackBar* Bar;
  std::vector<int> Seen;  // Position as each OnChange saw it
};

TEST_F(Controls, TrackBarPositionFromCodeClampsAndFiresNothing) {
  TrackBarFixture f(Window.get());
  // The first entry spells out std::pair so that the bare braces after it take the same type.
  for (auto [set, held] : {std::pair{5, 10}, {-20, 10}, {250, 100}, {101, 100}, {60, 60}, {10, 10}}) {
    f.Bar->SetPosition(set);
    EXPECT_EQ(f.Bar->Position(), held) << "set " << set;
  }
  EXPECT_TRUE(f.Seen.empty());
}

TEST_F(Controls, TrackBarKeysMoveLikeTheClassicTrackBarAndFireOnChange) {
  struct Case {
    int key;
    int expected;
  };
  // Each result is counted from 50: arrows move by 1, the page keys by the page size of 5, Home
  // and End to the range ends 10 and 100. Up and PageUp lower the value, where a plain QSlider
  // would raise it.
  const Case cases[] = {{Qt::Key_Left, 49},   {Qt::Key_Up, 49},       {Qt::Key_Right, 51}, {Qt::Key_Down, 51},
                        {Qt::Key_PageUp, 45}, {Qt::Key_PageDown, 55}, {Qt::Key_Home, 10},  {Qt::Key_End, 100}};
  TrackBarFixture f(Window.get());
  ShowActive(Window.get());
  // The keys are typed at the window, so the bar needs the focus to receive them.
  f.Bar->setFocus();
  for (const Case& c : cases) {
    f.Bar->SetPosition(50);
    // Drops what the previous key left, so that Seen must hold exactly one entry per key.
    f.Seen.clear();
    TypeKey(Window.get(), c.key);
    EXPECT_EQ(f.Bar->Position(), c.expected) << "key " << c.key;
    EXPECT_EQ(f.Seen, std::vector<int>{c.expected}) << "key " << c.key;
  }
}

// Asks the style where a part of the slider lies, in the bar's own coordinates. The option is
// filled by hand from the bar's current values because QSlider's initStyleOption is protected. The
// handle's rectangle depends on the position, so it is valid only until the bar moves.
QRect PartRect(TTrackBar* bar, QStyle::SubControl part) {
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = bar->orientation();
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.tickPosition = bar->tickPosition();
  option.tickInterval = bar->tickInterval();
  option.pageStep = bar->pageStep();
  option.singleStep = bar->singleStep();
  option.subControls = QStyle::SC_All;
  return bar->style()->subControlRect(QStyle::CC_Slider, &option, part, bar);
}

TEST_F(Controls, TrackBarClickInTheChannelPagesTowardsTheClick) {
  TrackBarFixture f(Window.get());
  ShowActive(Window.get());
  const QRect handle = PartRect(f.Bar, QStyle::SC_SliderHandle);
  const QRect channel = PartRect(f.Bar, QStyle::SC_SliderGroove);
  // Two pixels inside the channel's right end, far from the handle at 50. One page gives 55; a
  // jump to the click would land near 100.
  QTest::mouseClick(f.Bar, Qt::LeftButton, Qt::NoModifier, QPoint(channel.right() - 2, handle.center().y()));
  EXPECT_EQ(f.Bar->Position(), 55);
  QTest::mouseClick(f.Bar, Qt::LeftButton, Qt::NoModifier, QPoint(channel.left() + 2, handle.center().y()));
  EXPECT_EQ(f.Bar->Position(), 50);
  // One event for each click, with the new position already in place when it fires.
  EXPECT_EQ(f.Seen, (std::vector<int>{55, 50}));
}

TEST_F(Controls, TrackBarDraggingFiresOnChangeBeforeTheRelease) {
  TrackBarFixture f(Window.get());
  ShowActive(Window.get());
  const QRect handle = PartRect(f.Bar, QStyle::SC_SliderHandle);
  QTest::mousePress(f.Bar, Qt::LeftButton, Qt::NoModifier, handle.center());
  // The button is still down here, so whatever Seen holds was fired by the movement alone. The
  // exact value depends on the style's handle and groove sizes, hence the check for more than 50.
  QTest::mouseMove(f.Bar, handle.center() + QPoint(20, 0));
  // An assertion rather than an expectation, because back() on an empty vector is undefined.
  ASSERT_FALSE(f.Seen.empty());
  EXPECT_GT(f.Seen.back(), 50);
  EXPECT_EQ(f.Seen.back(), f.Bar->Position());
  QTest::mouseRelease(f.Bar, Qt::LeftButton, Qt::NoModifier, handle.center() + QPoint(20, 0));
}

// --- TCheckBox

TEST_F(Controls, CheckBoxFiresOnClickForEveryChangeAndOnlyForAChange) {
  auto* box = new TCheckBox(QStringLiteral("box"), Window.get());
  box->setGeometry(6, 47, 161, 17);
  int clicks = 0;
  box->OnClick = [&](TObject*) { ++clicks; };

  // Unlike the track bar's SetPosition, a change made from code does fire the event here.
  box->SetChecked(true);
  EXPECT_EQ(clicks, 1);
  box->SetChecked(true);
  EXPECT_EQ(clicks, 1) << "the same state again fires nothing";
  box->SetChecked(false);
  EXPECT_EQ(clicks, 2);

  ShowActive(Window.get());
  // The box was left unchecked above, so this click checks it and brings the count from 2 to 3.
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, box->height() / 2));
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(clicks, 3);

  box->setEnabled(false);
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, box->height() / 2));
  EXPECT_TRUE(box->Checked()) << "a disabled box takes no click";
  EXPECT_EQ(clicks, 3);
}

// --- TButton

TEST_F(Controls, DefaultButtonTakesEnterFromAnyControlOnlyWhileShownAndEnabled) {
  auto* other = new TCheckBox(QStringLiteral("other"), Window.get());
  other->setGeometry(0, 0, 100, 17);
  auto* button = new TButton(QStringLiteral("&GO!"), Window.get());
  button->setGeometry(160, 47, 47, 25);
  button->SetDefault(true);
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  ShowActive(Window.get());
  // With the focus on another control, Enter can reach the button only through its role as the
  // default.
  other->setFocus();

  TypeKey(Window.get(), Qt::Key_Return);
  EXPECT_EQ(clicks, 1);
  // The keypad's Enter is a key code of its own in Qt, apart from Return, and arrives with the
  // keypad modifier.
  TypeKey(Window.get(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(clicks, 2);
  for (Qt::KeyboardModifier held : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
    TypeKey(Window.get(), Qt::Key_Return, held);
    EXPECT_EQ(clicks, 2) << "Enter with modifier " << held;
  }
  button->setEnabled(false);
  TypeKey(Window.get(), Qt::Key_Return);
  EXPECT_EQ(clicks, 2);
  // Enabled again before hiding, so that being hidden is the only thing left to hold the click
  // back.
  button->setEnabled(true);
  button->hide();
  TypeKey(Window.get(), Qt::Key_Return);
  EXPECT_EQ(clicks, 2);
}

// --- TLabel and TStaticText

TEST_F(Controls, LabelAndStaticTextFollowTheirText) {
  QFont font(QStringLiteral("IPAPGothic"));
  font.setPixelSize(12);
  // Set on the parent so that both controls inherit it; the expected sizes come from the metrics
  // of this same font.
  Window->setFont(font);
  auto* label = new TLabel(QStringLiteral("100"), Window.get());
  label->move(115, 32);
  auto* text = new TStaticText(QStringLiteral("80%"), Window.get());
  text->move(155, 24);
  const QFontMetrics metrics(font);

  EXPECT_EQ(label->geometry(), QRect(115, 32, metrics.horizontalAdvance("100"), metrics.height()));
  // The static text is 4 pixels larger than its text in each direction, while the label fits its
  // text exactly.
  EXPECT_EQ(text->geometry(), QRect(155, 24, metrics.horizontalAdvance("80%") + 4, metrics.height() + 4));
  text->SetCaption(QStringLiteral("100%"));
  // A new caption changes the size only; the top left corner stays put.
  EXPECT_EQ(text->pos(), QPoint(155, 24));
  EXPECT_EQ(text->size(), QSize(metrics.horizontalAdvance("100%") + 4, metrics.height() + 4));
  EXPECT_EQ(text->focusPolicy(), Qt::NoFocus);
}

// --- TStatusBar

struct StatusFixture {
  explicit StatusFixture(QWidget* window) : Bar(new TStatusBar(window)) {
    Bar->setGeometry(0, 81, 212, 19);
    Bar->AddPanel(50);
    Bar->AddPanel(50);
  }
  TStatusBar* Bar;
};

// Counts the columns of the area that hold at least one pixel darker than grey level 100. Leaving
// the inner loop at the first hit counts a column once however many dark pixels it has. The area
// must lie inside the image.
int DarkColumns(const QImage& image, QRect area) {
  int columns = 0;
  for (int x = area.left(); x <= area.right(); ++x)
    for (int y = area.top(); y <= area.bottom(); ++y)
      if (qGray(image.pixel(x, y)) < 100) {
        ++columns;
        break;
      }
  return columns;
}

TEST_F(Controls, StatusPanelsLieSideBySideAndCutTheirTextAtTheEdge) {
  StatusFixture f(Window.get());
  ShowActive(Window.get());
  const QRect first = f.Bar->PanelRect(0);
  const QRect last = f.Bar->PanelRect(1);
  EXPECT_EQ(first.left(), 0);
  EXPECT_EQ(first.right(), 49);
  EXPECT_GE(last.left(), 50);
  // Added with a width of 50 like the first, yet it stretches to column 211 of the 212 pixel wide
  // bar.
  EXPECT_EQ(last.right(), 211) << "the last panel reaches the right edge";

  // Panel 0 overfull, panel 1 empty: nothing of the text may stand in the
  // gap or in panel 1 (bevel lines excepted).
  f.Bar->Panel(0).SetText(QString(30, QChar('W')));
  const QImage shot = Picture(f.Bar);
  // One pixel less on each side keeps the bevel out of the count, which leaves columns 1 to 48.
  const QRect firstInside = first.adjusted(1, 1, -1, -1);
  EXPECT_GT(DarkColumns(shot, firstInside), 30);
  // Begins at column 50, just past panel 0, and covers rows 3 to 16 of 19, clear of the lines
  // along the top and bottom.
  EXPECT_EQ(DarkColumns(shot, QRect(first.right() + 1, 3, last.width() - 1, f.Bar->height() - 5)), 0);

  // A long name in the last panel runs to the window's edge and no further.
  f.Bar->Panel(0).SetText(QString());
  f.Bar->Panel(1).SetText(QString::fromUtf8("圧縮中: ") + QString(60, QChar('M')) + QStringLiteral(".bmp"));
  const QImage full = Picture(f.Bar);
  // Looks at columns 199 to 208, close to the right edge: text cut off too early would leave them
  // empty.
  EXPECT_GT(DarkColumns(full, QRect(last.right() - 12, 4, 10, f.Bar->height() - 6)), 5);
}

TEST_F(Controls, StatusPanelRepaintsOnlyWhenItsTextChanges) {
  StatusFixture f(Window.get());
  ShowActive(Window.get());
  PaintCounter paints(f.Bar);
  f.Bar->Panel(0).SetText(QStringLiteral("40%"));
  // The repaint is awaited through the event loop, so the count is read only after this.
  Settle();
  EXPECT_EQ(paints.Count, 1);
  f.Bar->Panel(0).SetText(QStringLiteral("40%"));
  Settle();
  EXPECT_EQ(paints.Count, 1);
  EXPECT_EQ(f.Bar->Panel(0).Text(), QStringLiteral("40%"));
}

// --- TGauge

struct GaugeFixture {
  // A range of 0 to 100 makes progress and percentage the same number. The size of 161 by 18
  // leaves 159 by 16 inside a one-pixel frame.
  explicit GaugeFixture(QWidget* window) : Gauge(new TGauge(window)) {
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPixelSize(12);
    window->setFont(font);
    Gauge->setGeometry(25, 55, 161, 18);
    Gauge->SetRange(0, 100);
    Gauge->SetForeColor(Qt::blue);
    Gauge->SetBackColor(Qt::white);
  }
  TGauge* Gauge;
};

// How many pixels of a colour lie in an area.
int CountColour(const QImage& image, QRect area, QRgb colour) {
  // The comparison masks out the alpha byte, so only red, green and blue decide a match.
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff)) ++count;
  return count;
}

TEST_F(Controls, GaugePaintsFrameDonePartAndInvertedPercentage) {
  GaugeFixture f(Window.get());
  ShowActive(Window.get());
  f.Gauge->SetProgress(50);
  const QImage shot = Picture(f.Gauge);
  // The checks below use fixed pixel coordinates, which mean nothing if the picture has another
  // size.
  ASSERT_EQ(shot.size(), QSize(161, 18));
  // Yellow is blue with every channel inverted, as black is of white; these are the text colours
  // over the two parts.
  const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255), blue = qRgb(0, 0, 255), yellow = qRgb(255, 255, 0);

  // The one-pixel frame all round.
  EXPECT_EQ(CountColour(shot, QRect(0, 0, 161, 1), black), 161);
  EXPECT_EQ(CountColour(shot, QRect(0, 17, 161, 1), black), 161);
  EXPECT_EQ(CountColour(shot, QRect(0, 0, 1, 18), black), 18);
  EXPECT_EQ(CountColour(shot, QRect(160, 0, 1, 18), black), 18);

  // Inside: 159 pixels wide, half of it (79) blue from the left.
  EXPECT_EQ(shot.pixel(2, 2), blue);
  // The inside starts at column 1, and 159 * 50 / 100 is 79 when rounded down, so blue fills
  // columns 1 to 79 and white begins at 80.
  EXPECT_EQ(shot.pixel(79, 2), blue);
  EXPECT_EQ(shot.pixel(80, 2), white);
  EXPECT_EQ(shot.pixel(158, 15), white);

  // "50%" is centred across the border of the two parts: its left half reads
  // yellow over blue, its right half black over white, and nothing else.
  const QRect text = QFontMetrics(f.Gauge->font()).boundingRect(QStringLiteral("50%"));
  // For a text 20 pixels wide this covers columns 70 to 78 and the right half 80 to 89, each on
  // its own side of the border.
  const QRect left(80 - text.width() / 2, 1, text.width() / 2 - 1, 16);
  const QRect right(80, 1, text.width() / 2, 16);
  EXPECT_GT(CountColour(shot, left, yellow), 5);
  EXPECT_GT(CountColour(shot, right.adjusted(0, 0, 0, 0), black), 5);
  EXPECT_EQ(CountColour(shot, right, yellow), 0);
  EXPECT_EQ(CountColour(shot, left, black), 0);
  const QRect inside(1, 1, 159, 16);
  // The four counts must add up to all 2544 inside pixels, so a single blended pixel from smoothed
  // text would fail this.
  EXPECT_EQ(CountColour(shot, inside, white) + CountColour(shot, inside, blue) + CountColour(shot, inside, black) +
                CountColour(shot, inside, yellow),
            159 * 16)
      << "only the four colours inside the frame";
}

TEST_F(Controls, GaugeShowsZeroAndFullAtItsEnds) {
  GaugeFixture f(Window.get());
  ShowActive(Window.get());
  f.Gauge->SetProgress(0);
  QImage shot = Picture(f.Gauge);
  EXPECT_EQ(CountColour(shot, QRect(1, 1, 159, 16), qRgb(0, 0, 255)), 0);
  EXPECT_GT(CountColour(shot, QRect(1, 1, 159, 16), qRgb(0, 0, 0)), 5) << "\"0%\" in black";
  f.Gauge->SetProgress(100);
  shot = Picture(f.Gauge);
  // At 100 the blue covers the whole inside, so no white may remain, not even in the text.
  EXPECT_EQ(CountColour(shot, QRect(1, 1, 159, 16), qRgb(255, 255, 255)), 0);
  EXPECT_GT(CountColour(shot, QRect(1, 1, 159, 16), qRgb(255, 255, 0)), 5) << "\"100%\" in yellow";
}

TEST_F(Controls, GaugeHoldsValuesAtItsBoundsAndRepaintsOnlyForANewPercentage) {
  GaugeFixture f(Window.get());
  ShowActive(Window.get());
  f.Gauge->SetProgress(40);
  PaintCounter paints(f.Gauge);

  f.Gauge->SetProgress(40);
  EXPECT_EQ(paints.Count, 0);
  f.Gauge->SetProgress(41);
  EXPECT_EQ(paints.Count, 1) << "repainted at once, without waiting for the event loop";
  for (auto [set, held] : {std::pair{-5, 0}, {255, 100}, {101, 100}, {0, 0}}) {
    f.Gauge->SetProgress(set);
    EXPECT_EQ(f.Gauge->Progress(), held) << "set " << set;
  }

  // On a finer range several values share one whole percentage.
  f.Gauge->SetRange(0, 1000);
  f.Gauge->SetProgress(0);
  Settle();
  // Clears whatever the new range and the return to 0 painted, so that only the two steps below
  // count.
  paints.Count = 0;
  f.Gauge->SetProgress(5);
  // 5 of 1000 is half a percent and is cut to 0, so the shown number stays and nothing is painted;
  // 10 makes a full 1 percent.
  EXPECT_EQ(f.Gauge->PercentDone(), 0);
  EXPECT_EQ(paints.Count, 0);
  f.Gauge->SetProgress(10);
  EXPECT_EQ(f.Gauge->PercentDone(), 1);
  EXPECT_EQ(paints.Count, 1);
}

}  // namespace
