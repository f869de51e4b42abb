// The data sampling window in a session of the wired program on the simulated Cortex-M4: expressions added
// through the console sample the merged memory of arm-none-eabi-nm's sizes, 1 kHz starts high-speed
// sampling with a 1000 us period, and the export read by Python's csv module has times 1 ms apart with
// the demo's sample counter rising.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QPixmap>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <vector>

#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "project/fifo_buffer.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_job.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/sampling/data_sampling_model.h"

namespace data_session {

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
  void Clear() {
    QMutexLocker lock(&m_mutex);
    m_jobs.clear();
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
};

TEST(DataSamplingSession, SamplesTheMergedMemoryAndExportsEveryMillisecond) {
  CMainWindow* main = MainWindow();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString project = WriteSimProject(dir, QStringLiteral("data.cvproj"),
                                          QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf"));
  main->show();
  ASSERT_TRUE(WaitFor([&] { return main->isVisible(); }, 10000));
  ASSERT_TRUE(OpenProjectFile(project, QStringLiteral("demo_cm4.elf")));
  CDataSamplingWindow* window = CDataSamplingWindow::GetInstance();
  window->Clear();
  EXPECT_EQ(window->GetStatusText(),
            QStringLiteral("Data Sampling: 0 samples (0ms). Max delta: 0 us @ 0 us"));
  HssJobLog jobs;
  CDevice* device = CDevice::GetInstance();
  ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Debug.Start()")).toStdString(), "");
  ASSERT_TRUE(WaitFor(SimSessionReady, 60000));

  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Edit.SysVar(VAR_HSS_SPEED, 1000)")), "");
  ASSERT_EQ(App_GetSysVarValue(VAR_HSS_SPEED, 0), 1000);
  // Refused names are not added; the window keeps the two it can sample (sizes from nm -S).
  ConsoleLines(QStringLiteral("Window.Add(\"Data Sampling\", \"main\")"));
  ConsoleLines(QStringLiteral("Window.Add(\"Data Sampling\", \"demo_temperature\")"));
  ConsoleLines(QStringLiteral("Window.Add(\"Data Sampling\", \"demo_samples\")"));
  ASSERT_EQ(window->GetExpressions(),
            (QStringList{QStringLiteral("demo_temperature"), QStringLiteral("demo_samples")}));
  EXPECT_EQ(CDataSamplingModel::GetSampledRanges(), (QList<EXPR_RANGE>{{0x20000084, 4}, {0x2000008c, 4}}));

  ConsoleLines(QStringLiteral("Debug.Continue()"));
  EXPECT_TRUE(WaitFor([&] { return CDataSamplingModel::GetSampleCount() >= 300; }, 60000))
      << CDataSamplingModel::GetSampleCount();
  ConsoleLines(QStringLiteral("Debug.Halt()"));
  EXPECT_TRUE(WaitFor([&] { return device->IsHaltedFlag() && !window->IsUpdating(); }, 60000));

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
  for (int i = 1; i < rows.size(); ++i) {
    const QStringList f = rows[i].split(QLatin1Char('|'));
    ASSERT_EQ(f.size(), 4) << rows[i].toStdString();
    const double t = f[1].toDouble();
    if (previousTime >= 0 && std::abs(t - previousTime - 0.001) > 1e-7) ++gaps;
    const double n = f[3].toDouble();
    if (n < previousCount) ++backwards;
    previousTime = t;
    previousCount = n;
  }
  EXPECT_EQ(gaps, 0);
  EXPECT_EQ(backwards, 0);
  EXPECT_GT(previousCount, 0);
  // A frequency change while running stops sampling before the start with the new period; "Off" only stops.
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  ASSERT_TRUE(WaitFor([&] { return device->IsHSSActive() && window->IsUpdating(); }, 30000));
  jobs.Clear();
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Edit.SysVar(VAR_HSS_SPEED, 1000000)")), "");
  ASSERT_TRUE(WaitFor([&] { return !jobs.Of(JT_START_HSS).empty(); }, 30000));
  EXPECT_EQ(jobs.Of(JT_START_HSS).front().In2, 1u);
  EXPECT_EQ(jobs.Types().front(), U32(JT_STOP_HSS));
  jobs.Clear();
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Edit.SysVar(VAR_HSS_SPEED, 0)")), "");
  // The probe's flag drops before the job's completion reaches the log.
  ASSERT_TRUE(WaitFor([&] { return !device->IsHSSActive() && !jobs.Of(JT_STOP_HSS).empty(); }, 30000));
  EXPECT_TRUE(jobs.Of(JT_START_HSS).empty());
  ConsoleLines(QStringLiteral("Debug.Halt()"));
  EXPECT_TRUE(WaitFor([&] { return device->IsHaltedFlag() && !window->IsUpdating(); }, 60000));

  // Both tabs as the user sees them after the run; under an X server the pictures are kept.
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Window.Show(\"Data Sampling\")")), "");
  ASSERT_TRUE(WaitFor([&] { return window->IsOpen() && window->isVisible(); }, 10000));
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
}

}  // namespace data_session
