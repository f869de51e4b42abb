/*
 * Samples the target's supply current through the debug probe and shows the samples in a table,
 * while the timeline's power pane reads the same store through callbacks. Sampling is a loop of
 * jobs: the single-shot timer schedules a read, the completion appends what arrived to the model's
 * rings and arms the timer again, and a run of empty reads after a halt ends the loop and stops
 * the trace. The rebase flag is raised before a new run and cleared by the first read that brings
 * data. Reads that arrive during an export are parked and appended afterwards. Job completions
 * arrive later as OnDevice... calls, so code that schedules a job must not count on its effect
 * yet.
 */
#include "ui/windows/timeline/power_sampling_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "project/fifo_buffer.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_job.h"
#include "target/schedule_job.h"
#include "ui/framework/window_form.h"
#include "ui/theme/theme.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/status_bar.h"
#include "ui/widgets/table_header.h"
#include "ui/widgets/table_widget.h"
#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/sampling/power_sampling_model.h"
#include "ui/windows/timeline/timeline_window.h"

namespace {
// Holds the first window constructed; a later one does not replace it, and only the destructor of
// the registered window resets it.
CPowerSamplingWindow* g_instance = nullptr;

// Also the polling step of RestartAfterStop, so changing it changes how long a restart waits for
// the old run to end.
constexpr int kReadIntervalMs = 10;
// The most samples one read asks for, and the cap applied to the count a completion reports. At 8
// bytes each, a read job is scheduled with 10000 * 8 = 80000 parameter bytes.
constexpr U32 kReadSamples = 10000;
constexpr U32 kProbeSampleBytes = 8;

// Fetched afresh on each use, so a change takes effect at the next check. 0 means sampling is off:
// neither a start nor the read timer goes ahead with it.
I64 Speed() { return App_GetSysVarValue(VAR_POWER_SAMPLING_SPEED, 0); }

CDevice* Device() { return CDevice::GetInstance(); }

bool Connected() { return Device()->IsConnected(); }
bool Halted() { return Device()->IsHaltedFlag(); }

// Schedules a power-trace job with automatic priority; false when the queue refused it.
bool Schedule(U32 type, U64 input1 = 0, U64 input2 = 0, U64 input3 = 0, U64 input4 = 0, U32 paramBytes = 0) {
  // The parameter pointer is null for every job of this window; a read states only the byte count
  // it needs.
  return Device_ScheduleJobWith(type, input1, input2, input3, input4, nullptr, paramBytes);
}

// A resume that follows another before the probe thread took the first start need not start again.
bool StartQueued() { return Device()->FindQueuedJob(JT_START_POWER_TRACE, 4, 0) >= 0; }

// The graph sources of the timeline's power pane read the store through these.
U64 SampleCount() { return CPowerSamplingModel::GetSampleCount(); }
U64 MaxSampleCount() { return CPowerSamplingModel::PowerRing().GetCapacity(); }
U64 SampleTime(U64 index) { return static_cast<U64>(CPowerSamplingModel::GetSampleTime(index)); }
// Id 0 is the measured value and id 1 the running average. With averaging off, id 1 yields 0 like
// an unknown id, so the average ring is not read while it is unused.
double SampleValue(U32 id, U64 index) {
  if (id == 1 && CPowerSamplingModel::GetAverageLength() > 0)
    return CPowerSamplingModel::GetValue(true, index);
  return id == 0 ? CPowerSamplingModel::GetValue(false, index) : 0;
}
I64 FindSampleAtTime(U64 time) {
  // Has to come first: with no samples, the SampleCount() - 1 below would wrap to the largest U64.
  if (!SampleCount()) return -1;
  const U64 row = CPowerSamplingModel::FindRowByTime(static_cast<I64>(time));
  // Before the first sample there is none.
  if (row == 0 && CPowerSamplingModel::GetSampleTime(0) > static_cast<I64>(time)) return -1;
  // Keeps the result on an existing sample: with 5 samples, a row of 5 becomes 4.
  return static_cast<I64>(std::min(row, SampleCount() - 1));
}

}  // namespace

// The order matters near the end: the toolbar needs its frame, the table needs the model, and
// ClearData uses both table and model, so it comes last.
CPowerSamplingWindow::CPowerSamplingWindow(QWidget* parent)
    : CWindow(parent, QStringLiteral("Power Sampling")) {
  if (!g_instance) g_instance = this;
  setObjectName(QStringLiteral("PowerSamplingWindow"));
  setWindowTitle(QStringLiteral("Power Sampling"));
  resize(544, 435);
  setContextMenuPolicy(Qt::CustomContextMenu);
  SetFlag(WINDOW_FLAGS(0x20), false);
  SetFlag(WINDOW_FLAGS(0x4), false);
  SetFlag(WINDOW_FLAGS(0x8), false);
  SetFlag(WINDOW_FLAGS(0x10), true);

  // The callbacks are free functions over the model's static accessors and carry no window
  // pointer, so the pane reads the store without going through this object.
  PLOT_SOURCE_OPS* ops = Plot_GetSourceOps(PLOT_PANE_POWER);
  ops->pfGetSampleCount = SampleCount;
  ops->pfGetMaxSampleCount = MaxSampleCount;
  ops->pfGetSampleTime = SampleTime;
  ops->pfGetSampleValue = SampleValue;
  ops->pfFindSampleAtTime = FindSampleAtTime;

  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("centralwidget"));
  auto* layout = new QVBoxLayout(central);
  layout->setObjectName(QStringLiteral("verticalLayout"));
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  m_frameToolBar = new QFrame(central);
  m_frameToolBar->setObjectName(QStringLiteral("frameToolBar"));
  m_frameToolBar->setFrameShape(QFrame::NoFrame);
  m_frameToolBar->setFrameShadow(QFrame::Plain);
  m_frameToolBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  layout->addWidget(m_frameToolBar);
  m_table = new CTableWidget(central);
  m_table->setObjectName(QStringLiteral("tableWidgetSamples"));
  // Outside a model-view window the header would store its layout under an empty name, which any other
  // such header would share.
  if (auto* header = qobject_cast<CTableHeader*>(m_table->GetTable()->horizontalHeader())) {
    header->SetName(QStringLiteral("Power Sampling Table"));
    header->AddAliasName(QString());
  }
  m_table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  m_table->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(m_table);
  setCentralWidget(central);

  m_readTimer = new QTimer(this);
  m_readTimer->setInterval(kReadIntervalMs);
  // Single-shot, so the next read is timed from the handling of the last reply. A repeating timer
  // would queue reads faster than a slow probe could answer them.
  m_readTimer->setSingleShot(true);
  // Blocked signals double as the "not reading" state: the read completions test signalsBlocked()
  // and drop their data while it is set. Unblock through SetReadTimerActive only, which keeps
  // m_reading in step.
  m_readTimer->blockSignals(true);
  CreateToolBar();

  m_model = new CPowerSamplingModel(this);
  m_table->SetModel(m_model);
  // The table's Export action finds its title, file name and command by this name.
  m_table->setObjectName(QStringLiteral("Power Sampling"));
  m_table->GetTable()->horizontalHeader()->setObjectName(QStringLiteral("Power Sampling"));
  m_table->SetProgressText(QStringLiteral("Exporting power sampling data..."));
  m_table->SetProgressHooks(&StatusBar_OnProgressStart, &StatusBar_OnProgressValue, &StatusBar_OnProgressEnd);
  // With this policy Qt defers the context menu to the parent widget, so a right click on the
  // table ends up at the window's own customContextMenuRequested.
  m_table->setContextMenuPolicy(Qt::NoContextMenu);

  connect(m_readTimer, &QTimer::timeout, this, &CPowerSamplingWindow::OnReadTimerTimeout);
  connect(m_table, &CTableWidget::RowSelected, this, &CPowerSamplingWindow::OnSampleListRowSelected);
  connect(this, &QWidget::customContextMenuRequested, this, &CPowerSamplingWindow::OnContextMenuRequested);
  m_sinceRepaint.start();
  ClearData();
}

CPowerSamplingWindow::~CPowerSamplingWindow() {
  if (g_instance == this) g_instance = nullptr;
}

// The constructor registers the object in g_instance, which is why the result of new is not kept.
// The parent counts only for the call that creates the window; later calls ignore it.
CPowerSamplingWindow* CPowerSamplingWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CPowerSamplingWindow(parent);
  return g_instance;
}

void CPowerSamplingWindow::CreateToolBar() {
  auto* frameLayout = new QHBoxLayout(m_frameToolBar);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  m_toolBar = new QToolBar(m_frameToolBar);
  m_toolBar->setStyleSheet(QStringLiteral("QToolBar{border: 0px}"));
  frameLayout->addWidget(m_toolBar);
  auto* label = new QLabel(QStringLiteral("Sampling Freq:  "), m_toolBar);
  label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_toolBar->addWidget(label);
  m_comboFreq = new QComboBox(m_toolBar);
  m_comboFreq->setObjectName(QStringLiteral("comboBoxSamplFreq"));
  m_comboFreq->setFrame(false);
  m_comboFreq->setEditable(false);
  m_comboFreq->setMinimumWidth(0);
  const SYS_VAR_INFO* info = SysVar_GetInfo(VAR_POWER_SAMPLING_SPEED);
  for (const QString& name : SysVar_GetValueNames(info))
    if (!name.isEmpty()) m_comboFreq->addItem(name);
  const int current =
      m_comboFreq->findText(SysVar_FormatValue(info, Speed()), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (current >= 0) m_comboFreq->setCurrentIndex(current);
  m_toolBar->addWidget(m_comboFreq);
  // Connected only after the list is filled and the current speed selected. Adding the first item
  // already changes the current index, and the handler would then write that first frequency to
  // the project.
  connect(m_comboFreq, &QComboBox::currentIndexChanged, this,
          &CPowerSamplingWindow::OnComboBoxSamplFreqIdxChanged);
  m_toolBar->setFixedHeight(QFontMetrics(font()).height() + 9);
}

// ---- columns, for the timeline's power pane ---------------------------------------------------------------

int CPowerSamplingWindow::GetColumnCount() const { return m_model->columnCount(); }

QString CPowerSamplingWindow::GetColumnHeader(int column) const {
  return m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

// The index counts power columns only, which start at table column 2: index 0 names column 2,
// index 1 column 3.
QString CPowerSamplingWindow::GetPowerColumnName(int index) const {
  return GetColumnHeader(index + 2) + QStringLiteral(" [mA]");
}

void CPowerSamplingWindow::SetAverageLength(int length) {
  m_model->SetAverageLength(length);
  m_table->OnDataChanged();
}

void CPowerSamplingWindow::SetUniformSampleSpacing(bool uniform) {
  CPowerSamplingModel::SetUniformSampleSpacing(uniform);
  Repaint();
}

bool CPowerSamplingWindow::GetUniformSampleSpacing() const {
  return CPowerSamplingModel::GetUniformSampleSpacing();
}

// Writes the rows present at the start. While the export runs, reads may still complete;
// ReadSamples parks them because IsExporting() is true, and the power time offset is held so that
// all rows share one time base. The hold is released before the parked reads go in, as appending
// them updates the time base. A second export during the first is refused.
bool CPowerSamplingWindow::ExportTable(const QString& path) {
  if (m_table->IsExporting()) return false;
  m_model->Refresh();
  CPowerSamplingModel::HoldPowerTimeOffset(true);
  const bool ok = m_table->ExportToFile(path);
  CPowerSamplingModel::HoldPowerTimeOffset(false);
  AppendHeldReads();
  return ok;
}

// The second argument is left untouched, so a failure shows in the return value alone.
bool CPowerSamplingWindow::Export(QString path, QString&) { return ExportTable(path); }

// Replays the parked reads in arrival order, each under the rebase flag it arrived with, so a run
// that began during the export is still joined at its own first read. The flag in force now is
// saved and put back afterwards: a resume may have raised it for a read that has yet to arrive.
void CPowerSamplingWindow::AppendHeldReads() {
  if (m_heldReads.empty()) return;
  const bool rebase = CPowerSamplingModel::GetRebase();
  for (const HELD_READ& read : m_heldReads) {
    CPowerSamplingModel::SetRebase(read.Rebase);
    m_model->AppendSamples(read.Samples.data(), static_cast<U32>(read.Samples.size()));
  }
  CPowerSamplingModel::SetRebase(rebase);
  m_heldReads.clear();
  if (CTimelineWindow::Exists()) CTimelineWindow::GetInstance()->UpdateTimeBase();
  m_model->Refresh();
  m_table->OnDataChanged();
  Repaint();
  emit StatusTextChanged();
}

// ---- the sampling cycle ---------------------------------------------------------------------------------

void CPowerSamplingWindow::ClearData() {
  // Parked reads belong to the samples being discarded; left in place, they would reappear when
  // the export ends.
  m_heldReads.clear();
  Schedule(JT_FLUSH_POWER_TRACE);
  CPowerSamplingModel::AdoptRings();
  CPowerSamplingModel::PowerRing().Clear();
  // Emptied together with the power ring, so that no average outlives the sample it was computed
  // from.
  CPowerSamplingModel::AverageRing().Clear();
  m_model->Refresh();
  m_table->OnDataChanged();
}

// The one switch of the read loop. A request to turn it on while disconnected or at speed 0 takes
// the other branch and turns it off, so callers may pass true without checking. Calling it again
// while on restarts the 10 ms interval. Turning it off does not recall a read already queued; its
// completion finds the signals blocked and is ignored.
void CPowerSamplingWindow::SetReadTimerActive(bool on) {
  if (on && Connected() && Speed() > 0) {
    m_reading = true;
    m_readTimer->blockSignals(false);
    m_readTimer->start();
  } else {
    m_reading = false;
    m_readTimer->blockSignals(true);
    m_readTimer->stop();
  }
}

// force overrides the halted check only; the remaining conditions still hold. Both the active flag
// and the queue are tested because a start that is scheduled but not yet carried out shows only in
// the queue, and a second one would be redundant.
void CPowerSamplingWindow::StartPowerSampling(bool force) {
  if ((Halted() && !force) || !App_GetSysVarValue(VAR_STARTUP_COMPLETE, 0) || Speed() == 0 ||
      Device()->IsPowerTraceActive() || StartQueued())
    return;
  Schedule(JT_START_POWER_TRACE, 1, static_cast<U64>(Speed()), 2, 1);
}

void CPowerSamplingWindow::StopPowerSampling() {
  if (Connected()) Schedule(JT_STOP_POWER_TRACE);
}

// The rebase flag is raised even if the trace is still active, since the first samples after the
// resume have to be joined to the time line already held. The halted state is not consulted, as
// the target is only about to run. Reading is armed without waiting for the start to complete;
// reads that come back empty until then are tolerated by EmptyRead.
void CPowerSamplingWindow::OnDeviceAboutToResume(RESUME_MODES mode) {
  CPowerSamplingModel::SetRebase(true);
  m_emptyReads = 0;
  if (App_GetSysVarValue(VAR_STARTUP_COMPLETE, 0) && Speed() != 0 && !Device()->IsPowerTraceActive() &&
      !StartQueued())
    Schedule(JT_START_POWER_TRACE, 1, static_cast<U64>(Speed()), 2, 1);
  SetReadTimerActive(true);
  CWindow::OnDeviceAboutToResume(mode);
  UpdateActions();
}

// StartPowerSampling refuses to run until startup is complete, so an attempt made during the
// connect may have done nothing; this call makes up for it if the target runs.
void CPowerSamplingWindow::OnStartupComplete(U64 pc) {
  CWindow::OnStartupComplete(pc);
  if (!Halted()) StartPowerSampling(false);
}

void CPowerSamplingWindow::OnDeviceConnectDone(CONNECT_MODES mode) {
  CWindow::OnDeviceConnectDone(mode);
  ClearData();
  // After an attach the target may already be running, with no resume to trigger the start. The
  // other connect modes leave it to OnStartupComplete or the next resume.
  if (mode == CM_ATTACH) {
    CPowerSamplingModel::SetRebase(true);
    if (!Halted()) StartPowerSampling(false);
  }
}

void CPowerSamplingWindow::OnDeviceStartPowerTraceDone(U32, I64, U32, U32) {
  // Taken over before reading is armed, so that the first samples are already interpreted in the
  // unit of this run.
  CPowerSamplingModel::SetPowerUnit(Device()->GetPowerSampleTimeUnit());
  if (!Halted()) SetReadTimerActive(true);
  const int header = QFontMetrics(Util_GetFont(FONT_TABLE_HEADER)).lineSpacing();
  // The height left for rows once one row, the header and 7 pixels are taken off: 400 high with
  // rows of 20 and a header of 16 gives 400 - 20 - 16 - 7 = 357.
  m_table->SetFallbackViewportHeight(centralWidget()->height() - m_table->GetRowHeight() - header - 7);
}

void CPowerSamplingWindow::OnDeviceStartPowerTraceFailed(U32, U32, U32, U32) { ClearData(); }

void CPowerSamplingWindow::OnReadTimerTimeout() {
  // A refused read would leave the single-shot timer unarmed while reading stays on: try again later.
  if (!Schedule(JT_READ_POWER_TRACE, kReadSamples, 0, 0, 0, kReadSamples * kProbeSampleBytes))
    m_readTimer->start();
}

// A count of zero or below, or a null buffer, is handled as an empty read. A larger count than
// requested is cut to kReadSamples, the number of samples the job made room for.
void CPowerSamplingWindow::OnDeviceReadPowerTraceDone(U32, I64 count, U64* samples) {
  // A reply to a read queued before reading was switched off; handling it would arm the timer
  // again.
  if (m_readTimer->signalsBlocked()) return;
  if (count > 0 && samples)
    ReadSamples(static_cast<U64>(std::min<I64>(count, kReadSamples)), samples);
  else
    EmptyRead();
}

// A read that failed on the probe thread delivered nothing.
void CPowerSamplingWindow::OnDeviceReadPowerTraceFailed(U32) {
  if (m_readTimer->signalsBlocked()) return;
  EmptyRead();
}

void CPowerSamplingWindow::ReadSamples(U64 count, const U64* samples) {
  // The table must not change under a running export, so the samples are copied together with the
  // rebase flag of this moment. The flag is then cleared, because it applies to this read and not
  // to the next. The loop goes on meanwhile.
  if (m_table->IsExporting()) {
    m_heldReads.push_back({CPowerSamplingModel::GetRebase(), std::vector<U64>(samples, samples + count)});
    CPowerSamplingModel::SetRebase(false);
    m_emptyReads = 0;
    SetReadTimerActive(true);
    return;
  }
  m_model->AppendSamples(samples, static_cast<U32>(count));
  // The power start follows the span just read, before anything shows the new samples.
  if (CTimelineWindow::Exists()) CTimelineWindow::GetInstance()->UpdateTimeBase();
  // Samples are stored on each read, but the display follows at most about every 50 ms, as reads
  // can come every 10 ms. What the last reads leave unshown is picked up by the final refresh in
  // EmptyRead.
  if (m_sinceRepaint.elapsed() > 50) {
    m_model->Refresh();
    m_table->OnDataChanged();
    Repaint();
    emit StatusTextChanged();
    m_sinceRepaint.restart();
  }
  // Cleared only after AppendSamples, which works under the flag.
  CPowerSamplingModel::SetRebase(false);
  m_emptyReads = 0;
  SetReadTimerActive(true);
}

// While the target is connected and running, empty reads continue without limit. After a halt the
// probe may still deliver a remainder, so the loop ends only once three empty reads have been
// counted since the last data or resume: counts 0, 1 and 2 read again, and at 3 the trace is
// stopped.
void CPowerSamplingWindow::EmptyRead() {
  if ((Connected() && !Halted()) || m_emptyReads < 3) {
    ++m_emptyReads;
    SetReadTimerActive(true);
    return;
  }
  m_model->Refresh();
  m_table->OnDataChanged();
  emit StatusTextChanged();
  // Reading goes off before the stop is scheduled, so that a late reply cannot start the loop
  // again.
  SetReadTimerActive(false);
  StopPowerSampling();
}

// Has to run while the connection still stands, as StopPowerSampling schedules nothing without
// one.
void CPowerSamplingWindow::OnDeviceAboutToDisconnect() { StopPowerSampling(); }

// ---- frequency ----------------------------------------------------------------------------------------

void CPowerSamplingWindow::OnComboBoxSamplFreqIdxChanged(int index) {
  // An index of -1 means no selection, which the frequency menu handler produces when it cannot
  // tell the entry.
  if (index < 0) return;
  const SYS_VAR_INFO* info = SysVar_GetInfo(VAR_POWER_SAMPLING_SPEED);
  bool ok = false;
  const I64 value = SysVar_ParseValueText(info, m_comboFreq->itemText(index), &ok);
  // A text that does not parse, or the speed already in force, changes nothing; this also spares a
  // needless stop and restart.
  if (!ok || value == Speed()) return;
  if (CProject* project = CProject::Instance()) project->SetVariable(VAR_POWER_SAMPLING_SPEED, value);
  // The project file holds the new value already; the command tells every window.
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Edit.SysVar")),
                          QStringLiteral("VAR_POWER_SAMPLING_SPEED"), m_comboFreq->itemText(index));
}

// The position in the menu serves as the combo box index, which works because
// CreateSamplingFreqMenu adds one action per item in the same order. A separator or extra entry
// among them would shift the choice. The change itself is made by the combo box's handler.
void CPowerSamplingWindow::OnSamplingFreqMenuActionTriggered(QAction* action) {
  auto* menu = qobject_cast<QMenu*>(sender());
  const int index = menu ? static_cast<int>(menu->actions().indexOf(action)) : -1;
  m_comboFreq->setCurrentIndex(index);
}

QMenu* CPowerSamplingWindow::CreateSamplingFreqMenu() {
  auto* menu = new QMenu(QStringLiteral("Sampling Fre&quency"), this);
  for (int i = 0; i < m_comboFreq->count(); ++i) {
    QAction* action = menu->addAction(m_comboFreq->itemText(i));
    action->setCheckable(true);
    action->setChecked(i == m_comboFreq->currentIndex());
  }
  connect(menu, &QMenu::triggered, this, &CPowerSamplingWindow::OnSamplingFreqMenuActionTriggered);
  return menu;
}

void CPowerSamplingWindow::OnSysVarChanged(int id, I64 value) {
  CWindow::OnSysVarChanged(id, value);
  if (id == VAR_POWER_SAMPLING_SPEED) {
    const int index =
        m_comboFreq->findText(SysVar_FormatValue(SysVar_GetInfo(VAR_POWER_SAMPLING_SPEED), value),
                              Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0 && index != m_comboFreq->currentIndex()) {
      // Without the blocker the combo box would report this update as a choice by the user.
      const QSignalBlocker block(m_comboFreq);
      m_comboFreq->setCurrentIndex(index);
    }
    // Read before the stop is scheduled, so that it tells whether a run was in progress when the
    // speed changed.
    const bool active = Device()->IsPowerTraceActive();
    StopPowerSampling();
    // The new frequency starts once the probe thread has stopped the old one; no events are processed
    // here, as this may run inside a completion.
    if (active || Connected()) {
      QTimer::singleShot(0, this, [this] { RestartAfterStop(100); });
    }
  }
  Repaint();
}

// Polls until the old run has ended, since a start is refused while the trace is active. Starting
// from 100 tries at 10 ms this lasts about one second; after that the start is attempted anyway
// and StartPowerSampling decides. The timers take the window as context, so they lapse if it is
// destroyed.
void CPowerSamplingWindow::RestartAfterStop(int triesLeft) {
  if (Device()->IsPowerTraceActive() && triesLeft > 0) {
    QTimer::singleShot(kReadIntervalMs, this, [this, triesLeft] { RestartAfterStop(triesLeft - 1); });
    return;
  }
  // The new run continues the time line of the samples held.
  CPowerSamplingModel::SetRebase(true);
  // Does nothing if the target is halted or the new speed is 0. In the halted case the next resume
  // starts sampling at the new speed.
  StartPowerSampling(false);
}

void CPowerSamplingWindow::SetRefreshRate(int freqHz) {
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Edit.SysVar")),
                          QStringLiteral("VAR_POWER_SAMPLING_SPEED"), QString::number(freqHz));
}

int CPowerSamplingWindow::GetRefreshRate() { return static_cast<int>(Speed()); }

bool CPowerSamplingWindow::IsUpdating() { return m_reading; }

// ---- window operations ----------------------------------------------------------------------------------

void CPowerSamplingWindow::Clear() { ClearData(); }

void CPowerSamplingWindow::CancelOperation() { m_table->setFocus(); }

void CPowerSamplingWindow::Repaint() {
  if (QWidget* viewport = m_table->GetViewport()) viewport->update();
}

// Setting the window font also passes it down to child widgets, so the table is given its value
// font again afterwards. Header font changes reset the column widths, because the widths depend on
// the header text.
void CPowerSamplingWindow::SetFont(int role, QFont& font) {
  if (role == FONT_APP) {
    setFont(font);
    m_table->UpdateHeaderFont();
    m_table->ResetColumnWidths();
    m_table->SetFont(Util_GetFont(FONT_ITEM_VALUE));
  } else if (role == FONT_ITEM_VALUE) {
    m_table->SetFont(font);
  } else if (role == FONT_TABLE_HEADER) {
    m_table->UpdateHeaderFont();
    m_table->ResetColumnWidths();
  }
  Repaint();
  // Same formula as in CreateToolBar; keep the two alike. this->font() is the window's font,
  // whereas the parameter may be a table font.
  m_toolBar->setFixedHeight(QFontMetrics(this->font()).height() + 9);
}

void CPowerSamplingWindow::SetPreference(int id, I64 value) {
  if (id != PREF_MAX_POWER_SAMPLES) return;
  // The preference allows up to 2^64 - 1 records, whose byte count would wrap: the ring is held to the
  // largest size a snapshot may carry.
  U64 records = static_cast<U64>(value);
  // Dividing the byte limit, rather than multiplying the requested count, keeps the comparison
  // itself from overflowing.
  const U64 maxRecords = FIFO_BUFFER_MAX_SIZE / POWER_RECORD_SIZE;
  if (records > maxRecords) {
    Log_Warning(
        QStringLiteral("Power Sampling: maximum sample count %1 limited to %2").arg(records).arg(maxRecords));
    records = maxRecords;
  }
  CPowerSamplingModel::PowerRing().Resize(records * POWER_RECORD_SIZE);
  // The average ring gets the same number of records as the power ring, but is resized only while
  // averaging is on.
  if (CPowerSamplingModel::GetAverageLength() > 0)
    CPowerSamplingModel::AverageRing().Resize(records * POWER_RECORD_SIZE);
  // Changing the limit discards the samples held.
  ClearData();
}

// Goes by the type of the focused widget and requires only the same top-level window, so a table
// or combo box of another pane docked in that window counts as well.
bool CPowerSamplingWindow::IsEscapeKeyOpActive() {
  QWidget* focus = QApplication::focusWidget();
  if (!focus || window() != focus->window()) return false;
  return qobject_cast<QToolButton*>(focus) || qobject_cast<QComboBox*>(focus) ||
         qobject_cast<QAbstractItemView*>(focus) || qobject_cast<QSlider*>(focus);
}

QString CPowerSamplingWindow::GetStatusText() {
  const U64 count = CPowerSamplingModel::GetSampleCount();
  // The time of the newest sample, not the distance from the oldest; 0 when there are none. Below,
  // the division by 1000 turns picoseconds into nanoseconds (2500000 becomes 2500), and negative
  // times are raised to 0 because the cast to unsigned would make them huge.
  const I64 ps = count ? CPowerSamplingModel::GetSampleTime(count - 1) : 0;
  return QStringLiteral("Power Sampling: ") + Util_FormatUInt64Grouped(count, true, false) +
         QStringLiteral(" samples (") +
         Util_FormatWithUnit(static_cast<U64>(std::max<I64>(ps / 1000, 0)), -1, false, true,
                             UNIT_TABLE_TIME) +
         QStringLiteral(")");
}

void CPowerSamplingWindow::OnActionShowToolbarTriggered() {
  m_frameToolBar->setVisible(GetForm()->actionWinShowToolbar->isChecked());
}

void CPowerSamplingWindow::OnContextMenuRequested(QPoint pos) {
  UpdateActions();
  if (!IsVisible()) return;
  QMenu menu(this);
  menu.addMenu(CreateSamplingFreqMenu());
  menu.addAction(m_table->GetActionGotoTime());
  menu.addAction(m_table->GetActionExport());
  if (QAction* reset = CmdTable_GetAction(CmdTable_FindCommandId(QStringLiteral("Timeline.Reset"))))
    menu.addAction(reset);
  AddMenuSection(&menu, QString());
  menu.addAction(GetForm()->actionWinShowToolbar);
  CPopupMenu::ExecAt(&menu, mapToGlobal(pos));
}

void CPowerSamplingWindow::OnSampleListRowSelected(U64 row) {
  const I64 r = CTableWidget::RowFromSignal(row);
  if (r < 0) return;
  // Sample times count from the start of the power data, while the signal carries timeline time.
  // With an offset of 1000, a sample at 250 is sent as 1250; OnTimeSelected subtracts the same
  // offset to get back to 250.
  emit TimeSelected(CPowerSamplingModel::GetSampleTime(static_cast<U64>(r)) +
                    CPowerSamplingModel::GetPowerTimeOffset());
}

void CPowerSamplingWindow::OnTimeSelected(I64 time) {
  // Times before the power data begins are raised to 0, so they select by the start of the data.
  const I64 t = std::max<I64>(time - CPowerSamplingModel::GetPowerTimeOffset(), 0);
  const I64 row = static_cast<I64>(CPowerSamplingModel::FindRowByTime(t));
  // Stops here if the row is already selected, so a selection made in this table does not scroll
  // it when the time comes back.
  if (row == m_table->GetSelectedRow()) return;
  m_table->SelectRow(row, false);
  m_table->ScrollToRow(row);
}

void CPowerSamplingWindow::OnDebugSnapshotLoaded() {
  CWindow::OnDebugSnapshotLoaded();
  // Begins like ClearData but must not clear the rings, which now hold the restored samples.
  Schedule(JT_FLUSH_POWER_TRACE);
  CPowerSamplingModel::AdoptRings();
  // The values are in the unit of the probe that measured them, not of the probe (if any) connected now.
  CPowerSamplingModel::TakeUnitFromSamples();
  // The timeline may have summarised these samples while the file loaded, read in the unit before.
  if (CTimelineWindow::Exists()) CTimelineWindow::GetInstance()->ResummarisePowerGraphs();
  // The snapshot restored the power ring only: the average follows it.
  m_model->RebuildAverage();
  m_table->OnDataChanged();
}

// ---- user settings ------------------------------------------------------------------------------------

QList<int> CPowerSamplingWindow::GetUserSettings() {
  return CWindow::GetUserSettings() << POWER_USER_SETTING_UNIFORM_SPACING;
}

// The name must match the one in GetUserSettingName and SetUserSetting, or a saved setting would
// not find its way back. The comparison is case-sensitive; other names go to the base class.
int CPowerSamplingWindow::GetUserSetting(QString name) {
  if (name == QLatin1String("UniformSampleSpacing")) return POWER_USER_SETTING_UNIFORM_SPACING;
  return CWindow::GetUserSetting(name);
}

QString CPowerSamplingWindow::GetUserSettingName(int setting) {
  if (setting == POWER_USER_SETTING_UNIFORM_SPACING) return QStringLiteral("UniformSampleSpacing");
  return CWindow::GetUserSettingName(setting);
}

QString CPowerSamplingWindow::GetUserSettingValueStr(int setting) {
  if (setting == POWER_USER_SETTING_UNIFORM_SPACING)
    return QString::number(GetUniformSampleSpacing() ? 1 : 0);
  return CWindow::GetUserSettingValueStr(setting);
}

// Accepts the 1 or 0 that GetUserSettingValueStr writes, with surrounding blanks removed. The
// result says that the name was recognised, not that the value text was meaningful.
bool CPowerSamplingWindow::SetUserSetting(QString name, QString value) {
  if (name == QLatin1String("UniformSampleSpacing")) {
    SetUniformSampleSpacing(Util_ParseBool(value.trimmed()));
    return true;
  }
  return CWindow::SetUserSetting(name, value);
}
