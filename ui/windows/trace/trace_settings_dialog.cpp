/*
 * Shows the trace settings on one page per trace source and turns the edits into command lines.
 * Each showing loads the controls from the system variables. OK runs commands for the values that
 * differ from the live ones; saving first writes those that differ from the defaults to the
 * project, then does the same as OK. Apart from the source itself, only the chosen source's page
 * contributes commands. The core clock and the possible SWO speeds are requested through device
 * jobs, and the handlers for their results refill the SWO controls.
 */
#include "ui/windows/trace/trace_settings_dialog.h"

#include <cmath>
#include <cstring>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "script/script_const.h"
#include "target/device.h"
#include "target/device_job.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/windows/trace/trace_timing_dialog.h"

namespace {

constexpr int MSG_TRACE_SETTINGS_WRITTEN = 233;
constexpr int kUnitMetric = 1, kUnitFrequency = 3;
// Sizes the buffer of the speed job and bounds the loop that reads the answer, so both must keep
// using this number.
constexpr U32 kSWOSpeedSlots = 10;
// Pages of the stacked widget, in the order they were added.
constexpr int kPageNone = 0, kPagePins = 1, kPageSWO = 2, kPageBuffer = 3;

const SYS_VAR_INFO* Var(int id) { return SysVar_GetInfo(id); }
U64 Live(int id) { return static_cast<U64>(SysVar_GetValue(Var(id))); }

int CommandId(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

// The text is built from the arguments stored under the command's id just before, so the two calls
// must stay in this order.
QString CallText(const char* name, const QVariant& a0, const QVariant& a1 = QVariant()) {
  const int id = CommandId(name);
  CmdTable_SetActionArgVariants(id, a0, a1);
  return CmdTable_GetCommandCallText(id);
}

QGroupBox* Group(QWidget* parent, const char* name, const char* title) {
  auto* group = new QGroupBox(QString::fromLatin1(title), parent);
  group->setObjectName(QString::fromLatin1(name));
  return group;
}

template <typename W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace

// The signals are connected after BuildForm, so the check marks set there run no slot and building
// the dialog schedules no measurement. The values are loaded later, in showEvent.
CTraceSettingsDialog::CTraceSettingsDialog(QWidget* parent) : CDialog(parent) {
  m_timing = new CTraceTimingDialog(this);
  BuildForm();
  Util_ApplyDialogStyle(this);
  connect(comboBoxTracePortWidth, &QComboBox::currentIndexChanged, this,
          &CTraceSettingsDialog::OnComboBoxTracePortWidthIndexChanged);
  connect(comboBoxTraceSource, &QComboBox::currentIndexChanged, this,
          &CTraceSettingsDialog::OnComboBoxTraceSourceIndexChanged);
  connect(buttonTraceTiming, &QToolButton::clicked, this, &CTraceSettingsDialog::OnButtonTraceTimingClicked);
  connect(spinBoxCpuClockSWO, &QSpinBox::editingFinished, this,
          &CTraceSettingsDialog::OnSpinBoxCPUClockValueChanged);
  connect(editBoxCpuClock, &QLineEdit::textChanged, this,
          &CTraceSettingsDialog::OnEditBoxCPUClockTextChanged);
  connect(checkBoxAutoSelectSWOClock, &QCheckBox::stateChanged, this,
          &CTraceSettingsDialog::OnActionAutoSelectSWOSpeedTriggered);
  connect(checkBoxAutoSelectCpuClock, &QCheckBox::stateChanged, this,
          &CTraceSettingsDialog::OnActionAutoSelectCpuSpeedTriggered);
  // A spin box holds an int, so the clock shown here ends at 2147483646 Hz. SetSWOCpuSpeed clamps
  // to the same limit.
  spinBoxCpuClockSWO->setRange(0, 2147483646);
  spinBoxCpuClockSWO->setSingleStep(1);
  // Replaces the entries from BuildForm with the variable's own value names, because
  // LoadFromSysVars finds the current width by comparing texts.
  FillPortWidthCombo(comboBoxTracePortWidth);
}

CTraceSettingsDialog::~CTraceSettingsDialog() = default;

// The pages must be added in the order none, pins, SWO, buffer, since the page constants are their
// indexes in the stacked widget. The texts given to the clock and count fields last until
// LoadFromSysVars overwrites them.
void CTraceSettingsDialog::BuildForm() {
  setObjectName(QStringLiteral("TraceSettingsDialog"));
  setWindowTitle(QStringLiteral("Trace Settings"));
  resize(355, 614);
  auto* layout = new QVBoxLayout(this);
  QGroupBox* sourceGroup = Group(this, "groupBoxTraceSource", "Trace Source");
  auto* sourceLayout = new QVBoxLayout(sourceGroup);
  comboBoxTraceSource = Named(new QComboBox(sourceGroup), "comboBoxTraceSource");
  // The position in this list is also the value of VAR_TRACE_SOURCE: 0 none, 1 pins, 2 buffer, 3
  // SWO. It differs from the page order, where SWO is 2 and the buffer is 3.
  comboBoxTraceSource->addItems({QStringLiteral("None"), QStringLiteral("Trace Pins"),
                                 QStringLiteral("Trace Buffer"), QStringLiteral("SWO")});
  sourceLayout->addWidget(comboBoxTraceSource);
  layout->addWidget(sourceGroup);

  stackedWidget = Named(new QStackedWidget(this), "stackedWidget");
  stackedWidget->addWidget(Named(new QWidget, "pageNone"));

  // Trace pins.
  QWidget* pins = Named(new QWidget, "pageTracePort");
  auto* pinsLayout = new QVBoxLayout(pins);
  QGroupBox* instr = Group(pins, "groupBoxInstrumentation", "Instrumentation");
  checkBoxTimestamps = Named(new QCheckBox(QStringLiteral("Timestamps"), instr), "checkBoxTimestamps");
  (new QVBoxLayout(instr))->addWidget(checkBoxTimestamps);
  pinsLayout->addWidget(instr);
  QGroupBox* clock = Group(pins, "groupBoxCoreClock", "CPU Frequency");
  clock->setToolTip(QStringLiteral("Used soley for converting cycle counters to time values and vice versa"));
  auto* clockLayout = new QHBoxLayout(clock);
  editBoxCpuClock = Named(new QLineEdit(QStringLiteral("100MHz"), clock), "editBoxCpuClock");
  clockLayout->addWidget(editBoxCpuClock);
  clockLayout->addWidget(Named(new QLabel(QStringLiteral("  e.g:   200MHz,     0.2GHz,..."), clock),
                               "labelCpuClockInputExample"));
  pinsLayout->addWidget(clock);
  QGroupBox* width = Group(pins, "groupBoxTracePortWidth", "Trace Port Width");
  comboBoxTracePortWidth = Named(new QComboBox(width), "comboBoxTracePortWidth");
  comboBoxTracePortWidth->addItems(
      {QStringLiteral("4 Bit"), QStringLiteral("2 Bit"), QStringLiteral("1 Bit")});
  (new QVBoxLayout(width))->addWidget(comboBoxTracePortWidth);
  pinsLayout->addWidget(width);
  QGroupBox* maxCount = Group(pins, "groupBoxMaxInstCnt", "Maximum Instruction Count");
  auto* maxLayout = new QHBoxLayout(maxCount);
  editBoxMaxInstCnt = Named(new QLineEdit(QStringLiteral("1.2M"), maxCount), "editBoxMaxInstCnt");
  maxLayout->addWidget(editBoxMaxInstCnt);
  maxLayout->addWidget(
      Named(new QLabel(QStringLiteral("  e.g:   4M,     2.2G,..."), maxCount), "labelExamples"));
  pinsLayout->addWidget(maxCount);
  QGroupBox* timing = Group(pins, "groupBoxTraceTiming", "Trace Timing");
  auto* timingLayout = new QHBoxLayout(timing);
  editBoxTraceTiming = Named(new QLineEdit(timing), "editBoxTraceTiming");
  editBoxTraceTiming->setReadOnly(true);
  editBoxTraceTiming->setFrame(false);
  editBoxTraceTiming->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  editBoxTraceTiming->setFocusPolicy(Qt::NoFocus);
  buttonTraceTiming = Named(new QToolButton(timing), "buttonTraceTiming");
  buttonTraceTiming->setText(QStringLiteral("..."));
  buttonTraceTiming->setToolTip(QStringLiteral("Choose via Dialog"));
  buttonTraceTiming->setIcon(Util_GetIcon(QStringLiteral("pencil.png")));
  buttonTraceTiming->setToolButtonStyle(Qt::ToolButtonTextOnly);
  buttonTraceTiming->setMaximumWidth(24);
  timingLayout->addWidget(editBoxTraceTiming, 1);
  timingLayout->addWidget(buttonTraceTiming);
  pinsLayout->addWidget(timing);
  // The trace file has no handler yet: its group stays hidden.
  QGroupBox* file = Group(pins, "groupBoxTraceFile", "Trace File");
  auto* fileLayout = new QHBoxLayout(file);
  auto* fileEdit = Named(new QLineEdit(QStringLiteral("C:/Temp/Trace.log, Max. 4 GB, Keep Start"), file),
                         "editBoxTraceFile");
  fileEdit->setReadOnly(true);
  auto* fileButton = Named(new QToolButton(file), "buttonTraceFile");
  fileButton->setText(QStringLiteral("..."));
  fileButton->setToolTip(QStringLiteral("Choose via Dialog"));
  fileButton->setMaximumWidth(24);
  fileLayout->addWidget(fileEdit, 1);
  fileLayout->addWidget(fileButton);
  pinsLayout->addWidget(file);
  file->hide();
  for (QLineEdit* edit : {editBoxTraceTiming, fileEdit}) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    edit->setPalette(palette);
    edit->setEnabled(true);
  }
  pinsLayout->addStretch(1);
  stackedWidget->addWidget(pins);

  // SWO.
  QWidget* swo = Named(new QWidget, "pageSWO");
  auto* swoLayout = new QVBoxLayout(swo);
  QGroupBox* swoInstr = Group(swo, "groupBoxInstrumentationSWO", "Instrumentation");
  checkBoxTimestampsSWO =
      Named(new QCheckBox(QStringLiteral("Timestamps"), swoInstr), "checkBoxTimestampsSWO");
  (new QVBoxLayout(swoInstr))->addWidget(checkBoxTimestampsSWO);
  swoLayout->addWidget(swoInstr);
  QGroupBox* swoClock = Group(swo, "groupBoxSWOCoreClock", "CPU Frequency");
  auto* swoClockLayout = new QHBoxLayout(swoClock);
  checkBoxAutoSelectCpuClock =
      Named(new QCheckBox(QStringLiteral("Auto"), swoClock), "checkBoxAutoSelectCpuClock");
  checkBoxAutoSelectCpuClock->setChecked(true);
  spinBoxCpuClockSWO = Named(new QSpinBox(swoClock), "spinBoxCpuClockSWO");
  spinBoxCpuClockSWO->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  swoClockLayout->addWidget(checkBoxAutoSelectCpuClock);
  swoClockLayout->addWidget(spinBoxCpuClockSWO, 1);
  swoClockLayout->addWidget(Named(new QLabel(QStringLiteral("Hz"), swoClock), "labelCPUClockHz"));
  swoLayout->addWidget(swoClock);
  QGroupBox* swoFreq = Group(swo, "groupBoxSWOFreq", "SWO Frequency");
  auto* swoFreqLayout = new QHBoxLayout(swoFreq);
  checkBoxAutoSelectSWOClock =
      Named(new QCheckBox(QStringLiteral("Auto"), swoFreq), "checkBoxAutoSelectSWOClock");
  checkBoxAutoSelectSWOClock->setChecked(true);
  comboBoxSWOClock = Named(new QComboBox(swoFreq), "comboBoxSWOClock");
  // Editable because a speed that is not in the list can be used as well. NoInsert keeps a typed
  // speed from becoming a list entry on Enter.
  comboBoxSWOClock->setEditable(true);
  comboBoxSWOClock->setInsertPolicy(QComboBox::NoInsert);
  swoFreqLayout->addWidget(checkBoxAutoSelectSWOClock);
  swoFreqLayout->addWidget(comboBoxSWOClock, 1);
  swoFreqLayout->addWidget(Named(new QLabel(QStringLiteral("Hz"), swoFreq), "labelSWOClockHz"));
  swoLayout->addWidget(swoFreq);
  QGroupBox* mask = Group(swo, "groupBoxSWOPortMask", "Data from stimulus ports");
  auto* grid = new QGridLayout(mask);
  const struct {
    const char* name;
    const char* text;
    int row, column;
  } labels[] = {{"labelBit31", "31", 0, 0}, {"labelBit24", "24", 0, 7},  {"labelSpacing", "", 0, 8},
                {"labelBit23", "23", 0, 9}, {"labelBit16", "16", 0, 16}, {"labelBit15", "15", 2, 0},
                {"labelBit8", "  8", 2, 7}, {"labelBit7", "7", 2, 9},    {"labelBit0", "  0", 2, 16}};
  for (const auto& l : labels)
    grid->addWidget(Named(new QLabel(QString::fromLatin1(l.text), mask), l.name), l.row, l.column);
  for (int bit = 0; bit < 32; ++bit) {
    checkBoxPort[bit] = new QCheckBox(mask);
    checkBoxPort[bit]->setObjectName(QStringLiteral("checkBox%1").arg(bit));
    // Bits 31..24 and 23..16 in row 1, 15..8 and 7..0 in row 3; a spacing column between the bytes.
    const int inHalf = bit % 16;
    // The highest bit of each byte stands on the left. Bit 31 gives column 0 and bit 24 column 7;
    // bit 23 gives 9 and bit 16 gives 16, which leaves column 8 free. Bit 5 lands in row 3, column
    // 11.
    const int column = inHalf >= 8 ? 15 - inHalf : 16 - inHalf;
    grid->addWidget(checkBoxPort[bit], bit >= 16 ? 1 : 3, column);
  }
  swoLayout->addWidget(mask);
  swoLayout->addStretch(1);
  stackedWidget->addWidget(swo);

  // Trace buffer.
  QWidget* buffer = Named(new QWidget, "pageBuffer");
  auto* bufferLayout = new QVBoxLayout(buffer);
  QGroupBox* bufferClock = Group(buffer, "groupBoxCoreClockBuffer", "CPU Frequency");
  auto* bufferClockLayout = new QHBoxLayout(bufferClock);
  editBoxCpuClockTraceBuffer =
      Named(new QLineEdit(QStringLiteral("100MHz"), bufferClock), "editBoxCpuClockTraceBuffer");
  bufferClockLayout->addWidget(editBoxCpuClockTraceBuffer);
  bufferClockLayout->addWidget(
      Named(new QLabel(QStringLiteral("  e.g:   200MHz,     0.2GHz,..."), bufferClock),
            "labelCpuClockInputExampleBuffer"));
  bufferLayout->addWidget(bufferClock);
  bufferLayout->addStretch(1);
  stackedWidget->addWidget(buffer);
  layout->addWidget(stackedWidget, 1);

  auto* buttons = Named(new QDialogButtonBox(this), "buttonBox");
  buttons->clear();
  buttons->setStandardButtons(QDialogButtonBox::Save | QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("  Save to Project  "));
  // The clicked signals of the single buttons are used, since the box's accepted signal would come
  // for Save as well as for OK.
  connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
          &CTraceSettingsDialog::OnButtonOkClicked);
  connect(buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
          &CTraceSettingsDialog::OnButtonCancelClicked);
  connect(buttons->button(QDialogButtonBox::Save), &QPushButton::clicked, this,
          &CTraceSettingsDialog::OnButtonSaveToProjectClicked);
  layout->addWidget(buttons);
}

void CTraceSettingsDialog::FillPortWidthCombo(QComboBox* combo) {
  // The combo box is already connected at this point, and emptying and refilling it changes its
  // index. The blocker keeps the slot from running for that.
  const QSignalBlocker block(combo);
  combo->clear();
  combo->addItems(SysVar_GetValueNames(Var(VAR_TRACE_PORT_WIDTH)));
}

// ---- loading and enabling

void CTraceSettingsDialog::LoadFromSysVars() {
  const int source = static_cast<int>(Live(VAR_TRACE_SOURCE));
  comboBoxTraceSource->setCurrentIndex(source >= 0 && source <= 3 ? source : 0);
  // Called directly because setCurrentIndex sends no signal when the index stays the same, and the
  // page has to be set in that case too.
  OnComboBoxTraceSourceIndexChanged();
  comboBoxTracePortWidth->setCurrentIndex(
      comboBoxTracePortWidth->findText(SysVar_FormatValue(Var(VAR_TRACE_PORT_WIDTH)), Qt::MatchExactly));
  const U64 maxCount = Live(VAR_TRACE_MAX_INST_CNT);
  editBoxMaxInstCnt->setText(maxCount < 100000
                                 ? QString::number(maxCount)
                                 : Util_FormatWithUnit(maxCount, -1, false, false, kUnitMetric));
  m_timing->m_portWidth = static_cast<int>(Live(VAR_TRACE_PORT_WIDTH));
  editBoxTraceTiming->setText(m_timing->GetSummaryText());
  checkBoxTimestamps->setChecked(Live(VAR_TRACE_TIMESTAMPS_ENABLED) != 0);
  const QString clock = Util_FormatWithUnit(Live(VAR_TRACE_CORE_CLOCK), -1, false, true, kUnitFrequency);
  editBoxCpuClock->setText(clock);
  editBoxCpuClockTraceBuffer->setText(clock);
  SetSWOCpuSpeed(static_cast<U32>(Live(VAR_SWO_CPU_SPEED)));
  const U64 swoSpeed = Live(VAR_SWO_SPEED);
  const QString speedText = QString::number(swoSpeed);
  // A speed of 0 means automatic and takes the first entry. A speed missing from the list goes
  // into the edit field as text, so it is not lost.
  if (swoSpeed == 0 && comboBoxSWOClock->count() > 0)
    comboBoxSWOClock->setCurrentIndex(0);
  else if (comboBoxSWOClock->findText(speedText, Qt::MatchExactly) >= 0)
    comboBoxSWOClock->setCurrentIndex(comboBoxSWOClock->findText(speedText, Qt::MatchExactly));
  else
    comboBoxSWOClock->setEditText(speedText);
  SetPortMask(static_cast<U32>(Live(VAR_SWO_PORTMASK)));
  checkBoxAutoSelectCpuClock->setChecked(Live(VAR_SWO_CPU_SPEED) == 0);
  checkBoxAutoSelectSWOClock->setChecked(Live(VAR_SWO_SPEED) == 0);
  checkBoxTimestampsSWO->setChecked(Live(VAR_TRACE_TIMESTAMPS_ENABLED) != 0);
  UpdateSWOControls();
}

// Enables the SWO controls from the device's SWO capability and the two automatic check boxes; a
// manual value can be edited only while its box is unchecked. It does nothing unless SWO is the
// chosen source, so a change of the source has to call it again.
void CTraceSettingsDialog::UpdateSWOControls() {
  if (comboBoxTraceSource->currentIndex() != 3) return;
  const bool swo = CDevice::GetInstance()->GetHWCapabilityFlag(DEVICE_HW_CAP_SWO) != 0;
  checkBoxAutoSelectCpuClock->setEnabled(swo);
  checkBoxAutoSelectSWOClock->setEnabled(swo);
  checkBoxTimestampsSWO->setEnabled(swo);
  spinBoxCpuClockSWO->setEnabled(swo && !checkBoxAutoSelectCpuClock->isChecked());
  if (checkBoxAutoSelectSWOClock->isChecked() || !swo) {
    comboBoxSWOClock->setEnabled(false);
    if (!swo) {
      spinBoxCpuClockSWO->setRange(0, 0);
      comboBoxSWOClock->clear();
    }
  } else {
    comboBoxSWOClock->setEnabled(true);
  }
}

// ---- reading the controls

U64 CTraceSettingsDialog::GetMaxInstCount(bool* ok) const {
  QString text = editBoxMaxInstCnt->text();
  text.remove(QLatin1Char(','));
  bool read = false;
  const double value = Util_TextToDouble(text, kUnitMetric, &read);
  // A text that is no count must not become 0 (no trace kept) or a wrapped conversion.
  const bool valid = read && std::isfinite(value) && value >= 0;
  if (ok) *ok = valid;
  if (!valid) return 0;
  // As a double this constant is 2 to the power of 64. From there on the conversion to U64 is
  // undefined, so the largest U64 is returned.
  if (value >= 18446744073709551615.0) return ~0ull;
  return static_cast<U64>(value);
}

// On text that is no usable clock *hz stays untouched, and the callers then build no command,
// which keeps the setting. The lower limit is tested before the fraction is cut off, as 0.5 would
// otherwise become a clock of 0.
bool CTraceSettingsDialog::ReadCpuClock(const QString& text, U64* hz) {
  bool ok = false;
  const double value = Util_TextToDouble(text, kUnitFrequency, &ok);
  if (!ok || !std::isfinite(value) || value < 1.0 || value >= 9223372036854775807.0) return false;
  *hz = static_cast<U64>(value);
  return true;
}

// While the automatic box is checked the result is 0, even though the spin box may be showing a
// measured clock.
U32 CTraceSettingsDialog::GetSWOCpuSpeed() const {
  return checkBoxAutoSelectCpuClock->isChecked() ? 0 : static_cast<U32>(spinBoxCpuClockSWO->value());
}

I32 CTraceSettingsDialog::GetSWOSpeed() const {
  if (checkBoxAutoSelectSWOClock->isChecked()) return 0;
  return Util_TextToSpeed(comboBoxSWOClock->currentText().toUtf8().constData());
}

void CTraceSettingsDialog::SetPortMask(U32 mask) {
  for (int bit = 0; bit < 32; ++bit) checkBoxPort[bit]->setChecked((mask >> bit) & 1u);
}

U32 CTraceSettingsDialog::GetPortMask() const {
  U32 mask = 0;
  for (int bit = 0; bit < 32; ++bit)
    if (checkBoxPort[bit]->isChecked()) mask |= 1u << bit;
  return mask;
}

// ---- the probe's answers

void CTraceSettingsDialog::QueueSWOSpeeds(U32 cpuHz) {
  // Clearing the job first leaves the fields not set here at 0. If the room for the ten speeds
  // cannot be allocated, nothing is scheduled and the list in the combo box stays as it is.
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = JT_SWO_GET_COMPAT_SPEEDS;
  job.input1 = cpuHz;
  job.input2 = kSWOSpeedSlots;
  if (CDevice::AllocJobParam(&job, 0, kSWOSpeedSlots * sizeof(U32)) != 0) return;
  CDevice::GetInstance()->ScheduleJob(&job, 3);
}

// A clock of 0 means automatic: the spin box shows the measured clock, while the request for
// speeds still carries the 0. The request is made here because setValue does not emit
// editingFinished, the signal that triggers it after user input.
void CTraceSettingsDialog::SetSWOCpuSpeed(U32 hz) {
  const U32 shown = hz != 0 ? hz : CDevice::GetInstance()->GetMeasuredCoreClock();
  spinBoxCpuClockSWO->setValue(static_cast<int>(std::min<U32>(shown, 2147483646u)));
  QueueSWOSpeeds(hz);
}

void CTraceSettingsDialog::FillSWOSpeeds(const QList<U32>& speeds) {
  // Read before clear(), which empties the edit field too. A result of -1 is taken as text that is
  // no speed, and the live value is used in its place.
  const I32 keep = GetSWOSpeed();
  comboBoxSWOClock->clear();
  for (U32 speed : speeds) comboBoxSWOClock->addItem(QString::number(speed));
  const QString target = QString::number(keep == -1 ? Live(VAR_SWO_SPEED) : static_cast<U64>(keep));
  if (checkBoxAutoSelectSWOClock->isChecked()) {
    comboBoxSWOClock->setCurrentIndex(0);
    return;
  }
  // A chosen speed that the new list lacks stays as text: with 2000000 chosen and a list of
  // 4000000 and 1000000, the field still reads 2000000.
  const int index = comboBoxSWOClock->findText(target, Qt::MatchExactly);
  if (index >= 0)
    comboBoxSWOClock->setCurrentIndex(index);
  else
    comboBoxSWOClock->setEditText(target);
}

void CTraceSettingsDialog::OnDeviceGetSWOSpeedsDone(U32 cpuHz, U32 count, U32* speeds) {
  // The buffer has room for the requested slots; those the probe left empty (0) are no speeds.
  QList<U32> list;
  // Stops at the slot count even if a larger count is reported, because the buffer was requested
  // for that many. A null buffer gives an empty list.
  for (U32 i = 0; speeds && i < count && i < kSWOSpeedSlots; ++i)
    if (speeds[i] != 0) list.append(speeds[i]);
  FillSWOSpeeds(list);
}

void CTraceSettingsDialog::OnDeviceMeasureCoreSpeedDone(I64 hz) {
  // Results that are zero, negative or too large for 32 bits are dropped and the shown clock
  // stays. An accepted one also requests the speeds for the new clock.
  if (hz > 0 && hz <= 0xFFFFFFFFll) SetSWOCpuSpeed(static_cast<U32>(hz));
}

// ---- commands

bool CTraceSettingsDialog::IsSysVarValueChanged(int id, U64 value, int filter) {
  // The filter chooses what the value is compared with: nothing, so that any value counts as
  // changed, the live value, or the default. With a live value of 8 and a default of 0, an 8 in
  // the form is unchanged for OK but changed for saving. An unknown variable never counts as
  // changed.
  const SYS_VAR_INFO* info = Var(id);
  if (!info) return false;
  if (filter == TRACE_FILTER_ALL) return true;
  if (filter == TRACE_FILTER_LIVE)
    return value != static_cast<U64>(info->Current ? SysVar_GetValue(info) : 0);
  if (filter == TRACE_FILTER_DEFAULT) return value != static_cast<U64>(SysVar_GetDefault(info));
  return false;
}

// Returns 0 and sets *text when a command is needed. On -1 the text keeps its old content,
// possibly the command before, so the result must be tested before the text is used.
int CTraceSettingsDialog::GetSysVarCommandText(int filter, int id, U64 value, QString* text) {
  const SYS_VAR_INFO* info = Var(id);
  if (id > 121 || !info) return -1;
  if (filter != TRACE_FILTER_ALL && !IsSysVarValueChanged(id, value, filter)) return -1;
  *text = CallText("Edit.SysVar", QString::fromLatin1(info->Name), QString::number(value));
  return 0;
}

void CTraceSettingsDialog::AddTraceSourceCommand(int filter, QStringList* lines) {
  // With no entry selected the index is -1, which is taken as 0, the source "None".
  const int v = std::max(0, comboBoxTraceSource->currentIndex());
  if (!IsSysVarValueChanged(VAR_TRACE_SOURCE, static_cast<U64>(v), filter)) return;
  lines->append(CallText("Project.SetTraceSource", SysVar_FormatValue(Var(VAR_TRACE_SOURCE), v)));
}

void CTraceSettingsDialog::AddTracePinsCommands(int filter, QStringList* lines) {
  const int index = comboBoxTracePortWidth->currentIndex();
  // The index is turned into a width in bits: 0 is 1, 1 is 2, anything else is 4.
  // OnButtonTraceTimingClicked uses the same mapping, so a change in the order of the value names
  // affects both.
  const int width = index == 0 ? 1 : index == 1 ? 2 : 4;
  if (IsSysVarValueChanged(VAR_TRACE_PORT_WIDTH, static_cast<U64>(width), filter))
    lines->append(CallText("Project.SetTracePortWidth", width));
  // Handed over before the timing command is built, so that the timing dialog works with the width
  // chosen in the form and not with the live one.
  m_timing->m_portWidth = width;
  m_timing->AddTimingCommand(filter, lines);
  QString text;
  bool ok = false;
  const U64 maxCount = GetMaxInstCount(&ok);
  if (!ok)
    Log_Warning(QStringLiteral("Maximum instruction count \"%1\" is no count; the setting is kept")
                    .arg(editBoxMaxInstCnt->text()));
  else if (GetSysVarCommandText(filter, VAR_TRACE_MAX_INST_CNT, maxCount, &text) == 0)
    lines->append(text);
  if (GetSysVarCommandText(filter, VAR_TRACE_TIMESTAMPS_ENABLED, checkBoxTimestamps->isChecked() ? 1 : 0,
                           &text) == 0)
    lines->append(text);
  U64 hz = 0;
  if (ReadCpuClock(editBoxCpuClock->text(), &hz) &&
      GetSysVarCommandText(filter, VAR_TRACE_CORE_CLOCK, hz, &text) == 0)
    lines->append(text);
}

// The SWO speed and the CPU clock share one command. It is left out only when both are unchanged;
// if one of them differs, both are written.
void CTraceSettingsDialog::AddSWOCommands(int filter, QStringList* lines) {
  const I32 swo = GetSWOSpeed();
  const U32 cpu = GetSWOCpuSpeed();
  const U32 mask = GetPortMask();
  const U64 cpuCompared =
      filter == TRACE_FILTER_DEFAULT ? SysVar_GetDefault(Var(VAR_SWO_CPU_SPEED)) : Live(VAR_SWO_CPU_SPEED);
  const bool unchanged =
      (filter == TRACE_FILTER_LIVE || filter == TRACE_FILTER_DEFAULT) && cpu == cpuCompared &&
      !IsSysVarValueChanged(VAR_SWO_SPEED, static_cast<U64>(static_cast<U32>(swo)), filter);
  if (!unchanged)
    lines->append(CallText("Project.ConfigSWO", QString::fromUtf8(Util_SpeedToText(swo, true)),
                           QString::fromUtf8(Util_SpeedToText(static_cast<int>(cpu), true))));
  QString text;
  if (GetSysVarCommandText(filter, VAR_TRACE_TIMESTAMPS_ENABLED, checkBoxTimestampsSWO->isChecked() ? 1 : 0,
                           &text) == 0)
    lines->append(text);
  if (GetSysVarCommandText(filter, VAR_SWO_PORTMASK, mask, &text) == 0) lines->append(text);
}

// The source comes first, then the settings of its page; edits on the other pages are ignored. The
// pins page and the buffer page each have a CPU clock field for VAR_TRACE_CORE_CLOCK, and the
// chosen source decides which of them counts.
QStringList CTraceSettingsDialog::BuildCommands(int filter) {
  QStringList lines;
  AddTraceSourceCommand(filter, &lines);
  switch (comboBoxTraceSource->currentIndex()) {
    case 1:
      AddTracePinsCommands(filter, &lines);
      break;
    case 2: {
      U64 hz = 0;
      QString text;
      if (ReadCpuClock(editBoxCpuClockTraceBuffer->text(), &hz) &&
          GetSysVarCommandText(filter, VAR_TRACE_CORE_CLOCK, hz, &text) == 0)
        lines.append(text);
      break;
    }
    case 3:
      AddSWOCommands(filter, &lines);
      break;
    default:
      break;
  }
  return lines;
}

void CTraceSettingsDialog::ApplySettings() {
  // The whole list is built before its first line runs, so the comparisons see the values from
  // before, and a command cannot influence which later ones are sent.
  for (const QString& line : BuildCommands(TRACE_FILTER_LIVE)) TraceSettings_ExecuteLine(line);
}

// ---- slots

void CTraceSettingsDialog::OnComboBoxTracePortWidthIndexChanged() { UpdateSWOControls(); }

void CTraceSettingsDialog::OnComboBoxTraceSourceIndexChanged() {
  switch (comboBoxTraceSource->currentIndex()) {
    case 1:
      stackedWidget->setCurrentIndex(kPagePins);
      break;
    case 2:
      stackedWidget->setCurrentIndex(kPageBuffer);
      break;
    case 3:
      stackedWidget->setCurrentIndex(kPageSWO);
      // Showing the SWO page starts a clock measurement if the automatic box is checked.
      OnActionAutoSelectCpuSpeedTriggered();
      break;
    default:
      stackedWidget->setCurrentIndex(kPageNone);
      break;
  }
  UpdateSWOControls();
}

void CTraceSettingsDialog::OnButtonOkClicked() { accept(); }

void CTraceSettingsDialog::OnButtonCancelClicked() { reject(); }

void CTraceSettingsDialog::OnButtonSaveToProjectClicked() {
  // Compared with the defaults and not the live values, so a setting that is already in effect
  // still gets into the project. The accept() below applies the form as OK does, whatever the
  // result of the save.
  const QStringList lines = BuildCommands(TRACE_FILTER_DEFAULT);
  CProject* project = CProject::Instance();
  const QString path = project->GetFilePath();
  if (project->SaveSettings(path, true, lines, CProject::GetTraceSettingsKeys(), true) == 0) {
    char buffer[256];
    Log_Info(QString::fromUtf8(Msg_FormatTitle(MSG_TRACE_SETTINGS_WRITTEN, buffer, sizeof buffer)));
    emit project->Saved(path);
  }
  accept();
}

void CTraceSettingsDialog::OnButtonTraceTimingClicked() {
  if (!m_timing) return;
  const int index = comboBoxTracePortWidth->currentIndex();
  // Passes on the width selected now, which may not have been applied yet. The summary is read
  // again afterwards, however the timing dialog was closed.
  m_timing->m_portWidth = index == 0 ? 1 : index == 1 ? 2 : 4;
  m_timing->exec();
  editBoxTraceTiming->setText(m_timing->GetSummaryText());
}

void CTraceSettingsDialog::OnSpinBoxCPUClockValueChanged() { QueueSWOSpeeds(GetSWOCpuSpeed()); }

void CTraceSettingsDialog::OnActionAutoSelectSWOSpeedTriggered() {
  if (checkBoxAutoSelectSWOClock->isChecked() && comboBoxSWOClock->count() > 0)
    comboBoxSWOClock->setCurrentIndex(0);
  UpdateSWOControls();
}

void CTraceSettingsDialog::OnActionAutoSelectCpuSpeedTriggered() {
  // Checking the box schedules a measurement. Unchecking it schedules nothing and leaves the last
  // clock in the spin box as a value to start editing from.
  if (checkBoxAutoSelectCpuClock->isChecked()) {
    DEVICE_JOB job;
    std::memset(&job, 0, sizeof job);
    job.type = JT_MEASURE_CORE_SPEED;
    CDevice::GetInstance()->ScheduleJob(&job, 3);
  }
  UpdateSWOControls();
}

// OK and saving both end here, so the commands run before the dialog closes. Cancel goes through
// reject(), which runs none.
void CTraceSettingsDialog::accept() {
  ApplySettings();
  QDialog::accept();
}

void CTraceSettingsDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Loading at each showing discards edits left over from a cancelled one.
  LoadFromSysVars();
  UpdateSWOControls();
  const QFontMetrics metrics(Util_GetFont(FONT_APP));
  const int w = 55 * metrics.horizontalAdvance(QLatin1Char('0'));
  // The height is taken from the SWO page whichever page is shown: a size hint of 450 gives 599.
  const int h = static_cast<int>(stackedWidget->widget(kPageSWO)->sizeHint().height() * 1.333);
  resize(w, h);
  QWidget* active = QApplication::activeWindow();
  const QPoint centre = active ? active->mapToGlobal(active->rect().center()) : QCursor::pos();
  // For 400 by 600 the corner goes 200 left of and 300 above the centre, then up by the title bar,
  // which the size does not include. Without an active window the mouse position is the centre.
  move(centre - QPoint(w / 2, h / 2) - QPoint(0, style()->pixelMetric(QStyle::PM_TitleBarHeight)));
}
