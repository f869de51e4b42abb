// The timeline window's settings in the project's user file: the pane, tool-bar and display choices as one
// line of Key=Value pairs beside the CWindow base ids, each value read from and written to the widgets and
// models at that moment.
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "foundation/conversions.h"
#include "foundation/text_utils.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dockable_widget.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/power_sampling_window.h"
#include "ui/windows/timeline/timeline_window.h"

namespace {

// This id has cases in both value switches but no row in the key table, so its name is left to
// CWindow in both directions.
constexpr int kToolBarShown = 18;

// One table serves both lookups, so a name written for an id is read back as the same id. An id
// without a row falls through to CWindow.
struct SETTING_KEY {
  int Id;
  const char* Key;
};

// In the order GetUserSetting looks keys up: data, power, code, then the window's own.
const SETTING_KEY kSettingKeys[] = {
    {TIMELINE_SETTING_DATA_BASE + TIMELINE_SETTING_DRAW_AS_POINTS, "DataGraphDrawAsPoints"},
    {TIMELINE_SETTING_DATA_BASE + TIMELINE_SETTING_LEGEND_SHOWN, "DataGraphLegendShown"},
    {TIMELINE_SETTING_DATA_BASE + TIMELINE_SETTING_UNIFORM_SPACING, "DataGraphUniformSampleSpacing"},
    {TIMELINE_SETTING_DATA_BASE + TIMELINE_SETTING_LEGEND_POSITION, "DataGraphLegendPosition"},
    {TIMELINE_SETTING_DATA_BASE + TIMELINE_SETTING_NAMES_AT_CURSOR, "DataGraphShowNamesAtCursor"},
    {TIMELINE_SETTING_POWER_BASE + TIMELINE_SETTING_DRAW_AS_POINTS, "PowerGraphDrawAsPoints"},
    {TIMELINE_SETTING_POWER_BASE + TIMELINE_SETTING_LEGEND_SHOWN, "PowerGraphLegendShown"},
    {TIMELINE_SETTING_POWER_BASE + TIMELINE_SETTING_AVG_FILTER_TIME, "PowerGraphAvgFilterTime"},
    {TIMELINE_SETTING_POWER_BASE + TIMELINE_SETTING_AVG_FILTER_LEN, "PowerGraphAvgFilterLen"},
    {TIMELINE_SETTING_POWER_BASE + TIMELINE_SETTING_UNIFORM_SPACING, "PowerGraphUniformSampleSpacing"},
    {TIMELINE_SETTING_POWER_BASE + TIMELINE_SETTING_LEGEND_POSITION, "PowerGraphLegendPosition"},
    {TIMELINE_SETTING_CODE_BASE + TIMELINE_SETTING_LEGEND_SHOWN, "CodeGraphLegendShown"},
    {TIMELINE_SETTING_CODE_BASE + TIMELINE_SETTING_LEGEND_POSITION, "CodeGraphLegendPosition"},
    {TIMELINE_SETTING_PIN_CURSOR, "PinCursor"},
    {TIMELINE_SETTING_TIME_PER_DIV, "TimePerDiv"},
    {TIMELINE_SETTING_DATA_PANE_SHOWN, "DataPaneShown"},
    {TIMELINE_SETTING_POWER_PANE_SHOWN, "PowerPaneShown"},
    {TIMELINE_SETTING_CODE_PANE_SHOWN, "CodePaneShown"},
    {TIMELINE_SETTING_TIME_STAMP_FORMAT, "TimeStampFormat"},
};

QString Bit(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// toInt yields 0 for text that is not a whole number, so an empty value or the word "true" counts
// as off, while 2 and -1 count as on.
bool IntNotZero(const QString& text) { return Util_UnquoteString(text).trimmed().toInt() != 0; }

// Selects the entry with exactly the text; false (no change) when there is none.
bool SelectText(QComboBox* combo, const QString& text) {
  const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) return false;
  combo->setCurrentIndex(index);
  return true;
}

// The quotes of a value written by GetUserSettingValueStr, removed once if present.
QString Unquoted(const QString& text) {
  const QString t = text.trimmed();
  // A lone quote character both starts and ends with a quote; the length check keeps it as plain
  // text. Blanks inside the quotes survive, since only the outer text is trimmed.
  if (t.size() >= 2 && t.startsWith(QLatin1Char('"')) && t.endsWith(QLatin1Char('"')))
    return t.mid(1, t.size() - 2);
  return t;
}

}  // namespace

// Turns a time per division into whole picoseconds per pixel, for a division of PLOT_DIV_DIGITS
// digits, each zeroWidth pixels wide. With 18 digits of 7 pixels, 1000 ns is 1,000,000 ps over 126
// pixels, which is 7936 after the floor if the clamp leaves the time alone. A time of 0 or less
// gives 0, meaning that there is no scale to set.
double Timeline_PixelWidthForTimePerDiv(I64 ns, double zeroWidth) {
  if (ns <= 0) return 0;
  if (zeroWidth <= 0) zeroWidth = 1;
  // The slider spans 10^3 .. 10^(3 + decades) picoseconds per division.
  const double lowest = 1e3, highest = std::pow(10.0, 3.0 + PLOT_SLIDER_DECADES);
  // The conversion to double comes before the factor 1000, so a very long time cannot overflow
  // I64. One nanosecond is 1000 ps, the lower end of the span.
  const double psPerDiv = std::clamp(double(ns) * 1000.0, lowest, highest);
  // The whole-number division the custom scale was saved with.
  return std::floor(psPerDiv / (PLOT_DIV_DIGITS * zeroWidth));
}

// ---- user settings ----

QWidget* CTimelineWindow::LegendOfPane(int base) const {
  // Expects the bare base: callers take the setting's offset off the id first. A base other than
  // data or power yields the code legend.
  if (base == TIMELINE_SETTING_DATA_BASE) return ui.widgetDataLegend;
  if (base == TIMELINE_SETTING_POWER_BASE) return ui.widgetPowerLegend;
  return ui.widgetCodeLegend;
}

// The rows of kSettingKeys and the ids appended here cover the same settings. A new setting needs
// its row there, its id here and a case in both GetUserSettingValueStr and SetUserSetting; without
// the cases it would go to CWindow.
QList<int> CTimelineWindow::GetUserSettings() {
  QList<int> ids = CWindow::GetUserSettings();
  if (!ids.contains(kToolBarShown)) ids << kToolBarShown;
  ids << TIMELINE_SETTING_DATA_PANE_SHOWN << TIMELINE_SETTING_POWER_PANE_SHOWN
      << TIMELINE_SETTING_CODE_PANE_SHOWN << TIMELINE_SETTING_PIN_CURSOR << TIMELINE_SETTING_TIME_PER_DIV
      << TIMELINE_SETTING_TIME_STAMP_FORMAT;
  const int d = TIMELINE_SETTING_DATA_BASE, p = TIMELINE_SETTING_POWER_BASE, c = TIMELINE_SETTING_CODE_BASE;
  ids << d + TIMELINE_SETTING_DRAW_AS_POINTS << d + TIMELINE_SETTING_LEGEND_SHOWN
      << d + TIMELINE_SETTING_UNIFORM_SPACING << d + TIMELINE_SETTING_LEGEND_POSITION
      << d + TIMELINE_SETTING_NAMES_AT_CURSOR;
  ids << p + TIMELINE_SETTING_DRAW_AS_POINTS << p + TIMELINE_SETTING_LEGEND_SHOWN
      << p + TIMELINE_SETTING_AVG_FILTER_TIME << p + TIMELINE_SETTING_AVG_FILTER_LEN
      << p + TIMELINE_SETTING_UNIFORM_SPACING << p + TIMELINE_SETTING_LEGEND_POSITION;
  ids << c + TIMELINE_SETTING_LEGEND_SHOWN << c + TIMELINE_SETTING_LEGEND_POSITION;
  return ids;
}

int CTimelineWindow::GetUserSetting(QString Name) {
  for (const SETTING_KEY& k : kSettingKeys)
    if (Name == QLatin1String(k.Key)) return k.Id;
  return CWindow::GetUserSetting(Name);
}

QString CTimelineWindow::GetUserSettingName(int Setting) {
  for (const SETTING_KEY& k : kSettingKeys)
    if (Setting == k.Id) return QLatin1String(k.Key);
  return CWindow::GetUserSettingName(Setting);
}

QString CTimelineWindow::LegendPositionText(QWidget* legend) const {
  return Util_QuoteString(QStringLiteral("%1;%2").arg(legend->x()).arg(legend->y()));
}

void CTimelineWindow::ApplyLegendPosition(QWidget* legend, const QString& value) {
  const QStringList parts = Unquoted(value).split(QLatin1Char(';'), Qt::KeepEmptyParts);
  // QStringList::value returns an empty string for a part that is missing, and toInt makes that 0:
  // "12" moves the legend to 12, 0 and an empty value to 0, 0.
  const int x = parts.value(0).trimmed().toInt();
  const int y = parts.value(1).trimmed().toInt();
  if (auto* dockable = qobject_cast<CDockableWidget*>(legend))
    dockable->MoveTo(QPoint(x, y));
  else
    legend->move(x, y);
}

namespace {
// Measured at each call from the current application font. Since the file holds a time and not a
// pixel width, a font change between saving and loading alters the pixel width and keeps the time
// per division.
double ZeroWidth() {
  const double w = QFontMetrics(Util_GetFont(FONT_APP)).horizontalAdvance(QLatin1Char('0'));
  return w > 0 ? w : 1;
}
}  // namespace

QString CTimelineWindow::TimePerDivText() {
  const QString text = ui.comboBoxTimeScale->currentText();
  if (!text.contains(QLatin1String("Continuous"))) return Util_QuoteString(text);
  // The span of a division of 18 digits at the data pane's pixel width, which reads back as the same pixel
  // width. The ruler's TimePerDiv is a rounded label step of up to twice that span: saved, it would widen the
  // scale at every save and load. A hand-edited time is clamped to the time-scale slider's span when read.
  const PLOT_VIEW& view = m_views[TIMELINE_PANE_DATA];
  // A pixel width of 7936 ps with 18 digits of 7 pixels spans 999,936 ps. Without a positive pixel
  // width the view's own TimePerDiv stands in, also in picoseconds.
  const double ps =
      view.PixelWidth > 0 ? view.PixelWidth * PLOT_DIV_DIGITS * ZeroWidth() : double(view.TimePerDiv);
  // Rounding to the nearest nanosecond is what makes the round trip hold: 999.936 becomes 1000 ns,
  // which loads as 7936 again, while cutting it to 999 ns would load as 7928. The bounds keep the
  // double within what U64 and I64 can hold.
  const double ns = std::clamp(std::round(ps / 1000), 0.0, 9.2e18);
  return Util_QuoteString(Util_FormatWithUnit(U64(ns), -1, false, true, UNIT_TABLE_TIME));
}

void CTimelineWindow::ApplyTimePerDiv(const QString& value) {
  const QString text = Unquoted(value);
  if (SelectText(ui.comboBoxTimeScale, text)) return;
  const double w = ZeroWidth();
  const double pixelWidth = Timeline_PixelWidthForTimePerDiv(Util_ParseTimeNs(text), w);
  for (TIMELINE_PANE pane : {TIMELINE_PANE_DATA, TIMELINE_PANE_POWER, TIMELINE_PANE_CODE}) {
    m_views[pane].PixelWidth = pixelWidth;
    // TimePerDiv is worked out from the floored pixel width, not from the time read, so the two
    // fields agree: 7936 gives 999,936 ps. All panes get the same values because they share one
    // time axis.
    m_views[pane].TimePerDiv = I64(pixelWidth * PLOT_DIV_DIGITS * w);
  }
  // The panes take a custom scale from the slider's position: it is set to the scale read, also when
  // "Continuous" was current already, and after the choice of "Continuous", whose handlers move the slider
  // to the views' scale as it was.
  ui.comboBoxTimeScale->setCurrentIndex(PLOT_TIME_SCALE_CUSTOM);
  QSlider* slider = ui.sliderTimeScale;
  // A width of 0, from a time of 0 or less, has no place on the slider, which then stays where it
  // is.
  if (pixelWidth > 0)
    slider->setValue(Plot_SliderValueFor(pixelWidth, slider->minimum(), slider->maximum(), w));
}

QString CTimelineWindow::GetUserSettingValueStr(int Setting) {
  // The sums below are case labels, so the bases must lie far enough apart that no two sums meet;
  // an overlap would not compile.
  const int d = TIMELINE_SETTING_DATA_BASE, p = TIMELINE_SETTING_POWER_BASE, c = TIMELINE_SETTING_CODE_BASE;
  switch (Setting) {
    case kToolBarShown:
      // isHidden tells whether the tool bar itself was hidden. isVisible would also be false while
      // the window around it is closed, and the bar would be saved as off.
      return Bit(!ui.toolBar->isHidden());
    case TIMELINE_SETTING_DATA_PANE_SHOWN:
      return Bit(ui.buttonShowData->isChecked());
    case TIMELINE_SETTING_POWER_PANE_SHOWN:
      return Bit(ui.buttonShowPower->isChecked());
    case TIMELINE_SETTING_CODE_PANE_SHOWN:
      return Bit(ui.buttonShowCode->isChecked());
    case TIMELINE_SETTING_PIN_CURSOR:
      return Util_QuoteString(ui.comboBoxPinCursor->currentText());
    case TIMELINE_SETTING_TIME_PER_DIV:
      return TimePerDivText();
    case TIMELINE_SETTING_TIME_STAMP_FORMAT:
      return Util_QuoteString(ui.comboBoxTimeStamps->currentText());
    case d + TIMELINE_SETTING_DRAW_AS_POINTS:
      return Bit(ui.checkBoxDrawPointsData->isChecked());
    case p + TIMELINE_SETTING_DRAW_AS_POINTS:
      return Bit(ui.checkBoxDrawPointsPower->isChecked());
    case d + TIMELINE_SETTING_LEGEND_SHOWN:
    case p + TIMELINE_SETTING_LEGEND_SHOWN:
    case c + TIMELINE_SETTING_LEGEND_SHOWN:
      return Bit(!LegendOfPane(Setting - TIMELINE_SETTING_LEGEND_SHOWN)->isHidden());
    case d + TIMELINE_SETTING_LEGEND_POSITION:
    case p + TIMELINE_SETTING_LEGEND_POSITION:
    case c + TIMELINE_SETTING_LEGEND_POSITION:
      return LegendPositionText(LegendOfPane(Setting - TIMELINE_SETTING_LEGEND_POSITION));
    case d + TIMELINE_SETTING_UNIFORM_SPACING:
      return QString::number(CDataSamplingWindow::GetInstance()->GetUniformSampleSpacing() ? 1 : 0);
    case p + TIMELINE_SETTING_UNIFORM_SPACING:
      return QString::number(CPowerSamplingWindow::GetInstance()->GetUniformSampleSpacing() ? 1 : 0);
    case d + TIMELINE_SETTING_NAMES_AT_CURSOR:
      return Bit(ui.checkBoxShowNamesAtCursor->isChecked());
    case p + TIMELINE_SETTING_AVG_FILTER_TIME:
      // Written without quotes, unlike the other combo box texts; Unquoted takes both forms when
      // the value is read.
      return ui.comboBoxAvgFilterTime->currentText();
    case p + TIMELINE_SETTING_AVG_FILTER_LEN:
      return ui.comboBoxAvgFilterLen->currentText();
    default:
      return CWindow::GetUserSettingValueStr(Setting);
  }
}

// Resolves the name with GetUserSetting and sends the value to the widget that
// GetUserSettingValueStr reads. True means that the id is handled here, not that the value was
// usable: a combo box text that matches no entry leaves the choice as it was.
bool CTimelineWindow::SetUserSetting(QString Name, QString ValueStr) {
  const int id = GetUserSetting(Name);
  const int d = TIMELINE_SETTING_DATA_BASE, p = TIMELINE_SETTING_POWER_BASE, c = TIMELINE_SETTING_CODE_BASE;
  const QString text = Unquoted(ValueStr);
  const bool on = Util_ParseBool(text);
  switch (id) {
    case kToolBarShown:
      ui.toolBar->setVisible(IntNotZero(ValueStr));
      return true;
    case TIMELINE_SETTING_DATA_PANE_SHOWN:
      ui.buttonShowData->setChecked(IntNotZero(ValueStr));
      return true;
    case TIMELINE_SETTING_POWER_PANE_SHOWN:
      ui.buttonShowPower->setChecked(IntNotZero(ValueStr));
      return true;
    case TIMELINE_SETTING_CODE_PANE_SHOWN:
      ui.buttonShowCode->setChecked(IntNotZero(ValueStr));
      return true;
    case TIMELINE_SETTING_PIN_CURSOR:
      SelectText(ui.comboBoxPinCursor, text);
      return true;
    case TIMELINE_SETTING_TIME_PER_DIV:
      ApplyTimePerDiv(ValueStr);
      return true;
    case TIMELINE_SETTING_TIME_STAMP_FORMAT:
      SelectText(ui.comboBoxTimeStamps, text);
      return true;
    case d + TIMELINE_SETTING_DRAW_AS_POINTS:
      ui.checkBoxDrawPointsData->setChecked(on);
      return true;
    case p + TIMELINE_SETTING_DRAW_AS_POINTS:
      ui.checkBoxDrawPointsPower->setChecked(on);
      return true;
    case d + TIMELINE_SETTING_LEGEND_SHOWN:
    case p + TIMELINE_SETTING_LEGEND_SHOWN:
    case c + TIMELINE_SETTING_LEGEND_SHOWN:
      LegendOfPane(id - TIMELINE_SETTING_LEGEND_SHOWN)->setVisible(on);
      return true;
    case d + TIMELINE_SETTING_LEGEND_POSITION:
    case p + TIMELINE_SETTING_LEGEND_POSITION:
    case c + TIMELINE_SETTING_LEGEND_POSITION:
      ApplyLegendPosition(LegendOfPane(id - TIMELINE_SETTING_LEGEND_POSITION), ValueStr);
      return true;
    case d + TIMELINE_SETTING_UNIFORM_SPACING: {
      CDataSamplingWindow* w = CDataSamplingWindow::GetInstance();
      w->SetUniformSampleSpacing(on);
      w->Repaint();
      return true;
    }
    case p + TIMELINE_SETTING_UNIFORM_SPACING: {
      CPowerSamplingWindow* w = CPowerSamplingWindow::GetInstance();
      w->SetUniformSampleSpacing(on);
      w->Repaint();
      return true;
    }
    case d + TIMELINE_SETTING_NAMES_AT_CURSOR:
      ui.checkBoxShowNamesAtCursor->setChecked(on);
      return true;
    case p + TIMELINE_SETTING_AVG_FILTER_TIME:
      SelectText(ui.comboBoxAvgFilterTime, text);
      return true;
    case p + TIMELINE_SETTING_AVG_FILTER_LEN:
      SelectText(ui.comboBoxAvgFilterLen, text);
      return true;
    default:
      return CWindow::SetUserSetting(Name, ValueStr);
  }
}

void CTimelineWindow::ConfigureUser(CUserFile File) {
  CWindow::ConfigureUser(File);
  // Runs after the base class and whether or not a button changed, because setChecked emits no
  // toggled signal when the state stays the same.
  OnButtonShowPaneToggled();
}
