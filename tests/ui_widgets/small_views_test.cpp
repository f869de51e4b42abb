#include <gtest/gtest.h>

#include <QLineEdit>
#include <QStringListModel>
#include <QStyle>
#include <QTest>
#include <climits>

#include "foundation/conversions.h"
#include "test_app.h"
#include "ui/widgets/scroll_bar64.h"
#include "ui/widgets/small_views.h"

namespace {

const U64 kRows40 = U64(1) << 40;

TEST(LongRangeScrollBar, ReachesTheLastOfTwoToTheFortyRowsExactly) {
  CLongRangeScrollBar bar(Qt::Vertical);
  bar.SetMaxRange(kRows40 - 1);  // the index of the last row
  ASSERT_EQ(bar.maximum(), INT_MAX);
  // Dragged, stepped or paged to the end: the last row, not one short of it.
  bar.setSliderPosition(bar.maximum());
  EXPECT_EQ(bar.GetValue64(), kRows40 - 1);
  bar.setValue(0);
  EXPECT_EQ(bar.GetValue64(), 0u);
  bar.triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(bar.GetValue64(), kRows40 - 1);
  // Set to the last row, the slider stands at its end; one row less is one slider step less.
  bar.SetValue64(0);
  bar.SetValue64(kRows40 - 1);
  EXPECT_EQ(bar.value(), bar.maximum());
  bar.SetValue64(kRows40 - 2);
  EXPECT_EQ(bar.value(), bar.maximum() - 1);
  EXPECT_EQ(bar.GetValue64(), kRows40 - 2);
  // One slider step short of the end is within one step's worth of rows of the end, but not at it.
  bar.setValue(bar.maximum() - 1);
  EXPECT_LT(bar.GetValue64(), kRows40 - 1);
  EXPECT_GE(bar.GetValue64(), kRows40 - 1 - 2 * (kRows40 / INT_MAX));
  // Values above the range are held at its end.
  bar.SetValue64(~U64(0));
  EXPECT_EQ(bar.GetValue64(), kRows40 - 1);
}

TEST(LongRangeScrollBar, MappingIsMonotonicAndExactAtTheEnds) {
  for (U64 max : {U64(1), U64(99), U64(INT_MAX), U64(INT_MAX) + 1, kRows40 - 1, U64(INT64_MAX)}) {
    CLongRangeScrollBar bar;
    bar.SetMaxRange(max);
    EXPECT_EQ(bar.SliderValueOf(0), 0) << max;
    EXPECT_EQ(bar.SliderValueOf(max), bar.maximum()) << max;
    EXPECT_EQ(bar.Value64Of(bar.maximum()), max) << max;
    EXPECT_EQ(bar.Value64Of(0), 0u) << max;
    int previous = 0;
    for (U64 i = 0; i <= 64; ++i) {
      const U64 v = max / 64 * i;
      const int s = bar.SliderValueOf(v);
      EXPECT_GE(s, previous) << max << " " << v;
      EXPECT_LE(bar.Value64Of(s), v) << max << " " << v;  // the slider never points past the value
      previous = s;
    }
  }
  // Up to 2^31 - 1 rows every row has its own slider position.
  CLongRangeScrollBar small;
  small.SetMaxRange(10);
  EXPECT_EQ(small.maximum(), 10);
  small.SetValue64(7);
  EXPECT_EQ(small.value(), 7);
}

TEST(LongRangeScrollBar, EveryChangeOfTheValueIsSignalled) {
  CLongRangeScrollBar bar;
  bar.SetMaxRange();
  EXPECT_EQ(bar.GetMax64(), U64(INT64_MAX));
  int emitted = 0;
  QObject::connect(&bar, &QScrollBar::valueChanged, [&] { ++emitted; });
  bar.SetValue64(1000);  // both map to slider position 0
  bar.SetValue64(1001);
  EXPECT_EQ(bar.value(), 0);
  EXPECT_EQ(emitted, 2);
  bar.SetValue64(1001);
  EXPECT_EQ(emitted, 2);
  bar.setSliderPosition(bar.maximum());
  EXPECT_EQ(bar.GetValue64(), U64(INT64_MAX));
  // A change of the steps is no change of the value.
  bar.SetValue64(12345);
  bar.setSingleStep(7);
  bar.setPageStep(70);
  EXPECT_EQ(bar.GetValue64(), 12345u);
}

// Paint events that reach a widget.
struct BarPaints : QObject {
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

// A view that follows a running target moves the bar's range and value several times a frame: what leaves
// the handle on its pixels and no end newly reached paints nothing; a move of the handle paints once.
TEST(LongRangeScrollBar, RepaintsOnlyWhenTheHandleOrAnEndLooksOtherwise) {
  CLongRangeScrollBar bar(Qt::Horizontal);
  bar.resize(400, 16);
  bar.SetMaxRange(1000000);
  bar.setPageStep(100000);
  bar.SetValue64(500000);
  BarPaints counter;
  bar.installEventFilter(&counter);
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar, 120000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return counter.Paints > 0; }, 120000));
  auto settled = [&] {
    // Two turns: the bar's own look-up, then the paint it may have asked for.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    const int n = counter.Paints;
    counter.Paints = 0;
    return n;
  };
  settled();
  const struct {
    const char* What;
    U64 Max, Value;
    bool Paints;
  } steps[] = {
      {"a value less than a pixel on", 1000000, 500010, false},
      {"a range a little longer, the value as far on", 1000020, 500020, false},
      {"the value a tenth of the range on", 1000020, 600000, true},
      {"back by less than a pixel", 1000020, 599990, false},
      {"the end reached", 1000020, 1000020, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.What);
    if (step.Max != bar.GetMax64()) bar.SetMaxRange(step.Max);
    bar.SetValue64(step.Value);
    EXPECT_EQ(settled() > 0, step.Paints);
  }
  // Away and back within one turn: what is painted is what was, so nothing is painted again.
  bar.SetValue64(100);
  bar.SetValue64(1000020);
  EXPECT_EQ(settled(), 0);
}

TEST(ListView, SizeHintFollowsTheRowsUpToTheMaximum) {
  QStringListModel model(QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  CListView view;
  view.setModel(&model);
  const int row = view.sizeHintForRow(0);
  ASSERT_GT(row, 0);
  const int extent = view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view);
  EXPECT_EQ(view.sizeHint(), QSize(0, 3 * row + extent));
  view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.UpdateSizeHint();
  EXPECT_EQ(view.sizeHint(), QSize(0, 3 * row));

  QStringList many;
  for (int i = 0; i < 25; ++i) many << QString::number(i);
  model.setStringList(many);
  emit model.layoutChanged();
  EXPECT_EQ(view.sizeHint(), QSize(0, 10 * row));
  view.SetMaxRows(4);
  EXPECT_EQ(view.sizeHint(), QSize(0, 4 * row));

  CListView empty;
  EXPECT_EQ(empty.sizeHint().height(),
            10 * empty.fontMetrics().lineSpacing() +
                empty.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &empty));
}

TEST(SpinBox, ShowsAndReadsTheChosenGroupSeparator) {
  const U16 saved = Util_DecGroupSeparator;
  CSpinBox spin;
  spin.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  spin.setRange(-10000000, 10000000);
  struct Row {
    U16 separator;
    int value;
    QString text;
  };
  const Row rows[] = {
      {UTIL_HALF_SPACE, 12345, QStringLiteral("12\u2008345")},
      {0, 12345, QStringLiteral("12345")},
      {U16('\''), 1234567, QStringLiteral("1'234'567")},
      {UTIL_HALF_SPACE, -5000, QStringLiteral("-5\u2008000")},
      {UTIL_HALF_SPACE, 999, QStringLiteral("999")},
  };
  for (const Row& r : rows) {
    Util_DecGroupSeparator = r.separator;
    spin.setValue(r.value == 0 ? 1 : 0);
    spin.setValue(r.value);
    EXPECT_EQ(spin.text(), r.text) << r.value;
    // Typed back, with or without separators, the text gives the value.
    spin.setValue(0);
    spin.findChild<QLineEdit*>()->setText(r.text);
    spin.interpretText();
    EXPECT_EQ(spin.value(), r.value) << qPrintable(r.text);
    spin.setValue(0);
    spin.findChild<QLineEdit*>()->setText(QString::number(r.value));
    spin.interpretText();
    EXPECT_EQ(spin.value(), r.value) << r.value;
  }
  Util_DecGroupSeparator = saved;
}

TEST(ComboBox, ClosingAShownPopupRaisesTheProcessFlag) {
  CComboBox combo;
  combo.addItems({QStringLiteral("SWD"), QStringLiteral("JTAG"), QStringLiteral("cJTAG")});
  combo.show();
  CComboBox::s_bPopupClosed = false;
  combo.hidePopup();  // no popup was shown through the box
  EXPECT_FALSE(CComboBox::s_bPopupClosed);
  combo.showPopup();
  ProcessEvents();
  combo.hidePopup();
  EXPECT_TRUE(CComboBox::s_bPopupClosed);
  CComboBox::s_bPopupClosed = false;

  EXPECT_EQ(Util_ComboBoxItemTexts(&combo),
            (QStringList{QStringLiteral("SWD"), QStringLiteral("JTAG"), QStringLiteral("cJTAG")}));
  EXPECT_TRUE(Util_ComboBoxItemTexts(nullptr).isEmpty());
}

class OptionsProbe : public CTableIconPosWidget {
 public:
  QStyleOptionViewItem Options() const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return option;
  }
};

TEST(TableIconPosWidget, ItemsTakeTheChosenIconPositionAndEliding) {
  OptionsProbe table;
  EXPECT_EQ(table.Options().decorationPosition, QStyleOptionViewItem::Left);
  EXPECT_EQ(table.Options().textElideMode, Qt::ElideNone);
  table.SetDecorationPosition(QStyleOptionViewItem::Right);
  table.SetTextElideMode(Qt::ElideMiddle);
  EXPECT_EQ(table.Options().decorationPosition, QStyleOptionViewItem::Right);
  EXPECT_EQ(table.Options().textElideMode, Qt::ElideMiddle);
}

}  // namespace
