// The demo project's debug snapshot through the main window's Debug > Save Snapshot and Load Snapshot, with
// the snapshot dialog answered as a user answers it: what is loaded equals what was saved, with no warning
// and no command error, both while connected and after the session has ended.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "app/mainwindow/snapshot_dialog.h"
#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/app.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/quorix.h"
#include "project/fifo_buffer.h"
#include "project/snapshot_file.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_session.h"
#include "ui/framework/model_view_window.h"
#include "ui/framework/tree_view.h"
#include "ui/windows/console/console_window.h"
#include "ui/windows/console/terminal_window.h"
#include "ui/windows/memory/mem_map_config_dialog.h"
#include "ui/windows/registers/register_selection_dialog.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/registers/registers_data_model.h"
#include "ui/windows/symbols/locals_window.h"

namespace {

constexpr U64 kRam = 0x20000000;
constexpr U32 kRamSize = 4096;

I64 Var(I32 id) { return App_GetSysVarValue(id, -1); }

void Console(const QString& line) { CCommandConsole::GetInstance()->ExecuteCommand(line); }

QByteArray ProbeMem(U64 address, U32 size) {
  QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
  QByteArray bytes(static_cast<qsizetype>(size), '\0');
  EXPECT_GE(QUORIX_ReadMemEx_64(address, size, bytes.data(), 0), 0);
  return bytes;
}

void ProbeWriteMem(U64 address, const QByteArray& bytes) {
  QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
  ASSERT_GE(QUORIX_WriteMemEx_64(address, static_cast<U32>(bytes.size()), bytes.constData(), 0), 0);
}

// The program's initial data as the cross binutils give it: the .data section's load address in flash and
// its bytes.
struct INITIAL_DATA {
  U64 LoadAddress = 0;
  QByteArray Bytes;
};
INITIAL_DATA ElfInitialData(const QString& elf) {
  INITIAL_DATA d;
  QTemporaryDir tmp;
  const QString bin = tmp.filePath(QStringLiteral("data.bin"));
  QProcess p;
  p.start(QStringLiteral("arm-none-eabi-objcopy"),
          {QStringLiteral("-O"), QStringLiteral("binary"), QStringLiteral("--only-section=.data"), elf, bin});
  EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
  QFile f(bin);
  if (f.open(QIODevice::ReadOnly)) d.Bytes = f.readAll();
  p.start(QStringLiteral("arm-none-eabi-objdump"), {QStringLiteral("-h"), elf});
  EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
  // "  3 .data  00000084  20000000  00000fc8  00002000  2**2": size, VMA, LMA.
  for (const QString& line : QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (f.size() >= 5 && f[1] == QLatin1String(".data")) d.LoadAddress = f[4].toULongLong(nullptr, 16);
  }
  return d;
}

class SnapshotRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    main = MainWindow();
    if (opened) return;
    bool program = false;
    // A project open first closes the old program, announced with an empty path.
    auto c = QObject::connect(main, &CMainWindow::ProgramFileOpened,
                              [&](const QString& path) { program = program || !path.isEmpty(); });
    ASSERT_EQ(CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")),
                                      CopyOfDemoProject(demoDir)),
              0);
    ASSERT_TRUE(WaitFor([&] { return program; }, 120000));
    QObject::disconnect(c);
    opened = true;
  }

  void TearDown() override {
    if (CDevice::GetInstance()->IsConnected()) Stop();
  }

  // Connected by a download and halted at main.
  void Start() {
    Console(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
    Console(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
    Console(QStringLiteral("Debug.Start()"));
    CDevice* device = CDevice::GetInstance();
    ASSERT_TRUE(WaitFor(
        [&] {
          return device->IsConnected() && device->IsHaltedFlag() &&
                 Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1 && Var(VAR_RUN_TO_SYMBOL_DONE) == 1 &&
                 device->FindQueuedJob(JT_ANY, 4, 0) < 0 && TargetToGUI_PendingCount() == 0;
        },
        120000));
  }

  void Stop() {
    Console(QStringLiteral("Debug.Stop()"));
    ASSERT_TRUE(
        WaitFor([] { return !CDevice::GetInstance()->IsConnected() && Var(VAR_CONNECTED) == 0; }, 120000));
  }

  // Triggers the menu action and answers the snapshot dialog with path and OK; the command's error text.
  QString RunDialogCommand(QAction* action, const QString& path) {
    bool answered = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<CSnapshotDialog*>(QApplication::activeModalWidget());
      if (!dialog || answered) return;
      answered = true;
      dialog->findChild<QLineEdit*>(QStringLiteral("editBoxFile"))->setText(path);
      dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
          ->button(QDialogButtonBox::Ok)
          ->click();
    });
    answer.start(20);
    // Anything modal after the dialog (the load diagnostics) is a warning: recorded and closed.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      QWidget* w = QApplication::activeModalWidget();
      if (w && !qobject_cast<CSnapshotDialog*>(w)) {
        modals << w->windowTitle();
        w->close();
      }
    });
    closer.start(20);
    EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
    action->trigger();
    EXPECT_TRUE(answered);
    WaitFor([] { return TargetToGUI_PendingCount() == 0; });
    const int id = CmdTable_FindCommandId(action == main->GetForm().actionDebugSaveSnapshot
                                              ? QStringLiteral("Debug.SaveSnapshot")
                                              : QStringLiteral("Debug.LoadSnapshot"));
    const QString error = CmdTable_GetCommandError(id);
    CmdTable_ResetCommandState(id);
    return error;
  }

  // The session's contents a snapshot carries, besides target memory.
  struct CONTENTS {
    QString Console, Terminal;
    U64 DataRecordSize = 0, DataSize = 0, PowerRecordSize = 0;
    bool operator==(const CONTENTS&) const = default;
  };
  static CONTENTS Contents() {
    return {CConsoleWindow::GetInstance()->GetText(), CTerminalWindow::GetInstance()->GetText(),
            CFifoBuffer::DataSamples().GetRecordSize(), CFifoBuffer::DataSamples().GetSize(),
            CFifoBuffer::PowerSamples().GetRecordSize()};
  }

  // The selections of the snapshot dialog: one RAM region and no register.
  static void SelectRam() {
    CSnapshotDialog* dialog = CSnapshotDialog::GetInstance();
    dialog->GetRegionDialog()->m_regions.clear();
    dialog->GetRegionDialog()->m_names.clear();
    dialog->GetRegionDialog()->m_regions.append({kRam, kRamSize});
    dialog->GetRegionDialog()->m_names.append(QStringLiteral("RAM"));
    CRegisterSelectionDialog::SetSelectedPaths({});
  }

  // Saves, changes the console, the terminal and RAM, loads (after stopping when asked) and compares.
  void RoundTrip(bool stopBeforeLoad) {
    Start();
    SelectRam();
    CConsoleWindow::GetInstance()->PostText(QStringLiteral("a console line to keep"), -1);
    CTerminalWindow::GetInstance()->AddText(QStringLiteral("terminal output to keep\n"));
    const CONTENTS saved = Contents();
    // The data-sampling window gives the empty ring its record layout: the case an earlier reader refused.
    EXPECT_EQ(CFifoBuffer::DataSamples().GetHeldBytes(), 0u);
    EXPECT_GT(saved.DataRecordSize, 0u);
    const QByteArray ram = ProbeMem(kRam, kRamSize);
    const QString path = dir.filePath(QStringLiteral("demo.cvsnap"));

    EXPECT_EQ(RunDialogCommand(main->GetForm().actionDebugSaveSnapshot, path), QString());
    ASSERT_TRUE(QFileInfo::exists(path));
    CConsoleWindow::GetInstance()->PostText(QStringLiteral("a line after the save"), -1);
    CTerminalWindow::GetInstance()->AddText(QStringLiteral("more output\n"));
    if (stopBeforeLoad)
      Stop();
    else
      ProbeWriteMem(kRam, QByteArray(static_cast<qsizetype>(kRamSize), '\x5A'));

    EXPECT_EQ(RunDialogCommand(main->GetForm().actionDebugLoadSnapshot, path), QString());
    EXPECT_EQ(CSnapshotDialog::GetInstance()->GetLoadWarningCount(), 0);
    EXPECT_TRUE(modals.isEmpty()) << modals.join(QStringLiteral(", ")).toStdString();
    CONTENTS loaded = Contents();
    // The console shows the saved lines, then the echo of the load command, which runs after the restore.
    EXPECT_TRUE(loaded.Console.startsWith(saved.Console)) << loaded.Console.toStdString();
    const QString after = loaded.Console.mid(saved.Console.size());
    EXPECT_TRUE(after.startsWith(QLatin1String("Debug.LoadSnapshot")) && after.count(u'\n') == 1)
        << after.toStdString();
    loaded.Console = saved.Console;
    EXPECT_EQ(loaded.Terminal, saved.Terminal);
    EXPECT_TRUE(loaded == saved);
    if (!stopBeforeLoad) {
      EXPECT_EQ(ProbeMem(kRam, kRamSize), ram);
    }
  }

  static inline bool opened = false;
  // The demo project's copy stays open for every test of the program.
  static inline QTemporaryDir demoDir;
  CMainWindow* main = nullptr;
  QTemporaryDir dir;
  QStringList modals;
};

// A row's cell of a tree or table window as it shows it: the first row whose first column reads name, at
// any depth, and the cell of column; empty when there is none.
QString CellOf(CModelViewWindow* window, const QString& name, int column) {
  QAbstractItemModel* m = window && window->GetTreeView() ? window->GetTreeView()->model() : nullptr;
  if (!m) return QString();
  std::function<QString(const QModelIndex&)> find = [&](const QModelIndex& parent) -> QString {
    for (int r = 0; r < m->rowCount(parent); ++r) {
      const QModelIndex first = m->index(r, 0, parent);
      if (first.data().toString().compare(name, Qt::CaseInsensitive) == 0)
        return m->index(r, column, parent).data().toString();
      const QString inner = find(first);
      if (!inner.isNull()) return inner;
    }
    return QString();
  };
  return find(QModelIndex());
}

// The digits of a value text as a number: the displays group digits with spaces.
U64 NumberOf(const QString& text) {
  bool ok = false;
  const U64 v = QString(text).remove(QRegularExpression(QStringLiteral("[^0-9a-fA-Fx]"))).toULongLong(&ok, 0);
  return ok ? v : ~0ull;
}

// The same, with the main window on screen as the program shows it: its windows read values only while
// they are shown.
class SnapshotShownWindows : public SnapshotRoundTrip {
 protected:
  void SetUp() override {
    ShowMainWindowWired(MainWindow());
    SnapshotRoundTrip::SetUp();
  }
};

}  // namespace

TEST_F(SnapshotRoundTrip, WhileConnected) { RoundTrip(false); }

TEST_F(SnapshotRoundTrip, LoadedAfterTheSessionEnded) { RoundTrip(true); }

// Loaded without a target, the windows read the snapshot's state at once: Registers the PC it was halted at,
// Local Data the locals of the function it was halted in, while the Call Stack window stays closed.
TEST_F(SnapshotRoundTrip, LoadedWithoutATargetTheWindowsShowTheSnapshot) {
  Start();
  // Halted in a function with locals.
  Console(QStringLiteral("Break.Set(format_uint)"));
  CDevice* device = CDevice::GetInstance();
  const U32 stop = Device_GetStopId();
  Console(QStringLiteral("Debug.Continue()"));
  // A later halt than the one before the resume, which the windows have heard of.
  ASSERT_TRUE(WaitFor(
      [&] {
        return device->IsHaltedFlag() && Device_GetStopId() != stop &&
               TargetToGUI_GetLastHaltReportStopId() == Device_GetStopId() && TargetToGUI_PendingCount() == 0;
      },
      120000));
  Console(QStringLiteral("Break.ClearAll()"));
  const U64 pc = device->GetCachedPC();
  CSnapshotDialog* dialog = CSnapshotDialog::GetInstance();
  dialog->GetRegionDialog()->m_regions.clear();
  dialog->GetRegionDialog()->m_names.clear();
  dialog->GetRegionDialog()->m_regions.append({kRam, 0x800});
  dialog->GetRegionDialog()->m_names.append(QStringLiteral("RAM"));
  CRegisterSelectionDialog::SelectDefaultRegisters();
  const QString path = dir.filePath(QStringLiteral("halted.cvsnap"));
  EXPECT_EQ(RunDialogCommand(main->GetForm().actionDebugSaveSnapshot, path), QString());
  Stop();
  Console(QStringLiteral("Window.Close(\"Call Stack\")"));
  EXPECT_EQ(RunDialogCommand(main->GetForm().actionDebugLoadSnapshot, path), QString());
  ASSERT_TRUE(WaitFor([] { return TargetToGUI_PendingCount() == 0; }));

  Console(QStringLiteral("Window.Show(\"Registers 1\")"));
  CRegisterWindow* registers = CRegisterWindow::GetRegisterWindow(0);
  ASSERT_NE(registers, nullptr);
  QAbstractItemModel* rows = registers->GetTreeView()->model();
  QString pcText;
  EXPECT_TRUE(WaitFor([&] {
    for (int r = 0; r < rows->rowCount(); ++r) {
      const QModelIndex group = rows->index(r, REG_COLUMN_NAME);
      for (int c = 0; c < rows->rowCount(group); ++c) {
        const QModelIndex sub = rows->index(c, REG_COLUMN_NAME, group);
        for (int k = 0; k < rows->rowCount(sub); ++k) {
          if (rows->index(k, REG_COLUMN_NAME, sub).data().toString().compare(u"pc", Qt::CaseInsensitive) != 0)
            continue;
          pcText = rows->index(k, REG_COLUMN_VALUE, sub).data().toString();
          bool ok = false;
          // The value groups its digits with a space of the display's kind.
          const QString digits = QString(pcText).remove(QRegularExpression(QStringLiteral("[^0-9a-fA-Fx]")));
          return digits.toULongLong(&ok, 0) == pc && ok;
        }
      }
    }
    return false;
  })) << "Registers show PC "
      << pcText.toStdString() << ", the snapshot holds " << std::hex << pc;

  Console(QStringLiteral("Window.Show(\"Local Data\")"));
  CLocalsWindow* locals = CLocalsWindow::GetInstance();
  QStringList names;
  EXPECT_TRUE(WaitFor([&] {
    names.clear();
    QAbstractItemModel* m = locals->GetTreeView()->model();
    for (int r = 0; r < m->rowCount(); ++r) names << m->index(r, 0).data().toString();
    return names.contains(QStringLiteral("digits")) && names.contains(QStringLiteral("v"));
  })) << names.join(u',').toStdString();
  EXPECT_FALSE(main->FindWindowByName(QStringLiteral("Call Stack"))->IsOpen());
}

// A snapshot of a program whose globals changed, loaded after the session ended, is what the windows show
// until the next session; that session starts from the program file: its globals at main and the initial
// data in flash are the ELF file's, and loading the snapshot again finds flash as the file has it.
TEST_F(SnapshotRoundTrip, ANewSessionAfterALoadStartsFromTheProgramFile) {
  const INITIAL_DATA elf = ElfInitialData(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf"));
  ASSERT_EQ(elf.Bytes.size(), 0x84);
  ASSERT_NE(elf.LoadAddress, 0u);
  constexpr U64 kLcgState = kRam + 8;  // static uint32_t lcg_state = 12345u
  Start();
  // The selection a project starts with: the device's flash and RAM and the program's own regions.
  CSnapshotDialog* dialog = CSnapshotDialog::GetInstance();
  dialog->ClearSelections();
  ASSERT_FALSE(dialog->GetRegionDialog()->m_regions.isEmpty());
  CDevice* device = CDevice::GetInstance();
  Console(QStringLiteral("Debug.Continue()"));
  // The program has changed its pseudo-random state several times.
  ASSERT_TRUE(WaitFor([&] {
    const QByteArray v = ProbeMem(kLcgState, 4);
    return v != elf.Bytes.mid(8, 4);
  }));
  Console(QStringLiteral("Debug.Halt()"));
  ASSERT_TRUE(WaitFor([&] { return device->IsHaltedFlag() && TargetToGUI_PendingCount() == 0; }));
  const QByteArray changed = ProbeMem(kRam, 0x84);
  ASSERT_NE(changed, elf.Bytes);
  const QString path = dir.filePath(QStringLiteral("changed.cvsnap"));
  EXPECT_EQ(RunDialogCommand(main->GetForm().actionDebugSaveSnapshot, path), QString());
  Stop();

  EXPECT_EQ(RunDialogCommand(main->GetForm().actionDebugLoadSnapshot, path), QString());
  EXPECT_EQ(dialog->GetLoadWarningCount(), 0);
  EXPECT_TRUE(modals.isEmpty()) << modals.join(QStringLiteral(", ")).toStdString();
  const auto word = [](const QByteArray& bytes, int at) {
    return QStringLiteral("0x%1").arg(static_cast<U32>(static_cast<U8>(bytes[at])) |
                                          static_cast<U32>(static_cast<U8>(bytes[at + 1])) << 8 |
                                          static_cast<U32>(static_cast<U8>(bytes[at + 2])) << 16 |
                                          static_cast<U32>(static_cast<U8>(bytes[at + 3])) << 24,
                                      0, 16);
  };
  // The console's answer: "// returns 0x4, data is 0x3039".
  const auto readU32 = [](U64 address) {
    const QString lines =
        ConsoleLines(QStringLiteral("Target.ReadU32(0x%1)").arg(address, 0, 16)).join(u'\n');
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("data is (0x[0-9A-Fa-f]+)")).match(lines);
    return m.hasMatch() ? QStringLiteral("0x%1").arg(m.captured(1).mid(2).toUInt(nullptr, 16), 0, 16) : lines;
  };
  // Without a target the snapshot is what expressions read.
  const int getExpr = CmdTable_FindCommandId(QStringLiteral("Elf.GetExprValue"));
  CmdTable_SetActionArgs(getExpr, {QStringLiteral("lcg_state")});
  CmdTable_TriggerCommand(getExpr);
  EXPECT_EQ(QStringLiteral("0x%1").arg(static_cast<U32>(CmdTable_GetCommandResult(getExpr)), 0, 16),
            word(changed, 8));
  CmdTable_ResetCommandState(getExpr);

  Start();
  EXPECT_EQ(ProbeMem(kRam, 0x84), elf.Bytes);
  EXPECT_EQ(ProbeMem(elf.LoadAddress, 0x84), elf.Bytes);
  EXPECT_EQ(readU32(kLcgState), word(elf.Bytes, 8));
  EXPECT_EQ(readU32(elf.LoadAddress + 8), word(elf.Bytes, 8));
  Stop();

  EXPECT_EQ(RunDialogCommand(main->GetForm().actionDebugLoadSnapshot, path), QString());
  EXPECT_EQ(dialog->GetLoadWarningCount(), 0);
  EXPECT_TRUE(modals.isEmpty()) << modals.join(QStringLiteral(", ")).toStdString();
}

// Watched Data and Registers, open while the session ended, show the loaded snapshot by themselves: the
// watched global its saved value (not the program file's 0), the registers the saved PC.
TEST_F(SnapshotShownWindows, OpenWatchedDataAndRegistersShowALoadedSnapshotAtOnce) {
  constexpr U64 kDemoSamples = 0x2000008c;
  Start();
  Console(QStringLiteral("Window.Show(\"Watched Data 1\")"));
  Console(QStringLiteral("Window.Show(\"Registers 1\")"));
  Console(QStringLiteral("Watch.Add(\"demo_samples\")"));
  SelectRam();
  CRegisterSelectionDialog::SelectDefaultRegisters();
  CDevice* device = CDevice::GetInstance();
  Console(QStringLiteral("Debug.Continue()"));
  ASSERT_TRUE(WaitFor([&] {
    const QByteArray v = ProbeMem(kDemoSamples, 4);
    return v[0] >= 3 || v[1] != 0;
  }));
  Console(QStringLiteral("Debug.Halt()"));
  ASSERT_TRUE(WaitFor([&] {
    return device->IsHaltedFlag() && TargetToGUI_GetLastHaltReportStopId() == Device_GetStopId() &&
           TargetToGUI_PendingCount() == 0;
  }));
  const QByteArray saved = ProbeMem(kDemoSamples, 4);
  const U64 samples = static_cast<U8>(saved[0]) | static_cast<U64>(static_cast<U8>(saved[1])) << 8;
  const U64 pc = device->GetCachedPC();
  const QString path = dir.filePath(QStringLiteral("watched.cvsnap"));
  EXPECT_EQ(RunDialogCommand(main->GetForm().actionDebugSaveSnapshot, path), QString());
  Stop();
  auto* watch = qobject_cast<CModelViewWindow*>(main->FindWindowByName(QStringLiteral("Watched Data 1")));
  ASSERT_NE(watch, nullptr);

  EXPECT_EQ(RunDialogCommand(main->GetForm().actionDebugLoadSnapshot, path), QString());
  CRegisterWindow* registers = CRegisterWindow::GetRegisterWindow(0);
  ASSERT_NE(registers, nullptr);
  QString value, pcText;
  EXPECT_TRUE(WaitFor([&] {
    value = CellOf(watch, QStringLiteral("demo_samples"), 1);
    pcText = CellOf(registers, QStringLiteral("pc"), REG_COLUMN_VALUE);
    return NumberOf(value) == samples && NumberOf(pcText) == pc;
  })) << "Watched Data shows "
      << value.toStdString() << " (the snapshot holds " << samples << "), Registers show PC "
      << pcText.toStdString() << " (the snapshot holds " << std::hex << pc << ")";
}
