// The periodic refresh of the register window while demo_cm4 runs on the simulated Cortex-M4: the
// SysTick counter marked Auto is read again each round and shows its change, the Off rate and halts stop
// the reads, CPU registers and registers with a read side effect are never read, and the Auto column
// follows the probe's background access.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QTimer>

#include "../app/widget_test_app.h"
#include "../core/unwind_session.h"
#include "platform/quorix/sim_target.h"
#include "project/project.h"
#include "target/device_data_manager.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/item_roles.h"
#include "ui/windows/registers/register_proxy_model.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/registers/registers_data_model.h"

namespace {

class RegisterRefresh : public UnwindSession {
 protected:
  void SetUp() override {
    WidgetTestApp("test_ui_registers");
    Open("demo_cm4");
    CProject::Instance()->ClearSvdFiles();
    CProject::Instance()->AddSvdFile(CRegisterWindow::GetCpuRegisterFilePath(0x0E000001));
    CProject::Instance()->AddSvdFile(
        QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_registers/files/window_device.svd"));
    // As the project's device selection leaves it: the target device is known.
    dev->GetQuorixSettings()->DeviceIndex = QUORIXARM_DEVICE_GetIndex("CVSIM-M4F");
    // A floating dock, as the main window holds it: the window counts as visible.
    dock = new CDockWindow(nullptr);
    dock->setObjectName(CRegisterWindow::MakeWindowName(1));
    window = new CRegisterWindow(dock, 1);
    window->setMaximumSize(600, 3000);
    dock->setWidget(window);
    dock->setFloating(true);
    dock->resize(600, 1500);
    dock->show();
    window->Init();
    model = window->GetRegisterModel();
    for (const char* name : {"SysTick", "MAILBOX"}) Expand(QLatin1String(name));
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    Halt();
    delete dock;
    CProject::Instance()->ClearSvdFiles();
    UnwindSession::TearDown();
  }
  void Expand(const QString& path) {
    const CRegisterItem* item = model->FindItem(path, Qt::CaseSensitive);
    ASSERT_NE(item, nullptr);
    QModelIndex index = window->GetRegisterProxy()->mapFromSource(model->IndexOf(item));
    for (QModelIndex p = index; p.isValid(); p = p.parent()) window->GetTreeView()->expand(p);
  }
  CRegisterItem* Reg(const char* path) {
    CRegisterItem* item = model->FindRegister(QLatin1String(path), Qt::CaseSensitive);
    EXPECT_NE(item, nullptr) << path;
    static CRegisterItem none;
    return item ? item : &none;
  }
  QString ValueText(const CRegisterItem* item) {
    return model->GetValueText(model->IndexOf(item, REG_COLUMN_VALUE), true);
  }
  // The demo's periodic output request resumes the target after each report, which drops change marks.
  void SilenceOutput() {
    CProgramImage image;
    ASSERT_EQ(image.load(path("demo_cm4").c_str()), 0);
    const U64 period = image.symbolValue("demo_semihost_period_ms");
    ASSERT_NE(period, 0u);
    // After the start-up code has set the variables up.
    ASSERT_TRUE(RunToAddr(image.symbolValue("main") & ~1ull));
    ASSERT_EQ(CDeviceDataManager::GetInstance()->WriteMemValue(period, 4, 0, 0), 0);
    DrainAll();
  }
  void Go() {
    listener.Clear();
    DEVICE_JOB go = MakeJob(JT_CONTINUE);
    go.input1 = GO_USER;
    ASSERT_EQ(dev->ScheduleJob(&go, 3), 0);
    ASSERT_TRUE(DrainUntil([&] { return dev->IsRunningFlag(); }));
  }
  void Halt() {
    if (!dev || !dev->IsRunningFlag()) return;
    DEVICE_JOB halt = MakeJob(JT_HALT);
    dev->ScheduleJob(&halt, 3);
    DrainUntil([&] { return dev->IsHaltedFlag(); });
    DrainAll();
  }
  // Rounds run straight from the test: the reads they issue, once answered.
  U64 ReadsOfRounds(int rounds) {
    DrainAll();
    const U64 before = QuorixSim_GetMemReadCount();
    for (int i = 0; i < rounds; ++i) {
      window->OnPeriodicRefreshTimeout();
      DrainAll();
    }
    return QuorixSim_GetMemReadCount() - before;
  }

  CDockWindow* dock = nullptr;
  CRegisterWindow* window = nullptr;
  CRegistersDataModel* model = nullptr;
};

}  // namespace

TEST_F(RegisterRefresh, AutoRegistersAreReadEachRoundWhileRunning) {
  CRegisterItem* cvr = Reg("SysTick.CVR");
  cvr->LiveUpdate = 1;
  window->SetRefreshRate(5);
  SilenceOutput();
  Go();
  // The resume event starts the cycle.
  ASSERT_TRUE(DrainUntil([&] { return window->GetPeriodicRefreshTimer()->isActive(); }));
  // Two rounds by the timer give two different counter values, the second marked as changed.
  // Two rounds by the timer give different counter values, and the row shows the change.
  QStringList seen;
  bool highlighted = false;
  // Row states are kept by the row's identity, which its Name cell gives.
  const QModelIndex cell = model->IndexOf(cvr, REG_COLUMN_NAME);
  QObject context;
  QObject::connect(window->GetRegisterProxy(), &QAbstractItemModel::dataChanged, &context,
                   [&](const QModelIndex& first) {
                     if (window->GetRegisterProxy()->mapToSource(first).internalPointer() == cvr &&
                         model->data(cell, ROLE_CHANGE_LEVEL).toInt() == 1)
                       highlighted = true;
                   });
  ASSERT_TRUE(DrainUntil(
      [&] {
        const QString text = ValueText(cvr);
        if (!text.isEmpty() && text != QStringLiteral("--------") && !seen.contains(text)) seen << text;
        return seen.size() >= 3 && highlighted;
      },
      120000))
      << seen.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(window->GetPeriodicRefreshTimer()->interval(), 200);

  // Off: the cycle goes on every second without reading.
  window->SetRefreshRate(0);
  EXPECT_EQ(ReadsOfRounds(3), 0u);
  EXPECT_TRUE(window->GetPeriodicRefreshTimer()->isActive());
  EXPECT_EQ(window->GetPeriodicRefreshTimer()->interval(), 1000);
  window->SetRefreshRate(5);
  EXPECT_GE(ReadsOfRounds(2), 2u);

  // A halt ends the cycle; a free run drops the change marks and starts it again.
  Halt();
  // The round already armed runs once more and arms no further one.
  EXPECT_TRUE(DrainUntil([&] { return !window->GetPeriodicRefreshTimer()->isActive(); }));
  window->OnPeriodicRefreshTimeout();
  EXPECT_FALSE(window->GetPeriodicRefreshTimer()->isActive());
  model->setData(cell, 1, ROLE_CHANGE_LEVEL);
  Go();
  ASSERT_TRUE(DrainUntil([&] { return window->GetPeriodicRefreshTimer()->isActive(); }));
  EXPECT_NE(model->data(cell, ROLE_CHANGE_LEVEL).toInt(), 1);
}

// Reading a clear-on-read register would destroy what it shows; a CPU register has no memory to read.
TEST_F(RegisterRefresh, ReadSideEffectsAndCpuRegistersAreNeverRead) {
  CRegisterItem* word = Reg("MAILBOX.WORD");
  word->LiveUpdate = 1;
  Reg("R0")->LiveUpdate = 1;
  window->SetRefreshRate(5);
  Go();
  EXPECT_EQ(ReadsOfRounds(3), 0u);
  EXPECT_EQ(ValueText(word), QStringLiteral("--------"));
  // The same rounds read a plain register beside it.
  Reg("MAILBOX.PLAIN")->LiveUpdate = 1;
  EXPECT_GE(ReadsOfRounds(1), 1u);
}

TEST_F(RegisterRefresh, AutoColumnFollowsBackgroundAccess) {
  QHeaderView* header = window->GetHeader();
  window->SetColumnVisible(REG_COLUMN_AUTO, true, false);
  ASSERT_FALSE(header->isSectionHidden(REG_COLUMN_AUTO));
  struct {
    const char* command;
    bool shown;
  } cases[] = {{"SimBackgroundAccess=0", false}, {"SimBackgroundAccess=1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    DEVICE_JOB off = MakeJob(JT_DISCONNECT);
    Run(off);
    Command(c.command);
    DEVICE_JOB connect = MakeJob(JT_CONNECT);
    connect.input1 = CM_ATTACH;
    Run(connect);
    DrainAll();
    EXPECT_EQ(!header->isSectionHidden(REG_COLUMN_AUTO), c.shown);
    EXPECT_TRUE(window->GetAutoColumnChoice());
  }
}
