// The target exception dialog on the simulated boards: halted at the fault handlers of the exception-model
// programs, it names the exception and shows the registers of its cause with the values QEMU printed for
// the same case; a later exception replaces it; "Do not show again" lasts until the next reset; the
// preference keeps it away. The record's texts are read within their fields.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstring>

#include "commands/command_console.h"
#include "foundation/app_data.h"
#include "mainwindow_test_support.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_session.h"
#include "ui/dialogs/settings/target_exception_dialog.h"
#include "ui/framework/tree_view.h"

namespace {

constexpr int kColumnValue = 2;

void Console(const QString& line) { CCommandConsole::GetInstance()->ExecuteCommand(line); }

TARGET_EXCEPTION_INFO Record(const char* title, const char* text, const char* names) {
  TARGET_EXCEPTION_INFO r;
  std::memset(&r, 0, sizeof r);
  r.Present = 1;
  std::strncpy(r.acTitle, title, sizeof r.acTitle - 1);
  std::strncpy(r.acDescription, text, sizeof r.acDescription - 1);
  std::strncpy(r.acRegisterNames, names, sizeof r.acRegisterNames - 1);
  return r;
}

// The view's rows named name (column 0), at every depth.
QList<QModelIndex> RowsNamed(const QAbstractItemModel* model, const QString& name,
                             const QModelIndex& parent = QModelIndex()) {
  QList<QModelIndex> rows;
  if (!model) return rows;
  for (int r = 0; r < model->rowCount(parent); ++r) {
    const QModelIndex index = model->index(r, 0, parent);
    if (index.data().toString() == name) rows << index;
    rows << RowsNamed(model, name, index);
  }
  return rows;
}

// The value the dialog's tree shows for a register, once read; -1 while none.
qint64 ShownValue(const QString& name) {
  const QList<QModelIndex> rows =
      RowsNamed(CTargetExceptionDialog::Instance()->GetRegisterView()->model(), name);
  if (rows.size() != 1) return -1;
  QString text = rows.first().siblingAtColumn(kColumnValue).data().toString().trimmed();
  if (!text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) return -1;
  // The digits only: the value is shown in blocks ("0x2000 FFA8").
  text = text.mid(2);
  text.remove(QRegularExpression(QStringLiteral("[^0-9A-Fa-f]")));
  bool ok = false;
  const qint64 value = text.toLongLong(&ok, 16);
  return ok ? value : -1;
}

// A field of the line QEMU printed for a case of the program: "name=hex".
qint64 QemuValue(const char* program, const QString& caseName, const char* field) {
  QFile f(QStringLiteral(CORVANE_FIXTURE_DIR "/expected/") + QLatin1String(program) +
          QStringLiteral(".qemu.txt"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  for (const QString& line : QString::fromLatin1(f.readAll()).split(u'\n')) {
    if (!line.startsWith(caseName + u' ')) continue;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("\\b%1=([0-9a-f]+)").arg(QLatin1String(field))).match(line);
    if (m.hasMatch()) return m.captured(1).toLongLong(nullptr, 16);
  }
  ADD_FAILURE() << "no " << field << " for " << caseName.toStdString() << " in " << program;
  return -2;
}

// A symbol's address as binutils' nm reads it from the fixture program.
U64 NmAddress(const char* elf, const char* name) {
  QProcess nm;
  nm.start(QStringLiteral("nm"), {QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + QLatin1String(elf)});
  EXPECT_TRUE(nm.waitForFinished(30000));
  for (const QString& line : QString::fromLatin1(nm.readAllStandardOutput()).split(u'\n')) {
    const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
    if (f.size() == 3 && f[2] == QLatin1String(name)) return f[0].toULongLong(nullptr, 16);
  }
  ADD_FAILURE() << "no symbol " << name << " in " << elf;
  return ~0ull;
}

// The pcs of the halts the windows hear. A halt is recorded during the dispatch that also runs the main
// window's reactions to it (the dialog among them), so once the dispatch has returned they have run.
class HaltRecorder : public CDeviceEventListener {
 public:
  void OnDeviceHaltDone(U64 pc, HALT_REASONS) override { halts.append(pc & ~1ull); }
  QList<U64> halts;
};

class TargetExceptionDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    ASSERT_TRUE(dir.isValid());
    App_EditPreference(PREF_DISABLE_TARGET_EXCEPTION_DLG, 0, false, false);
  }
  void TearDown() override {
    Console(QStringLiteral("Break.ClearAll()"));
    StopSessionIfConnected();
    CProject::Instance()->Close();
    if (CTargetExceptionDialog::Exists()) CTargetExceptionDialog::Instance()->hide();
    App_EditPreference(PREF_DISABLE_TARGET_EXCEPTION_DLG, 0, false, false);
  }

  // Opens the program on the device, with the register description file when one is given, and starts the
  // session, halted at main.
  void StartSession(const char* device, const char* elf, const char* svd = nullptr) {
    const QString path = dir.filePath(QStringLiteral("exc.cvproj"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&f);
    out << "void OnProjectLoad (void) {\n  Project.SetDevice (\"" << device << "\");\n";
    if (svd) out << "  Project.AddSvdFile (\"" << CORVANE_SOURCE_DIR << "/" << svd << "\");\n";
    out << "  File.Open (\"" << CORVANE_FIXTURE_DIR << "/bin/" << elf << "\");\n}\n";
    out.flush();
    f.close();
    ASSERT_TRUE(OpenProjectFile(path, QLatin1String(elf)));
    Console(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
    Console(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
    Console(QStringLiteral("Debug.Start()"));
    ASSERT_TRUE(WaitFor([] { return SimSessionReady() && TargetToGUI_PendingCount() == 0; }, 60000));
  }

  // Continues until the windows have heard of a halt at address, and lets the halt's reactions run. The
  // device's own state is no sign of that: it reads halted at the new pc while the probe thread still
  // handles the halt, before the report is even queued. The halts of the program's semihosting output on
  // the way resume by themselves once served.
  bool RunTo(U64 address) {
    CDevice* device = CDevice::GetInstance();
    halts.halts.clear();
    Console(QStringLiteral("Debug.Continue()"));
    return WaitFor(
        [&] {
          return halts.halts.contains(address & ~1ull) && device->IsHaltedFlag() &&
                 TargetToGUI_PendingCount() == 0 && device->FindQueuedJob(JT_ANY, 4, 0) < 0;
        },
        120000);
  }

  // Runs from handler halt to handler halt until the dialog's title reads as wanted; the titles seen on the
  // way, a repeat counted once.
  QStringList RunUntilTitle(U64 handler, const QRegularExpression& wanted, int most = 16) {
    QStringList titles;
    for (int i = 0; i < most; ++i) {
      if (!RunTo(handler)) {
        ADD_FAILURE() << "no halt at the handler";
        break;
      }
      if (!CTargetExceptionDialog::Exists() || !CTargetExceptionDialog::Instance()->isVisible()) continue;
      const QString title = CTargetExceptionDialog::Instance()->windowTitle();
      if (titles.isEmpty() || titles.last() != title) titles << title;
      if (wanted.match(title).hasMatch()) break;
    }
    return titles;
  }

  CMainWindow* main = nullptr;
  QTemporaryDir dir;
  HaltRecorder halts;
};

}  // namespace

TEST(TargetExceptionRecord, TextsAreReadWithinTheirFields) {
  TARGET_EXCEPTION_INFO r;
  std::memset(&r, 'A', sizeof r);  // no terminator anywhere
  r.acRegisterNames[10] = ',';
  EXPECT_EQ(CTargetExceptionDialog::TitleOf(r), QString(sizeof r.acTitle, u'A'));
  EXPECT_EQ(CTargetExceptionDialog::DescriptionOf(r), QString(sizeof r.acDescription, u'A'));
  const QStringList names = CTargetExceptionDialog::RegisterNamesOf(r);
  ASSERT_EQ(names.size(), 2);
  EXPECT_EQ(names[0].size() + names[1].size() + 1, static_cast<int>(sizeof r.acRegisterNames));
  // Empty parts are kept: they match no register.
  const TARGET_EXCEPTION_INFO empty = Record("", "", ",a,,b");
  EXPECT_EQ(CTargetExceptionDialog::RegisterNamesOf(empty), (QStringList{"", "a", "", "b"}));
}

TEST_F(TargetExceptionDialogTest, CortexM4HardFaultShowsTheFaultStatusRegistersQemuPrinted) {
  // The fault status registers come with the system block's description file.
  ASSERT_NO_FATAL_FAILURE(
      StartSession("CVSIM-M4F", "cm4_excmodel.elf", "platform/coreplugins/regfiles/cortex_m_system.svd"));
  Console(QStringLiteral("Break.Set(Fault_Handler)"));
  const U64 handler = NmAddress("cm4_excmodel.elf", "Fault_Handler");
  // The UsageFaults of the earlier cases come first; each replaces the dialog's contents.
  const QStringList titles = RunUntilTitle(handler, QRegularExpression(QStringLiteral("^HardFault$")));
  ASSERT_FALSE(titles.isEmpty());
  EXPECT_EQ(titles.first(), QStringLiteral("UsageFault"));
  ASSERT_EQ(titles.last(), QStringLiteral("HardFault"));
  CTargetExceptionDialog* dialog = CTargetExceptionDialog::Instance();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->GetTextEdit()->toPlainText().contains(QStringLiteral("HardFault handler")));
  EXPECT_TRUE(dialog->GetTextEdit()->toPlainText().contains(QStringLiteral("HFSR.FORCED")));
  const QString caseName = QStringLiteral("ldrd+2 usagefault=off");
  const qint64 cfsr = QemuValue("cm4_excmodel", caseName, "cfsr");
  const qint64 hfsr = QemuValue("cm4_excmodel", caseName, "hfsr");
  EXPECT_EQ(cfsr, 0x01000000);
  EXPECT_EQ(hfsr, 0x40000000);
  EXPECT_TRUE(WaitFor([&] { return ShownValue(QStringLiteral("CFSR")) == cfsr; }, 120000))
      << ShownValue(QStringLiteral("CFSR"));
  EXPECT_TRUE(WaitFor([&] { return ShownValue(QStringLiteral("HFSR")) == hfsr; }, 120000))
      << ShownValue(QStringLiteral("HFSR"));
  // Only the named registers are listed (with their groups and fields), the value column is read-only.
  const QAbstractItemModel* model = dialog->GetRegisterView()->model();
  EXPECT_TRUE(RowsNamed(model, QStringLiteral("ICSR")).isEmpty());
  const QList<QModelIndex> cfsrRows = RowsNamed(model, QStringLiteral("CFSR"));
  ASSERT_EQ(cfsrRows.size(), 1);
  EXPECT_FALSE(model->flags(cfsrRows.first().siblingAtColumn(kColumnValue)) & Qt::ItemIsEditable);

  // A register named twice is listed once; an unknown name is ignored; the title falls back when empty.
  const TARGET_EXCEPTION_INFO twice =
      Record("", "Line one\nLine two", "Peripherals.SCS.SCB.HFSR,Nowhere.X,Peripherals.SCS.SCB.HFSR");
  dialog->ShowException(&twice);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Target Exception"));
  EXPECT_EQ(RowsNamed(dialog->GetRegisterView()->model(), QStringLiteral("HFSR")).size(), 1);
  EXPECT_TRUE(RowsNamed(dialog->GetRegisterView()->model(), QStringLiteral("CFSR")).isEmpty());
  // A long description takes the text pane's room; the register pane never goes negative.
  QString many;
  for (int i = 0; i < 80; ++i) many += QStringLiteral("line %1\n").arg(i);
  const QByteArray manyBytes = many.toLatin1();
  const TARGET_EXCEPTION_INFO tall = Record("Tall", manyBytes.constData(), "");
  const int shortPane = dialog->GetSplitter()->sizes().value(0);
  dialog->ShowException(&tall);
  EXPECT_GT(dialog->GetSplitter()->sizes().value(0), shortPane);
  EXPECT_GE(dialog->GetSplitter()->sizes().value(1), 0);
  EXPECT_TRUE(RowsNamed(dialog->GetRegisterView()->model(), QStringLiteral("HFSR")).isEmpty());

  // "Do not show again": the next fault halts without the dialog, until the target is reset.
  dialog->hide();
  dialog->GetDoNotShowAgainBox()->setChecked(true);
  ASSERT_TRUE(RunTo(handler));
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Tall"));
  Console(QStringLiteral("Debug.Reset()"));
  ASSERT_TRUE(WaitFor([] { return SimSessionReady() && TargetToGUI_PendingCount() == 0; }, 60000));
  EXPECT_FALSE(dialog->GetDoNotShowAgainBox()->isChecked());
  ASSERT_TRUE(RunTo(handler));
  // The halt's reactions show it after the halt itself is reported.
  EXPECT_TRUE(WaitFor([&] { return dialog->isVisible(); }, 120000));
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("UsageFault"));

  // The preference keeps it away as well.
  dialog->hide();
  App_EditPreference(PREF_DISABLE_TARGET_EXCEPTION_DLG, 1, false, false);
  ASSERT_TRUE(RunTo(handler));
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(TargetExceptionDialogTest, Rv32IllegalInstructionTrapShowsMcauseAndMtvalQemuPrinted) {
  ASSERT_NO_FATAL_FAILURE(StartSession("CVSIM-RV32", "rv32_trapmodel.elf"));
  Console(QStringLiteral("Break.Set(trap_entry)"));
  const U64 handler = NmAddress("rv32_trapmodel.elf", "trap_entry");
  const QStringList titles =
      RunUntilTitle(handler, QRegularExpression(QStringLiteral("^Illegal instruction")));
  ASSERT_FALSE(titles.isEmpty());
  ASSERT_TRUE(titles.last().startsWith(QStringLiteral("Illegal instruction")))
      << titles.join(u',').toStdString();
  EXPECT_GT(titles.size(), 1);  // the misaligned and access faults before it replaced each other
  const qint64 mcause = QemuValue("rv32_trapmodel", QStringLiteral("illegal"), "mcause");
  const qint64 mtval = QemuValue("rv32_trapmodel", QStringLiteral("illegal"), "tval");
  EXPECT_EQ(mcause, 2);
  EXPECT_EQ(mtval, 0xC0001073);
  EXPECT_TRUE(WaitFor([&] { return ShownValue(QStringLiteral("mcause")) == mcause; }, 120000))
      << ShownValue(QStringLiteral("mcause"));
  EXPECT_TRUE(WaitFor([&] { return ShownValue(QStringLiteral("mtval")) == mtval; }, 120000))
      << ShownValue(QStringLiteral("mtval"));
  EXPECT_EQ(RowsNamed(CTargetExceptionDialog::Instance()->GetRegisterView()->model(), QStringLiteral("mepc"))
                .size(),
            1);
}

// The dialog's place and its header's columns are kept when the dialog object goes, as at the program's
// end, and come back with the next one.
TEST_F(TargetExceptionDialogTest, GeometryAndHeaderStateSurviveARestart) {
  const QStringList group{QStringLiteral("AppData"), QStringLiteral("TargetExceptionDialog")};
  // A dialog left by an earlier test saves its settings as it goes: it goes before they are removed.
  delete CTargetExceptionDialog::Instance();
  ASSERT_FALSE(CTargetExceptionDialog::Exists());
  AppData_Remove(group, QStringLiteral("geometry"));
  AppData_Remove(group, QStringLiteral("headerGeometry"));
  CTargetExceptionDialog* dialog = CTargetExceptionDialog::Instance();
  const TARGET_EXCEPTION_INFO record = Record("First", "text", "");
  dialog->show();
  dialog->ShowException(&record);
  // First use ever: 200 pixels for the name column, 100 for the others.
  QHeaderView* header = dialog->GetRegisterView()->header();
  EXPECT_EQ(header->sectionSize(0), 200);
  EXPECT_EQ(header->sectionSize(2), 100);
  header->resizeSection(0, 333);
  dialog->resize(640, 480);
  dialog->hide();
  delete dialog;
  EXPECT_TRUE(AppData_Contains(group, QStringLiteral("geometry")));
  EXPECT_TRUE(AppData_Contains(group, QStringLiteral("headerGeometry")));
  dialog = CTargetExceptionDialog::Instance();
  dialog->show();
  dialog->ShowException(&record);
  EXPECT_EQ(dialog->GetRegisterView()->header()->sectionSize(0), 333);
  EXPECT_EQ(dialog->size(), QSize(640, 480));
  dialog->hide();
}

// A session stopped and started again in the same project: the program's semihosting output is served in
// the second session too, so it runs on to its first trap (before, the first session's end had switched
// the service off for good and the program stayed at its first output call).
TEST_F(TargetExceptionDialogTest, ASecondSessionOfTheProjectReachesTheTrapsToo) {
  ASSERT_NO_FATAL_FAILURE(StartSession("CVSIM-RV32", "rv32_trapmodel.elf"));
  EXPECT_TRUE(CDevice::GetInstance()->IsTargetSemihostingActive());
  Console(QStringLiteral("Debug.Stop()"));
  ASSERT_TRUE(WaitFor(
      [] { return !CDevice::GetInstance()->IsConnected() && TargetToGUI_PendingCount() == 0; }, 120000));
  Console(QStringLiteral("Debug.Start()"));
  ASSERT_TRUE(WaitFor([] { return SimSessionReady() && TargetToGUI_PendingCount() == 0; }, 60000));
  EXPECT_TRUE(CDevice::GetInstance()->IsTargetSemihostingActive());
  Console(QStringLiteral("Break.Set(trap_entry)"));
  EXPECT_TRUE(RunTo(NmAddress("rv32_trapmodel.elf", "trap_entry")))
      << std::hex << CDevice::GetInstance()->GetLastKnownPC();
}
