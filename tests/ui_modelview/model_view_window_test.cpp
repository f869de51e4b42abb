// The model-view window base off screen: lazy loading, change levels, expand all, item display formats,
// deferred re-initialisation and the header's rules that need such a window.
#include <QAction>
#include <QMenu>
#include <QSignalSpy>

#include "app/mainwindow/main_window.h"
#include "app/wiring.h"
#include "model_view_fixture.h"
#include "target/device.h"
#include "ui/widgets/table_header.h"

namespace {

// Row i has the text "row<i>" and i as its value and sort value; Rows(300, 2) makes 300 top-level
// rows with two children each. Children get no sort values.
std::unique_ptr<FakeRow> Rows(int count, int children = 0) {
  auto root = std::make_unique<FakeRow>();
  for (int i = 0; i < count; ++i) {
    FakeRow* row = root->Add({QStringLiteral("row%1").arg(i), QString::number(i)}, {i, i});
    for (int c = 0; c < children; ++c)
      row->Add({QStringLiteral("row%1.%2").arg(i).arg(c), QStringLiteral("1")});
  }
  return root;
}

const QStringList kHeaders{QStringLiteral("Name"), QStringLiteral("Value")};

}  // namespace

TEST(ModelViewLoading, OnlyViewportRowsAreRequestedAndUpdatesFoldIntoOneRefresh) {
  ModelViewTestApp();
  CTestModelViewWindow w(QStringLiteral("Lazy"), kHeaders);
  w.model->Reset(Rows(10000));
  w.ShowOffscreen();
  const int perPage = w.GetRowsPerPage();
  ASSERT_GT(perPage, 5);
  // Showing the window already loads rows, so the counters start again from here.
  w.model->requests = 0;
  w.refreshes = 0;

  // A halt forgets every request state; the refresh asks only for the rows on screen.
  w.OnDeviceHaltDone(~0ull, HR_HALT);
  w.Update(0, 0);
  // Runs from the event loop inside the wait below, while the timer started by the first update is
  // still pending.
  QTimer::singleShot(5, [&w] { w.Update(0, 0); });
  ASSERT_TRUE(WaitFor([&] { return w.refreshes > 0 && !w.GetUpdateTimer()->isActive(); }));
  // Gives a second refresh, if one were queued, the chance to run before the count is checked.
  ProcessEvents();
  EXPECT_EQ(w.refreshes, 1) << "two updates 5 ms apart give one refresh";
  EXPECT_GE(w.model->requests, perPage);
  // One more than a page allows for a partly visible last row.
  EXPECT_LE(w.model->requests, perPage + 1);
  const QModelIndex first = w.model->index(0, 0);
  EXPECT_TRUE(WaitFor([&] { return w.model->data(first, ROLE_REQUEST_STATE).toInt() == 1; }));
  // The halt removed the state of row 500 and nobody asked for it since, so it has no state at
  // all.
  EXPECT_FALSE(w.model->data(w.model->index(500, 0), ROLE_REQUEST_STATE).isValid());

  // Answered rows are not asked again.
  w.model->requests = 0;
  w.RefreshVisibleItems();
  EXPECT_EQ(w.model->requests, 0);

  // Rows whose answer never came stay pending until the watchdog forgets them.
  w.model->answer = false;
  w.OnDeviceHaltDone(~0ull, HR_HALT);
  w.RefreshVisibleItems();
  const int pending = w.model->requests;
  EXPECT_EQ(w.model->data(first, ROLE_REQUEST_STATE).toInt(), 2);
  w.RefreshVisibleItems();
  EXPECT_EQ(w.model->requests, pending) << "pending rows are not asked twice";
  // The bar already stands at 0, and Qt signals only a changed value, so the handler is called
  // directly on the next line.
  w.view->verticalScrollBar()->setValue(0);
  w.OnScrollBarValueChanged();
  EXPECT_TRUE(w.GetWatchdogTimer()->isActive());
  // Called by hand instead of waiting for the timer. The counter was not reset, so the second
  // round of requests doubles it.
  w.OnWatchdogTimerTimeout();
  EXPECT_EQ(w.model->requests, 2 * pending) << "the watchdog asks for the pending rows again";
}

TEST(ModelViewLoading, LoadDataRequestsEveryDisplayedRowAndNothingWhileAStepWaits) {
  ModelViewTestApp();
  CTestModelViewWindow w(QStringLiteral("Load"), kHeaders);
  w.model->Reset(Rows(300, 2));
  w.ShowOffscreen();
  w.ExpandItem(w.view->model()->index(1, 0));
  w.model->requests = 0;
  w.LoadData();
  // 300 top-level rows plus the two children of row 1; the children of the 299 collapsed rows are
  // not displayed and not counted.
  EXPECT_EQ(w.model->requests, 302) << "every displayed row, the expanded row's children too";
  EXPECT_EQ(w.model->GetReadMode(), 0) << "the bulk-load switch comes back";

  // A queued step job: neither the refresh nor the load asks for anything.
  CDevice* device = CDevice::GetInstance();
  ASSERT_FALSE(device->IsConnected());
  // Holding the device API lock keeps the probe thread from taking the job.
  device->GetApiLock()->lock();
  DEVICE_JOB step = {};
  step.type = JT_STEP_INST;
  ASSERT_EQ(device->ScheduleJob(&step, 3), 0);
  ASSERT_TRUE(device->IsMaxJobCountReached(JT_STEP_ANY, 1));
  // Without this the rows would still count as answered, and zero requests would prove nothing
  // about the step job.
  w.model->ClearRequestStates();
  w.model->requests = 0;
  w.RefreshVisibleItems();
  w.LoadData();
  EXPECT_EQ(w.model->requests, 0);
  // Cancelled while the lock is still held, so the probe thread never gets to run the step.
  device->CancelAllJobs();
  device->GetApiLock()->unlock();
}

TEST(ModelViewChangeLevels, FirstValueChangeStepAndResumeAgeTheLevels) {
  ModelViewTestApp();
  CTestModelViewWindow w(QStringLiteral("Levels"), kHeaders);
  w.model->Reset(Rows(6));
  w.ShowOffscreen();
  CRequestingModel* m = w.model;
  // Marks each row as answered, since a row without this state counts as one without data.
  for (int r = 0; r < 6; ++r) m->setData(m->index(r, 0), 1, ROLE_REQUEST_STATE);
  const auto level = [m](int row) { return m->data(m->index(row, 0), ROLE_CHANGE_LEVEL).toInt(); };
  // Writes straight into the row without any signal; the window learns of the change only through
  // announce, so a test can choose which rows are reported.
  const auto setValue = [m](int row, int value) { m->Root()->Children[row]->SortValues = {value, value}; };
  const auto announce = [&](int first, int last) {
    emit m->dataChanged(m->index(first, 0), m->index(last, 1));
  };
  announce(0, 5);
  // A first value has nothing to be compared with, so it gets level 4 and not the 1 of a change.
  for (int r = 0; r < 6; ++r) EXPECT_EQ(level(r), 4) << "first value, row " << r;
  // Row 1 goes from 1 to 100 while the others are announced with equal values, so only row 1 may
  // drop to level 1.
  setValue(1, 100);
  announce(0, 5);
  EXPECT_EQ(level(1), 1);
  EXPECT_EQ(level(0), 4);
  announce(1, 1);
  EXPECT_EQ(level(1), 1) << "an equal value leaves the level";

  // One step ages a fresh change from 1 to 2.
  w.OnDeviceStepped(~0ull);
  EXPECT_EQ(level(1), 2);
  setValue(2, 200);
  for (int r = 0; r < 6; ++r) m->setData(m->index(r, 0), 1, ROLE_REQUEST_STATE);
  announce(2, 2);
  EXPECT_EQ(level(2), 1);
  w.OnDeviceResumeDone(GO_RUN_TO);
  EXPECT_EQ(level(2), 1) << "only the user's resume ages";
  // The resume after a semihosting call the window saw no halt for: nothing it shows is older.
  DEVICE_JOB answer;
  memset(&answer, 0, sizeof answer);
  answer.type = JT_CONTINUE;
  answer.status = JOB_STATUS_DONE;
  answer.input1 = GO_USER;
  answer.input2 = DEVICE_CONTINUE_ANSWERS_SEMIHOSTING;
  w.OnDeviceJobProcessed(&answer);
  EXPECT_EQ(level(2), 1) << "a semihosting call's resume ages nothing";
  // The same level that the run-to resume and the semihosting answer left at 1 goes to 4 here.
  w.OnDeviceResumeDone(GO_USER);
  EXPECT_EQ(level(2), 4);

  // A row without data at the start of the range: the walk still ends with the range.
  for (int r = 0; r < 6; ++r) m->setData(m->index(r, 0), 1, ROLE_REQUEST_STATE);
  m->RemoveRowValue(m->index(3, 0), ROLE_REQUEST_STATE);
  const int below = level(4);
  // If row 4 were already at 1, a wrong marking could not be told from the old level.
  ASSERT_NE(below, 1);
  setValue(4, 400);
  setValue(5, 500);
  // Rows 4 and 5 hold changed values but lie outside the announced range of row 3 alone. A walk
  // that missed its end because row 3 has no data would reach them and set them to 1.
  announce(3, 3);
  EXPECT_EQ(level(4), below) << "a row below the range is not marked";
  EXPECT_EQ(level(5), below);

  // Hidden, a step drops the levels instead of ageing them.
  w.GetDock()->hide();
  ASSERT_TRUE(WaitFor([&] { return !w.IsVisible(); }));
  w.OnDeviceStepped(~0ull);
  // Tests for a missing value, because toInt would turn it into 0 and hide the difference.
  for (int r = 0; r < 6; ++r) EXPECT_FALSE(m->data(m->index(r, 0), ROLE_CHANGE_LEVEL).isValid());
}

// Installs the program's wiring around each test, so that a triggered action runs as a command
// which the main window records as text. The recorded list is emptied at the start, and the wiring
// is removed at the end so that it does not reach other tests.
class ModelViewCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ModelViewTestApp();
    Wiring_InstallAll();
    main = CMainWindow::GetInstance();
    main->ClearRecordedCommands();
  }
  void TearDown() override { Wiring_RemoveAll(); }
  CMainWindow* main = nullptr;
};

TEST_F(ModelViewCommands, ExpandAllRunsTheCommandAndActsOnNineteenTopLevelRowsOnly) {
  CTestModelViewWindow w(QStringLiteral("Expanding"), kHeaders);
  main->AddWindow(&w);
  w.ShowOffscreen();
  const struct {
    // The entry row counts towards the limit but is not expanded itself: 19 rows with one give 18,
    // and 20 rows with one give 0, although only 19 of them hold data.
    int Rows;
    bool Entry;
    int Expanded;
  } cases[] = {{19, false, 19}, {19, true, 18}, {20, false, 0}, {20, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Rows << " rows, entry row " << c.Entry);
    auto root = Rows(c.Rows, 1);
    if (c.Entry) root->Children.back()->Entry = true;
    w.model->Reset(std::move(root));
    w.SetFlag(WINDOW_FLAG_ENTRY_ROW, c.Entry);
    // Drops what earlier passes recorded, so that exactly one command is expected from the
    // trigger.
    main->ClearRecordedCommands();
    w.GetFormAction(QStringLiteral("actionExpandAll"))->trigger();
    ASSERT_EQ(main->GetRecordedCommands().size(), 1);
    EXPECT_EQ(main->GetRecordedCommands().first(), QStringLiteral("Window.ExpandAll (\"Expanding\");"));
    int expanded = 0;
    for (int r = 0; r < c.Rows; ++r) expanded += w.view->isExpanded(w.view->model()->index(r, 0)) ? 1 : 0;
    EXPECT_EQ(expanded, c.Expanded);
    QMenu menu;
    // Each pass builds the menu from a fully collapsed tree, leaving the number of rows to decide
    // whether the action is offered.
    w.CollapseAll();
    w.AddExpandActionsToMenu(&menu);
    EXPECT_EQ(menu.actions().contains(w.GetFormAction(QStringLiteral("actionExpandAll"))), c.Rows < 20);
  }
  w.GetFormAction(QStringLiteral("actionCollapseAll"))->trigger();
  EXPECT_EQ(main->GetRecordedCommands().last(), QStringLiteral("Window.CollapseAll (\"Expanding\");"));
  EXPECT_TRUE(w.IsAllCollapsed());
}

TEST_F(ModelViewCommands, ItemFormatRunsEditDisplayFormatAndAWindowFormatDropsItemFormats) {
  CTestModelViewWindow w(QStringLiteral("Formats"), kHeaders);
  // The format command searches the main window's windows, so the window must be added before the
  // action is triggered.
  main->AddWindow(&w);
  w.model->Reset(Rows(3));
  w.ShowOffscreen();
  // The selected cell is in column 1, but the format is stored on column 0 of its row.
  w.SelectItem(w.view->model()->index(1, 1));
  CRequestingModel* m = w.model;
  // The command finds the row by its name among the main window's tree and table windows.
  w.GetFormAction(QStringLiteral("actionDisplayAsHex"))->trigger();
  EXPECT_EQ(m->data(m->index(1, 0), ROLE_DISPLAY_FORMAT).toInt(), DISPLAY_FORMAT_HEX);
  EXPECT_FALSE(m->data(m->index(0, 0), ROLE_DISPLAY_FORMAT).isValid());

  m->setData(m->index(0, 0), DISPLAY_FORMAT_BINARY, ROLE_DISPLAY_FORMAT);
  m->setData(m->index(2, 0), DISPLAY_FORMAT_HEX, ROLE_DISPLAY_FORMAT);
  // The three rows now hold binary, hex and hex of their own; after the window's format is set,
  // each must report decimal.
  w.SetDisplayFormat(DISPLAY_FORMAT_DEC);
  for (int r = 0; r < 3; ++r)
    EXPECT_EQ(m->data(m->index(r, 0), ROLE_DISPLAY_FORMAT).toInt(), DISPLAY_FORMAT_DEC) << "row " << r;
  EXPECT_EQ(w.GetDisplayFormat(), DISPLAY_FORMAT_DEC);
}

TEST(ModelViewReinit, AProgramFileOpenedWhileHiddenRunsWhenShown) {
  ModelViewTestApp();
  CTestModelViewWindow w(QStringLiteral("Reinit"), kHeaders);
  w.model->Reset(Rows(3));
  const struct {
    const char* Path;
    // The cases build on each other: a first file gives 1, a different file 2, and the same file
    // again 3. Only the change to another file clears the window.
    int Pending;
    int Clears;
  } cases[] = {{"/a.elf", 1, 0}, {"/b.elf", 2, 1}, {"/b.elf", 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    w.inits = w.clears = 0;
    w.OnProgramFileOpened(QString::fromLatin1(c.Path));
    EXPECT_EQ(w.GetPendingReinit(), c.Pending);
    EXPECT_EQ(w.inits, 0) << "nothing runs while hidden";
    // Stands in for showing the window, which stays off screen during these cases. The pending
    // value must be back at 0 afterwards, or the work would run again at the next showing.
    emit w.VisibilityChanged(true);
    EXPECT_EQ(w.GetPendingReinit(), 0);
    EXPECT_EQ(w.inits, 1);
    EXPECT_EQ(w.clears, c.Clears);
  }
  // Shown, it runs at once.
  w.ShowOffscreen();
  w.inits = 0;
  // The same path as the last case, so this takes the route that keeps the view state.
  w.OnProgramFileOpened(QStringLiteral("/b.elf"));
  EXPECT_EQ(w.inits, 1);
  EXPECT_TRUE(w.HasStateBackup()) << "the same file again backs the view up and restores it";
}

TEST(ModelViewHeader, OwnerNameAndSortIndicatorFollowTheWindow) {
  ModelViewTestApp();
  for (bool sortable : {true, false}) {
    SCOPED_TRACE(sortable);
    CTestModelViewWindow w(QStringLiteral("Owner"), kHeaders, true);
    w.view->setSortingEnabled(sortable);
    auto* header = qobject_cast<CTableHeader*>(w.GetHeader());
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->GetOwnerWindowName(), QStringLiteral("Owner")) << "under the filter header too";
    header->setSortIndicatorShown(true);
    header->setSortIndicator(1, Qt::DescendingOrder);
    // Saved with column 1 descending and the indicator shown, in both passes.
    const QString line = header->GetUserConfigStr();
    header->setSortIndicator(0, Qt::AscendingOrder);
    // Sets the opposite of what is expected below, so the check passes only if ApplyUserConfig
    // changes it. With sorting off, the indicator must end up hidden even though the line was
    // saved with it shown.
    header->setSortIndicatorShown(!sortable);
    ASSERT_TRUE(header->ConfigureUser(line)) << line.toStdString();
    header->ApplyUserConfig();
    EXPECT_EQ(header->isSortIndicatorShown(), sortable);
    if (sortable) {
      EXPECT_EQ(header->sortIndicatorSection(), 1);
    }
    // A name given to the header itself takes precedence over the window's.
    header->SetName(QStringLiteral("OwnHeader"));
    EXPECT_EQ(header->GetOwnerWindowName(), QStringLiteral("OwnHeader"));
  }
}
