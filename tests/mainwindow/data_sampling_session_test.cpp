// The data sampling window in a session of the wired program on the simulated Cortex-M4: expressions added
// through the console sample the merged memory of arm-none-eabi-nm's sizes, 1 kHz starts high-speed
// sampling with a 1000 us period, and the export read by Python's csv module has times 1 ms apart with
// the demo's sample counter rising by one every 10 ms; the setup table's statistics agree with Python's
// over the same export. On the halted target the refusals name their reasons, DataGraph.Add and drops
// reach the window, and the user file keeps its lines while expressions are not to be saved.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QMutex>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/call_stack.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "project/fifo_buffer.h"
#include "project/sys_var.h"
#include "project/user_file.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_job.h"
#include "target/device_probe.h"
#include "ui/framework/tree_view.h"
#include "ui/widgets/table_widget.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/sampling/data_sampling_model.h"

namespace data_session {

// Leaves no session and no expression behind, also when a test stops early.
struct SessionCleanup {
  ~SessionCleanup() {
    if (CDataSamplingWindow::Exists()) CDataSamplingWindow::GetInstance()->Clear();
    PlotGraph_SetCount(PLOT_PANE_DATA, 0);
    StopSessionIfConnected();
  }
};

// From arm-none-eabi-nm -S demo_cm4.elf.
constexpr U64 kAddrCoreClock = 0x20000000;
constexpr U64 kAddrMain = 0x828;
constexpr U64 kAddrSamples = 0x2000008c;
constexpr U64 kAddrShCall = 0xecc, kSizeShCall = 0x1e;

// A command run as a project script runs it: its result, the bytes it returns, and its error.
I64 RunCommand(const char* name, const QStringList& args, QByteArray* data = nullptr,
               QString* error = nullptr) {
  const int id = CmdTable_FindCommandId(QLatin1String(name));
  CmdTable_SetActionArgs(id, args);
  CmdTable_TriggerCommand(id);
  if (data) *data = CmdTable_GetCommandData(id);
  if (error) *error = CmdTable_GetCommandError(id);
  const I64 result = CmdTable_GetCommandResult(id);
  CmdTable_ResetCommandState(id);
  return result;
}

// Per sampled column of an export, as Python computes them: the last value, minimum, maximum, mean, the
// number of changes and the smallest and largest change between consecutive rows.
QList<QList<double>> PythonStatistics(const QString& csv) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("python3"),
          {QStringLiteral("-c"),
           QStringLiteral("import csv,sys\n"
                          "rows=list(csv.reader(open(sys.argv[1], newline='')))[1:]\n"
                          "for c in range(2, len(rows[0])):\n"
                          "    v=[float(r[c]) for r in rows]\n"
                          "    d=[b-a for a,b in zip(v, v[1:])]\n"
                          "    print(repr(v[-1]), repr(min(v)), repr(max(v)), repr(sum(v)/len(v)),\n"
                          "          sum(1 for x in d if abs(x) >= 1e-15), repr(min(d)), repr(max(d)))"),
           csv});
  EXPECT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0);
  QList<QList<double>> columns;
  for (const QString& line : QString::fromUtf8(p.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    QList<double> values;
    for (const QString& f : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) values << f.toDouble();
    columns << values;
  }
  return columns;
}

// What the timeline's data feed does on its ticks: one data-pane graph per setup row, every record taken in.
void FeedDataPane(CDataSamplingWindow* window) {
  PlotGraph_SetCount(PLOT_PANE_DATA, 0);
  const QStringList texts = window->GetExpressions();
  for (int i = 0; i < texts.size(); ++i)
    PlotGraph_Add(PLOT_PANE_DATA, texts[i], window->GetSetupModel()->GetDisplayFormat(i), 0, 4, 0, QString());
  PlotGraph_AddSamples(PLOT_PANE_DATA, 0, CDataSamplingModel::GetSampleCount());
}

class HssJobLog : public CDeviceEventListener {
 public:
  struct JOB {
    U32 Type;
    U64 In1, In2, In3;
    std::vector<U64> Pairs;
  };
  void OnDeviceJobProcessed(DEVICE_JOB* job) override {
    if (job->type >= JT_START_HSS && job->type <= JT_READ_HSS) {
      QMutexLocker lock(&m_mutex);
      JOB j{job->type, job->input1, job->input2, job->input3, {}};
      if (job->type == JT_START_HSS && job->param[0])
        for (U64 i = 0; i < 2 * job->input1; ++i)
          j.Pairs.push_back(reinterpret_cast<const U64*>(job->param[0])[i]);
      m_jobs.push_back(j);
    }
    CDeviceEventListener::OnDeviceJobProcessed(job);
  }
  // The probe's own lines about high-speed sampling: each start, its ranges, each stop. They are logged
  // while the application writes a log file.
  void OnDeviceLogMsg(const char* text, MSG_FLAGS) override {
    const QString line = QString::fromUtf8(text);
    static const QRegularExpression range(QStringLiteral("^\\d+: Addr="));
    if (line == QLatin1String("Starting HSS") || line == QLatin1String("Stopping HSS") ||
        range.match(line).hasMatch()) {
      QMutexLocker lock(&m_mutex);
      m_lines << line;
    }
  }
  QStringList Lines() const {
    QMutexLocker lock(&m_mutex);
    return m_lines;
  }
  // The ranges the last start logged, in its order.
  QStringList LastStartRanges() const {
    const QStringList lines = Lines();
    const qsizetype at = lines.lastIndexOf(QStringLiteral("Starting HSS"));
    QStringList out;
    for (qsizetype i = at + 1; at >= 0 && i < lines.size() && lines[i].contains(QLatin1String("Addr=")); ++i)
      out << lines[i];
    return out;
  }
  void Clear() {
    QMutexLocker lock(&m_mutex);
    m_jobs.clear();
    m_lines.clear();
  }
  // Start and stop jobs in the order the probe thread took them.
  std::vector<U32> Types() const {
    QMutexLocker lock(&m_mutex);
    std::vector<U32> out;
    for (const JOB& j : m_jobs)
      if (j.Type != JT_READ_HSS) out.push_back(j.Type);
    return out;
  }
  std::vector<JOB> Of(U32 type) const {
    QMutexLocker lock(&m_mutex);
    std::vector<JOB> out;
    for (const JOB& j : m_jobs)
      if (j.Type == type) out.push_back(j);
    return out;
  }

 private:
  mutable QMutex m_mutex;
  std::vector<JOB> m_jobs;
  QStringList m_lines;
};

// The main window shown on a project of demo_cm4.elf on the simulated board, the data sampling window
// emptied.
void OpenDemoWithEmptyWindow(const QTemporaryDir& dir, const QString& name, CDataSamplingWindow** window) {
  CMainWindow* main = MainWindow();
  const QString project = WriteSimProject(dir, name, QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf"));
  main->show();
  ASSERT_TRUE(WaitFor([&] { return main->isVisible(); }, 120000));
  // A test that failed before its stop left the session running: the open would ask to stop it, in a prompt
  // nobody answers, and the suite hung instead of failing.
  if (CDevice::GetInstance()->IsConnected()) {
    ConsoleLines(QStringLiteral("Debug.Stop()"));
    ASSERT_TRUE(WaitFor([] { return !CDevice::GetInstance()->IsConnected(); }, 120000));
  }
  ASSERT_TRUE(OpenProjectFile(project, QStringLiteral("demo_cm4.elf")));
  *window = CDataSamplingWindow::GetInstance();
  (*window)->Clear();
}

TEST(DataSamplingSession, SamplesTheMergedMemoryAndExportsEveryMillisecond) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CDataSamplingWindow* window = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenDemoWithEmptyWindow(dir, QStringLiteral("data.cvproj"), &window));
  EXPECT_EQ(window->GetStatusText(),
            QStringLiteral("Data Sampling: 0 samples (0ms). Max delta: 0 us @ 0 us"));
  HssJobLog jobs;
  CDevice* device = CDevice::GetInstance();
  ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Debug.Start()")).toStdString(), "");
  // Halted at main, past the start-up code that initialises the clock variable.
  ASSERT_TRUE(
      WaitFor([&] { return SimSessionReady() && (device->GetLastKnownPC() & ~1ull) == kAddrMain; }, 60000))
      << std::hex << device->GetLastKnownPC();
  // The board's clock, before main programs SysTick from it: one tick per millisecond.
  QString error;
  QByteArray bytes;
  RunCommand("Target.WriteU32",
             {QStringLiteral("0x%1").arg(kAddrCoreClock, 0, 16), QStringLiteral("64000000")}, nullptr,
             &error);
  ASSERT_EQ(error, QString());
  RunCommand("Target.ReadU32", {QStringLiteral("0x%1").arg(kAddrCoreClock, 0, 16)}, &bytes);
  ASSERT_EQ(bytes.toHex().toStdString(), "0090d003");

  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Edit.SysVar(VAR_HSS_SPEED, 1000)")), "");
  ASSERT_EQ(App_GetSysVarValue(VAR_HSS_SPEED, 0), 1000);
  // Refused names are not added; the window keeps the two it can sample (sizes from nm -S). The probe's
  // lines of the start list the same ranges.
  std::optional<CLogFile> probeLines(std::in_place);
  ConsoleLines(QStringLiteral("Window.Add(\"Data Sampling\", \"main\")"));
  ConsoleLines(QStringLiteral("Window.Add(\"Data Sampling\", \"demo_temperature\")"));
  ConsoleLines(QStringLiteral("Window.Add(\"Data Sampling\", \"demo_samples\")"));
  ASSERT_EQ(window->GetExpressions(),
            (QStringList{QStringLiteral("demo_temperature"), QStringLiteral("demo_samples")}));
  EXPECT_EQ(CDataSamplingModel::GetSampledRanges(), (QList<EXPR_RANGE>{{0x20000084, 4}, {0x2000008c, 4}}));

  // The status text the window announces to the status bar, with the count of samples it names.
  QString announced;
  const QMetaObject::Connection status = QObject::connect(
      window, &CWindow::StatusTextChanged, [&announced, window] { announced = window->GetStatusText(); });
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  EXPECT_TRUE(WaitFor([&] { return CDataSamplingModel::GetSampleCount() >= 2000; }, 120000))
      << CDataSamplingModel::GetSampleCount();
  ConsoleLines(QStringLiteral("Debug.Halt()"));
  EXPECT_TRUE(WaitFor([&] { return device->IsHaltedFlag() && !window->IsUpdating(); }, 60000));
  // Once the reads have ended the status bar has the samples read, without waiting for another refresh.
  EXPECT_TRUE(WaitFor([&] { return !announced.isEmpty() && announced == window->GetStatusText(); }, 60000))
      << announced.toStdString() << " / " << window->GetStatusText().toStdString();
  EXPECT_FALSE(announced.startsWith(QStringLiteral("Data Sampling: 0 samples"))) << announced.toStdString();
  QObject::disconnect(status);
  probeLines.reset();
  EXPECT_EQ(jobs.LastStartRanges(), (QStringList{QStringLiteral("0: Addr=20000084, NumBytes=4"),
                                                 QStringLiteral("1: Addr=2000008C, NumBytes=4")}))
      << jobs.Lines().join(QLatin1Char('\n')).toStdString();
  QByteArray counter;
  ASSERT_EQ(RunCommand("Target.ReadU32", {QStringLiteral("0x%1").arg(kAddrSamples, 0, 16)}, &counter), 4);
  U32 samplesAtHalt = 0;
  std::memcpy(&samplesAtHalt, counter.constData(), 4);

  const std::vector<HssJobLog::JOB> starts = jobs.Of(JT_START_HSS);
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ(starts.back().In1, 2u);
  EXPECT_EQ(starts.back().In2, 1000u);
  EXPECT_EQ(starts.back().In3, 1u);
  EXPECT_EQ(starts.back().Pairs, (std::vector<U64>{0x20000084, 0x20000088, 0x2000008c, 0x20000090}));
  for (const HssJobLog::JOB& r : jobs.Of(JT_READ_HSS)) EXPECT_EQ(r.In1, 200000u);

  const QString csv = dir.filePath(QStringLiteral("data.csv"));
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Export.DataGraphs(\"%1\")").arg(csv)), "");
  const QStringList rows = PythonCsvRows(csv);
  const U64 count = CDataSamplingModel::GetSampleCount();
  ASSERT_EQ(U64(rows.size()), count + 1);
  EXPECT_EQ(rows[0], QStringLiteral("Index|Time|demo_temperature|demo_samples"));
  double previousTime = -1, previousCount = -1;
  int gaps = 0, backwards = 0;
  // The rows and the counter at its first and last step: the simulated probe copies memory at the end of
  // each execution slice, so the counter moves in steps of several at once, one per 10 ms on average.
  int firstStep = -1, lastStep = -1;
  double firstCount = 0, lastCount = 0;
  for (int i = 1; i < rows.size(); ++i) {
    const QStringList f = rows[i].split(QLatin1Char('|'));
    ASSERT_EQ(f.size(), 4) << rows[i].toStdString();
    const double t = f[1].toDouble();
    if (previousTime >= 0 && std::abs(t - previousTime - 0.001) > 1e-7) ++gaps;
    const double n = f[3].toDouble();
    if (previousCount >= 0 && n < previousCount) ++backwards;
    if (previousCount >= 0 && n > previousCount) {
      if (firstStep < 0) {
        firstStep = i;
        firstCount = n;
      }
      lastStep = i;
      lastCount = n;
    }
    previousTime = t;
    previousCount = n;
  }
  EXPECT_EQ(gaps, 0);
  EXPECT_EQ(backwards, 0);
  ASSERT_GT(lastCount - firstCount, 50);
  EXPECT_NEAR(double(lastStep - firstStep) / (lastCount - firstCount), 10.0, 1.0);
  // The probe read the counter last before the halt: it is the one read after it, or the one before.
  EXPECT_TRUE(previousCount == double(samplesAtHalt) || previousCount + 1 == double(samplesAtHalt))
      << previousCount << " vs " << samplesAtHalt;

  // File > Export > Data Graphs writes the same samples (not the setup table's statistics): the file
  // chosen in its dialog reads back row by row as the command's.
  {
    const QString menu = dir.filePath(QStringLiteral("menu.csv"));
    QStringList titles;
    ModalAnswerer choose([&](QWidget* w) {
      titles << w->windowTitle();
      if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
        dialog->selectFile(menu);
        static_cast<QDialog*>(dialog)->accept();
      } else if (auto* other = qobject_cast<QDialog*>(w)) {
        other->reject();
      }
    });
    MainWindow()->GetForm().actionExportDataGraphsDlg->trigger();
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(menu); }, 120000)) << titles.join(u',').toStdString();
    EXPECT_EQ(PythonCsvRows(menu), rows);
  }

  // The setup table's statistics, once the data pane took the records in, are Python's over the export.
  FeedDataPane(window);
  const QList<QList<double>> expected = PythonStatistics(csv);
  CDataSamplingSetupModel* setup = window->GetSetupModel();
  ASSERT_EQ(expected.size(), 2);
  for (int row = 0; row < 2; ++row) {
    ASSERT_EQ(expected[row].size(), 7);
    for (int column = 2; column <= 8; ++column) {
      SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
      const double want = expected[row][column - 2];
      EXPECT_NEAR(setup->data(setup->index(row, column), TABLE_ROLE_TIME).toDouble(), want,
                  1e-6 * std::max(1.0, std::abs(want)));
    }
    EXPECT_EQ(setup->data(setup->index(row, 6)).toString(), QString::number(expected[row][4]));
  }
  // The counter's columns in decimal, its average with the fraction kept.
  EXPECT_EQ(setup->data(setup->index(1, 3)).toString(), QString::number(expected[1][1]));
  EXPECT_EQ(setup->data(setup->index(1, 4)).toString(), QString::number(expected[1][2]));
  PlotGraph_SetCount(PLOT_PANE_DATA, 0);
  // A debug snapshot carries the expressions and the samples: loaded into an emptied window, the export is
  // the same to the byte.
  const QString snapshot = dir.filePath(QStringLiteral("data.cvsnap"));
  QString snapshotError;
  RunCommand("Debug.SaveSnapshot", {snapshot}, nullptr, &snapshotError);
  ASSERT_EQ(snapshotError, QString());
  const QStringList expressions = window->GetExpressions();
  window->Clear();
  ASSERT_EQ(CDataSamplingModel::GetSampleCount(), 0u);
  {
    ModalAnswerer none;
    RunCommand("Debug.LoadSnapshot", {snapshot}, nullptr, &snapshotError);
    EXPECT_TRUE(none.Seen().isEmpty()) << none.Seen().join(QStringLiteral(", ")).toStdString();
  }
  ASSERT_EQ(snapshotError, QString());
  EXPECT_EQ(window->GetExpressions(), expressions);
  EXPECT_EQ(CDataSamplingModel::GetSampleCount(), count);
  const QString again = dir.filePath(QStringLiteral("again.csv"));
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Export.DataGraphs(\"%1\")").arg(again)), "");
  QFile first(csv), second(again);
  ASSERT_TRUE(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
  EXPECT_TRUE(first.readAll() == second.readAll());

  // A frequency change while running stops sampling before the start with the new period; "Off" only stops.
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  ASSERT_TRUE(WaitFor([&] { return device->IsHSSActive() && window->IsUpdating(); }, 120000));
  probeLines.emplace();
  // With demo_filtered, which lies between the two, the three variables are one range of 12 bytes.
  jobs.Clear();
  ConsoleLines(QStringLiteral("Window.Add(\"Data Sampling\", \"demo_filtered\")"));
  const QStringList merged{QStringLiteral("0: Addr=20000084, NumBytes=12")};
  EXPECT_TRUE(WaitFor([&] { return jobs.LastStartRanges() == merged; }, 120000))
      << jobs.Lines().join(QLatin1Char('\n')).toStdString();
  ASSERT_FALSE(jobs.Of(JT_START_HSS).empty());
  EXPECT_EQ(jobs.Of(JT_START_HSS).back().Pairs, (std::vector<U64>{0x20000084, 0x20000090}));
  ASSERT_TRUE(WaitFor([&] { return device->IsHSSActive(); }, 120000));
  // The new expression cleared the samples; the tables below show the ones of the merged range.
  ASSERT_TRUE(WaitFor([&] { return CDataSamplingModel::GetSampleCount() >= 100; }, 60000));
  jobs.Clear();
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Edit.SysVar(VAR_HSS_SPEED, 1000000)")), "");
  ASSERT_TRUE(WaitFor([&] { return !jobs.Of(JT_START_HSS).empty(); }, 120000));
  EXPECT_EQ(jobs.Of(JT_START_HSS).front().In2, 1u);
  EXPECT_EQ(jobs.Types().front(), U32(JT_STOP_HSS));
  // The probe's lines say so too: the stop before the new start, which lists the same range.
  EXPECT_TRUE(WaitFor([&] { return jobs.LastStartRanges() == merged; }, 120000))
      << jobs.Lines().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(jobs.Lines().mid(0, 2),
            (QStringList{QStringLiteral("Stopping HSS"), QStringLiteral("Starting HSS")}))
      << jobs.Lines().join(QLatin1Char('\n')).toStdString();
  probeLines.reset();
  jobs.Clear();
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Edit.SysVar(VAR_HSS_SPEED, 0)")), "");
  // The probe's flag drops before the job's completion reaches the log.
  ASSERT_TRUE(WaitFor([&] { return !device->IsHSSActive() && !jobs.Of(JT_STOP_HSS).empty(); }, 120000));
  EXPECT_TRUE(jobs.Of(JT_START_HSS).empty());
  ConsoleLines(QStringLiteral("Debug.Halt()"));
  EXPECT_TRUE(WaitFor([&] { return device->IsHaltedFlag() && !window->IsUpdating(); }, 60000));

  // Both tabs as the user sees them after the run; under an X server the pictures are kept.
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Window.Show(\"Data Sampling\")")), "");
  ASSERT_TRUE(WaitFor([&] { return window->IsOpen() && window->isVisible(); }, 120000));
  window->Repaint();
  QAbstractItemModel* samples = window->GetSamplesModel();
  EXPECT_EQ(samples->data(samples->index(0, 0)).toString(), QStringLiteral("0"));
  EXPECT_TRUE(samples->data(samples->index(1, 1)).toString().endsWith(QStringLiteral(" s")));
  if (const QByteArray shots = qgetenv("CORVANE_DATA_SCREENSHOTS"); !shots.isEmpty()) {
    QDir().mkpath(QString::fromLocal8Bit(shots));
    for (int tab : {0, 1}) {
      window->GetTabs()->setCurrentIndex(tab);
      window->window()->raise();
      QCoreApplication::processEvents();
      const QPixmap picture = window->grab();
      EXPECT_FALSE(picture.isNull());
      EXPECT_TRUE(picture.save(QString::fromLocal8Bit(shots) + (tab ? "/samples.png" : "/setup.png")));
    }
  }
  window->Clear();
  ConsoleLines(QStringLiteral("Debug.Stop()"));
  // The stop ends the session on the device thread; the next test's project open would ask to stop it.
  EXPECT_TRUE(WaitFor([&] { return !device->IsConnected(); }, 120000));
}

TEST(DataSamplingSession, HaltedRefusalsGraphCommandDropsAndKeptUserLines) {
  SessionCleanup cleanup;
  QTemporaryDir dir;
  CDataSamplingWindow* window = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenDemoWithEmptyWindow(dir, QStringLiteral("refusals.cvproj"), &window));
  CDevice* device = CDevice::GetInstance();
  ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Debug.Start()")).toStdString(), "");
  ASSERT_TRUE(WaitFor(SimSessionReady, 60000));
  // Halted inside the semihosting call, whose r0 and r1 gdb-multiarch's "info scope sh_call" places in
  // registers ("a variable in $r0").
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Break.Set(sh_call)")), "");
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  ASSERT_TRUE(WaitFor(
      [&] {
        // Locals are those of the selected frame, which the call stack takes after the halt.
        const CCallFrame& frame = CCallStack::GetInstance()->GetSelectedFrame();
        return device->IsHaltedFlag() && frame.PCStatus == FRAME_STATUS_VALID && frame.PC >= kAddrShCall &&
               frame.PC < kAddrShCall + kSizeShCall;
      },
      60000))
      << std::hex << device->GetCachedPC();
  ConsoleLines(QStringLiteral("Break.ClearAll()"));

  struct Case {
    const char* text;
    int message;  // 0: sampleable
  } const table[] = {
      {"", 35},
      {"sensor_ring", 138},
      {"main", 138},
      {"r0", 139},
      {"sensor_ring.items[sensor_ring.head]", 141},
      {"demo_samples", 0},
      {"demo_temperature", 0},
      {"sensor_ring.count", 0},
  };
  const QString why[] = {QString(), QStringLiteral("does not evaluate to a base type of size <= 8 bytes"),
                         QStringLiteral("contains register variables"),
                         QStringLiteral("has a PC-dependent data location")};
  for (const Case& c : table) {
    SCOPED_TRACE(c.text);
    const QString text = QString::fromLatin1(c.text);
    QString reason;
    EXPECT_EQ(CDataSamplingWindow::CheckSampleableExpression(text, reason), c.message == 0)
        << reason.toStdString();
    EXPECT_EQ(CDataSamplingWindow::IsSampleableExpression(text), c.message == 0);
    QString expected;
    if (c.message == 35) expected = QStringLiteral("Invalid parameter.");
    if (c.message == 138) expected = why[1];
    if (c.message == 139) expected = why[2];
    if (c.message == 141) expected = why[3];
    if (c.message > 35)
      expected =
          QStringLiteral("Expression \"%1\" cannot be graphed: the expression %2.").arg(text, expected);
    if (c.message) {
      EXPECT_EQ(reason, expected);
    }
  }

  // DataGraph.Add reaches the window through Window.Add, echoed; without its argument it is an error.
  const QStringList echoed = ConsoleLines(QStringLiteral("DataGraph.Add(\"demo_samples\")"));
  EXPECT_TRUE(echoed.filter(QStringLiteral("Window.Add")).size() == 1)
      << echoed.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(window->GetExpressions(), QStringList{QStringLiteral("demo_samples")});
  EXPECT_EQ(CommandErrorOf(QStringLiteral("DataGraph.Add"), {}), QStringLiteral("Wrong parameter count."));

  // The row's display format is the window framework's: Edit.DisplayFormat finds the row by its expression,
  // and the row's own "Displa&y As" entries run that command.
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Edit.DisplayFormat(\"demo_samples\", DISPLAY_FORMAT_HEX)")), "");
  CDataSamplingSetupModel* setup = window->GetSetupModel();
  EXPECT_EQ(setup->GetDisplayFormat(0), DISPLAY_FORMAT_HEX);
  window->GetSetupView()->setCurrentIndex(window->MapFromSourceIndex(setup->index(0, 0)));
  const auto entryOf = [](QMenu* menu, const QString& submenu, const QString& text) -> QAction* {
    for (QAction* a : menu->actions())
      if (a->menu() && a->text() == submenu)
        for (QAction* b : a->menu()->actions())
          if (b->text() == text) return b;
    return nullptr;
  };
  {
    std::unique_ptr<QMenu> menu(window->BuildSetupMenu());
    QAction* binary = entryOf(menu.get(), QStringLiteral("Displa&y As"), QStringLiteral("&Binary"));
    ASSERT_TRUE(binary);
    binary->trigger();
  }
  EXPECT_EQ(setup->GetDisplayFormat(0), DISPLAY_FORMAT_BINARY);
  // A choice in "Sampling Frequency" sets the variable through Edit.SysVar; the tool bar's box follows.
  {
    std::unique_ptr<QMenu> menu(window->BuildSetupMenu());
    QAction* max = entryOf(menu.get(), QStringLiteral("Sampling Fre&quency"), QStringLiteral("max"));
    ASSERT_TRUE(max);
    max->trigger();
  }
  EXPECT_EQ(App_GetSysVarValue(VAR_HSS_SPEED, 0), 1000000);
  EXPECT_EQ(window->GetFrequencyCombo()->currentText(), QStringLiteral("max"));
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Edit.SysVar(VAR_HSS_SPEED, 1000)")), "");
  EXPECT_EQ(window->GetFrequencyCombo()->currentText(), QStringLiteral("1 kHz"));

  // A dropped text is graphed; an empty drop does nothing. Qt delivers drops only inside a drag, so the
  // window's handlers take the events here.
  for (const QString& dropped : {QStringLiteral("  "), QStringLiteral("demo_temperature")}) {
    QMimeData data;
    data.setText(dropped);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    window->OnDragEnter(&enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    window->OnDragDrop(&drop);
  }
  EXPECT_EQ(window->GetExpressions(),
            (QStringList{QStringLiteral("demo_samples"), QStringLiteral("demo_temperature")}));

  // Without native background access the probe cannot sample while the target runs: said, added anyway.
  const U8 access = device->GetHWCapabilityFlag(DEVICE_HW_CAP_BMA);
  device->SetHWCapabilityFlag(DEVICE_HW_CAP_BMA, 2);
  QStringList logged;
  {
    CLogFile log;
    window->AddItemByText(QStringLiteral("demo_filtered"));
    logged = log.Lines();
  }
  device->SetHWCapabilityFlag(DEVICE_HW_CAP_BMA, access);
  EXPECT_EQ(logged.filter(QStringLiteral("Hardware setup does not support data sampling")).size(), 1)
      << logged.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(window->GetExpressions().size(), 3);

  // While expressions are not to be saved, the user file's lines stay exactly as they were.
  const QString path = dir.filePath(QStringLiteral("kept.user"));
  const QStringList old{QStringLiteral("GraphedExpression=\"demo_led\",Color=#00FF00 ,  YScale=2"),
                        QStringLiteral("GraphedExpression=\"a>=1\", Show=0")};
  ASSERT_EQ(CUserFile::Write(path, old), 0);
  const SYS_VAR_INFO* flags = SysVar_GetInfo(PREF_SESSION_SAVE_FLAGS);
  const I64 before = App_GetSysVarValue(PREF_SESSION_SAVE_FLAGS, 0);
  for (I64 value : {I64(0x10), I64(-1), I64(0)}) {
    SCOPED_TRACE(value);
    SysVar_SetValue(flags, value);
    const QStringList lines = window->GetUserConfigStr(CUserFile(path)).split(QLatin1Char('\n'));
    const QStringList built = window->BuildGraphedExpressionLines();
    ASSERT_EQ(built.size(), 3);
    EXPECT_EQ(lines.mid(0, value ? 2 : 3), value ? old : built);
    EXPECT_FALSE(lines.value(value ? 2 : 3).startsWith(QStringLiteral("GraphedExpression")));
  }
  SysVar_SetValue(flags, before);
  window->Clear();
  ConsoleLines(QStringLiteral("Debug.Stop()"));
  EXPECT_TRUE(WaitFor([&] { return !device->IsConnected(); }, 120000));
}

}  // namespace data_session
