// Files opened through File.Open as the console and the program's start open them: each kind of file by its
// name or its first bytes, program images read back through the data cache as objcopy wrote them, the
// announcements of an opened program and what the main window derives from it, bad input, and the reload
// question for a program file changed on disk.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>

#include "app/mainwindow/main_window_snapshot.h"
#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elfw.h"
#include "foundation/app.h"
#include "foundation/log.h"
#include "mainwindow_test_support.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "script/script_host.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/source/source_window.h"

namespace {

const QString kBin = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/");
const U32 kCortexM4 = 0x0E000001;
const QString kExpected = QStringLiteral(CORVANE_MAINWINDOW_EXPECTED);

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The console's lines and the log's console lines while fn runs.
struct Captured {
  QStringList console;
  QStringList log;
};
Captured* g_capture = nullptr;
void CaptureLog(const QString& text, I32) {
  if (g_capture) g_capture->log << text;
}

Captured Capture(const std::function<void()>& fn) {
  Captured c;
  g_capture = &c;
  const LOG_CONSOLE_SINK old = Log_GetConsoleSink();
  Log_SetConsoleSink(&CaptureLog);
  auto connection = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                                     [&](const QString& text, int) { c.console << text; });
  fn();
  QObject::disconnect(connection);
  Log_SetConsoleSink(old);
  g_capture = nullptr;
  return c;
}

bool Contains(const QStringList& lines, const QString& text) {
  for (const QString& l : lines)
    if (l.contains(text)) return true;
  return false;
}

// nm's address of a symbol of the demo program.
U64 NmAddress(const char* name) {
  QFile f(kExpected + QStringLiteral("/demo_cm4.nm.txt"));
  if (!f.open(QIODevice::ReadOnly)) return ~0ull;
  while (!f.atEnd()) {
    const QStringList fields = QString::fromLatin1(f.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() == 2 && fields[0] == QLatin1String(name))
      return fields[1].trimmed().toULongLong(nullptr, 16);
  }
  return ~0ull;
}

I64 Var(I32 id) { return App_GetSysVarValue(id, -7); }

class OpenFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    ASSERT_TRUE(dir.isValid());
    fileOpen = CmdTable_FindCommandId(QStringLiteral("File.Open"));
    // The data cache answers from the program image while a core's support is loaded.
    // Loaded (0), or reconfigured (2) when an earlier test of the same run left it loaded.
    const int loaded = main->InitCoreSupportPlugin(kCortexM4, 0);
    ASSERT_TRUE(loaded == 0 || loaded == 2) << loaded;
  }
  void TearDown() override {
    main->OpenProgramFile(QString());
    main->SetBinFileLoadAddr(~0ull);
    CorePlugin_Deinit();
  }

  // A copy of a fixture under a new name in the test's folder.
  QString Copy(const QString& fixture, const QString& name) {
    const QString to = dir.filePath(name);
    QFile::remove(to);
    EXPECT_TRUE(QFile::copy(fixture, to)) << fixture.toStdString();
    return to;
  }
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString to = dir.filePath(name);
    QFile f(to);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return to;
  }
  // File.Open as the console runs it; the command's result, and the console's error line in error.
  I64 Open(const QString& path) {
    I64 result = 0;
    error.clear();
    auto c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                              [&](const QString& text, int messageClass) {
                                if (messageClass == CONSOLE_CLASS_ERROR) error = text;
                              });
    result = CmdTable_ExecuteCommand(fileOpen, path);
    QObject::disconnect(c);
    return result;
  }
  // The program image as the data cache answers it while no target is connected.
  QByteArray Image(U64 address, U32 size) {
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    QByteArray statuses(static_cast<qsizetype>(size), '\0');
    CDeviceDataManager::GetInstance()->ReadMemData(address, nullptr, size, 0, 1, 0,
                                                   reinterpret_cast<U8*>(bytes.data()),
                                                   reinterpret_cast<U8*>(statuses.data()));
    return bytes;
  }

  CMainWindow* main = nullptr;
  QTemporaryDir dir;
  int fileOpen = -1;
  QString error;
};

}  // namespace

// The kinds of file, by name or by first bytes; an extension-less file that nobody knows asks what it is.
TEST_F(OpenFiles, EachKindOfFileGoesWhereItsNameOrItsFirstBytesSay) {
  enum Outcome { PROGRAM, SOURCE, SNAPSHOT, NOTHING };
  const struct {
    const char* Name;
    QString Fixture;     // empty: written by the test
    const char* Answer;  // the type question's button; null: no question expected
    Outcome Expected;
  } rows[] = {
      {"demo_cm4", kBin + "demo_cm4.elf", nullptr, PROGRAM},
      {"cr5_be", kBin + "cr5_be.elf", " Source File ", SOURCE},
      {"cr5_be", kBin + "cr5_be.elf", " Binary File ", PROGRAM},
      {"cr5_be", kBin + "cr5_be.elf", "Cancel", NOTHING},
      {"rv64", kBin + "rv64.elf", " Binary File ", PROGRAM},
      {"rv64", kBin + "rv64.elf", "Cancel", NOTHING},
      {"notes", kBin + "cm4_o0.s19", nullptr, PROGRAM},
      {"image", kBin + "cm4_o0.hex", nullptr, PROGRAM},
      {"X.HEX", kBin + "cm4_o0.hex", nullptr, PROGRAM},
      {"t.cvsnap", QString(), nullptr, SNAPSHOT},
      {"main.c", QString(), nullptr, SOURCE},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.Name) + " " + (row.Answer ? row.Answer : "-"));
    const QString path = row.Fixture.isEmpty() ? Write(QLatin1String(row.Name), "int x;\n")
                                               : Copy(row.Fixture, QLatin1String(row.Name));
    main->OpenProgramFile(QString());
    QString asked;
    QStringList buttons;
    ModalAnswerer answerer([&](QWidget* w) {
      asked = w->findChild<QLabel*>() ? w->windowTitle() : QString();
      for (QLabel* l : w->findChildren<QLabel*>())
        if (l->text().contains(QLatin1String("Open \""))) asked = l->text();
      buttons = ModalAnswerer::ButtonTexts(w);
      if (!row.Answer || !ModalAnswerer::Click(w, QLatin1String(row.Answer)))
        qobject_cast<QDialog*>(w)->reject();
    });
    QSignalSpy program(main, &CMainWindow::ProgramFileOpened);
    const int documents = CSourceWindow::GetInstance()->GetDocumentCount();
    const Captured c = Capture([&] { Open(path); });

    if (row.Expected == SNAPSHOT) {
      // Not a snapshot inside: the load reports it in its own dialog.
      EXPECT_EQ(answerer.Seen(), QStringList{QStringLiteral("Snapshot Load Diagnostics")});
    } else if (row.Answer) {
      EXPECT_EQ(answerer.Seen(), QStringList{QStringLiteral("File type unknown")});
      EXPECT_EQ(
          asked,
          QStringLiteral("Open \"%1\" as source or executable/binary file?").arg(QLatin1String(row.Name)));
      EXPECT_TRUE(buttons.contains(QStringLiteral(" Source File ")) &&
                  buttons.contains(QStringLiteral(" Binary File ")) &&
                  buttons.contains(QStringLiteral("Cancel")))
          << buttons.join(QLatin1Char('|')).toStdString();
    } else {
      EXPECT_TRUE(answerer.Seen().isEmpty()) << answerer.Seen().join(QLatin1Char('|')).toStdString();
    }
    const bool opened = !program.isEmpty() && program.last().first().toString() == path;
    EXPECT_EQ(opened, row.Expected == PROGRAM) << error.toStdString();
    if (row.Expected == PROGRAM) {
      EXPECT_TRUE(error.isEmpty()) << error.toStdString();
      EXPECT_GT(Core::GetImageSegmentCount(), 0u);
    }
    EXPECT_EQ(CSourceWindow::GetInstance()->GetDocumentCount() > documents, row.Expected == SOURCE);
    if (row.Expected == SOURCE) {
      EXPECT_TRUE(CSourceWindow::GetInstance()->GetDocumentPaths().contains(path));
    }
    EXPECT_EQ(Contains(c.console, QStringLiteral("Debug.LoadSnapshot")), row.Expected == SNAPSHOT)
        << c.console.join(QLatin1Char('\n')).toStdString();
    if (row.Expected == NOTHING) {
      // A cancelled question leaves File.Open without an error and without an argument to echo.
      EXPECT_TRUE(error.isEmpty());
      EXPECT_TRUE(program.isEmpty());
      EXPECT_TRUE(CmdTable_GetActionArgs(fileOpen).isEmpty());
    }
  }
}

// Disconnected, the data cache answers from the program image: the same bytes as objcopy's binary image, at
// the file's own addresses or at the moved address of the S2 file.
TEST_F(OpenFiles, ProgramImagesOfEveryReaderHoldObjcopysBytes) {
  const QByteArray expected = ReadAll(kBin + "cm4_o0.bin");
  ASSERT_FALSE(expected.isEmpty());
  const struct {
    const char* Fixture;
    const char* OpenAs;  // .s19, .s28 and .s37 are no program extensions: the S-record one is
    U64 Address;
  } rows[] = {
      {"cm4_o0.elf", "cm4_o0.elf", 0},
      {"cm4_o0.hex", "cm4_o0.hex", 0},
      {"cm4_o0.s19", "cm4_o0_s19.srec", 0},
      {"cm4_o0.s37", "cm4_o0_s37.srec", 0},
      {"cm4_o0.s28", "cm4_o0_s28.mot", 0x00800000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Fixture);
    const QString path = Copy(kBin + row.Fixture, QLatin1String(row.OpenAs));
    ASSERT_EQ(Open(path), 0) << error.toStdString();
    EXPECT_EQ(main->GetProgramFilePath(), path);
    EXPECT_EQ(Image(row.Address, static_cast<U32>(expected.size())), expected);
  }
}

TEST_F(OpenFiles, ABinaryFileAsksForItsLoadAddressOnceAndLandsThere) {
  const QByteArray expected = ReadAll(kBin + "cm4_o0.bin");
  const QString path = Copy(kBin + "cm4_o0.bin", QStringLiteral("flash.bin"));
  QStringList fields;
  ModalAnswerer answerer([&](QWidget* w) {
    auto* address = w->findChild<QLineEdit*>(QStringLiteral("editBoxAddress"));
    auto* file = w->findChild<QLineEdit*>(QStringLiteral("editBoxGenVal"));
    auto* end = w->findChild<QLineEdit*>(QStringLiteral("editBoxEndAddr"));
    auto* size = w->findChild<QLineEdit*>(QStringLiteral("editBoxSize"));
    if (!address || !file || !end || !size) return qobject_cast<QDialog*>(w)->reject();
    fields << file->text() << address->text() << end->text() << size->text();
    address->setText(QStringLiteral("20001000"));
    ModalAnswerer::Click(w, QStringLiteral("Load"));
  });
  ASSERT_EQ(Open(path), 0) << error.toStdString();
  EXPECT_EQ(answerer.Seen(), QStringList{QStringLiteral("Load Memory Data")});
  // Start 0, the file's size and the end address that follows from both, in hexadecimal.
  const QString sizeText = QString::number(expected.size(), 16);
  const QString endText = QString::number(expected.size() - 1, 16).toUpper();
  EXPECT_EQ(fields, (QStringList{path, QStringLiteral("0"), endText, sizeText}));
  EXPECT_EQ(Image(0x20001000, static_cast<U32>(expected.size())), expected);
  EXPECT_EQ(main->GetBinFileLoadAddr(), 0x20001000u);

  // Until a download uses the address, the next binary file goes there without a question.
  ASSERT_EQ(Open(path), 0) << error.toStdString();
  EXPECT_EQ(answerer.Seen().size(), 1);
  EXPECT_EQ(Image(0x20001000, static_cast<U32>(expected.size())), expected);
}

TEST_F(OpenFiles, ACancelledLoadAddressOpensNothing) {
  const QString path = Copy(kBin + "cm4_o0.bin", QStringLiteral("flash.bin"));
  ModalAnswerer answerer;  // rejects
  QSignalSpy program(main, &CMainWindow::ProgramFileOpened);
  EXPECT_EQ(Open(path), 0);
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(answerer.Seen().size(), 1);
  EXPECT_TRUE(program.isEmpty());
  EXPECT_EQ(main->GetBinFileLoadAddr(), ~0ull);
}

// The reaction to an opened program: the byte order of the target follows the file, and the break-at symbol
// and the start-up completion point become addresses.
TEST_F(OpenFiles, ABigEndianProgramSwitchesTheTargetsByteOrder) {
  const Captured c = Capture([&] { ASSERT_EQ(Open(kBin + "cr5_be.elf"), 0) << error.toStdString(); });
  EXPECT_TRUE(
      Contains(c.log, QStringLiteral("Auto-configuring the hardware for the byte order of the program file")))
      << c.log.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(Contains(c.console, QStringLiteral("Target.SetEndianess (1)")))
      << c.console.join(QLatin1Char('\n')).toStdString();

  // Once the probe thread took the order, the same file asks for nothing; a little-endian one switches back.
  ASSERT_TRUE(WaitFor([] { return CDevice::GetInstance()->GetDataEndianess() == ENDIAN_BIG; }));
  const Captured again = Capture([&] { ASSERT_EQ(Open(kBin + "cr5_be.elf"), 0); });
  EXPECT_FALSE(Contains(again.log, QStringLiteral("Auto-configuring")));
  EXPECT_FALSE(Contains(again.console, QStringLiteral("Target.SetEndianess")));
  const Captured little = Capture([&] { ASSERT_EQ(Open(kBin + "demo_cm4.elf"), 0); });
  EXPECT_TRUE(Contains(little.console, QStringLiteral("Target.SetEndianess (0)")));
  ASSERT_TRUE(WaitFor([] { return CDevice::GetInstance()->GetDataEndianess() == ENDIAN_LITTLE; }));
}

TEST_F(OpenFiles, TheBreakAtSymbolAndTheStartupCompletionPointBecomeAddresses) {
  ASSERT_EQ(CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Edit.SysVar")),
                                    QStringLiteral("VAR_BREAK_AT_THIS_SYMBOL"), QStringLiteral("main")),
            0);
  ASSERT_EQ(CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Edit.SysVar")),
                                    QStringLiteral("VAR_STARTUP_COMPLETION_POINT"),
                                    QStringLiteral("no_such_point")),
            0);
  const Captured c = Capture([&] { ASSERT_EQ(Open(kBin + "demo_cm4.elf"), 0) << error.toStdString(); });
  const U64 main_ = NmAddress("main");
  ASSERT_NE(main_, ~0ull);
  EXPECT_EQ(static_cast<U64>(Var(VAR_BREAK_AT_THIS_PC)), main_ & ~1ull);
  EXPECT_EQ(Var(VAR_STARTUP_COMPLETION_PC), -1);
  EXPECT_TRUE(
      Contains(c.log, QStringLiteral("Invalid startup completion point \"no_such_point\": symbol address "
                                     "could not be determined")))
      << c.log.join(QLatin1Char('\n')).toStdString();
}

// Files that cannot be a program fail File.Open with a message and leave no program behind.
TEST_F(OpenFiles, BadInputFailsWithAMessageAndLeavesTheProgramClosed) {
  ASSERT_EQ(Open(kBin + "demo_cm4.elf"), 0);
  const QByteArray elf = ReadAll(kBin + "demo_cm4.elf");
  const struct {
    QString Path;
    bool Closes;  // the open got as far as the reader, which closed the program
  } rows[] = {
      {Write(QStringLiteral("truncated.elf"), elf.left(100)), true},
      {Write(QStringLiteral("empty.hex"), QByteArray()), true},
      {dir.path(), false},
      {QStringLiteral("/tmp/") + QString(5000, QLatin1Char('a')) + QStringLiteral(".elf"), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Path.left(80).toStdString());
    ASSERT_EQ(Open(kBin + "demo_cm4.elf"), 0);
    QSignalSpy program(main, &CMainWindow::ProgramFileOpened);
    EXPECT_EQ(Open(row.Path), -1);
    EXPECT_FALSE(error.isEmpty());
    if (!row.Closes) continue;
    ASSERT_EQ(program.size(), 1);
    EXPECT_EQ(program.first().first().toString(), QString());
    EXPECT_TRUE(main->GetProgramFilePath().isEmpty());
    EXPECT_TRUE(CProject::Instance()->GetProgramFilePath().isEmpty());
    EXPECT_EQ(Core::GetImageSegmentCount(), 0u);
    EXPECT_FALSE(ELFW_FileLoaded);
  }
}

// A program file changed by another program asks once when the main window becomes active again.
TEST_F(OpenFiles, AProgramFileTouchedWhileInactiveAsksOnceOnActivation) {
  const QString path = Copy(kBin + "demo_cm4.elf", QStringLiteral("touched.elf"));
  ASSERT_EQ(Open(path), 0);
  QWidget other;
  main->show();
  other.show();
  QApplication::setActiveWindow(&other);
  ModalAnswerer answerer([](QWidget* w) {
    ModalAnswerer::Click(w, QStringLiteral("&No")) || ModalAnswerer::Click(w, QStringLiteral("No"));
  });
  auto touch = [&](int seconds) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        f.setFileTime(QDateTime::currentDateTime().addSecs(seconds), QFileDevice::FileModificationTime));
  };
  auto activate = [&] {
    QApplication::setActiveWindow(&other);
    QCoreApplication::processEvents();
    QApplication::setActiveWindow(main);
    QCoreApplication::processEvents();
  };
  activate();
  EXPECT_TRUE(answerer.Seen().isEmpty());
  touch(100);
  activate();
  EXPECT_EQ(answerer.Seen(), QStringList{QStringLiteral("Reload Program File")});
  activate();
  EXPECT_EQ(answerer.Seen().size(), 1);
  touch(200);
  activate();
  EXPECT_EQ(answerer.Seen().size(), 2);
  main->hide();
}
