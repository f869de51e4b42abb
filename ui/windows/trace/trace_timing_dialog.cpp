/*
 * Builds a modal form for the per-line trace data delays and turns the choice into one console
 * command plus a directly written override switch. LoadFromSysVars copies the live system
 * variables into the controls, UpdateDelayControls keeps the rows consistent with port width and
 * the identical box, and GetDelay reads the picks back in picoseconds. On OK, ApplySettings has
 * AddTimingCommand compare those picks with the live values and runs the resulting line. The combo
 * texts are the only store of the edited delays, so formatting and parsing must stay in step.
 */
#include "ui/windows/trace/trace_timing_dialog.h"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/theme/ui_util.h"
#include "ui/windows/console/console_window.h"

namespace {

I64 Live(int id) { return SysVar_GetValue(SysVar_GetInfo(id)); }

// Relies on the four delay variables having consecutive ids, so line must be 0 to 3.
int LiveDelay(int line) { return static_cast<int>(Live(VAR_TRACE_PORT_DELAY_0 + line)); }

// The delays a port width uses are all alike: for width 1 there is only D0.
bool Identical(int width, const int d[4]) {
  // Lines beyond the port width are ignored: with width 2, delays of 2000, 2000, 0, 0 still count
  // as identical. Any width other than 1 or 2 compares all four.
  if (width == 1) return true;
  if (width == 2) return d[1] == d[0];
  return d[1] == d[0] && d[2] == d[0] && d[3] == d[0];
}

// In picoseconds; it is shown as "+2.00 ns".
constexpr int kDefaultDelay = 2000;

}  // namespace

void TraceSettings_ExecuteLine(const QString& line) { CConsoleWindow::GetInstance()->ExecuteCommand(line); }

CTraceTimingDialog::CTraceTimingDialog(QWidget* parent) : CDialog(parent) {
  m_portWidth = static_cast<int>(Live(VAR_TRACE_PORT_WIDTH));
  setObjectName(QStringLiteral("TraceTimingDialog"));
  setWindowTitle(QStringLiteral("Trace Timing"));
  resize(272, 229);
  auto* layout = new QVBoxLayout(this);
  auto* outerFrame = new QFrame(this);
  outerFrame->setObjectName(QStringLiteral("frameTraceTimingOuter"));
  auto* outerLayout = new QVBoxLayout(outerFrame);
  m_checkOverride = new QCheckBox(QStringLiteral("Override Timings"), outerFrame);
  m_checkOverride->setObjectName(QStringLiteral("checkBoxOverrideTimings"));
  outerLayout->addWidget(m_checkOverride);
  layout->addWidget(outerFrame);
  auto* line = new QFrame(this);
  line->setObjectName(QStringLiteral("line"));
  line->setFrameShape(QFrame::HLine);
  layout->addWidget(line);
  m_frameTraceTiming = new QFrame(this);
  m_frameTraceTiming->setObjectName(QStringLiteral("frameTraceTiming"));
  auto* timing = new QVBoxLayout(m_frameTraceTiming);
  m_checkIdentical = new QCheckBox(QStringLiteral("Identical delays for all data lines"), m_frameTraceTiming);
  m_checkIdentical->setObjectName(QStringLiteral("checkBoxIdenticalDelays"));
  m_checkIdentical->setChecked(true);
  timing->addWidget(m_checkIdentical);
  auto* delays = new QFrame(m_frameTraceTiming);
  delays->setObjectName(QStringLiteral("frameDelays"));
  auto* delaysLayout = new QVBoxLayout(delays);
  for (int i = 0; i < 4; ++i) {
    m_rows[i] = new QFrame(delays);
    m_rows[i]->setObjectName(QStringLiteral("frameDelay%1").arg(i + 1));
    auto* row = new QHBoxLayout(m_rows[i]);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Delay D%1:").arg(i), m_rows[i]);
    label->setObjectName(QStringLiteral("labelDelay%1").arg(i + 1));
    m_delays[i] = new QComboBox(m_rows[i]);
    m_delays[i]->setObjectName(QStringLiteral("comboBoxDelay%1").arg(i + 1));
    row->addWidget(label);
    row->addWidget(m_delays[i], 1);
    delaysLayout->addWidget(m_rows[i]);
  }
  timing->addWidget(delays);
  layout->addWidget(m_frameTraceTiming);
  layout->addStretch(1);
  auto* buttonFrame = new QFrame(this);
  buttonFrame->setObjectName(QStringLiteral("frameDialogButtons"));
  auto* buttonLayout = new QHBoxLayout(buttonFrame);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, buttonFrame);
  buttons->setObjectName(QStringLiteral("buttonBox"));
  buttonLayout->addWidget(buttons);
  layout->addWidget(buttonFrame);
  Util_ApplyDialogStyle(this);
  m_checkOverride->setEnabled(true);

  for (QComboBox* combo : m_delays)
    connect(combo, &QComboBox::currentIndexChanged, this, &CTraceTimingDialog::OnComboBoxDelayValueChanged);
  connect(buttons->button(QDialogButtonBox::Ok), &QAbstractButton::clicked, this,
          &CTraceTimingDialog::OnButtonOkClicked);
  connect(buttons->button(QDialogButtonBox::Cancel), &QAbstractButton::clicked, this,
          &CTraceTimingDialog::OnButtonCancelClicked);
  // The clicked signal fires for user clicks but not for setChecked, so LoadFromSysVars has to set
  // the frame's enabled state itself.
  connect(m_checkIdentical, &QCheckBox::clicked, this, &CTraceTimingDialog::OnCheckBoxIdenticalDelaysClicked);
  connect(m_checkOverride, &QCheckBox::clicked, this, &CTraceTimingDialog::OnCheckBoxOverrideTimingsClicked);
  for (QComboBox* combo : m_delays) FillDelayCombo(combo);
  // The index changes made here reach UpdateDelayControls, which returns early as long as
  // m_initialising is set; showEvent clears that flag and loads again.
  LoadFromSysVars();
}

QString CTraceTimingDialog::FormatDelay(int ps, bool blank) {
  QString text = ps > 0 ? QStringLiteral("+") : QString();
  text += QString::number(static_cast<double>(static_cast<float>(ps) / 1000.0f), 'f', 2);
  if (blank) text += QLatin1Char(' ');
  return text + QStringLiteral("ns");
}

void CTraceTimingDialog::FillDelayCombo(QComboBox* combo) {
  const QSignalBlocker block(combo);
  combo->clear();
  // Yields 201 entries in 50 ps steps; two decimals are just enough to keep neighbouring entries
  // distinct. The default of 2000 lands at index (2000 + 5000) / 50 = 140.
  for (int d = -5000; d <= 5000; d += 50) combo->addItem(FormatDelay(d, true));
  combo->setCurrentIndex(combo->findText(FormatDelay(kDefaultDelay, true)));
}

// Judges the live variables, not the controls, and looks only at the lines the live port width
// uses.
bool CTraceTimingDialog::IsDefaultTiming() {
  int d[4];
  for (int i = 0; i < 4; ++i) d[i] = LiveDelay(i);
  return d[0] == kDefaultDelay && Identical(static_cast<int>(Live(VAR_TRACE_PORT_WIDTH)), d);
}

void CTraceTimingDialog::LoadFromSysVars() {
  int d[4];
  for (int i = 0; i < 4; ++i) d[i] = LiveDelay(i);
  m_checkIdentical->setChecked(Identical(static_cast<int>(Live(VAR_TRACE_PORT_WIDTH)), d));
  // Delays that differ from the default tick the box even when the override variable is 0, so that
  // they show up as editable values.
  m_checkOverride->setChecked(Live(VAR_TRACE_OVERRIDE_TIMINGS) != 0 || !IsDefaultTiming());
  m_frameTraceTiming->setEnabled(m_checkOverride->isChecked());
  for (int i = 0; i < 4; ++i) {
    int index = m_delays[i]->findText(FormatDelay(d[i], true));
    // A live delay off the 50 ps grid or outside -5000 to 5000 has no entry, so the default is
    // selected instead; 2010, for example, formats as "+2.01 ns" and is not found.
    if (index < 0) index = m_delays[i]->findText(FormatDelay(kDefaultDelay, true));
    m_delays[i]->setCurrentIndex(index);
  }
}

// D0 leads: while the identical box is ticked, its selection is copied to the other three combos,
// including hidden ones, since the command carries all four delays.
void CTraceTimingDialog::UpdateDelayControls() {
  if (m_initialising) return;
  const int w = m_portWidth;
  m_rows[1]->setVisible(w > 1);
  m_rows[2]->setVisible(w > 2);
  m_rows[3]->setVisible(w > 2);
  const bool identical = m_checkIdentical->isChecked();
  for (int i = 1; i < 4; ++i) m_rows[i]->setEnabled(!identical);
  m_checkIdentical->setVisible(w > 1);
  if (identical)
    for (int i = 1; i < 4; ++i) {
      // Without the blocker each copied index would signal a change and enter this method again.
      const QSignalBlocker block(m_delays[i]);
      m_delays[i]->setCurrentIndex(m_delays[0]->currentIndex());
    }
}

int CTraceTimingDialog::GetDelay(int line) const {
  if (line < 0 || line > 3 || !m_delays[line]) return 0;
  // With the override off, the combo selections are disregarded and each line reports the default.
  if (m_checkOverride && !m_checkOverride->isChecked()) return kDefaultDelay;
  const QString text = m_delays[line]->currentText().section(QLatin1Char(' '), 0, 0);
  // Rounds to the nearest picosecond, because a decimal such as 0.05 is not exact in binary; the
  // floor form also works below zero: -50 + 0.5 = -49.5, which floors to -50.
  return static_cast<int>(std::floor(text.toDouble() * 1000.0 + 0.5));
}

// Compares all four lines whatever the port width, then the override switch, so toggling the
// switch alone counts as a change.
bool CTraceTimingDialog::IsChanged() const {
  for (int i = 0; i < 4; ++i)
    if (GetDelay(i) != LiveDelay(i)) return true;
  return (Live(VAR_TRACE_OVERRIDE_TIMINGS) != 0) != m_checkOverride->isChecked();
}

// Appends at most one line. The live filter drops it when the controls match the variables, the
// default filter drops it when live timing is default and the override is unticked, and
// TRACE_FILTER_ALL has no such condition.
void CTraceTimingDialog::AddTimingCommand(int filter, QStringList* lines) const {
  if (filter == TRACE_FILTER_LIVE && !IsChanged()) return;
  if (filter == TRACE_FILTER_DEFAULT && IsDefaultTiming() && !m_checkOverride->isChecked()) return;
  if (filter < TRACE_FILTER_ALL || filter > TRACE_FILTER_DEFAULT) return;
  const int id = CmdTable_FindCommandId(QStringLiteral("Project.SetTraceTiming"));
  // The arguments have to be set before the call text is fetched for the same command id.
  CmdTable_SetActionArgVariants(id, GetDelay(0), GetDelay(1), GetDelay(2), GetDelay(3));
  lines->append(CmdTable_GetCommandCallText(id));
}

void CTraceTimingDialog::ApplySettings() {
  QStringList lines;
  // Must run before the override variable is written below, since IsChanged compares the checkbox
  // with that variable and would otherwise miss a change of the switch alone.
  AddTimingCommand(TRACE_FILTER_LIVE, &lines);
  for (const QString& line : lines) TraceSettings_ExecuteLine(line);
  // The switch itself is no command: it is neither echoed nor written into the project.
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_OVERRIDE_TIMINGS), m_checkOverride->isChecked() ? 1 : 0);
}

// Equal delays collapse to one text such as "Delay +2.00 ns"; otherwise each used line gets an
// item without the blank, such as "D0 +2.00ns, D1 +2.50ns".
QString CTraceTimingDialog::GetSummaryText() const {
  if (Live(VAR_TRACE_OVERRIDE_TIMINGS) == 0) return QStringLiteral("Default");
  int d[4];
  for (int i = 0; i < 4; ++i) d[i] = LiveDelay(i);
  if (Identical(m_portWidth, d)) return QStringLiteral("Delay ") + FormatDelay(d[0], true);
  QStringList items;
  for (int i = 0; i < m_portWidth && i < 4; ++i)
    items << QStringLiteral("D%1 ").arg(i) + FormatDelay(GetDelay(i), false);
  return items.join(QStringLiteral(", "));
}

void CTraceTimingDialog::OnComboBoxDelayValueChanged() { UpdateDelayControls(); }

void CTraceTimingDialog::OnButtonOkClicked() {
  SetResultCode(1);
  ApplySettings();
  done(QDialog::Accepted);
}

void CTraceTimingDialog::OnButtonCancelClicked() {
  SetResultCode(0);
  done(QDialog::Rejected);
}

void CTraceTimingDialog::OnCheckBoxIdenticalDelaysClicked() { UpdateDelayControls(); }

void CTraceTimingDialog::OnCheckBoxOverrideTimingsClicked() {
  m_frameTraceTiming->setEnabled(m_checkOverride->isChecked());
}

void CTraceTimingDialog::showEvent(QShowEvent* event) {
  CDialog::showEvent(event);
  // Cleared before loading so that index changes now take effect. Reloading on each show also
  // replaces edits left over from a cancelled session.
  m_initialising = false;
  LoadFromSysVars();
  // Called explicitly because a load that leaves the indexes unchanged emits no signal, and row
  // visibility would then not be set.
  UpdateDelayControls();
  Util_CenterOnParent(this);
}
