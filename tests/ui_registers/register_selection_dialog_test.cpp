// The register selection of snapshots on the simulated Cortex-M4 board with the shipped Cortex-M4 CPU file
// and files/window_device.svd: the default choice against the CPU file read by Python's xml.etree, a
// checked peripheral, Cancel, repeated paths and the user-file lines of the snapshot dialog.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include "../app/widget_test_app.h"
#include "../core/unwind_session.h"
#include "app/mainwindow/snapshot_dialog.h"
#include "project/project.h"
#include "project/user_file.h"
#include "ui/framework/tree_view.h"
#include "ui/windows/registers/register_selection_dialog.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/registers/registers_data_model.h"

namespace regselect {

// Tests of the choice of registers that CRegisterSelectionDialog keeps in static lists: paths, CPU
// register keys and memory ranges. The fixture gives the project two description files and
// initialises a register window, whose shared data model resolves names, before a test makes a
// choice. A choice comes in through the default selection, check marks confirmed by a button,
// SetSelectedPaths or user-file lines, and the tests then compare the static lists. As the lists
// belong to no single dialog, a choice made through one is seen by the others.
const QString kSelectionSvd =
    QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_registers/files/window_device.svd");

class RegisterSelectionTest : public UnwindSession {
 protected:
  void SetUp() override {
    WidgetTestApp("test_ui_registers");
    Open("cm4_o0");
    cpuFile = CRegisterWindow::GetCpuRegisterFilePath(0x0E000001);
    // The project outlives a test, so its file list is emptied first; otherwise the counts and
    // name lookups could meet files from elsewhere.
    CProject::Instance()->ClearSvdFiles();
    CProject::Instance()->AddSvdFile(cpuFile);
    CProject::Instance()->AddSvdFile(kSelectionSvd);
    dev->GetQuorixSettings()->DeviceIndex = QUORIXARM_DEVICE_GetIndex("CVSIM-M4F");
    window = new CRegisterWindow(nullptr, 1);
    window->Init();
    dialog = new CRegisterSelectionDialog(nullptr);
    // The static lists survive the fixture, so the choice of an earlier test in the same process
    // is dropped here.
    CRegisterSelectionDialog::SetSelectedPaths({});
  }
  void TearDown() override {
    delete dialog;
    delete window;
    CProject::Instance()->ClearSvdFiles();
    UnwindSession::TearDown();
  }
  // The row of a path in the dialog's model (made afresh).
  QModelIndex DialogRow(const QString& path) {
    // A new model replaces the earlier one, so an index from a previous call must not be used
    // again. An unknown path gives an invalid index, which callers assert on.
    CRegisterSelectionDialog::CreateModel();
    CRegistersDataModel* m = CRegisterSelectionDialog::GetDialogModel();
    const CRegisterItem* item = m ? m->FindItem(path, Qt::CaseSensitive) : nullptr;
    // Column 1 is the one that carries the check mark.
    return item ? m->IndexOf(item, 1) : QModelIndex();
  }
  QString cpuFile;
  CRegisterWindow* window = nullptr;
  CRegisterSelectionDialog* dialog = nullptr;
};

// Registers with a register number in the groups of the CPU file, counted by Python.
int PythonCpuRegisterCount(const QString& file) {
  QProcess p;
  p.start(QStringLiteral("python3"),
          {QStringLiteral("-c"),
           QStringLiteral("import sys, xml.etree.ElementTree as E\n"
                          "r = E.parse(sys.argv[1]).getroot()\n"
                          "print(sum(1 for g in r.iter('group') for x in g.iter('register')"
                          " if x.find('index') is not None))\n"),
           file});
  EXPECT_TRUE(p.waitForFinished(-1));
  // Output that is not a number becomes 0, which the caller's lower bound of 16 turns into a
  // failure.
  return QString::fromLatin1(p.readAllStandardOutput()).trimmed().toInt();
}

TEST_F(RegisterSelectionTest, DefaultChoiceIsEveryCpuRegisterOfTheFilesGroups) {
  CRegisterSelectionDialog::SelectDefaultRegisters();
  const QList<U32>& keys = CRegisterSelectionDialog::s_SelectedRegisterKeys;
  const int expected = PythonCpuRegisterCount(cpuFile);
  // Without this bound, a failed count of 0 would agree with an empty selection and the test would
  // pass.
  ASSERT_GT(expected, 16);
  EXPECT_EQ(keys.size(), expected);
  EXPECT_TRUE(CRegisterSelectionDialog::s_SelectedMemoryRanges.isEmpty());
  for (U32 key : keys) {
    const QStringList names = CRegisterWindow::GetRegisterNames(key);
    ASSERT_FALSE(names.isEmpty()) << key;
    const CRegisterItem* reg = CRegistersDataModel::GetInstance()->FindRegisterByKey(key);
    ASSERT_NE(reg, nullptr) << key;
    // A key can stand for several names, so the display name only has to be among them.
    EXPECT_TRUE(names.contains(CRegistersDataModel::GetDisplayName(reg))) << key;
  }
  // The next showing shows them checked.
  dialog->show();
  CRegistersDataModel* m = CRegisterSelectionDialog::GetDialogModel();
  ASSERT_NE(m, nullptr);
  const CRegisterItem* r0 = m->FindRegister(QStringLiteral("R0"), Qt::CaseSensitive);
  ASSERT_NE(r0, nullptr);
  EXPECT_EQ(m->data(m->IndexOf(r0, 1), Qt::CheckStateRole).toInt(), Qt::Checked);
  dialog->hide();
  // The dialog's model exists only between showing and hiding, so m and r0 are not used past this
  // point.
  EXPECT_EQ(CRegisterSelectionDialog::GetDialogModel(), nullptr);
}

TEST_F(RegisterSelectionTest, CheckedPeripheralGivesOnePathAndItsRegistersRanges) {
  const CRegisterItem* systick =
      CRegistersDataModel::GetInstance()->FindItem(QStringLiteral("SysTick"), Qt::CaseSensitive);
  ASSERT_NE(systick, nullptr);
  const QString path = CRegistersDataModel::GetItemPath(systick);
  const QModelIndex row = DialogRow(QStringLiteral("SysTick"));
  ASSERT_TRUE(row.isValid());
  CRegisterSelectionDialog::GetDialogModel()->setData(row, Qt::Checked, Qt::CheckStateRole);
  dialog->OnButtonOkClicked();
  EXPECT_EQ(CRegisterSelectionDialog::s_SelectedPaths, QStringList{path});
  // A reference to the static list, not a copy: the size check after Cancel reads the list as it
  // is then.
  const QList<ADDR_RANGE>& ranges = CRegisterSelectionDialog::s_SelectedMemoryRanges;
  ASSERT_EQ(ranges.size(), 4);
  bool cvr = false;
  // Searching instead of indexing leaves the order of the ranges open.
  for (const ADDR_RANGE& r : ranges) cvr = cvr || (r.Start == 0xE000E018u && r.Size == 4);
  EXPECT_TRUE(cvr);
  // Peripheral registers are reached by address, so they add ranges and no keys.
  EXPECT_TRUE(CRegisterSelectionDialog::s_SelectedRegisterKeys.isEmpty());

  // Cancel after other changes keeps the lists.
  const QModelIndex r0 = DialogRow(QStringLiteral("R0"));
  ASSERT_TRUE(r0.isValid());
  CRegisterSelectionDialog::GetDialogModel()->setData(r0, Qt::Checked, Qt::CheckStateRole);
  dialog->OnButtonCancelClicked();
  // R0 was checked only in the dialog's model; had Cancel applied it, its path would appear here.
  EXPECT_EQ(CRegisterSelectionDialog::s_SelectedPaths, QStringList{path});
  EXPECT_EQ(ranges.size(), 4);
  EXPECT_EQ(dialog->m_clickedButton, QDialogButtonBox::Cancel);
}

TEST_F(RegisterSelectionTest, PathGivenTwiceIsAppliedOnceAndUnknownPathsAreDropped) {
  const CRegisterItem* r1 =
      CRegistersDataModel::GetInstance()->FindRegister(QStringLiteral("R1"), Qt::CaseSensitive);
  ASSERT_NE(r1, nullptr);
  const QString path = CRegistersDataModel::GetItemPath(r1);
  // Three entries go in and one comes out: the repeat is merged and the path without a row is
  // dropped.
  CRegisterSelectionDialog::SetSelectedPaths({path, path, QStringLiteral("No.Such.Row")});
  EXPECT_EQ(CRegisterSelectionDialog::s_SelectedPaths, QStringList{path});
  EXPECT_EQ(CRegisterSelectionDialog::s_SelectedRegisterKeys,
            QList<U32>{CRegistersDataModel::GetInstance()->GetRegisterKey(r1)});
  // A later choice replaces it; marks of the earlier one do not stay behind.
  CRegisterSelectionDialog::SetSelectedPaths({});
  EXPECT_TRUE(CRegisterSelectionDialog::s_SelectedRegisterKeys.isEmpty());
}

TEST_F(RegisterSelectionTest, SnapshotUserFileLinesFollowOnlySaveAndReadBack) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CSnapshotDialog snapshot;
  // The snapshot dialog has a register dialog of its own, separate from the fixture's, but both
  // work on the same static lists.
  CRegisterSelectionDialog* regs = snapshot.GetRegisterDialog();
  const CRegisterItem* systick =
      CRegistersDataModel::GetInstance()->FindItem(QStringLiteral("SysTick"), Qt::CaseSensitive);
  ASSERT_NE(systick, nullptr);
  const QString path = CRegistersDataModel::GetItemPath(systick);
  const QString line = QStringLiteral("SnapshotRegister=\"") + path + QLatin1Char('"');

  // The showing checks the last choice again; OK keeps it out of the user file, Save puts it in.
  CRegisterSelectionDialog::SetSelectedPaths({path});
  regs->show();
  // Clicking the real button, not calling the slot, also covers the connection and the closing of
  // the dialog.
  regs->Form().buttonBox->button(QDialogButtonBox::Ok)->click();
  EXPECT_FALSE(regs->isVisible());
  EXPECT_EQ(CRegisterSelectionDialog::s_SelectedPaths, QStringList{path});
  // The path is selected, yet no line is given out: whether the choice is saved is kept apart from
  // the choice itself.
  EXPECT_FALSE(snapshot.GetUserSettings().contains(QLatin1String("SnapshotRegister")));
  regs->show();
  regs->Form().buttonBox->button(QDialogButtonBox::Save)->click();
  EXPECT_EQ(snapshot.GetUserSettings(), line);

  // Written and read back by another snapshot dialog, the same choice.
  const QString userFile = dir.filePath(QStringLiteral("p.cvuser"));
  ASSERT_EQ(CUserFile::Write(userFile, snapshot.GetUserSettings().split(QLatin1Char('\n'))), 0);
  // Emptied before reading, since the static lists would otherwise still hold the path and the
  // checks below would pass without the file.
  CRegisterSelectionDialog::SetSelectedPaths({});
  CSnapshotDialog other;
  other.ConfigureUser(CUserFile(userFile));
  EXPECT_EQ(CRegisterSelectionDialog::s_SelectedPaths, QStringList{path});
  EXPECT_EQ(CRegisterSelectionDialog::s_SelectedMemoryRanges.size(), 4);
  // Reading the line also marks the choice as saved, so this dialog gives it out again without a
  // click on Save.
  EXPECT_EQ(other.GetUserSettings(), line);
}

}  // namespace regselect
