// Program download and the start-up road of a session on the simulated boards, driven through the console
// and project scripts: what flash holds after Exec.Download (objcopy's image), the write and read jobs as
// they sit in the job rings (addresses from readelf -l), the failure dialog and log texts, the project's
// download handlers, the halts every listener hears on the way to the break-at symbol and the start-up
// completion point (addresses from nm).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMutex>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QVector>

#include <QAction>
#include <QTest>
#include "app/mainwindow/main_window.h"
#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elfw.h"
#include "foundation/app.h"
#include "foundation/cmd_line_params.h"
#include "foundation/conversions.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/quorix.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "script/script_host.h"
#include "target/device.h"
#include "target/device_bp.h"
#include "target/device_event.h"
#include "target/device_session.h"
#include "ui/dialogs/warnings_dialog.h"
#include "ui/framework/dock_window.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/source/source_window.h"

namespace {

const QString kFirmware = QStringLiteral(CORVANE_FIXTURE_DIR);
const QString kExpected = QStringLiteral(CORVANE_MAINWINDOW_EXPECTED);

I64 Var(I32 id) { return App_GetSysVarValue(id, -1); }

void SetVar(I32 id, I64 value) { SysVar_SetValue(SysVar_GetInfo(id), value); }

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return f.readAll();
}

// The value nm gives for a name, from the fixture's recorded listing ("address size type name").
U64 NmAddress(const QString& program, const char* name) {
  const QStringList lines = QString::fromLatin1(ReadFile(kFirmware + QStringLiteral("/expected/") + program +
                                                         QStringLiteral(".nm.txt")))
                                .split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (f.size() >= 3 && f.last() == QLatin1String(name)) return f.first().toULongLong(nullptr, 16);
  }
  ADD_FAILURE() << "no symbol " << name;
  return ~0ull;
}

QStringList Console(const QString& line) {
  QStringList lines;
  auto c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                            [&](const QString& text, int) { lines << text; });
  CCommandConsole::GetInstance()->ExecuteCommand(line);
  QObject::disconnect(c);
  return lines;
}

// Edit.SysVar as a script calls it: the variable's name and the value's text.
void EditSysVar(const char* name, const char* value) {
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Edit.SysVar")), QString::fromLatin1(name),
                          QString::fromLatin1(value));
}

// Every line the log sends to the console while it lives.
class LogRecorder {
 public:
  LogRecorder() {
    s_lines.clear();
    m_before = Log_GetConsoleSink();
    Log_SetConsoleSink([](const QString& text, I32) {
      QMutexLocker lock(&s_mutex);
      s_lines << text;
    });
  }
  ~LogRecorder() { Log_SetConsoleSink(m_before); }
  QStringList Lines() const {
    QMutexLocker lock(&s_mutex);
    return s_lines;
  }
  bool Has(const QString& text) const { return Lines().join(QLatin1Char('\n')).contains(text); }

 private:
  static inline QMutex s_mutex;
  static inline QStringList s_lines;
  LOG_CONSOLE_SINK m_before = nullptr;
};

// Every halt a window other than the main window hears.
class HaltRecorder : public CDeviceEventListener {
 public:
  void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override { halts.append({pc, reason}); }
  QVector<QPair<U64, int>> halts;
};

// Pending jobs of a type in the three rings that the probe thread reads, in ring then slot order.
QVector<DEVICE_JOB> QueuedJobs(U32 type) {
  QVector<DEVICE_JOB> jobs;
  CDevice* device = CDevice::GetInstance();
  for (U32 ring = 0; ring < 3; ++ring)
    for (U32 i = 0; i < 10000; ++i) {
      const DEVICE_JOB* slot = device->GetJobSlot(ring, i);
      if (slot && slot->type == type && JobIsPending(slot)) jobs.append(*slot);
    }
  return jobs;
}

struct BOARD {
  const char* Device;
  const char* Program;  // under tests/firmware/bin
};
const BOARD kCm4 = {"CVSIM-M4F", "cm4_o0.elf"};
const BOARD kRv32 = {"CVSIM-RV32", "demo_rv32.elf"};

class Download : public ::testing::Test {
 protected:
  // A project of the board's program; extra is appended to the project's script.
  void Open(const BOARD& board, const QString& extra = QString()) {
    main = MainWindow();
    const QString elf = kFirmware + QStringLiteral("/bin/") + QLatin1String(board.Program);
    const QString path = dir.filePath(QStringLiteral("download.cvproj"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream(&f) << "void OnProjectLoad (void) {\n"
                    << "  Project.SetDevice (\"" << board.Device << "\");\n"
                    << "  File.Open (\"" << elf << "\");\n}\n"
                    << "int StartSession (void) {\n  return Debug.Start ();\n}\n"
                    << extra;
    f.close();
    bool opened = false;
    auto c = QObject::connect(main, &CMainWindow::ProgramFileOpened,
                              [&](const QString& p) { opened = opened || !p.isEmpty(); });
    ASSERT_EQ(CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")), path), 0);
    ASSERT_TRUE(WaitFor([&] { return opened; }, 120000));
    QObject::disconnect(c);
    ASSERT_TRUE(ELFW_FileLoaded);
  }

  void TearDown() override {
    if (main && CDevice::GetInstance()->IsConnected()) Stop();
    // The next test finds the main window as at rest: no timer of a halt still pending, the code windows'
    // docks as the form made them.
    if (main) {
      WaitFor([&] {
        for (QTimer* t : MainWindowTimers(main))
          if (t->isActive()) return false;
        return true;
      });
      if (CWindow* dasm = main->FindWindowByName(QStringLiteral("Disassembly")))
        if (dasm->GetDock()) dasm->GetDock()->hide();
    }
    ExecProbe("SimClearFaults");
    ExecProbe("SimBackgroundAccess=1");
  }

  static void ExecProbe(const char* command) {
    QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
    char answer[256] = {};
    QUORIXARM_ExecCommand(command, answer, sizeof answer);
  }

  // Nothing queued, nothing being run, nothing undelivered.
  static bool Settled() {
    CDevice* device = CDevice::GetInstance();
    U64 id = 0;
    U32 type = 0;
    return device->FindQueuedJob(JT_ANY, 4, 0) < 0 && !device->GetCurrentJob(&id, &type) &&
           TargetToGUI_PendingCount() == 0;
  }

  // A session started in the modes, settled with the initial program operation done.
  void Start(const char* connect, const char* reset) {
    Console(QStringLiteral("Debug.SetConnectMode(%1)").arg(QLatin1String(connect)));
    Console(QStringLiteral("Debug.SetResetMode(%1)").arg(QLatin1String(reset)));
    Console(QStringLiteral("Debug.Start()"));
    ASSERT_TRUE(WaitFor(
        [] {
          return CDevice::GetInstance()->IsConnected() && Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1 &&
                 Settled();
        },
        120000));
  }

  void Stop() {
    CDevice* device = CDevice::GetInstance();
    if (!device->IsHaltedFlag()) {
      Console(QStringLiteral("Debug.Halt()"));
      WaitFor([&] { return device->IsHaltedFlag() && Settled(); });
    }
    Console(QStringLiteral("Debug.Stop()"));
    ASSERT_TRUE(
        WaitFor([] { return !CDevice::GetInstance()->IsConnected() && Var(VAR_CONNECTED) == 0; }, 120000));
  }

  static QByteArray ReadTarget(U64 address, int size) {
    QByteArray bytes(size, '\0');
    QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
    EXPECT_GE(QUORIX_ReadMemEx_64(address, static_cast<U32>(size), bytes.data(), 0), 0);
    return bytes;
  }

  CMainWindow* main = nullptr;
  QTemporaryDir dir;
};

}  // namespace

// Exec.Download of a HEX file and of an ELF file into erased flash: flash then holds objcopy's image.
TEST_F(Download, ExecDownloadFillsFlashWithTheFilesImage) {
  const struct {
    BOARD Board;
    QString File;
    QString Image;
    U64 Base;
  } rows[] = {
      {kCm4, kFirmware + QStringLiteral("/bin/cm4_o0.hex"), kFirmware + QStringLiteral("/bin/cm4_o0.bin"), 0},
      {kRv32, kFirmware + QStringLiteral("/bin/demo_rv32.elf"), kExpected + QStringLiteral("/demo_rv32.bin"),
       0x20000000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.File.toStdString());
    Open(row.Board);
    Start("CM_ATTACH_HALT", "RM_RESET_HALT");
    const QByteArray image = ReadFile(row.Image);
    ASSERT_FALSE(image.isEmpty());
    {
      QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
      ASSERT_EQ(QUORIX_EraseChip(), 0);
    }
    ASSERT_NE(ReadTarget(row.Base, image.size()), image);
    main->ClearStatusHistory();
    const QStringList lines = Console(QStringLiteral("Exec.Download(\"%1\")").arg(row.File));
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("rror")))
        << lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(WaitFor([&] {
      return Settled() && main->GetStatusHistory().contains(QStringLiteral("Download Complete."));
    }));
    EXPECT_EQ(ReadTarget(row.Base, image.size()), image);
    // A data file's download leaves the session where it was: halted, no new start-up.
    EXPECT_TRUE(CDevice::GetInstance()->IsHaltedFlag());
    Stop();
  }
}

// The write and end-of-download jobs as queued: block size by interface speed, access flags by the probe's
// background access, the write at the segments' load or virtual addresses, the refresh reads always at the
// load addresses (readelf -l of cm4_o0.elf: .data at VMA 0x20000000, LMA 0xccc, 0xa4 bytes).
TEST_F(Download, WriteAndReadJobsFollowSpeedAccessAndAddressMode) {
  const struct {
    I64 KHz;
    U32 Block;
  } speeds[] = {{4000, 8000},    {50000, 8000},   {65535, 16000},       {100000, 16000},
                {120000, 32000}, {500000, 32000}, {500001, 0xFFFFFFFFu}};
  for (const auto& s : speeds) EXPECT_EQ(MainWindow_DownloadBlockSize(s.KHz), s.Block) << s.KHz;

  Open(kCm4);
  const QString file = kFirmware + QStringLiteral("/bin/cm4_o0.elf");
  const struct {
    const char* Knob;
    int DownloadAddr;  // VAR_DOWNLOAD_ADDR: 0 load addresses, 1 virtual addresses
    U32 Flags;
  } rows[] = {
      {"SimBackgroundAccess=1", 0, 33},
      {"SimBackgroundAccess=2", 1, 41},
      {"SimBackgroundAccess=0", 0, 41},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Knob);
    ExecProbe(row.Knob);
    Start("CM_ATTACH_HALT", "RM_RESET_HALT");
    SetVar(VAR_DOWNLOAD_ADDR, row.DownloadAddr);
    {
      // The probe thread held: the jobs stay in the rings as queued.
      QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
      Console(QStringLiteral("Exec.Download(\"%1\")").arg(file));
      const QVector<DEVICE_JOB> writes = QueuedJobs(JT_WRITE_MEM_MULTIPLE);
      ASSERT_EQ(writes.size(), 1);
      const DEVICE_JOB& w = writes.first();
      EXPECT_EQ(w.input3, 8000u);  // the simulated probe's 4000 kHz
      EXPECT_EQ(w.input5, row.Flags);
      const U64* ranges = reinterpret_cast<const U64*>(w.param[0]);
      ASSERT_EQ(w.input1, 2u);
      EXPECT_EQ(ranges[0], 0u);
      EXPECT_EQ(ranges[1], 0xCCCu);
      EXPECT_EQ(ranges[2], row.DownloadAddr ? 0x20000000u : 0xCCCu);
      EXPECT_EQ(ranges[3] - ranges[2], 0xA4u);
      const QVector<DEVICE_JOB> ends = QueuedJobs(JT_END_DOWNLOAD);
      ASSERT_EQ(ends.size(), 1);
      EXPECT_EQ(ends.first().input1, static_cast<U64>(DM_DATA_FILE));
      EXPECT_EQ(ends.first().input2, 0u);
      QVector<U64> reads;
      for (const DEVICE_JOB& r : QueuedJobs(JT_READ_MEM)) reads << r.input1;
      EXPECT_TRUE(reads.contains(0u)) << reads.size();
      EXPECT_TRUE(reads.contains(0xCCCu));
      EXPECT_FALSE(reads.contains(0x20000000u));
    }
    ASSERT_TRUE(WaitFor([] { return Settled(); }));
    SetVar(VAR_DOWNLOAD_ADDR, 0);
    Stop();
  }
}

// The program file's download takes its bytes from the loaded program image: the file's two loadable
// segments as objcopy lays them out (cm4_o0.bin, 0xD70 bytes from 0), with what the image changed within
// them. What the image took in beyond the file's bytes (the zero-filled .bss at VMA 0x200000A8, LMA 0xD70;
// code read at an address no segment covers) is no part of the file and is not written.
TEST_F(Download, ProgramDownloadWritesTheImagesFileBytesAtTheirLoadAddresses) {
  Open(kCm4);
  Start("CM_ATTACH_HALT", "RM_RESET_HALT");
  const QString file = kFirmware + QStringLiteral("/bin/cm4_o0.elf");
  ASSERT_EQ(CProject::Instance()->GetProgramFilePath(), file);
  const QByteArray image = ReadFile(kFirmware + QStringLiteral("/bin/cm4_o0.bin"));
  ASSERT_EQ(image.size(), 0xD70);
  QByteArray expected = image;
  const U8 patch[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  const struct {
    const char* Change;
    U64 Address;  // all ones: none
  } rows[] = {
      {"as loaded", ~0ull},
      {"a word of code changed", 0x100},
      {"a variable of .bss given a value", 0x200000A8},
      {"code read outside every segment", 0x1FFF0000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Change);
    if (row.Address != ~0ull) {
      ASSERT_EQ(Core::WriteImageBytes(row.Address, sizeof patch, patch), 0);
    }
    if (row.Address == 0x100) expected.replace(0x100, sizeof patch, reinterpret_cast<const char*>(patch), 4);
    QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
    Console(QStringLiteral("Exec.Download(\"%1\")").arg(file));
    const QVector<DEVICE_JOB> writes = QueuedJobs(JT_WRITE_MEM_MULTIPLE);
    ASSERT_EQ(writes.size(), 1);
    const DEVICE_JOB& w = writes.first();
    ASSERT_EQ(w.input1, 2u);
    const U64* ranges = reinterpret_cast<const U64*>(w.param[0]);
    EXPECT_EQ(QVector<U64>(ranges, ranges + 4), (QVector<U64>{0, 0xCCC, 0xCCC, 0xD70}));
    ASSERT_EQ(w.input2, static_cast<U64>(expected.size()));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(w.param[1]), expected.size()), expected);
    pause.unlock();
    ASSERT_TRUE(WaitFor([] { return Settled(); }));
  }
  // The file's code back in the image and in flash, for the cases after this one.
  ASSERT_EQ(
      Core::WriteImageBytes(0x100, sizeof patch, reinterpret_cast<const U8*>(image.constData()) + 0x100), 0);
  Console(QStringLiteral("Exec.Download(\"%1\")").arg(file));
  ASSERT_TRUE(WaitFor([] { return Settled(); }));
  EXPECT_EQ(ReadTarget(0, image.size()), image);
}

// A failed end of download: the dialog with the code's line (an unknown code an empty one), the log line,
// and the session halted in place of running the half-written program.
TEST_F(Download, FailedDownloadShowsTheDialogAndLogsTheReason) {
  Open(kCm4);
  const struct {
    int Code;
    QString Line;
  } rows[] = {
      {-1, QStringLiteral("Quorix reports an unspecified download error")},
      {-2, QStringLiteral("error during compare phase")},
      {-3, QStringLiteral("error during program/erase phase")},
      {-4, QStringLiteral("error during verification phase")},
      {-5, QString()},
  };
  const QString shots =
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("download_failed"));
  QDir().mkpath(shots);
  // Halted at the reset, the program never ran; the reset mode then asks for a run after each download.
  Start("CM_DOWNLOAD_RESET", "RM_RESET_HALT");
  Console(QStringLiteral("Debug.SetResetMode(RM_RESET_AND_RUN)"));
  SetVar(VAR_VERIFY_DOWNLOAD, 1);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Code);
    LogRecorder log;
    QStringList warnings;
    QString title, label;
    ModalAnswerer answerer([&](QWidget* w) {
      if (auto* d = qobject_cast<CWarningsDialog*>(w)) {
        for (int i = 0; i < d->GetWarningsList()->count(); ++i)
          warnings << d->GetWarningsList()->item(i)->text();
        title = d->windowTitle();
        for (QLabel* l : d->findChildren<QLabel*>()) label += l->text();
        QStringList buttons;
        for (QAbstractButton* b : d->GetButtonBox()->buttons()) buttons << b->text();
        EXPECT_EQ(buttons, QStringList{QStringLiteral("OK")});
        d->grab().save(QDir(shots).filePath(QStringLiteral("code%1.png").arg(-row.Code)));
        ModalAnswerer::Click(d, QStringLiteral("OK"));
      } else if (auto* other = qobject_cast<QDialog*>(w)) {
        other->reject();
      }
    });
    ExecProbe(QStringLiteral("SimFailEndDownload=%1").arg(row.Code).toLatin1().constData());
    main->ClearStatusHistory();
    Console(QStringLiteral("Debug.Download()"));
    ASSERT_TRUE(WaitFor([&] { return Settled() && !title.isEmpty(); }));
    EXPECT_EQ(title, QStringLiteral("Download failed"));
    EXPECT_TRUE(
        label.contains(QStringLiteral("Not all data bytes were successfully downloaded to target memory")));
    EXPECT_EQ(warnings, QStringList{row.Line});
    EXPECT_TRUE(log.Has(
        QStringLiteral("Download failed: ") +
        (row.Line.isEmpty() ? QStringLiteral("Quorix reports an unspecified download error") : row.Line)))
        << log.Lines().join(QLatin1Char('\n')).toStdString();
    // The reset mode would run the program: a failed download leaves it halted instead.
    EXPECT_TRUE(CDevice::GetInstance()->IsHaltedFlag());
    EXPECT_EQ(main->GetStatusHistory().filter(QStringLiteral("CPU running...")), QStringList());
    EXPECT_EQ(Var(VAR_INITIAL_PROGRAM_OP_COMPLETE), 1);
  }
}

// Without verification the failure still reaches the log, no dialog comes, and a script's start reports -1
// once the target is halted.
TEST_F(Download, UnverifiedFailureIsLoggedAndFailsTheScriptsStart) {
  Open(kCm4);
  SetVar(VAR_VERIFY_DOWNLOAD, 0);
  Console(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
  Console(QStringLiteral("Debug.SetResetMode(RM_RESET_AND_RUN)"));
  ExecProbe("SimFailEndDownload=-3");
  LogRecorder log;
  ModalAnswerer answerer;
  I64 result = 0;
  ASSERT_EQ(Script_CallFunction(QStringLiteral("StartSession"), 1, {}, &result), SCRIPT_CALL_OK);
  // The script's int: -1.
  EXPECT_EQ(static_cast<I32>(result), -1);
  EXPECT_TRUE(answerer.Seen().isEmpty()) << answerer.Seen().join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(log.Has(QStringLiteral("Download failed: error during program/erase phase")));
  ASSERT_TRUE(WaitFor([] { return Settled(); }));
  EXPECT_TRUE(CDevice::GetInstance()->IsHaltedFlag());
  SetVar(VAR_VERIFY_DOWNLOAD, 1);
}

// The project's download handlers: BeforeTargetDownload, then TargetDownload in place of the built-in write,
// then the after-work once; a failure of the handler's own download goes through the failure path.
TEST_F(Download, ProjectHandlersRunInOrderWithTheAfterWorkOnce) {
  // In the project's folder: a file a project script reads from elsewhere is asked about first.
  const QString hex = dir.filePath(QStringLiteral("cm4_o0.hex"));
  ASSERT_TRUE(QFile::copy(kFirmware + QStringLiteral("/bin/cm4_o0.hex"), hex));
  Open(kCm4, QStringLiteral("int order;\n"
                            "void BeforeTargetDownload (void) {\n  order = order * 10 + 1;\n}\n"
                            "int TargetDownload (void) {\n  order = order * 10 + 2;\n"
                            "  return Exec.Download (\"%1\");\n}\n"
                            "void AfterTargetDownload (void) {\n  order = order * 10 + 3;\n}\n"
                            "int Order (void) {\n  return order;\n}\n"
                            "void ClearOrder (void) {\n  order = 0;\n}\n")
                 .arg(hex));
  Start("CM_DOWNLOAD_RESET", "RM_RESET_HALT");
  I64 order = 0;
  ASSERT_EQ(Script_CallFunction(QStringLiteral("Order"), 1, {}, &order), SCRIPT_CALL_OK);
  EXPECT_EQ(order, 123);
  ASSERT_EQ(Script_CallFunction(QStringLiteral("ClearOrder"), 1, {}, nullptr), SCRIPT_CALL_OK);
  int downloaded = 0;
  auto c = QObject::connect(main, &CMainWindow::ProgramFileDownloaded, [&] { ++downloaded; });
  LogRecorder log;
  ModalAnswerer answerer([](QWidget* w) { ModalAnswerer::Click(w, QStringLiteral("OK")); });
  ExecProbe("SimFailEndDownload=-4");
  Console(QStringLiteral("Debug.Download()"));
  ASSERT_TRUE(WaitFor([] { return Settled(); }));
  QObject::disconnect(c);
  ASSERT_EQ(Script_CallFunction(QStringLiteral("Order"), 1, {}, &order), SCRIPT_CALL_OK);
  EXPECT_EQ(order, 123);
  EXPECT_EQ(downloaded, 1);
  EXPECT_TRUE(log.Has(QStringLiteral("Download failed: error during verification phase")));
  EXPECT_EQ(answerer.Seen(), QStringList{QStringLiteral("Download failed")});
}

// A session that downloads: the reset before the download finds the flash erased, so the project's
// AfterTargetReset (which the wizard fills with reading SP and PC from the vector table) waits for the
// download; AfterTargetDownload sets them up once, and a later reset runs AfterTargetReset as always.
TEST_F(Download, AfterTargetResetWaitsForTheDownload) {
  Open(kCm4, QStringLiteral("int order;\n"
                            "void AfterTargetReset (void) {\n  order = order * 10 + 1;\n}\n"
                            "void AfterTargetDownload (void) {\n  order = order * 10 + 2;\n}\n"
                            "int Order (void) {\n  return order;\n}\n"));
  Start("CM_DOWNLOAD_RESET", "RM_RESET_HALT");
  I64 order = 0;
  ASSERT_EQ(Script_CallFunction(QStringLiteral("Order"), 1, {}, &order), SCRIPT_CALL_OK);
  EXPECT_EQ(order, 2);
  Console(QStringLiteral("Debug.Reset()"));
  EXPECT_TRUE(WaitFor([&] {
    return Settled() && Script_CallFunction(QStringLiteral("Order"), 1, {}, &order) == SCRIPT_CALL_OK &&
           order == 21;
  })) << order;
}

// Bad input queues nothing and fails with a text.
TEST_F(Download, ExecDownloadRefusesMissingFolderAndEmptyFiles) {
  Open(kCm4);
  Start("CM_DOWNLOAD_RESET", "RM_RESET_HALT");
  const QString empty = dir.filePath(QStringLiteral("empty.hex"));
  {
    QFile f(empty);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(":00000001FF\n");
  }
  const struct {
    QString Path;
    const char* Error;
  } rows[] = {
      {dir.filePath(QStringLiteral("missing.hex")), "File not found"},
      {dir.path(), "File not found"},
      {empty, "The file holds no program data"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Path.toStdString());
    QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
    const QStringList lines = Console(QStringLiteral("Exec.Download(\"%1\")").arg(row.Path));
    EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QLatin1String(row.Error)))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QueuedJobs(JT_WRITE_MEM_MULTIPLE).isEmpty());
    EXPECT_TRUE(QueuedJobs(JT_END_DOWNLOAD).isEmpty());
  }
  // Not halted: refused by state.
  Console(QStringLiteral("Debug.Continue()"));
  ASSERT_TRUE(WaitFor([] { return !CDevice::GetInstance()->IsHaltedFlag() && Settled(); }));
  EXPECT_TRUE(Console(QStringLiteral("Exec.Download(\"%1\")").arg(empty))
                  .join(QLatin1Char('\n'))
                  .contains(QStringLiteral("Program is running")));
}

// ---- the start-up road and the session services --------------------------------------------------------

namespace {

using StartupRoad = Download;

// Counts a signal's emissions and keeps their program counters.
struct PcSignal {
  QVector<U64> pcs;
  QMetaObject::Connection c;
  ~PcSignal() { QObject::disconnect(c); }
};

}  // namespace

// RM_BREAK_AT_SYMBOL on cm4_o0.elf, the start-up completion point at main as by default: the reason-3 halt
// at main reaches only the main window, RunToSymbolDone comes once, every window hears one halt at main
// with reason 1, the log file tells, the start-up completes with an eight-digit PC and the target stays.
TEST_F(StartupRoad, BreakAtSymbolReachesOnlyTheMainWindowThenEveryWindowAtReasonOne) {
  Open(kCm4);
  const U64 mainPc = NmAddress(QStringLiteral("cm4_o0"), "main");
  ASSERT_EQ(static_cast<U64>(Var(VAR_BREAK_AT_THIS_PC)), mainPc);
  const QString logFile = dir.filePath(QStringLiteral("session.log"));
  CmdLineParams.LogFile = logFile;
  App_ResetPathCaches();
  ZFile::OpenOutputFile(OUTPUT_FILE_APP_LOG, App_GetLogFilePath());
  HaltRecorder recorder;
  PcSignal runTo, startup;
  runTo.c = QObject::connect(main, &CMainWindow::RunToSymbolDone, [&](U64 pc) { runTo.pcs << pc; });
  startup.c = QObject::connect(main, &CMainWindow::StartupComplete, [&](U64 pc) { startup.pcs << pc; });
  LogRecorder log;
  Start("CM_DOWNLOAD_RESET", "RM_BREAK_AT_SYMBOL");
  ASSERT_TRUE(WaitFor([] { return Var(VAR_RUN_TO_SYMBOL_DONE) == 1 && Settled(); }));
  Log_FlushAndCloseFile();
  CmdLineParams.LogFile.clear();
  App_ResetPathCaches();

  EXPECT_EQ(runTo.pcs, QVector<U64>{mainPc});
  EXPECT_EQ(startup.pcs, QVector<U64>{mainPc});
  QVector<QPair<U64, int>> atMain;
  for (const auto& h : recorder.halts) {
    EXPECT_NE(h.second, HR_HIDDEN_BREAKPOINT) << std::hex << h.first;
    if (h.first == mainPc) atMain << h;
  }
  EXPECT_EQ(atMain, (QVector<QPair<U64, int>>{{mainPc, HR_RESET}}));
  // The log file's lines start with a capital letter.
  EXPECT_TRUE(QString::fromLatin1(ReadFile(logFile))
                  .contains(QStringLiteral("debugger has breaked at symbol 0x60"), Qt::CaseInsensitive))
      << ReadFile(logFile).right(2000).toStdString();
  EXPECT_TRUE(log.Has(QStringLiteral("Startup complete (PC=0x00000060)")))
      << log.Lines().join(QLatin1Char('\n')).toStdString();
  // The start-up completion point is the break-at address: the target stays there.
  QTest::qWait(150);
  EXPECT_TRUE(CDevice::GetInstance()->IsHaltedFlag());
  EXPECT_EQ(CDevice::GetInstance()->GetCachedPC(), mainPc);
}

// A start-up completion point past the break-at symbol (compute_run, called from main): its hidden-breakpoint
// halt announces StartupComplete once, reaches no other window and resumes the target at once.
TEST_F(StartupRoad, CompletionPointHaltResumesAtOnce) {
  Open(kCm4);
  const U64 mainPc = NmAddress(QStringLiteral("cm4_o0"), "main");
  const U64 computeRun = NmAddress(QStringLiteral("cm4_o0"), "compute_run");
  EditSysVar("VAR_STARTUP_COMPLETION_POINT", "compute_run");
  ASSERT_EQ(static_cast<U64>(Var(VAR_STARTUP_COMPLETION_PC)), computeRun);
  Start("CM_DOWNLOAD_RESET", "RM_BREAK_AT_SYMBOL");
  ASSERT_TRUE(WaitFor([] { return Var(VAR_RUN_TO_SYMBOL_DONE) == 1 && Settled(); }));
  EXPECT_EQ(Var(VAR_STARTUP_COMPLETE), 0);
  HaltRecorder recorder;
  PcSignal startup;
  startup.c = QObject::connect(main, &CMainWindow::StartupComplete, [&](U64 pc) { startup.pcs << pc; });
  // Straight to the call of compute_run in main, past the program's console output.
  Console(QStringLiteral("Debug.SetNextPC(%1)").arg(mainPc + 0x16, 0, 16));
  ASSERT_TRUE(WaitFor([] { return Settled(); }));
  main->ClearStatusHistory();
  Console(QStringLiteral("Debug.Continue()"));
  ASSERT_TRUE(WaitFor([&] { return !startup.pcs.isEmpty() && Settled(); }));
  EXPECT_EQ(startup.pcs, QVector<U64>{computeRun});
  EXPECT_EQ(Var(VAR_STARTUP_COMPLETE), 1);
  for (const auto& h : recorder.halts) EXPECT_NE(h.first, computeRun);
  // Resumed at once: the running status follows the halt there.
  const QStringList status = main->GetStatusHistory();
  const qsizetype halted = status.indexOf(QStringLiteral("CPU halted"));
  ASSERT_GE(halted, 0);
  EXPECT_EQ(status.value(halted + 1), QStringLiteral("CPU running..."))
      << status.join(QStringLiteral(" | ")).toStdString();
  EditSysVar("VAR_STARTUP_COMPLETION_POINT", "main");
}

// The initial program operation on a halted target is a reason-1 halt for every listener without a probe
// job; an unknown break-at symbol says so and halts.
TEST_F(StartupRoad, InitialProgramOperationOnAHaltedTargetAndAnUnknownSymbol) {
  Open(kCm4);
  Start("CM_DOWNLOAD_RESET", "RM_RESET_HALT");
  HaltRecorder recorder;
  CDevice* device = CDevice::GetInstance();
  {
    QMutexLocker pause(device->GetApiLock());
    main->PerformInitialProgramOperation(RM_RESET_HALT);
    EXPECT_EQ(recorder.halts.size(), 1);
    EXPECT_EQ(recorder.halts.value(0).second, HR_RESET);
    EXPECT_TRUE(QueuedJobs(JT_HALT).isEmpty());
  }
  EditSysVar("VAR_BREAK_AT_THIS_SYMBOL", "no_such_symbol");
  EXPECT_EQ(static_cast<U64>(Var(VAR_BREAK_AT_THIS_PC)), ~0ull);
  ModalAnswerer answerer([](QWidget* w) { ModalAnswerer::Click(w, QStringLiteral("OK")); });
  recorder.halts.clear();
  Console(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
  Console(QStringLiteral("Debug.Reset()"));
  ASSERT_TRUE(WaitFor([&] { return Settled() && !recorder.halts.isEmpty(); }));
  EXPECT_EQ(answerer.Seen(), QStringList{QStringLiteral("Break at Symbol")});
  EXPECT_EQ(recorder.halts.last().second, HR_RESET);
  EXPECT_TRUE(device->IsHaltedFlag());
  EditSysVar("VAR_BREAK_AT_THIS_SYMBOL", "main");
}

// The session services as tables: the code window for an address, the hidden start-up breakpoints, the
// simple-trace job by trace source, the digit-group separators, an action nobody handles.
TEST_F(StartupRoad, SessionServicesAsTables) {
  Open(kCm4);
  Start("CM_DOWNLOAD_RESET", "RM_RESET_HALT");
  CDevice* device = CDevice::GetInstance();
  CWindow* source = main->FindWindowByName(QStringLiteral("Source"));
  CWindow* dasm = main->FindWindowByName(QStringLiteral("Disassembly"));
  ASSERT_TRUE(source && dasm);
  // decodedline of main.c: line 8 starts at 0x66, 0x68 is inside it; 0xccc (.data's load address) has none.
  device->ScheduleSetBreakpoint(0x6C, BP_STATE_ON, BP_TYPE_ANY);
  ASSERT_TRUE(WaitFor([&] { return Settled() && device->BpListGetByAddr(0x6C).InUse; }));
  const struct {
    U64 Address;
    bool Activate;
    CWindow* Active;
  } code[] = {
      {0x66, true, source},  // a line's start
      {0x6C, true, dasm},    // mid-line at an enabled breakpoint
      {0x68, true, source},  // mid-line without one
      {0xCCC, false, dasm},  // no line: the disassembly even without activation
  };
  for (const auto& row : code) {
    SCOPED_TRACE(row.Address);
    main->SetActiveCodeWindow(row.Active == source ? dasm : source);
    main->ShowCodeWindowForAddr(row.Address, row.Activate);
    EXPECT_TRUE(row.Active->IsActive());
    EXPECT_FALSE((row.Active == source ? dasm : source)->IsActive());
  }

  const U64 mainPc = NmAddress(QStringLiteral("cm4_o0"), "main");
  const U64 computeRun = NmAddress(QStringLiteral("cm4_o0"), "compute_run");
  EditSysVar("VAR_STARTUP_COMPLETION_POINT", "compute_run");
  const struct {
    int ResetMode, RunToSymbolDone, StartupComplete, Attached;
    QVector<U64> Addresses;
  } hidden[] = {
      {RM_BREAK_AT_SYMBOL, 0, 0, 0, {mainPc, computeRun}},
      {RM_BREAK_AT_SYMBOL, 1, 0, 0, {computeRun}},
      {RM_RESET_HALT, 0, 0, 0, {computeRun}},
      {RM_BREAK_AT_SYMBOL, 0, 1, 0, {mainPc}},
      {RM_BREAK_AT_SYMBOL, 0, 0, 1, {}},
  };
  for (const auto& row : hidden) {
    SCOPED_TRACE(row.Addresses.size());
    SetVar(VAR_RESET_MODE, row.ResetMode);
    SetVar(VAR_RUN_TO_SYMBOL_DONE, row.RunToSymbolDone);
    SetVar(VAR_STARTUP_COMPLETE, row.StartupComplete);
    SetVar(VAR_FLAG_ATTACHED, row.Attached);
    QMutexLocker pause(device->GetApiLock());
    const I32 before = OutstandingBreakpointJobs;
    main->SetStartupBreakpointsIfRequired();
    QVector<U64> addresses;
    for (const DEVICE_JOB& j : QueuedJobs(JT_SET_BP)) {
      addresses << j.input1;
      EXPECT_EQ(j.input2, static_cast<U64>(BP_STATE_ON_HIDDEN));
      EXPECT_EQ(j.input3, static_cast<U64>(Var(VAR_BREAKPOINT_TYPE)));
    }
    EXPECT_EQ(addresses, row.Addresses);
    EXPECT_EQ(OutstandingBreakpointJobs - before, row.Addresses.size());
    // Never run: the hidden breakpoints would stop the next run.
    device->CancelAllJobs();
    OutstandingBreakpointJobs = before;
  }
  SetVar(VAR_RESET_MODE, RM_RESET_HALT);
  SetVar(VAR_STARTUP_COMPLETE, 1);
  EditSysVar("VAR_STARTUP_COMPLETION_POINT", "main");

  const struct {
    int Source;
    U32 Job;
  } trace[] = {{0, JT_STOP_SIMPLE_TRACE},
               {1, JT_START_SIMPLE_TRACE},
               {2, JT_START_SIMPLE_TRACE},
               {3, JT_STOP_SIMPLE_TRACE}};
  for (const auto& row : trace) {
    SCOPED_TRACE(row.Source);
    SetVar(VAR_TRACE_SOURCE, row.Source);
    QMutexLocker pause(device->GetApiLock());
    main->UpdateSimpleTraceState(false);
    EXPECT_EQ(QueuedJobs(JT_START_SIMPLE_TRACE).size(), row.Job == JT_START_SIMPLE_TRACE ? 1 : 0);
    EXPECT_EQ(QueuedJobs(JT_STOP_SIMPLE_TRACE).size(), row.Job == JT_STOP_SIMPLE_TRACE ? 1 : 0);
    device->CancelAllJobs();
  }
  SetVar(VAR_TRACE_SOURCE, 0);

  const struct {
    I64 Value;
    U16 Separator;
  } separators[] = {{0, 0}, {1, 0x2008}, {2, ' '}, {3, ','}, {4, ':'}, {5, '_'}, {6, '\''}, {7, 0x2008}};
  const U16 hexBefore = Util_HexGroupSeparator;
  for (const auto& row : separators) {
    main->SetPreference(PREF_HEX_BLOCK_SEPARATOR, row.Value);
    EXPECT_EQ(Util_HexGroupSeparator, row.Separator) << row.Value;
  }
  Util_HexGroupSeparator = hexBefore;
  EXPECT_EQ(main->PerformAction(0x7FFF0001), -1);
}

// The window title through a project's life, and the save actions' texts without a document.
TEST_F(StartupRoad, TitleAndSaveActionTexts) {
  main = MainWindow();
  const QString base = QStringLiteral("Corvane - The Quorix Debugger ") + App_GetVersion();
  if (!CProject::Instance()->IsProjectPresent()) {
    EXPECT_EQ(main->windowTitle(), base);
  }
  // A new project: clean without settings lines, modified with them.
  ModalAnswerer decline([](QWidget* w) { ModalAnswerer::Click(w, QStringLiteral("&No")); });
  CORE_SCRIPT_FUNC_PARAS paras;
  std::memset(&paras, 0, sizeof paras);
  main->CreateProject(QString(), &paras, QStringList(), false);
  EXPECT_EQ(main->windowTitle(), base + QStringLiteral(" - New Project"));
  main->CreateProject(QString(), &paras, {QStringLiteral("Project.SetDevice (\"CVSIM-M4F\");")}, false);
  ASSERT_TRUE(CProject::Instance()->IsModified());
  EXPECT_EQ(main->windowTitle(), base + QStringLiteral(" - *New Project"));
  Open(kCm4);
  const QString project = dir.filePath(QStringLiteral("download.cvproj"));
  EXPECT_EQ(main->windowTitle(), base + QStringLiteral(" - ") + project);
  // Connected, the project's name stands for the session; the program file never replaces it.
  Start("CM_ATTACH_HALT", "RM_RESET_HALT");
  EXPECT_EQ(main->windowTitle(), base + QStringLiteral(" - download"));
  main->OpenProgramFile(QString());
  EXPECT_EQ(main->windowTitle(), base + QStringLiteral(" - download"));
  Stop();

  if (CSourceWindow::GetInstance()->GetDocumentCount() == 0) {
    main->UpdateActionTextFileSave();
    EXPECT_EQ(main->GetForm().actionFileSave->text(), QStringLiteral("&Save"));
    EXPECT_EQ(main->GetForm().actionFileSaveAs->text(), QStringLiteral("Save  &As..."));
    EXPECT_EQ(main->GetForm().actionFileSaveCopyAs->text(), QStringLiteral("Save Copy Of&  As..."));
  }
  CSourceWindow::GetInstance()->Open(kFirmware + QStringLiteral("/src/common/main.c"));
  main->UpdateActionTextFileSave();
  EXPECT_EQ(main->GetForm().actionFileSaveAs->text(), QStringLiteral("Save main.c &As..."));
}

// The question to save the project: nothing asked without changes; a never-saved project's Yes runs
// File.SaveProjectAs and answers its result; while another box is open the question cannot be shown and
// the answer is cancel, so that a close keeps the changes.
TEST_F(StartupRoad, AskSaveProjectChanges) {
  main = MainWindow();
  CORE_SCRIPT_FUNC_PARAS paras;
  std::memset(&paras, 0, sizeof paras);
  {
    ModalAnswerer decline([](QWidget* w) { ModalAnswerer::Click(w, QStringLiteral("&No")); });
    main->CreateProject(QString(), &paras, QStringList(), false);
  }
  ASSERT_FALSE(CProject::Instance()->IsModified());
  ModalAnswerer answerer([](QWidget* w) {
    if (!ModalAnswerer::Click(w, QStringLiteral("&Yes")))
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
  });
  EXPECT_EQ(main->AskSaveProjectChanges(), 0);
  EXPECT_TRUE(answerer.Seen().isEmpty());

  // Settings lines make the new project modified; it was never saved.
  main->CreateProject(QString(), &paras, {QStringLiteral("Project.SetDevice (\"CVSIM-M4F\");")}, false);
  ASSERT_TRUE(CProject::Instance()->IsModified());
  answerer.ClearSeen();
  const int saveAsId = CmdTable_FindCommandId(QStringLiteral("File.SaveProjectAs"));
  int saveAs = 0;
  auto c = QObject::connect(CmdTable_GetAction(saveAsId), &QAction::triggered, [&] { ++saveAs; });
  const int answer = main->AskSaveProjectChanges();
  QObject::disconnect(c);
  EXPECT_EQ(answerer.Seen().value(0), QStringLiteral("Save Project Changes?"));
  EXPECT_EQ(saveAs, 1);
  EXPECT_EQ(answer, static_cast<int>(CmdTable_GetCommandResult(saveAsId)));

  int nested = -1;
  answerer.ClearSeen();
  answerer.SetAnswer([&](QWidget* w) {
    if (w->windowTitle().trimmed() == QLatin1String("Other")) nested = main->AskSaveProjectChanges();
    ModalAnswerer::Click(w, QStringLiteral("OK"));
  });
  CMessageBox::ShowMessage(QStringLiteral("Other"), QStringLiteral("Another question."), 0,
                           QStringLiteral("info-48.png"), QDialogButtonBox::Ok);
  EXPECT_EQ(nested, 2);
  EXPECT_EQ(answerer.Seen(), QStringList{QStringLiteral("Other")});
  // Left unmodified for the tests after.
  answerer.SetAnswer([](QWidget* w) { ModalAnswerer::Click(w, QStringLiteral("&No")); });
  main->CreateProject(QString(), &paras, QStringList(), false);
  EXPECT_FALSE(CProject::Instance()->IsModified());
}
