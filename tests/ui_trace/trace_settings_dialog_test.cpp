// The trace settings and timing dialogs: for a table of control states the lines OK would execute (live
// values as the change filter), count and frequency texts, the refused maximum count, the SWO page with
// and without the probe's SWO support and its speed list, and the timing dialog's lists, rows and line.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <functional>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "trace_test_support.h"
#include "ui/windows/trace/trace_settings_dialog.h"
#include "ui/windows/trace/trace_timing_dialog.h"

namespace {

// The main window binds every command to an action; the call texts read their arguments from there.
void BindCommands() {
  // These are the commands whose call texts the cases below compare. The registry outlives a
  // single test, so a command that already has an action is skipped and repeated SetUp calls add
  // no second one.
  for (const char* name : {"Edit.SysVar", "Project.SetTraceSource", "Project.SetTracePortWidth",
                           "Project.SetTraceTiming", "Project.ConfigSWO"}) {
    const int id = CmdTable_FindCommandId(QString::fromLatin1(name));
    // A fatal assertion returns from this function only, so SetUp still goes on to reset the
    // variables after a missing command.
    ASSERT_GE(id, 0) << name;
    if (CmdTable_GetAction(id)) continue;
    // The application object is the parent, so the action lives on after the test that created it
    // and the binding stays usable for later tests.
    auto* action = new QAction(QString::fromLatin1(name), qApp);
    CmdTable_BindAction(id, action);
  }
}

// A variable that a test here changes has to be in this list, because the resets walk nothing
// else. A value left out would leak into the next case or test.
const int kTraceVars[] = {VAR_SWO_CPU_SPEED,      VAR_SWO_SPEED,          VAR_SWO_PORTMASK,
                          VAR_TRACE_SOURCE,       VAR_TRACE_PORT_WIDTH,   VAR_TRACE_OVERRIDE_TIMINGS,
                          VAR_TRACE_PORT_DELAY_0, VAR_TRACE_PORT_DELAY_1, VAR_TRACE_PORT_DELAY_2,
                          VAR_TRACE_PORT_DELAY_3, VAR_TRACE_CORE_CLOCK,   VAR_TRACE_TIMESTAMPS_ENABLED,
                          VAR_TRACE_MAX_INST_CNT};

void ResetTraceVars() {
  for (int id : kTraceVars) SysVar_SetValue(SysVar_GetInfo(id), SysVar_GetDefault(SysVar_GetInfo(id)));
}

void SetVar(int id, I64 value) { SysVar_SetValue(SysVar_GetInfo(id), value); }

// System variables and the device object are shared by the whole process. The fixture therefore
// resets the variables on both sides of a test, and a test that stops early at an ASSERT still
// leaves defaults behind.
class TraceSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    BindCommands();
    ResetTraceVars();
  }
  void TearDown() override {
    ResetTraceVars();
    // The capability flag sits on the device singleton, not on a dialog, so it has to be cleared
    // here or the SWO page would stay enabled for later tests.
    CDevice::GetInstance()->SetHWCapabilityFlag(DEVICE_HW_CAP_SWO, 0);
  }
};

}  // namespace

// Each case sets live variables, loads a dialog, edits its controls and compares the whole list,
// so a surplus line or a different order fails too. The count limit is reached by "99999P": 99999
// * 10^15 is about 1.0 * 10^20, above the 64-bit maximum of about 1.8 * 10^19, so the maximum is
// written.
TEST_F(TraceSettings, OkProducesExactlyTheChangedLines) {
  using D = CTraceSettingsDialog;
  const struct {
    const char* name;
    std::function<void()> live;  // the variables before the dialog loads them
    std::function<void(D&)> edit;
    QStringList expected;
  } cases[] = {
      {"nothing changed", [] {}, [](D&) {}, {}},
      {"None after Trace Pins",
       [] { SetVar(VAR_TRACE_SOURCE, 1); },
       [](D& d) {
         // The count belongs to the pins page. With the source then set to None the edit yields no
         // line, only the source change does.
         d.editBoxMaxInstCnt->setText(QStringLiteral("5"));
         d.comboBoxTraceSource->setCurrentIndex(0);
       },
       {QStringLiteral("Project.SetTraceSource (\"None\");")}},
      {"Trace Buffer ignores the pins page",
       [] {},
       [](D& d) {
         // The pins page is edited first and the source switched afterwards, so the list shows
         // that only the page of the final source counts. The clock comes from the buffer page's
         // own box: 0.2 * 10^9 is 200000000.
         d.comboBoxTraceSource->setCurrentIndex(1);
         d.editBoxMaxInstCnt->setText(QStringLiteral("5"));
         d.comboBoxTracePortWidth->setCurrentIndex(0);
         d.comboBoxTraceSource->setCurrentIndex(2);
         d.editBoxCpuClockTraceBuffer->setText(QStringLiteral("0.2GHz"));
       },
       {QStringLiteral("Project.SetTraceSource (\"Trace Buffer\");"),
        QStringLiteral("Edit.SysVar (VAR_TRACE_CORE_CLOCK, 200000000);")}},
      {"pins: grouped count, width, timestamps and clock",
       [] { SetVar(VAR_TRACE_SOURCE, 1); },
       [](D& d) {
         // Commas in a count are grouping marks, so this reads as 1200000. The source is already 1
         // in the live variables, which is why no source line is expected.
         d.editBoxMaxInstCnt->setText(QStringLiteral("1,200,000"));
         d.comboBoxTracePortWidth->setCurrentIndex(1);
         d.checkBoxTimestamps->setChecked(false);
         d.editBoxCpuClock->setText(QStringLiteral("200MHz"));
       },
       {QStringLiteral("Project.SetTracePortWidth (2);"),
        QStringLiteral("Edit.SysVar (VAR_TRACE_MAX_INST_CNT, 1200000);"),
        QStringLiteral("Edit.SysVar (VAR_TRACE_TIMESTAMPS_ENABLED, 0);"),
        QStringLiteral("Edit.SysVar (VAR_TRACE_CORE_CLOCK, 200000000);")}},
      {"1.2M",
       [] { SetVar(VAR_TRACE_SOURCE, 1); },
       [](D& d) { d.editBoxMaxInstCnt->setText(QStringLiteral("1.2M")); },
       {QStringLiteral("Edit.SysVar (VAR_TRACE_MAX_INST_CNT, 1200000);")}},
      {"1.2m",
       [] { SetVar(VAR_TRACE_SOURCE, 1); },
       [](D& d) { d.editBoxMaxInstCnt->setText(QStringLiteral("1.2m")); },
       {QStringLiteral("Edit.SysVar (VAR_TRACE_MAX_INST_CNT, 1200000);")}},
      {"a 64-bit count equal to the live one",
       [] {
         SetVar(VAR_TRACE_SOURCE, 1);
         // 4000000000 lies above the signed 32-bit maximum of 2147483647. Narrowing just one side
         // of the comparison to that type would report a change that is not there.
         SetVar(VAR_TRACE_MAX_INST_CNT, 4000000000ll);
       },
       [](D& d) { d.editBoxMaxInstCnt->setText(QStringLiteral("4000000000")); },
       {}},
      {"a count that is no number keeps the variable",
       [] { SetVar(VAR_TRACE_SOURCE, 1); },
       [](D& d) { d.editBoxMaxInstCnt->setText(QStringLiteral("abc")); },
       {}},
      {"a negative count keeps the variable",
       [] { SetVar(VAR_TRACE_SOURCE, 1); },
       [](D& d) { d.editBoxMaxInstCnt->setText(QStringLiteral("-5")); },
       {}},
      {"a count beyond 64 bits is the largest",
       [] { SetVar(VAR_TRACE_SOURCE, 1); },
       [](D& d) { d.editBoxMaxInstCnt->setText(QStringLiteral("99999P")); },
       {QStringLiteral("Edit.SysVar (VAR_TRACE_MAX_INST_CNT, 18446744073709551615);")}},
      {"clock 0 and clock text without number give no line",
       [] { SetVar(VAR_TRACE_SOURCE, 1); },
       [](D& d) { d.editBoxCpuClock->setText(QStringLiteral("0")); },
       {}},
      {"SWO: port mask with bit 31 is unsigned",
       [] { SetVar(VAR_TRACE_SOURCE, 3); },
       [](D& d) { d.SetPortMask(0x80000001u); },
       {QStringLiteral("Edit.SysVar (VAR_SWO_PORTMASK, 2147483649);")}},
      {"SWO: an unreadable speed goes as 0",
       [] { SetVar(VAR_TRACE_SOURCE, 3); },
       [](D& d) {
         // Automatic selection has to go off first, since it is what keeps the typed clock out of
         // use. The second argument stays "Automatic" because this case leaves the CPU clock
         // controls alone.
         d.checkBoxAutoSelectSWOClock->setChecked(false);
         d.comboBoxSWOClock->setEditText(QStringLiteral("fast"));
       },
       {QStringLiteral("Project.ConfigSWO (\"0\", \"Automatic\");")}},
  };
  for (const auto& c : cases) {
    // Defaults come back before every case, then the live values are set, and only then does a new
    // dialog load them. Loading earlier would show the old values and turn the difference into
    // unexpected lines.
    ResetTraceVars();
    c.live();
    CTraceSettingsDialog dialog;
    dialog.LoadFromSysVars();
    c.edit(dialog);
    EXPECT_EQ(dialog.BuildCommands(TRACE_FILTER_LIVE), c.expected) << c.name;
  }
  // The source line only for a changed source; the frequency parser on its own.
  U64 hz = 0;
  // In a frequency a comma is a decimal mark, unlike in the instruction count: "0,2GHz" is
  // 200000000 Hz. A space before the unit and a missing unit are accepted as well.
  for (const char* text : {"0.2GHz", "200MHz", "200000000", "200 MHz", "0,2GHz"}) {
    EXPECT_TRUE(CTraceSettingsDialog::ReadCpuClock(QString::fromLatin1(text), &hz)) << text;
    EXPECT_EQ(hz, 200000000u) << text;
  }
  // Zero and negative frequencies are refused just like text without a number, so the caller gets
  // false and not a clock of 0.
  for (const char* text : {"0", "", "MHz", "-5MHz", "abc"})
    EXPECT_FALSE(CTraceSettingsDialog::ReadCpuClock(QString::fromLatin1(text), &hz)) << text;
}

TEST_F(TraceSettings, LoadingShowsTheVariablesInTheirTexts) {
  // Source 2 brings up the buffer page, yet the count, width and timing checked below belong to
  // the pins page: loading fills controls of pages that are not on show.
  SetVar(VAR_TRACE_SOURCE, 2);
  SetVar(VAR_TRACE_MAX_INST_CNT, 1200000);
  SetVar(VAR_TRACE_PORT_WIDTH, 2);
  CTraceSettingsDialog dialog;
  dialog.LoadFromSysVars();
  EXPECT_EQ(dialog.stackedWidget->currentWidget()->objectName(), QStringLiteral("pageBuffer"));
  EXPECT_EQ(dialog.editBoxMaxInstCnt->text(), QStringLiteral("1.2M"));
  // No clock is set in this test, so this text comes from the default that SetUp restored.
  EXPECT_EQ(dialog.editBoxCpuClock->text(), QStringLiteral("100 MHz"));
  EXPECT_EQ(dialog.comboBoxTracePortWidth->currentText(), QStringLiteral("2 bit"));
  EXPECT_EQ(dialog.editBoxTraceTiming->text(), QStringLiteral("Default"));
  // 1200000 shortens to "1.2M" without loss, while 99999 is written out in full. The second load
  // on the same dialog also has to replace the earlier text.
  SetVar(VAR_TRACE_MAX_INST_CNT, 99999);
  dialog.LoadFromSysVars();
  EXPECT_EQ(dialog.editBoxMaxInstCnt->text(), QStringLiteral("99999"));
}

TEST_F(TraceSettings, SWOPageFollowsTheProbeAndListsOnlyFoundSpeeds) {
  SetVar(VAR_TRACE_SOURCE, 3);
  {
    CDevice::GetInstance()->SetHWCapabilityFlag(DEVICE_HW_CAP_SWO, 0);
    CTraceSettingsDialog dialog;
    dialog.LoadFromSysVars();
    EXPECT_FALSE(dialog.checkBoxAutoSelectCpuClock->isEnabled());
    EXPECT_FALSE(dialog.checkBoxAutoSelectSWOClock->isEnabled());
    EXPECT_FALSE(dialog.checkBoxTimestampsSWO->isEnabled());
    EXPECT_FALSE(dialog.spinBoxCpuClockSWO->isEnabled());
    // Without SWO support the range of the spin box is closed at 0 and no speeds are offered.
    EXPECT_EQ(dialog.spinBoxCpuClockSWO->maximum(), 0);
    EXPECT_EQ(dialog.comboBoxSWOClock->count(), 0);
  }
  CDevice::GetInstance()->SetHWCapabilityFlag(DEVICE_HW_CAP_SWO, 1);
  CTraceSettingsDialog dialog;
  dialog.LoadFromSysVars();
  EXPECT_TRUE(dialog.checkBoxAutoSelectCpuClock->isEnabled());
  EXPECT_FALSE(dialog.comboBoxSWOClock->isEnabled());  // Auto
  dialog.checkBoxAutoSelectSWOClock->setChecked(false);
  EXPECT_TRUE(dialog.comboBoxSWOClock->isEnabled());
  // The speed is typed before the probe's list arrives, so filling the combo box must not
  // overwrite it.
  dialog.comboBoxSWOClock->setEditText(QStringLiteral("3000000"));
  U32 speeds[10] = {12000000, 6000000, 3000000};  // the rest of the slots left empty by the probe
  // All 10 slots are passed although three hold speeds; the language sets the other seven to 0.
  // The handler has to drop those zeros, which leaves 3 entries.
  dialog.OnDeviceGetSWOSpeedsDone(48000000, 10, speeds);
  ASSERT_EQ(dialog.comboBoxSWOClock->count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_NE(dialog.comboBoxSWOClock->itemText(i), QStringLiteral("0"));
  EXPECT_EQ(dialog.comboBoxSWOClock->currentText(), QStringLiteral("3000000"));  // the choice kept
  dialog.OnDeviceMeasureCoreSpeedDone(48000000);
  // A QSpinBox clamps to its maximum, so reading back 48000000 also shows that the range admits
  // the measured speed.
  EXPECT_EQ(dialog.spinBoxCpuClockSWO->value(), 48000000);
  // The kept text 3000000 is written as "3 MHz". The measured core speed does not enter the line,
  // as the CPU clock is still on automatic.
  EXPECT_EQ(dialog.BuildCommands(TRACE_FILTER_LIVE),
            QStringList{QStringLiteral("Project.ConfigSWO (\"3 MHz\", \"Automatic\");")});
}

TEST_F(TraceSettings, TimingListsRowsSummaryAndLine) {
  QComboBox combo;
  CTraceTimingDialog::FillDelayCombo(&combo);
  // From -5.00 to +5.00 ns in steps of 0.05 ns makes 10 / 0.05 + 1 = 201 entries. A delay in ps
  // sits at index (ps + 5000) / 50, so the preselected 140 is 2000 ps.
  ASSERT_EQ(combo.count(), 201);
  EXPECT_EQ(combo.itemText(0), QStringLiteral("-5.00 ns"));
  EXPECT_EQ(combo.itemText(99), QStringLiteral("-0.05 ns"));
  EXPECT_EQ(combo.itemText(100), QStringLiteral("0.00 ns"));
  EXPECT_EQ(combo.itemText(101), QStringLiteral("+0.05 ns"));
  EXPECT_EQ(combo.itemText(200), QStringLiteral("+5.00 ns"));
  EXPECT_EQ(combo.currentIndex(), 140);
  EXPECT_EQ(CTraceTimingDialog::FormatDelay(2000, false), QStringLiteral("+2.00ns"));

  QWidget parent;
  for (int width : {1, 2, 4}) {
    CTraceTimingDialog dialog(&parent);
    // The width is set before show() and the rows are checked after it, because a child widget
    // counts as visible only once its window is shown. Width 2 uses rows 0 and 1, width 4 all
    // four.
    dialog.m_portWidth = width;
    dialog.show();
    EXPECT_TRUE(dialog.GetDelayRow(0)->isVisible()) << width;
    EXPECT_EQ(dialog.GetDelayRow(1)->isVisible(), width > 1) << width;
    EXPECT_EQ(dialog.GetDelayRow(2)->isVisible(), width > 2) << width;
    EXPECT_EQ(dialog.GetDelayRow(3)->isVisible(), width > 2) << width;
    EXPECT_EQ(dialog.GetIdenticalBox()->isVisible(), width > 1) << width;
    dialog.hide();
  }
  // Override off: every line is 2000 ps, so live delays of 1000 ps make a line.
  for (int id :
       {VAR_TRACE_PORT_DELAY_0, VAR_TRACE_PORT_DELAY_1, VAR_TRACE_PORT_DELAY_2, VAR_TRACE_PORT_DELAY_3})
    SetVar(id, 1000);
  {
    CTraceTimingDialog dialog(&parent);
    dialog.GetOverrideBox()->setChecked(false);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(dialog.GetDelay(k), 2000);
    QStringList lines;
    dialog.AddTimingCommand(TRACE_FILTER_LIVE, &lines);
    EXPECT_EQ(lines, QStringList{QStringLiteral("Project.SetTraceTiming (2000, 2000, 2000, 2000);")});
  }
  // A live delay the list cannot show is shown as +2.00 ns, and applying then writes 2000.
  ResetTraceVars();
  // 2010 ps falls between two entries: (2010 + 5000) / 50 is 140.2. The box shows entry 140, and
  // since 2000 differs from the live 2010 the dialog counts as changed without an edit.
  SetVar(VAR_TRACE_PORT_DELAY_0, 2010);
  SetVar(VAR_TRACE_OVERRIDE_TIMINGS, 1);
  {
    CTraceTimingDialog dialog(&parent);
    EXPECT_EQ(dialog.GetDelayCombo(0)->currentText(), QStringLiteral("+2.00 ns"));
    EXPECT_TRUE(dialog.IsChanged());
    EXPECT_EQ(dialog.GetSummaryText(), QStringLiteral("D0 +2.00ns, D1 +2.00ns, D2 +2.00ns, D3 +2.00ns"));
    // For a single data line the summary drops the D0 label and gives 2010 ps as +2.01 ns, not the
    // rounded +2.00 ns of the list.
    dialog.m_portWidth = 1;
    EXPECT_EQ(dialog.GetSummaryText(), QStringLiteral("Delay +2.01 ns"));
  }
}

namespace {

// The dialog as shown, kept in the shot folder when one is named; the image for the pixel checks.
QImage Shot(QWidget* widget, const char* name) {
  const QImage image = widget->grab().toImage();
  const QByteArray dir = qgetenv("CORVANE_TRACE_SHOT_DIR");
  if (!dir.isEmpty())
    image.save(QDir(QString::fromLocal8Bit(dir)).filePath(QLatin1String(name) + QStringLiteral(".png")));
  return image;
}

// Whether the image shows more than its background: text and frames drawn.
bool HasContent(const QImage& image) {
  if (image.isNull()) return false;
  // The background colour is taken at mid height, two pixels in from the right edge, which relies
  // on that spot being bare margin.
  const QRgb background = image.pixel(image.width() - 2, image.height() / 2);
  int other = 0;
  // Every second pixel in both directions is sampled, a quarter of the image, so more than 200
  // hits stand for roughly 800 differing pixels.
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) other += image.pixel(x, y) != background;
  return other > 200;
}

}  // namespace

TEST_F(TraceSettings, DialogShots) {
  QWidget parent;
  parent.resize(900, 700);
  parent.show();
  for (int source = 0; source < 4; ++source) {
    // The source value doubles as the index into names, so the order of that array has to follow
    // the source numbering 0 to 3.
    SetVar(VAR_TRACE_SOURCE, source);
    CTraceSettingsDialog dialog(&parent);
    dialog.show();
    const char* names[] = {"trace_settings_none", "trace_settings_pins", "trace_settings_buffer",
                           "trace_settings_swo"};
    EXPECT_TRUE(HasContent(Shot(&dialog, names[source]))) << names[source];
    dialog.hide();
  }
  SetVar(VAR_TRACE_OVERRIDE_TIMINGS, 1);
  // With the override on, a D1 delay of 1500 ps differs from the other lines, so the rows do not
  // all show the same value.
  SetVar(VAR_TRACE_PORT_DELAY_1, 1500);
  for (int width : {1, 2, 4}) {
    CTraceTimingDialog dialog(&parent);
    dialog.m_portWidth = width;
    dialog.show();
    // The QByteArray keeps the joined name alive while Shot uses the pointer from constData().
    const QByteArray name = "trace_timing_width" + QByteArray::number(width);
    EXPECT_TRUE(HasContent(Shot(&dialog, name.constData()))) << width;
    dialog.hide();
  }
}
