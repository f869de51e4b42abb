// Live update of the watched data while the target runs: demo_cm4 on the simulated Cortex-M4 (native
// background access) counts demo_samples; a 5 Hz row follows it, a row without a rate keeps its value from
// the halt, an open cell editor holds the reads, a closed window rests its timer and a halt stops it. Model
// values only, no timing.
#include <gtest/gtest.h>

#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/item_roles.h"
#include "ui/windows/symbols/symbols_data_model.h"
#include "ui/windows/symbols/watch_window.h"

namespace watch_live_update {
namespace {

CWatchWindow* Watch() { return qobject_cast<CWatchWindow*>(MainWindow()->GetWatchWindow(0)); }

QString Value(int row) {
  return Watch()->GetWatchModel()->index(row, SYMBOLS_COL_VALUE).data(Qt::DisplayRole).toString();
}

TEST(WatchLiveUpdate, RatedRowsFollowTheRunningTargetUntilItHalts) {
  CMainWindow* main = MainWindow();
  ShowMainWindowWired(main);
  QTemporaryDir dir;
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf");
  const QString project =
      WriteSimProject(dir, QStringLiteral("live.cvproj"), elf, QString(), QString(), false);
  ASSERT_TRUE(OpenProjectFile(project, elf));
  ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
  ConsoleLines(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
  ConsoleLines(QStringLiteral("Debug.Start()"));
  CDevice* device = CDevice::GetInstance();
  ASSERT_TRUE(WaitFor(
      [&] {
        return device->IsConnected() && device->IsHaltedFlag() &&
               App_GetSysVarValue(VAR_STARTUP_COMPLETE, 0) == 1 && TargetToGUI_PendingCount() == 0;
      },
      120000));
  ConsoleLines(QStringLiteral("Window.Show(\"Watched Data 1\")"));
  CWatchWindow* watch = Watch();
  ASSERT_TRUE(watch && watch->IsVisible());
  watch->Clear();
  watch->AddItemByText(QStringLiteral("demo_samples"));
  watch->AddItemByText(QStringLiteral("demo_reports"));
  CWatchDataModel* model = watch->GetWatchModel();
  watch->SetItemRefreshRate(model->index(0, SYMBOLS_COL_NAME), 5);
  EXPECT_TRUE(watch->IsBackgrMemAccRequired());
  ASSERT_TRUE(WaitFor([] { return !Value(0).isEmpty() && !Value(1).isEmpty(); }, 120000));

  ConsoleLines(QStringLiteral("Debug.Continue()"));
  QTimer* timer = watch->GetLiveUpdateTimer();
  ASSERT_TRUE(WaitFor([&] { return !device->IsHaltedFlag() && timer->isActive() && timer->interval() == 50; },
                      120000));
  // Distinct values of the counter, read while it runs.
  QStringList seen{Value(0)};
  const auto changes = [&](int wanted) {
    return WaitFor(
        [&] {
          if (!seen.contains(Value(0))) seen << Value(0);
          return seen.size() >= wanted;
        },
        120000);
  };
  ASSERT_TRUE(changes(3)) << seen.join(u' ').toStdString();
  // Every row in view is read once after the resume; only the rated one again at its ticks.
  const QModelIndex unrated = model->index(1, SYMBOLS_COL_NAME);
  ASSERT_TRUE(WaitFor([&] { return model->data(unrated, ROLE_REQUEST_STATE).toInt() == 1; }, 120000));
  const QString once = Value(1);
  ASSERT_TRUE(changes(static_cast<int>(seen.size()) + 2)) << seen.join(u' ').toStdString();
  EXPECT_EQ(Value(1), once) << "a row without a rate is not read at the ticks";

  // An open editor on the rated row holds its reads for as many ticks as it takes.
  CTreeView* view = watch->GetTreeView();
  const QModelIndex proxyRow = view->model()->index(0, SYMBOLS_COL_NAME);
  view->setCurrentIndex(proxyRow);
  static_cast<QAbstractItemView*>(view)->edit(proxyRow);
  ASSERT_TRUE(WaitFor([&] { return view->IsEditing(); }, 120000));
  const QString held = Value(0);
  QSignalSpy ticks(timer, &QTimer::timeout);
  ASSERT_TRUE(WaitFor([&] { return ticks.count() >= 30; }, 120000));
  EXPECT_EQ(Value(0), held);
  view->closePersistentEditor(proxyRow);
  QWidget* editor = view->indexWidget(proxyRow);
  if (editor) editor->close();
  view->setFocus();
  ASSERT_TRUE(WaitFor([&] { return !view->IsEditing(); }, 120000));
  ASSERT_TRUE(WaitFor([&] { return Value(0) != held; }, 120000)) << "the reads go on after the editor closed";

  // A closed window reads nothing and its timer rests while the target runs on; shown again, it reads.
  ConsoleLines(QStringLiteral("Window.Close(\"Watched Data 1\")"));
  EXPECT_TRUE(WaitFor([&] { return !timer->isActive(); }, 120000)) << "a closed window keeps polling";
  EXPECT_FALSE(watch->IsBackgrMemAccRequired());
  ConsoleLines(QStringLiteral("Window.Show(\"Watched Data 1\")"));
  ASSERT_TRUE(watch->IsVisible());
  const QString shown = Value(0);
  ASSERT_TRUE(
      WaitFor([&] { return timer->isActive() && timer->interval() == 50 && Value(0) != shown; }, 120000))
      << "the live update resumes when the window is shown again";

  ConsoleLines(QStringLiteral("Debug.Halt()"));
  ASSERT_TRUE(WaitFor([&] { return device->IsHaltedFlag(); }, 120000));
  EXPECT_TRUE(WaitFor([&] { return !timer->isActive(); }, 120000)) << "a halt stops the live update";

  // The probe's zones in the row's zone submenu, the first checked while the row has none; a row read
  // through a zone names it in its Type cell and still shows its value.
  QMenu menu;
  QMenu* zones = watch->AddMemZoneMenu(&menu, model->index(0, SYMBOLS_COL_NAME));
  ASSERT_TRUE(zones);
  QStringList names;
  for (U32 i = 0; i < device->GetNumMemZones(); ++i)
    names << u' ' + QString::fromUtf8(device->GetMemZoneName(i));
  QStringList texts;
  for (QAction* a : zones->actions()) texts << a->text();
  EXPECT_EQ(texts, names);
  EXPECT_TRUE(zones->actions().value(0) && zones->actions().value(0)->isChecked());
  model->setData(model->index(0, SYMBOLS_COL_NAME), QStringLiteral("AHB-AP"), ROLE_MEMORY_ZONE);
  watch->OnUpdateTimerTimeout();
  EXPECT_TRUE(model->index(0, SYMBOLS_COL_TYPE).data().toString().endsWith(QStringLiteral(" via AHB-AP")));
  EXPECT_TRUE(WaitFor([&] { return !Value(0).isEmpty() && Value(0) != QLatin1String("???"); }, 120000))
      << Value(0).toStdString();
  watch->Clear();
  StopSessionIfConnected();
}

}  // namespace
}  // namespace watch_live_update
