// The model-view window on the simulated Cortex-M4 board with the program's wiring: rows that read a RAM word
// each through the device data manager's read jobs (lazy loading after halts, steps, a queued step, the
// watchdog and the bulk load), and the change levels of the demo firmware's sample counter while it runs.
#include <QPersistentModelIndex>

#include "../target/sim_session.h"
#include "model_view_fixture.h"
#include "platform/mcu/harness/program_image.h"
#include "target/device_data_manager.h"

namespace {

// RAM the demo firmware leaves alone: its data ends below 0x20000700 and its stack takes the top 4 KiB.
constexpr U64 kWordBase = 0x20004000;
constexpr int kWordRows = 10000;

U32 Pattern(int row) { return 0x5A000000u | static_cast<U32>(row); }

// One top-level row per RAM word; a row asks the data manager for its word when the window wants its data
// and shows it (value and sort value) when the answer comes. With the bulk-load switch on, it reads at once.
class CTargetWordModel : public FakeTableModel, public CDeviceEventListener {
 public:
  CTargetWordModel(QObject* view, const QStringList& headers)
      : FakeTableModel(view, headers, QList<int>(headers.size(), COLUMN_TEXT)) {}

  void SetWords(const QList<QPair<QString, U64>>& words) {
    auto root = std::make_unique<FakeRow>();
    m_addresses.clear();
    m_rowOfAddress.clear();
    for (const auto& word : words) {
      root->Add({word.first, QString()});
      m_rowOfAddress.insert(word.second, static_cast<int>(m_addresses.size()));
      m_addresses.append(word.second);
    }
    Reset(std::move(root));
  }

  void RequestRowData(const QModelIndex& index) override {
    if (!index.isValid() || index.parent().isValid() || index.row() >= m_addresses.size()) return;
    ++requests;
    requestedRows.append(index.row());
    const U64 address = m_addresses[index.row()];
    CDeviceDataManager* dm = CDeviceDataManager::GetInstance();
    if (GetReadMode() == 1) {
      U64 value = 0;
      if (dm->ReadMemValue(address, 4, 0, &value) == 4) Answer(index.row(), value);
      return;
    }
    setData(index, 2, ROLE_REQUEST_STATE);
    dm->ReadMemDataAsync(this, address, 4, nullptr, 0, 0, 0, 3);
    statesAfterRequest.append(data(index, ROLE_REQUEST_STATE).toInt());
  }

  void OnDeviceReadMemDone(U64 address, U32 length, const char*, U8* data, U8* statuses) override {
    const int row = m_rowOfAddress.value(address, -1);
    if (row < 0 || length != 4) return;
    ++answers;
    for (U32 i = 0; i < 4; ++i)
      if (statuses[i] != DATA_STATUS_VALID) ++badBytes;
    Answer(row, static_cast<U64>(data[0]) | static_cast<U64>(data[1]) << 8 | static_cast<U64>(data[2]) << 16 |
                    static_cast<U64>(data[3]) << 24);
  }
  void OnDeviceReadMemFailed(U64, U32, const char*) override { ++failures; }

  int State(int row) const { return data(index(row, 0), ROLE_REQUEST_STATE).toInt(); }
  QVariant Level(int row) const { return data(index(row, 0), ROLE_CHANGE_LEVEL); }
  QVariant Value(int row) const { return data(index(row, 0), ROLE_SORT_VALUE); }
  bool AllAnswered(const QList<int>& rows) const {
    for (int row : rows)
      if (State(row) != 1) return false;
    return true;
  }
  void Forget() {
    requests = 0;
    requestedRows.clear();
    statesAfterRequest.clear();
  }

  int requests = 0;
  int answers = 0;
  int failures = 0;
  int badBytes = 0;
  QList<int> requestedRows;
  QList<int> statesAfterRequest;

 private:
  void Answer(int row, U64 value) {
    FakeRow* node = Root()->Children[static_cast<size_t>(row)].get();
    node->SortValues = {static_cast<qulonglong>(value), static_cast<qulonglong>(value)};
    node->Cells[1] = QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
    SetRowValueRecursive(index(row, 0), ROLE_REQUEST_STATE, 1, false, true);
  }

  QList<U64> m_addresses;
  QHash<U64, int> m_rowOfAddress;
};

const QStringList kHeaders{QStringLiteral("Name"), QStringLiteral("Value")};

class ModelViewTarget : public SimSession {
 protected:
  void SetUp() override {
    // The widget application first: the session then works in it.
    ModelViewTestApp();
    Open("demo_cm4");
    ASSERT_EQ(image.load(path("demo_cm4").c_str()), 0) << image.errorText();
    // Past the start-up banner to the first sample, where the demo's settings hold their start values;
    // then the periodic semihosting output, which would stop and resume the target on its own, is off.
    SetBreakpoint("task_sensor");
    RunToSensor();
    ProbePause pause;
    U8 zero[4] = {};
    ASSERT_EQ(dev->WriteMem(image.symbolValue("demo_semihost_period_ms"), 4, 4, -1, 0, nullptr, zero), 4u);
  }

  // A shown window over a word model, in the wiring's event path like every debug window.
  struct Window {
    explicit Window(const QString& name) : w(name, kHeaders) {
      model = new CTargetWordModel(w.view, kHeaders);
      w.SetDataModel(model, nullptr);
    }
    CTestModelViewWindow w;
    CTargetWordModel* model = nullptr;
  };

  void Continue() {
    listener.Clear();
    DEVICE_JOB go = MakeJob(JT_CONTINUE);
    go.input1 = GO_USER;
    ASSERT_EQ(dev->ScheduleJob(&go, 3), 0);
  }
  bool WaitHalt(HALT_REASONS reason) {
    const bool halted =
        DrainUntil([&] { return listener.Has("HaltDone " + std::to_string(reason)); }, 120000);
    if (!halted)
      for (const std::string& c : listener.calls) ADD_FAILURE() << c;
    return halted;
  }
  // On to the next entry of the sensor task, which counts one sample more.
  void RunToSensor() {
    Continue();
    ASSERT_TRUE(WaitHalt(HR_BREAKPOINT));
  }
  void UserHalt() {
    dev->SetUserHaltRequested();
    DEVICE_JOB halt = MakeJob(JT_HALT);
    ASSERT_EQ(dev->ScheduleJob(&halt, 3), 0);
    ASSERT_TRUE(WaitHalt(HR_HALT));
  }
  void SetBreakpoint(const char* function) {
    DEVICE_JOB job = MakeJob(JT_SET_BP);
    job.input1 = image.symbolValue(function) & ~1u;
    job.input2 = BP_STATE_ON;
    job.input3 = BP_TYPE_HARD;
    Run(job);
  }
  void StepInst() {
    listener.Clear();
    DEVICE_JOB step = MakeJob(JT_STEP_INST);
    ASSERT_EQ(dev->ScheduleJob(&step, 3), 0);
    ASSERT_TRUE(DrainUntil([&] { return listener.Has("Stepped"); }));
  }
  // Waits until the window's update timer has run and every row it asked for is answered.
  static bool Loaded(Window& win) {
    return WaitFor([&] {
      return !win.w.GetUpdateTimer()->isActive() && !win.model->requestedRows.isEmpty() &&
             win.model->AllAnswered(win.model->requestedRows);
    });
  }

  CProgramImage image;
};

}  // namespace

TEST_F(ModelViewTarget, TenThousandWordRowsLoadLazilyThroughReadJobs) {
  {
    std::vector<U8> bytes(4 * kWordRows);
    for (int i = 0; i < kWordRows; ++i) {
      const U32 word = Pattern(i);
      memcpy(&bytes[4 * static_cast<size_t>(i)], &word, 4);
    }
    ProbePause pause;
    ASSERT_EQ(dev->WriteMem(kWordBase, static_cast<U32>(bytes.size()), 4096, -1, 0, nullptr, bytes.data()),
              bytes.size());
  }
  Window win(QStringLiteral("Words"));
  CTestModelViewWindow& w = win.w;
  CTargetWordModel* m = win.model;
  QList<QPair<QString, U64>> words;
  for (int i = 0; i < kWordRows; ++i)
    words.append({QStringLiteral("word%1").arg(i, 4, 10, QLatin1Char('0')), kWordBase + 4u * i});
  m->SetWords(words);
  w.ShowOffscreen();
  const int perPage = w.GetRowsPerPage();
  ASSERT_GT(perPage, 5);
  ASSERT_TRUE(Loaded(win)) << "showing the window loads the rows on screen";

  // After a halt only the rows in the viewport are asked for, each through a read job: pending (2) when
  // asked, answered (1) with its own word.
  m->Forget();
  w.refreshes = 0;
  RunToSensor();
  ASSERT_TRUE(Loaded(win));
  EXPECT_EQ(w.refreshes, 1);
  ASSERT_GE(m->requests, perPage);
  EXPECT_LE(m->requests, perPage + 1) << "a partly shown last row at most";
  for (int i = 0; i < m->requestedRows.size(); ++i) {
    const int row = m->requestedRows[i];
    EXPECT_LE(row, perPage);
    EXPECT_EQ(m->statesAfterRequest.value(i), 2) << "row " << row << " is pending until its job is done";
    EXPECT_EQ(m->Value(row).toULongLong(), Pattern(row)) << "row " << row;
  }
  EXPECT_EQ(m->badBytes, 0);
  EXPECT_EQ(m->failures, 0);
  EXPECT_FALSE(m->Value(perPage + 2).isValid());
  EXPECT_EQ(m->State(5000), 0);

  // Two updates that come before the update timer is due give one refresh. The timer fires only from the
  // event loop, which does not run between the two calls: the second comes within the first's 10 ms
  // whatever the wall clock does. Answered rows are not asked again.
  const U64 pc = dev->GetCachedPC();
  m->Forget();
  w.refreshes = 0;
  w.Update(pc, 0);
  ASSERT_TRUE(w.GetUpdateTimer()->isActive());
  w.Update(pc, 0);
  ASSERT_TRUE(WaitFor([&] { return w.refreshes > 0 && !w.GetUpdateTimer()->isActive(); }));
  ProcessEvents();
  EXPECT_EQ(w.refreshes, 1);
  EXPECT_EQ(m->requests, 0);
  w.Update(pc, 0);
  ASSERT_TRUE(WaitFor([&] { return w.refreshes == 2; })) << "an update after the refresh has its own";

  // A queued step job: no refresh or load asks for anything; the step's own update asks afterwards.
  {
    ProbePause pause;
    DEVICE_JOB step = MakeJob(JT_STEP_INST);
    ASSERT_EQ(dev->ScheduleJob(&step, 3), 0);
    ASSERT_TRUE(dev->IsMaxJobCountReached(JT_STEP_ANY, 1));
    w.ClearRequestStates();
    m->Forget();
    w.Update(pc, 0);
    ASSERT_TRUE(WaitFor([&] { return w.refreshes == 3; }));
    w.RefreshVisibleItems();
    w.LoadData();
    EXPECT_EQ(m->requests, 0);
    listener.Clear();
  }
  ASSERT_TRUE(DrainUntil([&] { return listener.Has("Stepped"); }));
  ASSERT_TRUE(Loaded(win));
  EXPECT_GE(m->requests, perPage);
  EXPECT_LE(m->requests, perPage + 1);

  // Answers that do not come: the rows stay pending and are not asked twice, until the watchdog forgets
  // them and asks again. The probe thread is held, so the read jobs wait.
  {
    ProbePause pause;
    CDeviceDataManager::GetInstance()->InvalidateAll();
    w.ClearRequestStates();
    m->Forget();
    w.RefreshVisibleItems();
    const int asked = m->requests;
    ASSERT_GE(asked, perPage);
    for (int row : m->requestedRows) EXPECT_EQ(m->State(row), 2) << "row " << row;
    w.RefreshVisibleItems();
    EXPECT_EQ(m->requests, asked);
    w.ScrollBy(0, 0);
    w.OnScrollBarValueChanged();
    ASSERT_TRUE(w.GetWatchdogTimer()->isActive()) << "a scroll starts the watchdog";
    // The watchdog's 1000 ms, without waiting for them.
    w.GetWatchdogTimer()->stop();
    w.OnWatchdogTimerTimeout();
    EXPECT_EQ(m->requests, 2 * asked);
  }
  ASSERT_TRUE(Loaded(win));
  for (int row : m->requestedRows) EXPECT_EQ(m->Value(row).toULongLong(), Pattern(row)) << "row " << row;

  // The bulk load asks for every displayed row, reading each at once, and restores the switch.
  m->Forget();
  w.LoadData();
  EXPECT_EQ(m->requests, kWordRows);
  EXPECT_EQ(m->GetReadMode(), 0);
  int wrong = 0;
  for (int row = 0; row < kWordRows; ++row)
    if (m->State(row) != 1 || m->Value(row).toULongLong() != Pattern(row)) ++wrong;
  EXPECT_EQ(wrong, 0);
}

TEST_F(ModelViewTarget, TheRunningDemoFirmwaresCounterAgesThroughHaltsStepsAndResumes) {
  Window win(QStringLiteral("Counters"));
  CTestModelViewWindow& w = win.w;
  CTargetWordModel* m = win.model;
  // Row 0 counts samples (one more at each entry of the sensor task); row 1 is a setting nothing changes.
  m->SetWords({{QStringLiteral("demo_samples"), image.symbolValue("demo_samples")},
               {QStringLiteral("demo_core_clock_hz"), image.symbolValue("demo_core_clock_hz")}});
  const auto haltAtSensor = [&] {
    m->Forget();
    RunToSensor();
    ASSERT_TRUE(Loaded(win));
    ASSERT_EQ(m->requestedRows.size(), 2);
  };

  // First values, read when the window is shown at the first sample.
  w.ShowOffscreen();
  ASSERT_TRUE(Loaded(win));
  ASSERT_EQ(m->Value(0).toULongLong(), 0u);
  EXPECT_EQ(m->Value(1).toULongLong(), 180000000u);
  EXPECT_EQ(m->Level(0).toInt(), 4);
  EXPECT_EQ(m->Level(1).toInt(), 4);

  // A change; the unchanged row is not marked.
  haltAtSensor();
  ASSERT_EQ(m->Value(0).toULongLong(), 1u);
  EXPECT_EQ(m->Level(0).toInt(), 1);
  EXPECT_GT(m->Level(1).toInt(), 4) << "aged by the resume, not marked";

  // One step later, with the value read again and unchanged.
  m->Forget();
  StepInst();
  ASSERT_TRUE(Loaded(win));
  EXPECT_EQ(m->Value(0).toULongLong(), 1u);
  EXPECT_EQ(m->Level(0).toInt(), 2);

  // A change again, then the user's resume: while the target runs, the level is 4.
  haltAtSensor();
  ASSERT_EQ(m->Level(0).toInt(), 1);
  DEVICE_JOB clear = MakeJob(JT_CLEAR_ALL_BPS);
  Run(clear);
  Continue();
  ASSERT_TRUE(DrainUntil([&] { return listener.Has("ResumeDone"); }));
  EXPECT_EQ(m->Level(0).toInt(), 4);
  m->Forget();
  UserHalt();

  // Hidden, a step empties the levels instead of ageing them.
  ASSERT_TRUE(Loaded(win));
  ASSERT_TRUE(m->Level(0).isValid());
  w.GetDock()->hide();
  ASSERT_TRUE(WaitFor([&] { return !w.IsVisible(); }));
  StepInst();
  ProcessEvents();
  EXPECT_FALSE(m->Level(0).isValid());
  EXPECT_FALSE(m->Level(1).isValid());
}
