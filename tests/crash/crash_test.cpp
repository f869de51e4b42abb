// Crash-dump handler: children that fault or terminate leave a dump, and the next start finds it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <stdexcept>
#include <thread>

#include "app/app_crash.h"
#include "foundation/app.h"
#include "foundation/cmd_line_params.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "platform/crash/crash_handler.h"

namespace {

// Undefined-behaviour checks would stop the store before it faults.
__attribute__((noinline, no_sanitize_undefined)) void Fault() {
  // The pointer itself is volatile, so the compiler can't reason from its null value, and the
  // volatile target keeps the store from being dropped.
  volatile int* volatile p = nullptr;
  *p = 1;
}

// Runs body in a child process; returns the wait status.
template <typename F>
int InChild(F body) {
  // Text still sitting in stdio buffers would be copied into the child and could then be printed
  // twice.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    body();
    // A body that returns ends here with status 0, which EndedAbnormally rejects; _exit skips the
    // exit handlers and static destructors inherited from the test process.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A non-zero exit counts as well as death by a signal. The children's own setup codes 3 and 4
// therefore pass too, so callers must also check the dumps or the signal.
bool EndedAbnormally(int status) {
  return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

// Gives bare file names, so callers put the folder in front; the pending-crash marker doesn't
// match the pattern.
QStringList Dumps(const QString& dir) { return QDir(dir).entryList({QStringLiteral("*.dmp")}, QDir::Files); }

// A file that can't be opened reads as an empty string, so the searches for expected text in it
// fail.
QString Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

TEST(CrashHandler, NullDereferenceLeavesADumpWithABacktrace) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray folder = dir.path().toUtf8();
  const int status = InChild([&] {
    if (CrashHandler_Install(folder.constData()) != 0) _exit(3);
    Fault();
  });
  ASSERT_TRUE(EndedAbnormally(status)) << status;
  // The signal can be checked only if one ended the child; an exit with a non-zero code is
  // accepted without it.
  if (WIFSIGNALED(status)) {
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  }

  const QStringList dumps = Dumps(dir.path());
  ASSERT_EQ(dumps.size(), 1);
  // The name has the form of a version 4 UUID in lower case: the third group starts with 4 and the
  // fourth with 8, 9, a or b.
  EXPECT_TRUE(
      QRegularExpression(
          QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.dmp$"))
          .match(dumps[0])
          .hasMatch())
      << qPrintable(dumps[0]);
  const QString dump = Read(dir.path() + QLatin1Char('/') + dumps[0]);
  EXPECT_TRUE(dump.contains(QStringLiteral("Signal: 11 (SIGSEGV)"))) << qPrintable(dump.left(400));
  // The store goes through a null pointer with no offset, hence address 0; the newline in the
  // pattern rules out longer addresses that merely begin with 0x0.
  EXPECT_TRUE(dump.contains(QStringLiteral("Fault address: 0x0\n")));
  const qsizetype bt = dump.indexOf(QStringLiteral("\nBacktrace:\n"));
  const qsizetype maps = dump.indexOf(QStringLiteral("\nMemory map:\n"));
  ASSERT_GE(bt, 0);
  ASSERT_GT(maps, bt);
  // 12 is the length of the heading with both its newlines. With bt at 100 and maps at 400, the
  // frames are the 288 characters from 112 on.
  const QStringList frames = dump.mid(bt + 12, maps - bt - 12).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_GE(frames.size(), 4) << qPrintable(dump.mid(bt, maps - bt));
  for (const QString& frame : frames) EXPECT_TRUE(frame.contains(QStringLiteral("[0x"))) << qPrintable(frame);
  // The frame at the program counter is the faulting function, as binutils' addr2line reads the program.
  const auto pc = QRegularExpression(QStringLiteral("Program counter: (0x[0-9a-f]+)\n")).match(dump);
  ASSERT_TRUE(pc.hasMatch());
  QString offset;
  for (const QString& frame : frames) {
    // The first capture is the offset within the program, the second the absolute address:
    // "test_crash(+0x1a2b)[0x55d000001a2b]" gives 0x1a2b and 0x55d000001a2b. The absolute one
    // selects the frame by the program counter, and the offset is what addr2line gets.
    const auto m = QRegularExpression(QStringLiteral("test_crash\\(\\+(0x[0-9a-f]+)\\)\\[(0x[0-9a-f]+)\\]"))
                       .match(frame);
    if (m.hasMatch() && m.captured(2) == pc.captured(1)) offset = m.captured(1);
  }
  ASSERT_FALSE(offset.isEmpty()) << qPrintable(dump.mid(bt, maps - bt));
  QProcess addr2line;
  // The link is resolved here because /proc/self/exe opened by addr2line would be addr2line
  // itself. With -f the function name comes first in the output and -C demangles it, which the
  // startsWith check relies on.
  addr2line.start(QStringLiteral("addr2line"),
                  {QStringLiteral("-f"), QStringLiteral("-C"), QStringLiteral("-e"),
                   QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(), offset});
  ASSERT_TRUE(addr2line.waitForFinished(-1));
  const QString where = QString::fromUtf8(addr2line.readAllStandardOutput());
  EXPECT_TRUE(where.startsWith(QStringLiteral("(anonymous namespace)::Fault()"))) << qPrintable(where);
  EXPECT_TRUE(dump.contains(QStringLiteral("[stack]")));

  // The next start learns of the dump exactly once.
  char path[2048];
  // Taking the pending dump uses it up: 1 with the path filled in, then 0 for the same folder. A
  // null folder gives -1.
  ASSERT_EQ(CrashHandler_TakePending(folder.constData(), path, sizeof(path)), 1);
  EXPECT_EQ(QString::fromUtf8(path), dir.path() + QLatin1Char('/') + dumps[0]);
  EXPECT_EQ(CrashHandler_TakePending(folder.constData(), path, sizeof(path)), 0);
  EXPECT_EQ(CrashHandler_TakePending(nullptr, path, sizeof(path)), -1);
}

TEST(CrashHandler, UncaughtExceptionIsDumpedWithItsText) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray folder = dir.path().toUtf8();
  const int status = InChild([&] {
    if (CrashHandler_Install(folder.constData()) != 0) _exit(3);
    // Escaping a thread's function goes straight to std::terminate, past the test framework's catch.
    std::thread([] { throw std::runtime_error("boom in the child"); }).join();
  });
  ASSERT_TRUE(EndedAbnormally(status));
  const QStringList dumps = Dumps(dir.path());
  ASSERT_EQ(dumps.size(), 1);
  const QString dump = Read(dir.path() + QLatin1Char('/') + dumps[0]);
  // std::terminate ends in abort by default, so the dump names SIGABRT, while the reason line
  // carries the exception's what() text.
  EXPECT_TRUE(dump.contains(QStringLiteral("(SIGABRT)")));
  EXPECT_TRUE(
      dump.contains(QStringLiteral("Reason: std::terminate after an uncaught exception: boom in the child")));
}

TEST(CrashHandler, UninstallPutsBackThePreviousHandler) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray folder = dir.path().toUtf8();
  const int status = InChild([&] {
    if (CrashHandler_Install(folder.constData()) != 0) _exit(3);
    CrashHandler_Uninstall();
    if (CrashHandler_GetDumpPath()[0] != 0) _exit(4);
    // With the default action set, the raise kills the child by the signal itself, as the
    // WIFSIGNALED check demands; exits with 3 or 4 fail that check.
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(Dumps(dir.path()).isEmpty());
  // These calls run in the test process, not in a child; a null or empty folder must be refused.
  EXPECT_EQ(CrashHandler_Install(nullptr), -1);
  EXPECT_EQ(CrashHandler_Install(""), -1);
}

// The whole chain of the program: the handler in the per-user data folder, and the report on the next start.
// Without a screen (no application here) the report goes to the log file only, and without a log file it
// waits for a start that can give it.
TEST(CrashHandler, NextStartTellsWhereTheDumpIs) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  // Set before the fork so that the child writes to the same temporary data folder that the parent
  // looks in afterwards.
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  const int status = InChild([] {
    App_InstallCrashHandler();
    Fault();
  });
  ASSERT_TRUE(EndedAbnormally(status));
  const QString folder = App_GetUserDataDir();
  EXPECT_TRUE(folder.startsWith(home.path()));
  const QStringList dumps = Dumps(folder);
  ASSERT_EQ(dumps.size(), 1);
  const QString dump = folder + QLatin1Char('/') + dumps[0];

  // Default parameters name no log file. With no window either, the report can't be given, and the
  // pending-crash marker must survive for the later call.
  CmdLineParams = CCmdLineParams();
  App_ResetPathCaches();
  EXPECT_EQ(App_OnCrash(nullptr), APP_CRASH_REPORT_NONE);
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/pending-crash")));

  const QString log = home.path() + QStringLiteral("/corvane.log");
  CmdLineParams.LogFile = log;
  App_ResetPathCaches();
  ASSERT_EQ(ZFile::OpenOutputFile(OUTPUT_FILE_APP_LOG, App_GetLogFilePath()), 1);
  // The log file is open now, so this call delivers the report and the next one finds nothing left
  // to tell.
  EXPECT_EQ(App_OnCrash(nullptr), APP_CRASH_REPORT_LOG);
  EXPECT_EQ(App_OnCrash(nullptr), APP_CRASH_REPORT_NONE);
  // The log is closed before it is read back, so that no buffered lines are missing from the
  // count.
  Log_FlushAndCloseFile();
  const QString logged = Read(log);
  EXPECT_EQ(logged.count(dump), 1) << qPrintable(logged);
  // The clipboard hint makes sense only with a box to press OK in, so it must stay out of the log.
  EXPECT_FALSE(logged.contains(QStringLiteral("Press OK"))) << qPrintable(logged);

  EXPECT_EQ(App_CrashNotice(dump),
            QStringLiteral("An unexpected exception occurred and Corvane needs to close.\nA crash report was "
                           "stored to:\n\n%1.\n\nPress OK to copy the file path to the clipboard.")
                .arg(dump));
  // The parameters are global, so they are reset for tests that run later in this process.
  CmdLineParams = CCmdLineParams();
  App_ResetPathCaches();
  qunsetenv("XDG_DATA_HOME");
}

// On a real screen (the Xvfb run of this test) the report is a box over the window, shown once; its OK
// copies the dump path to the clipboard.
TEST(CrashReport, ShownOnceInABoxWhoseOkCopiesThePath) {
  if (qgetenv("QT_QPA_PLATFORM") != "xcb") GTEST_SKIP() << "needs an X server";
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  // The child is forked before the QApplication exists, so it shares no X connection with the
  // parent.
  ASSERT_TRUE(EndedAbnormally(InChild([] {
    App_InstallCrashHandler();
    Fault();
  })));
  const QStringList dumps = Dumps(App_GetUserDataDir());
  ASSERT_EQ(dumps.size(), 1);
  const QString dump = App_GetUserDataDir() + QLatin1Char('/') + dumps[0];

  // QApplication keeps referring to argc and argv, so they must outlive it; static storage ensures
  // that.
  static int argc = 1;
  static char name[] = "test_crash";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  // As the start-up names it: the per-user data folder follows the names.
  QCoreApplication::setOrganizationName(QStringLiteral("TARVEX"));
  QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
  // Setting the names must not move the folder, or the dump written before they were set would not
  // be found.
  ASSERT_EQ(App_GetUserDataDir() + QLatin1Char('/') + dumps[0], dump);
  QWidget window;
  window.show();
  App_ReportCrashWhenShown(&window);
  QMessageBox* box = nullptr;
  // The report arrives through the event loop, so the test pumps events until the box appears as a
  // child of the window. 500 rounds of up to 10 ms bound the wait to roughly 5 seconds. The box
  // must not block in a nested loop, or control would never return here to click OK.
  for (int i = 0; i < 500 && !box; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    box = window.findChild<QMessageBox*>();
  }
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->windowTitle(), QStringLiteral("Exception"));
  EXPECT_EQ(box->text(), App_CrashNotice(dump));
  EXPECT_EQ(App_OnCrash(&window), APP_CRASH_REPORT_NONE);  // once
  box->button(QMessageBox::Ok)->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), dump);
  qunsetenv("XDG_DATA_HOME");
}
