#include "ui/widgets/scroll_bar64.h"

#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <climits>

namespace {
using U128 = unsigned __int128;
}

CLongRangeScrollBar::CLongRangeScrollBar(QWidget* parent) : QScrollBar(parent) { Init(); }

CLongRangeScrollBar::CLongRangeScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
  Init();
}

void CLongRangeScrollBar::Init() {
  m_bBusy = true;
  setRange(0, int(m_Max64));  // one slider step per value, as long as the range fits
  m_bBusy = false;
}

// Integer arithmetic instead of a floating-point scale: a double has 53 bits, so near the top of a large
// range the product could round to a slider value one short of the end, or a value one short of the last
// row; with 128-bit products the ends map onto each other exactly.
int CLongRangeScrollBar::SliderValueOf(U64 value) const {
  const int sliderMax = maximum();
  if (m_Max64 == 0 || sliderMax <= 0) return 0;
  value = std::min(value, m_Max64);
  return int(U128(value) * U128(sliderMax) / U128(m_Max64));
}

U64 CLongRangeScrollBar::Value64Of(int sliderValue) const {
  const int sliderMax = maximum();
  if (sliderValue >= sliderMax) return m_Max64;
  if (sliderValue <= 0) return 0;
  return U64(U128(sliderValue) * U128(m_Max64) / U128(sliderMax));
}

void CLongRangeScrollBar::SetMaxRange(U64 max) {
  const U64 keep = std::min(m_Value64, max);
  m_Max64 = max;
  m_bBusy = true;
  setRange(0, int(std::min<U64>(max, INT_MAX)));
  m_bBusy = false;
  SetValue64(keep);
}

void CLongRangeScrollBar::SetValue64(U64 value) {
  value = std::min(value, m_Max64);
  const int oldSlider = this->value();
  m_bBusy = true;
  const U64 old64 = m_Value64;
  m_Value64 = value;
  setValue(SliderValueOf(value));
  m_bBusy = false;
  if (this->value() == oldSlider && value != old64) emit valueChanged(this->value());
}

void CLongRangeScrollBar::sliderChange(SliderChange change) {
  if (change != SliderStepsChange && !m_bBusy) m_Value64 = Value64Of(value());
  // A view that follows a running target moves the range and the value several times a frame, mostly by
  // less than a pixel of the handle: the bar is repainted once the changes of this turn are done, and only
  // when it would look otherwise than it was last painted.
  if (!m_bPainted) {
    QScrollBar::sliderChange(change);
    return;
  }
  if (m_bLookQueued) return;
  m_bLookQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_bLookQueued = false;
        if (Looks() != m_PaintedLooks) update();
      },
      Qt::QueuedConnection);
}

CLongRangeScrollBar::LOOKS CLongRangeScrollBar::Looks() const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  LOOKS looks;
  looks.Handle = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
  looks.AtMin = value() <= minimum();
  looks.AtMax = value() >= maximum();
  return looks;
}

void CLongRangeScrollBar::paintEvent(QPaintEvent* event) {
  m_PaintedLooks = Looks();
  m_bPainted = true;
  QScrollBar::paintEvent(event);
}
