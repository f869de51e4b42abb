// The power sampling window in a session of the wired program on the simulated Cortex-M4: "Off" starts
// nothing; 10 kHz starts power trace with the probe arguments, reads 10,000 samples at a time while the
// target runs, and stops after the fourth empty read once halted; a frequency change while running writes
// the project file and restarts power trace (12.5 kHz is not offered by the probe: 10 kHz is used); the
// export read by Python's csv module has rising times 100 us apart across two runs; the maximum sample
// count at its current value clears without reallocating; table and timeline selections meet.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMutex>
#include <QPixmap>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/probe_state.h"
#include "platform/quorix/sim_target.h"
#include "project/fifo_buffer.h"
#include "project/sys_var.h"
#include "project/user_file.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_job.h"
#include "ui/widgets/status_bar.h"
#include "ui/widgets/table_widget.h"
#include "ui/windows/timeline/power_sampling_window.h"
#include "ui/windows/timeline/sampling/power_sampling_model.h"

namespace power_session {

// The power-trace jobs the probe thread processed, with their inputs and results.
class JobLog : public CDeviceEventListener {
 public:
  struct JOB {
    U32 Type;
    U64 In1, In2, In3, In4;
    I64 Result;
    U64 Result2;
  };
  void OnDeviceJobProcessed(DEVICE_JOB* job) override {
    if (job->type >= JT_START_POWER_TRACE && job->type <= JT_FLUSH_POWER_TRACE) {
      QMutexLocker lock(&m_mutex);
      m_jobs.push_back(
          {job->type, job->input1, job->input2, job->input3, job->input4, job->result, job->result2});
    }
    CDeviceEventListener::OnDeviceJobProcessed(job);
  }
  std::vector<JOB> Of(U32 type) const {
    QMutexLocker lock(&m_mutex);
    std::vector<JOB> out;
    for (const JOB& j : m_jobs)
      if (j.Type == type) out.push_back(j);
    return out;
  }
  void Clear() {
    QMutexLocker lock(&m_mutex);
    m_jobs.clear();
  }

 private:
  mutable QMutex m_mutex;
  std::vector<JOB> m_jobs;
};

QStringList g_log;
QMutex g_logMutex;

bool Logged(const QString& text) {
  QMutexLocker lock(&g_logMutex);
  return g_log.join(QLatin1Char('\n')).contains(text);
}

void SelectFrequency(CPowerSamplingWindow* window, const char* text) {
  QComboBox* combo = window->GetFrequencyComboBox();
  const int index = combo->findText(QLatin1String(text));
  ASSERT_GE(index, 0) << text;
  combo->setCurrentIndex(index);
}

// The simulated microcontroller's own cycle and sleep counters.
std::pair<U64, U64> CycleCounters() {
  QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
  CQuorixTarget* target = Qx().target;
  return target ? std::pair<U64, U64>{target->Cycles(), target->SleepCycles()} : std::pair<U64, U64>{0, 0};
}

// Runs until the store holds at least count more samples, then halts and waits for the cycle to end; the
// share of the run's cycles the core slept through.
double RunFor(CPowerSamplingWindow* window, U64 count) {
  CDevice* device = CDevice::GetInstance();
  const U64 before = CPowerSamplingModel::GetSampleCount();
  const auto [cycles0, sleep0] = CycleCounters();
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  EXPECT_TRUE(WaitFor([&] { return CPowerSamplingModel::GetSampleCount() >= before + count; }, 60000))
      << CPowerSamplingModel::GetSampleCount();
  ConsoleLines(QStringLiteral("Debug.Halt()"));
  EXPECT_TRUE(WaitFor([&] { return device->IsHaltedFlag() && !window->IsUpdating(); }, 60000));
  EXPECT_TRUE(WaitFor([&] { return !device->IsPowerTraceActive(); }, 120000));
  const auto [cycles1, sleep1] = CycleCounters();
  return cycles1 > cycles0 ? double(sleep1 - sleep0) / double(cycles1 - cycles0) : -1;
}

// The demo on the simulated probe, its project in dir, the main window shown.
::testing::AssertionResult OpenDemoOnTheSimulator(const QTemporaryDir& dir, QString* projectPath = nullptr) {
  if (!dir.isValid()) return ::testing::AssertionFailure() << "no temporary folder";
  CMainWindow* main = MainWindow();
  const QString project = WriteSimProject(dir, QStringLiteral("power.cvproj"),
                                          QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf"));
  if (projectPath) *projectPath = project;
  main->show();
  if (!WaitFor([&] { return main->isVisible(); }, 120000))
    return ::testing::AssertionFailure() << "the main window did not show";
  if (!OpenProjectFile(project, QStringLiteral("demo_cm4.elf")))
    return ::testing::AssertionFailure() << "the project did not open";
  return ::testing::AssertionSuccess();
}

TEST(PowerSamplingSession, SamplesWhileRunningAndExportsWithoutGaps) {
  QTemporaryDir dir;
  QString project;
  ASSERT_TRUE(OpenDemoOnTheSimulator(dir, &project));
  CPowerSamplingWindow* window = CPowerSamplingWindow::GetInstance();
  window->SetPreference(PREF_MAX_POWER_SAMPLES, 1000000);
  EXPECT_EQ(window->GetStatusText(), QStringLiteral("Power Sampling: 0 samples (0 ns)"));

  const LOG_CONSOLE_SINK before = Log_GetConsoleSink();
  Log_SetConsoleSink([](const QString& text, I32) {
    QMutexLocker lock(&g_logMutex);
    g_log << text;
  });
  JobLog jobs;
  CDevice* device = CDevice::GetInstance();

  ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Debug.Start()")).toStdString(), "");
  ASSERT_TRUE(WaitFor(SimSessionReady, 60000));

  // "Off": a resume starts nothing.
  SelectFrequency(window, "Off");
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  ASSERT_TRUE(WaitFor([&] { return !device->IsHaltedFlag(); }, 120000));
  EXPECT_FALSE(window->IsUpdating());
  ConsoleLines(QStringLiteral("Debug.Halt()"));
  ASSERT_TRUE(
      WaitFor([&] { return device->IsHaltedFlag() && device->FindQueuedJob(JT_ANY, 4, 0) < 0; }, 120000));
  EXPECT_TRUE(jobs.Of(JT_START_POWER_TRACE).empty());
  EXPECT_FALSE(window->IsUpdating());

  // 10 kHz, chosen in the tool bar: the project file gets the line.
  SelectFrequency(window, "10 kHz");
  EXPECT_EQ(App_GetSysVarValue(VAR_POWER_SAMPLING_SPEED, 0), 10000);
  QFile file(project);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("VAR_POWER_SAMPLING_SPEED")));
  file.close();

  const double sleepShare = RunFor(window, 3000);
  // The current follows the share of the run the core slept through.
  ASSERT_GE(sleepShare, 0.0);
  double sum = 0;
  const U64 firstRun = CPowerSamplingModel::GetSampleCount();
  for (U64 r = 0; r < firstRun; ++r) sum += CPowerSamplingModel::GetValue(false, r);
  const double expectedMa = 0.8 + 11.2 * (1 - sleepShare);
  EXPECT_NEAR(sum / double(firstRun), expectedMa, 0.02 * expectedMa) << "sleep share " << sleepShare;
  std::vector<JobLog::JOB> starts = jobs.Of(JT_START_POWER_TRACE);
  ASSERT_FALSE(starts.empty());
  for (const JobLog::JOB& j : starts) {
    EXPECT_EQ(j.In1, 1u);
    EXPECT_EQ(j.In2, 10000u);
    EXPECT_EQ(j.In3, 2u);
    EXPECT_EQ(j.In4, 1u);
  }
  const std::vector<JobLog::JOB> reads = jobs.Of(JT_READ_POWER_TRACE);
  ASSERT_FALSE(reads.empty());
  for (const JobLog::JOB& r : reads) EXPECT_EQ(r.In1, 10000u);
  // After the halt, the fourth empty read in a row stopped it (reads that came back empty while the halt
  // was still on its way count too).
  EXPECT_GE(window->GetEmptyReads(), 3u);
  EXPECT_FALSE(jobs.Of(JT_STOP_POWER_TRACE).empty());

  // A second run continues the time line.
  RunFor(window, 2000);
  const U64 count = CPowerSamplingModel::GetSampleCount();
  EXPECT_TRUE(window->GetStatusText().startsWith(
      QStringLiteral("Power Sampling: %1 samples (").arg(Util_FormatUInt64Grouped(count, true, false))));

  // The window as the user sees it after the runs: the tool bar's frequency and rows of grouped indexes,
  // times in seconds with digit groups and currents in mA. Under an X server the picture is kept.
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Window.Show(\"Power Sampling\")")), "");
  ASSERT_TRUE(WaitFor([&] { return window->IsOpen() && window->isVisible(); }, 120000));
  QLabel* label = nullptr;
  for (QLabel* l : window->findChildren<QLabel*>())
    if (l->text() == QLatin1String("Sampling Freq:  ")) label = l;
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(window->GetFrequencyComboBox()->currentText(), QStringLiteral("10 kHz"));
  QAbstractItemModel* model = window->GetTable()->GetModel();
  const QRegularExpression timeForm(QStringLiteral("^\\d+\\.\\d{3} \\d{3} s$"));
  const QRegularExpression currentForm(QStringLiteral("^\\d+\\.\\d{3} mA $"));
  for (int row : {0, 123, 1234, int(count) - 1}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(model->data(model->index(row, 0)).toString(), Util_FormatUInt64Grouped(U64(row), true, false));
    EXPECT_TRUE(timeForm.match(model->data(model->index(row, 1)).toString()).hasMatch())
        << model->data(model->index(row, 1)).toString().toStdString();
    EXPECT_TRUE(currentForm.match(model->data(model->index(row, 2)).toString()).hasMatch())
        << model->data(model->index(row, 2)).toString().toStdString();
  }
  EXPECT_EQ(model->data(model->index(123, 1)).toString(), QStringLiteral("0.012 300 s"));
  if (const QByteArray shot = qgetenv("CORVANE_POWER_SCREENSHOT"); !shot.isEmpty()) {
    QWidget* top = window->window();
    top->raise();
    QCoreApplication::processEvents();
    const QPixmap picture = window->grab();
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(QString::fromLocal8Bit(shot)));
  }

  const QString csv = dir.filePath(QStringLiteral("power.csv"));
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Export.PowerGraphs(\"%1\")").arg(csv)), "");
  const QStringList rows = PythonCsvRows(csv);
  ASSERT_EQ(U64(rows.size()), count + 1);
  EXPECT_EQ(rows[0], QStringLiteral("Index|Time|Ch 0 [mA]"));
  double previous = -1;
  int gaps = 0;
  for (int i = 1; i < rows.size(); ++i) {
    const QStringList f = rows[i].split(QLatin1Char('|'));
    ASSERT_EQ(f.size(), 3) << rows[i].toStdString();
    EXPECT_EQ(f[0].toLongLong(), i - 1);
    const double t = f[1].toDouble();
    if (previous >= 0 && std::abs(t - previous - 0.0001) > 1e-7) ++gaps;
    previous = t;
    EXPECT_GT(f[2].toDouble(), 0.0);
  }
  EXPECT_EQ(gaps, 0);

  // A frequency change while running restarts power trace; the probe does not offer 12.5 kHz.
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  ASSERT_TRUE(WaitFor([&] { return device->IsPowerTraceActive() && window->IsUpdating(); }, 120000));
  jobs.Clear();
  SelectFrequency(window, "12.5 kHz");
  // The start of the resume may complete only now: the restart is the start that asks for 12.5 kHz.
  const auto restart = [&] {
    for (const JobLog::JOB& j : jobs.Of(JT_START_POWER_TRACE))
      if (j.In2 == 12500) return true;
    return false;
  };
  ASSERT_TRUE(WaitFor(restart, 120000));
  for (const JobLog::JOB& j : jobs.Of(JT_START_POWER_TRACE))
    if (j.In2 == 12500) {
      EXPECT_EQ(j.Result2, 10000u);
    }
  EXPECT_FALSE(jobs.Of(JT_STOP_POWER_TRACE).empty());
  EXPECT_TRUE(WaitFor(
      [] { return Logged(QStringLiteral("(131)")) && Logged(QStringLiteral("Selecting 10 kHz")); }, 120000));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("12500")));
  file.close();
  std::unique_ptr<QMenu> menu(window->CreateSamplingFreqMenu());
  for (QAction* a : menu->actions()) EXPECT_EQ(a->isChecked(), a->text() == QLatin1String("12.5 kHz"));
  ConsoleLines(QStringLiteral("Debug.Halt()"));
  ASSERT_TRUE(WaitFor([&] { return device->IsHaltedFlag() && !window->IsUpdating(); }, 60000));

  // Selections: a row sends its time; a time selects the row at or before it.
  ASSERT_GT(CPowerSamplingModel::GetSampleCount(), 10u);
  I64 sent = -1;
  auto c = QObject::connect(window, &CWindow::TimeSelected, [&](I64 t) { sent = t; });
  window->GetTable()->SelectRow(7, true);
  QObject::disconnect(c);
  EXPECT_EQ(sent, CPowerSamplingModel::GetSampleTime(7));
  window->OnTimeSelected(CPowerSamplingModel::GetSampleTime(4) + 1);
  EXPECT_EQ(window->GetTable()->GetSelectedRow(), 4);

  // The maximum sample count at its current value: the same storage, emptied.
  const U8* storage = CPowerSamplingModel::PowerRing().GetData();
  window->SetPreference(PREF_MAX_POWER_SAMPLES, 1000000);
  EXPECT_EQ(CPowerSamplingModel::PowerRing().GetData(), storage);
  EXPECT_EQ(CPowerSamplingModel::GetSampleCount(), 0u);

  // The uniform-spacing user setting goes through the user file and comes back; an open window writes its
  // line.
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Window.Show(\"Power Sampling\")")), "");
  ASSERT_TRUE(WaitFor([&] { return window->IsOpen(); }, 120000));
  EXPECT_TRUE(window->SetUserSetting(QStringLiteral("UniformSampleSpacing"), QStringLiteral("1")));
  const QString line = window->GetUserConfigStr(CUserFile());
  EXPECT_TRUE(line.contains(QStringLiteral("UniformSampleSpacing=1"))) << line.toStdString();
  const QString userPath = dir.filePath(QStringLiteral("power.cvproj.user"));
  ASSERT_EQ(CUserFile::Write(userPath, {line}), 0);
  EXPECT_TRUE(window->SetUserSetting(QStringLiteral("UniformSampleSpacing"), QStringLiteral("0")));
  EXPECT_FALSE(CPowerSamplingModel::GetUniformSampleSpacing());
  window->ConfigureUser(CUserFile(userPath));
  EXPECT_TRUE(CPowerSamplingModel::GetUniformSampleSpacing());
  window->SetUserSetting(QStringLiteral("UniformSampleSpacing"), QStringLiteral("0"));

  Log_SetConsoleSink(before);
  StopSessionIfConnected();
}

// The status bar copies what it is fed into its widgets at its repaint timer; at 0 ms it does so at each
// progress step, so the test sees every step whatever the speed of the machine.
class EveryProgressStep {
 public:
  EveryProgressStep() : m_interval(CStatusBar::GetInstance()->GetRepaintTimer()->interval()) {
    CStatusBar::GetInstance()->GetRepaintTimer()->setInterval(0);
  }
  ~EveryProgressStep() { CStatusBar::GetInstance()->GetRepaintTimer()->setInterval(m_interval); }

 private:
  int m_interval;
};

// Exporting a million samples: the status bar's progress advances while the file is written, in steps
// of at least a percent.
TEST(PowerSamplingExport, AMillionRowExportShowsItsProgress) {
  CMainWindow* main = MainWindow();
  main->show();
  ASSERT_TRUE(WaitFor([&] { return main->isVisible(); }, 120000));
  CPowerSamplingWindow* window = CPowerSamplingWindow::GetInstance();
  window->SetPreference(PREF_MAX_POWER_SAMPLES, 1000000);
  std::vector<U64> samples(1000000);
  for (U32 i = 0; i < samples.size(); ++i) samples[i] = (U64(1000 + i % 977) << 32) | (U64(i) * 100);
  CPowerSamplingModel::SetRebase(true);
  window->GetModel()->AppendSamples(samples.data(), static_cast<U32>(samples.size()));
  CPowerSamplingModel::SetRebase(false);
  window->GetModel()->Refresh();
  ASSERT_EQ(CPowerSamplingModel::GetSampleCount(), samples.size());

  QTemporaryDir dir;
  const QString csv = dir.filePath(QStringLiteral("power.csv"));
  EveryProgressStep steps;
  QProgressBar* bar = CStatusBar::GetInstance()->GetProgressBar();
  std::vector<int> shown;
  int maximum = 0;
  auto c = QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
    shown.push_back(value);
    maximum = bar->maximum();
  });
  // The command the table's Export entry runs with the chosen file.
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Export.PowerGraphs(\"%1\")").arg(csv)), "");
  QObject::disconnect(c);

  QFile file(csv);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().count('\n'), 1000001);
  EXPECT_EQ(maximum, 3000000);
  // Rising values strictly between the start and the end, about one a percent.
  std::vector<int> between;
  for (int v : shown)
    if (v > 0 && v < maximum) between.push_back(v);
  EXPECT_GE(between.size(), 50u);
  EXPECT_LE(between.size(), 101u);
  EXPECT_TRUE(std::is_sorted(between.begin(), between.end()));
  EXPECT_TRUE(WaitFor([&] { return !bar->isVisible(); }, 120000));
  window->SetPreference(PREF_MAX_POWER_SAMPLES, 1000000);
}

// An export while the target runs and power sampling goes on: the file holds exactly the rows the store
// held when the export began, while the reads that came in meanwhile join the store after it, none lost.
TEST(PowerSamplingSession, AnExportWhileSamplingWritesTheRowsHeldAtItsStart) {
  QTemporaryDir dir;
  ASSERT_TRUE(OpenDemoOnTheSimulator(dir));
  CPowerSamplingWindow* window = CPowerSamplingWindow::GetInstance();
  // A small store that is full: every read pushes its oldest rows out, renumbering all rows.
  constexpr U64 kHeld = 10000;
  window->SetPreference(PREF_MAX_POWER_SAMPLES, kHeld);
  JobLog jobs;
  CDevice* device = CDevice::GetInstance();
  ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Debug.Start()")).toStdString(), "");
  ASSERT_TRUE(WaitFor(SimSessionReady, 60000));
  SelectFrequency(window, "10 kHz");
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  CFifoBuffer& ring = CPowerSamplingModel::PowerRing();
  ASSERT_TRUE(WaitFor([&] { return ring.GetTotalWritten() / POWER_RECORD_SIZE > kHeld + 2000; }, 120000));
  ASSERT_TRUE(window->IsUpdating());

  // At the first progress step, the rows as the store holds them; then the export waits there until two
  // reads with samples came back, so the window has had at least one while the file was being written.
  EveryProgressStep steps;
  QAbstractItemModel* model = window->GetTable()->GetModel();
  QStringList atStart;
  U64 writtenAtStart = 0;
  U64 readDuring = 0;
  bool inside = false;
  auto c = QObject::connect(CStatusBar::GetInstance()->GetProgressBar(), &QProgressBar::valueChanged, [&] {
    if (inside || !atStart.isEmpty()) return;
    inside = true;
    writtenAtStart = ring.GetTotalWritten();
    for (int r = 0; r < model->rowCount(); ++r)
      atStart << model->data(model->index(r, 0), TABLE_ROLE_EXPORT_TEXT).toString() + QLatin1Char('|') +
                     model->data(model->index(r, 2), TABLE_ROLE_EXPORT_TEXT).toString();
    jobs.Clear();
    const auto withSamples = [&] {
      std::vector<JobLog::JOB> reads = jobs.Of(JT_READ_POWER_TRACE);
      return std::count_if(reads.begin(), reads.end(), [](const JobLog::JOB& j) { return j.Result > 0; });
    };
    EXPECT_TRUE(WaitFor([&] { return withSamples() >= 2; }, 120000));
    for (const JobLog::JOB& j : jobs.Of(JT_READ_POWER_TRACE))
      if (j.Result > 0) readDuring += U64(j.Result);
    // Nothing joined the store under the export.
    EXPECT_EQ(ring.GetTotalWritten(), writtenAtStart);
    inside = false;
  });
  const QString csv = dir.filePath(QStringLiteral("running.csv"));
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Export.PowerGraphs(\"%1\")").arg(csv)), "");
  QObject::disconnect(c);
  ASSERT_EQ(U64(atStart.size()), kHeld);
  // The held reads joined the store when the export ended.
  EXPECT_GE(ring.GetTotalWritten(), writtenAtStart + readDuring * POWER_RECORD_SIZE);
  ASSERT_GT(readDuring, 0u);

  const QStringList rows = PythonCsvRows(csv);
  ASSERT_EQ(U64(rows.size()), kHeld + 1);
  int differing = 0;
  double previous = -1;
  int gaps = 0;
  for (int i = 1; i < rows.size(); ++i) {
    const QStringList f = rows[i].split(QLatin1Char('|'));
    ASSERT_EQ(f.size(), 3) << rows[i].toStdString();
    if (f[0] + QLatin1Char('|') + f[2] != atStart[i - 1]) ++differing;
    const double t = f[1].toDouble();
    if (previous >= 0 && std::abs(t - previous - 0.0001) > 1e-7) ++gaps;
    previous = t;
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(gaps, 0);

  // Sampling went on through the export: after the halt the store's samples are 100 us apart throughout.
  ConsoleLines(QStringLiteral("Debug.Halt()"));
  ASSERT_TRUE(WaitFor([&] { return device->IsHaltedFlag() && !window->IsUpdating(); }, 120000));
  const U64 count = CPowerSamplingModel::GetSampleCount();
  ASSERT_EQ(count, kHeld);
  int storeGaps = 0;
  for (U64 r = 1; r < count; ++r)
    if (CPowerSamplingModel::GetSampleTime(r) - CPowerSamplingModel::GetSampleTime(r - 1) != 100000000)
      ++storeGaps;
  EXPECT_EQ(storeGaps, 0);
  window->SetPreference(PREF_MAX_POWER_SAMPLES, 1000000);
  StopSessionIfConnected();
}

}  // namespace power_session
