// A scroll bar over a 64-bit range: the slider keeps Qt's 32-bit range and the bar maps between the two,
// so that views of more rows than an int can count (the timeline's samples, huge traces) still scroll from
// the first row to the very last one. GUI thread only.
#pragma once

#include <QScrollBar>

#include "foundation/types.h"

class CLongRangeScrollBar : public QScrollBar {
  Q_OBJECT
 public:
  explicit CLongRangeScrollBar(QWidget* parent = nullptr);
  CLongRangeScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

  // The 64-bit range becomes 0 .. max (by default the largest signed 64-bit value); the slider spans
  // 0 .. min(max, 2^31 - 1). The 64-bit value is kept, lowered to max when above it.
  void SetMaxRange(U64 max = U64(INT64_MAX));
  // Moves the slider to the position of value (lowered to the maximum). valueChanged is emitted for every
  // change of the 64-bit value, also when the slider position stays the same.
  void SetValue64(U64 value);
  U64 GetValue64() const { return m_Value64; }
  U64 GetMax64() const { return m_Max64; }

  // The exact mapping both ways: the slider's maximum stands for the 64-bit maximum and back.
  int SliderValueOf(U64 value) const;
  U64 Value64Of(int sliderValue) const;

 protected:
  void sliderChange(SliderChange change) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Init();
  // What a paint of the bar shows of its range and value: the handle's place and whether each end is
  // reached (its arrow is drawn disabled there).
  struct LOOKS {
    QRect Handle;
    bool AtMin = false;
    bool AtMax = false;
    bool operator==(const LOOKS&) const = default;
  };
  LOOKS Looks() const;

  U64 m_Max64 = 100;
  U64 m_Value64 = 0;
  bool m_bBusy = false;  // SetValue64 is moving the slider
  bool m_bPainted = false;
  bool m_bLookQueued = false;
  LOOKS m_PaintedLooks;
};
