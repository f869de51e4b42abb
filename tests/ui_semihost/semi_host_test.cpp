// The semihosting service's operations against a fake target memory, with host files in a temporary
// folder: console handles, open modes, transfers in chunks, names at their limits, console input from the
// dialog, the command line, unsupported operations, the exit request and requests after a disconnect.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "semihost_harness.h"
#include "ui/windows/console/semi_host.h"
#include "ui/windows/console/semihost_settings.h"

namespace {

constexpr U64 kBlock = 0x20000100;
constexpr U64 kName = 0x20000200;
constexpr U64 kName2 = 0x20000400;
constexpr U64 kBuffer = 0x20001000;
constexpr U64 kUnreadable = 0x10;

class SemiHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_oldDir = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    SEMIHOST_FIXTURE::Get().Install();
  }
  void TearDown() override {
    SEMIHOST_FIXTURE::Get().Uninstall();
    QDir::setCurrent(m_oldDir);
  }

  static CSemiHost* Service() { return CSemiHost::GetInstance(); }
  static FAKE_TARGET& Target() { return FAKE_TARGET::Get(); }

  // Runs an operation with its argument words in the block; the answer, or "none" when none was sent.
  static I64 Call(U64 op, const std::vector<U64>& words) {
    U64 address = kBlock;
    for (U64 w : words) {
      Target().PutWord(address, w);
      address += Target().WordSize;
    }
    return CallAt(op, kBlock);
  }
  static constexpr I64 kNone = 0x7EADBEEF;
  static I64 CallAt(U64 op, U64 arg) {
    const U64 answers = Service()->GetAnswerCount();
    Service()->ExecuteOperation(op, arg);
    return Service()->GetAnswerCount() == answers ? kNone : Service()->GetLastResult();
  }
  static I64 Open(const QByteArray& name, U64 mode) {
    Target().Put(kName, name + '\0');
    return Call(SYS_OPEN, {kName, mode, static_cast<U64>(name.size())});
  }
  static QString Path(const QString& name) { return QDir::current().absoluteFilePath(name); }
  static QByteArray FileText(const QString& name) {
    QFile f(Path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  static void WriteFile(const QString& name, const QByteArray& text) {
    QFile f(Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }

  QTemporaryDir m_dir;
  QString m_oldDir;
};

TEST_F(SemiHost, ConsoleHandles) {
  for (U64 mode : {0, 4, 8}) EXPECT_EQ(Open(":tt", mode), 0xFFFFFF00) << mode;
  Target().Put(kBuffer, "out");
  EXPECT_EQ(Call(SYS_WRITE, {0xFFFFFF00, kBuffer, 3}), 0);
  EXPECT_EQ(Call(SYS_WRITE, {2, kBuffer, 3}), 0);
  const auto& out = SEMIHOST_FIXTURE::Get().Output;
  ASSERT_EQ(out.size(), 2);
  EXPECT_EQ(out[0].Text, QStringLiteral("out"));
  EXPECT_FALSE(out[0].Error);
  EXPECT_TRUE(out[1].Error);
  struct Tty {
    U64 handle;
    I64 result;
  };
  for (const Tty& t : {Tty{0xFFFFFF00, 1}, Tty{1, 1}, Tty{0, 0}, Tty{2, 0}})
    EXPECT_EQ(Call(SYS_ISTTY, {t.handle}), t.result) << t.handle;
  EXPECT_EQ(Call(SYS_FLEN, {0xFFFFFF00}), 0);
  EXPECT_EQ(Call(SYS_CLOSE, {0xFFFFFF00}), -1);
  EXPECT_TRUE(ConsoleText().contains(QStringLiteral("Command SYS_CLOSE failed: invalid file handle.")));
  EXPECT_EQ(Call(SYS_ERRNO, {}), 9);
  // Nothing was opened for the console.
  EXPECT_EQ(Service()->GetOpenFileCount(), 0u);
}

TEST_F(SemiHost, FileOperationsFollowTheOpenModes) {
  SemihostSettings_FromText(QStringLiteral("AllowOpenRead=1,AllowOpenWrite=1,AllowRename=1,AllowRemove=1"));
  // Mode 0 on a missing file fails without creating it.
  EXPECT_EQ(Open("f.txt", 0), -1);
  EXPECT_TRUE(ConsoleText().contains(QStringLiteral("Command SYS_OPEN failed: file could not be opened.")));
  EXPECT_FALSE(QFile::exists(Path("f.txt")));
  EXPECT_EQ(Call(SYS_ERRNO, {}), 2);
  // Mode 4 creates, mode 8 appends, mode 10 reads and appends.
  I64 h = Open("f.txt", 4);
  ASSERT_GE(h, 3);
  Target().Put(kBuffer, "hello");
  EXPECT_EQ(Call(SYS_WRITE, {static_cast<U64>(h), kBuffer, 5}), 0);
  EXPECT_EQ(Call(SYS_CLOSE, {static_cast<U64>(h)}), 0);
  h = Open("f.txt", 8);
  Target().Put(kBuffer, " world");
  EXPECT_EQ(Call(SYS_WRITE, {static_cast<U64>(h), kBuffer, 6}), 0);
  EXPECT_EQ(Call(SYS_CLOSE, {static_cast<U64>(h)}), 0);
  EXPECT_EQ(FileText("f.txt"), QByteArray("hello world"));
  h = Open("f.txt", 10);
  EXPECT_EQ(Call(SYS_FLEN, {static_cast<U64>(h)}), 11);
  EXPECT_EQ(Call(SYS_SEEK, {static_cast<U64>(h), 6}), 0);
  // A short read answers the count not read.
  EXPECT_EQ(Call(SYS_READ, {static_cast<U64>(h), kBuffer, 20}), 15);
  EXPECT_EQ(Target().Bytes(kBuffer, 5), QByteArray("world"));
  Target().Put(kBuffer, "!");
  EXPECT_EQ(Call(SYS_WRITE, {static_cast<U64>(h), kBuffer, 1}), 0);
  EXPECT_EQ(Call(SYS_CLOSE, {static_cast<U64>(h)}), 0);
  EXPECT_EQ(FileText("f.txt"), QByteArray("hello world!"));
  // Rename and remove.
  Target().Put(kName, "f.txt");
  Target().Put(kName2, "g.txt");
  EXPECT_EQ(Call(SYS_RENAME, {kName, 5, kName2, 5}), 0);
  EXPECT_FALSE(QFile::exists(Path("f.txt")));
  EXPECT_EQ(FileText("g.txt"), QByteArray("hello world!"));
  EXPECT_EQ(Call(SYS_REMOVE, {kName2, 5}), 0);
  EXPECT_FALSE(QFile::exists(Path("g.txt")));
  EXPECT_EQ(Call(SYS_REMOVE, {kName2, 5}), -1);
  // Handles that are no open files.
  for (U64 op : {SYS_CLOSE, SYS_SEEK, SYS_FLEN, SYS_READ, SYS_WRITE}) {
    ClearConsole();
    EXPECT_EQ(Call(op, {static_cast<U64>(h), kBuffer, 1}), -1) << op;
    EXPECT_TRUE(ConsoleText().contains(QStringLiteral("invalid file handle"))) << op;
    EXPECT_EQ(Call(SYS_ERRNO, {}), 9);
  }
  EXPECT_EQ(Service()->GetOpenFileCount(), 0u);
}

TEST_F(SemiHost, NamesUpTo254BytesOpen) {
  SemihostSettings_FromText(QStringLiteral("AllowOpenRead=1,AllowOpenWrite=1"));
  const I64 h = Open(QByteArray(254, 'n'), 4);
  EXPECT_GE(h, 3);
  EXPECT_EQ(Call(SYS_CLOSE, {static_cast<U64>(h)}), 0);
  struct Case {
    U64 op;
    std::vector<U64> words;
    const char* message;
  };
  for (const Case& c :
       {Case{SYS_OPEN, {kName, 4, 255}, "Command SYS_OPEN failed: max. file name size exceeded."},
        Case{SYS_OPEN, {kName, 4, 100000}, "Command SYS_OPEN failed: max. file name size exceeded."},
        Case{SYS_REMOVE, {kName, 255}, "Command SYS_REMOVE failed: max. file name size exceeded."},
        Case{SYS_RENAME,
             {kName, 5, kName2, 100000},
             "Command SYS_RENAME failed: max. file name size exceeded."},
        Case{SYS_OPEN, {kUnreadable, 0, 5}, "Command SYS_OPEN failed: target memory could not be read."},
        Case{SYS_WRITE, {1, kUnreadable, 5}, nullptr}}) {
    ClearConsole();
    Target().Put(kName, QByteArray(255, 'n'));
    const I64 r = Call(c.op, c.words);
    if (c.message) {
      EXPECT_EQ(r, -1) << c.op;
      EXPECT_TRUE(ConsoleText().contains(QString::fromLatin1(c.message))) << c.message;
    } else {
      // A write whose buffer cannot be read answers the whole length as not written.
      EXPECT_EQ(r, 5);
    }
  }
  // An argument block that cannot be read.
  for (U64 op :
       {SYS_OPEN, SYS_CLOSE, SYS_WRITE, SYS_READ, SYS_ISTTY, SYS_SEEK, SYS_FLEN, SYS_REMOVE, SYS_RENAME})
    EXPECT_EQ(CallAt(op, kUnreadable), -1) << op;
}

TEST_F(SemiHost, ConsoleWritesGoInChunksOf4095) {
  QByteArray text(10000, 'c');
  Target().Put(kBuffer, text);
  EXPECT_EQ(Call(SYS_WRITE, {1, kBuffer, 10000}), 0);
  QList<qsizetype> sizes;
  for (const OUTPUT_PIECE& p : SEMIHOST_FIXTURE::Get().Output) sizes.append(p.Text.size());
  EXPECT_EQ(sizes, (QList<qsizetype>{4095, 4095, 1810}));
  // A length of 0 reads nothing.
  const U64 reads = Target().Reads;
  EXPECT_EQ(Call(SYS_WRITE, {1, kUnreadable, 0}), 0);
  EXPECT_EQ(Target().Reads - reads, 3u);  // the three argument words only
}

TEST_F(SemiHost, TextOutputOperations) {
  Target().Put(kBuffer, "A");
  EXPECT_EQ(CallAt(SYS_WRITEC, kBuffer), 0);
  // SysWrite0 across several 256-byte blocks, and a string that runs into unreadable memory.
  QByteArray text(700, 'w');
  Target().Put(kBuffer, text + '\0');
  EXPECT_EQ(CallAt(SYS_WRITE0, kBuffer), 0);
  EXPECT_EQ(SEMIHOST_FIXTURE::Get().OutputText(), QStringLiteral("A") + QString(700, u'w'));
  SEMIHOST_FIXTURE::Get().Output.clear();
  const U64 tail = Target().Base + Target().Memory.size() - 5;
  Target().Put(tail, "tail!");
  EXPECT_EQ(CallAt(SYS_WRITE0, tail), 0);
  EXPECT_EQ(CallAt(SYS_WRITEC, kUnreadable), 0);
  EXPECT_EQ(SEMIHOST_FIXTURE::Get().OutputText(), QStringLiteral("tail!"));
  EXPECT_TRUE(
      ConsoleText().contains(QStringLiteral("Command SYS_WRITEC failed: target memory could not be read.")));
}

TEST_F(SemiHost, ConsoleInputFromTheDialog) {
  SEMIHOST_FIXTURE& f = SEMIHOST_FIXTURE::Get();
  struct Case {
    const char* typed;  // null: cancelled
    U64 length;
    I64 result;
    QByteArray written;
  };
  const Case cases[] = {
      {"hello", 10, 5, QByteArray("hello\0", 6)},
      {"hello", 3, 0, QByteArray("hel")},
      {"hello", 5, 0, QByteArray("hello")},
      {nullptr, 10, -1, QByteArray()},
      {"", 10, -1, QByteArray()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "(cancel)");
    Target().Put(kBuffer, QByteArray(16, '#'));
    f.InputText = c.typed ? QString::fromLatin1(c.typed) : QString();
    EXPECT_EQ(Call(SYS_READ, {0, kBuffer, c.length}), c.result);
    EXPECT_EQ(Target().Bytes(kBuffer, static_cast<U32>(c.written.size())), c.written);
    EXPECT_EQ(Target().Bytes(kBuffer + c.written.size(), 1), QByteArray("#"));
  }
  f.InputChar = 'a';
  EXPECT_EQ(Call(SYS_READC, {}), 0x61);
  f.InputChar = -1;
  EXPECT_EQ(Call(SYS_READC, {}), -1);
  EXPECT_EQ(Call(SYS_READ, {0, kBuffer, 0}), 0);
}

TEST_F(SemiHost, CommandLineNeedsRoomForItsZeroByte) {
  EXPECT_EQ(Call(SYS_GET_CMDLINE, {kBuffer, 16}), -1);
  EXPECT_TRUE(ConsoleText().contains(QStringLiteral("command line was not specified")));
  // The value is everything after the first "=".
  SemihostSettings_FromText(QStringLiteral("TargetCmdLine=--level=3"));
  EXPECT_EQ(SemihostSettings_GetText(QStringLiteral("TargetCmdLine")), QStringLiteral("--level=3"));
  SemihostSettings_FromText(QStringLiteral("TargetCmdLine=abc"));
  struct Case {
    U64 size;
    I64 result;
    QByteArray written;
    U64 sizeWord;
  };
  for (const Case& c : {Case{16, 0, QByteArray("abc\0", 4), 3}, Case{4, 0, QByteArray("abc\0", 4), 3},
                        Case{3, -1, QByteArray("####"), 3}, Case{2, -1, QByteArray("####"), 2},
                        Case{0, -1, QByteArray("####"), 0}}) {
    SCOPED_TRACE(c.size);
    Target().Put(kBuffer, "####");
    EXPECT_EQ(Call(SYS_GET_CMDLINE, {kBuffer, c.size}), c.result);
    EXPECT_EQ(Target().Bytes(kBuffer, 4), c.written);
    EXPECT_EQ(Target().Word(kBlock + 4), c.sizeWord);
  }
}

TEST_F(SemiHost, OperationsWithoutHostAction) {
  struct Case {
    U64 op;
    I64 result;
    const char* message;
  };
  const Case cases[] = {
      {SYS_IS_CONNECTED, 1, nullptr},
      {SYS_ISERROR, 0, nullptr},
      {SYS_TMPNAM, -1, "Command SYS_TMPNAM failed: declined for security reasons."},
      {SYS_SYSTEM, -1, "Declined for security reasons."},
      {SYS_HEAPINFO, 0, "Command SYS_HeapInfo not implemented."},
      {SYS_ELAPSED, -1, "Command SYS_ELAPSED failed: command is not supported."},
      {SYS_TICKFREQ, -1, "Command SYS_TICKFREQ failed: command not supported."},
      {11, -1, "unsupported semihosting opcode 11"},
      {30, -1, "unsupported semihosting opcode 30"},
      {65, -1, "unsupported semihosting opcode 65"},
  };
  for (const Case& c : cases) {
    ClearConsole();
    EXPECT_EQ(Call(c.op, {}), c.result) << c.op;
    if (c.message) {
      EXPECT_TRUE(ConsoleText().contains(QString::fromLatin1(c.message))) << c.message;
    }
    EXPECT_EQ(Service()->GetCurrentOperation(), -1);
  }
  // 23 gets no answer: the target stays at the trap.
  EXPECT_EQ(Call(23, {}), kNone);
  EXPECT_EQ(Service()->GetCurrentOperation(), 23);
  const I64 now = QDateTime::currentSecsSinceEpoch();
  EXPECT_LE(std::abs(Call(SYS_TIME, {}) - now), 2);
  EXPECT_LE(std::abs(Call(SYS_CLOCK, {}) / 100 - now), 2);
}

TEST_F(SemiHost, ExitPassesTheCodeItselfOn32BitTargets) {
  EXPECT_EQ(CallAt(SYS_EXIT, 42), 42);
  EXPECT_TRUE(ConsoleText().contains(QStringLiteral("Target application exited with exit code (0x2A).")));
  // The 64-bit form passes a block whose first word is the reason.
  Target().WordSize = 8;
  EXPECT_EQ(Call(SYS_EXIT, {0x20026, 0}), 0x20026);
  EXPECT_EQ(CallAt(SYS_EXIT, kUnreadable), -1);
  EXPECT_TRUE(
      ConsoleText().contains(QStringLiteral("Command SysExit failed: target memory could not be read.")));
}

TEST_F(SemiHost, RequestsAfterAboutToDisconnectAreDropped) {
  Service()->OnDeviceAboutToDisconnect();
  const U64 answers = Service()->GetAnswerCount();
  Service()->OnDeviceSemihostingRequest(SYS_IS_CONNECTED, 0);
  EXPECT_EQ(Service()->GetAnswerCount(), answers);
  // An operation that sees the flag after it ran reports itself aborted and sends nothing.
  EXPECT_EQ(Call(SYS_WRITE, {1, kBuffer, 100}), kNone);
  EXPECT_TRUE(ConsoleText().contains(QStringLiteral("semihosting operation SysWrite aborted by user")));
  Service()->OnDeviceConnectDone(CM_DOWNLOAD_RESET);
  Service()->OnDeviceSemihostingRequest(SYS_IS_CONNECTED, 0);
  EXPECT_EQ(Service()->GetAnswerCount(), answers + 1);
  EXPECT_EQ(Service()->GetLastResult(), 1);
}

TEST_F(SemiHost, FormattedOutputThroughTheService) {
  Target().Put(kBuffer, QByteArray("n=%d s=%s\n\0", 11));
  Target().Put(kName, QByteArray("str\0", 4));
  // The va_list: a pointer to the argument block.
  Target().PutWord(kName2, kBuffer + 0x100);
  Target().PutWord(kBuffer + 0x100, 12);
  Target().PutWord(kBuffer + 0x104, kName);
  EXPECT_EQ(Call(SYS_WRITEF, {kBuffer, kName2}), 11);
  EXPECT_EQ(SEMIHOST_FIXTURE::Get().Flushed.join(QString()), QStringLiteral("n=12 s=str\n"));
  EXPECT_EQ(Call(SYS_WRITEF, {kBuffer, kUnreadable}), -1);
  EXPECT_TRUE(ConsoleText().contains(QStringLiteral(
      "Command SYS_WRITEF failed: argument block address could not be read from target memory @ 0x10")));
  EXPECT_EQ(CallAt(SYS_WRITEF, kUnreadable), -1);
}

// A large write into a host file keeps the GUI thread to chunks and answers 0.
TEST_F(SemiHost, TenMegabyteWriteToAFile) {
  SemihostSettings_FromText(QStringLiteral("AllowOpenWrite=1"));
  FAKE_TARGET& t = Target();
  const std::vector<U8> small = t.Memory;
  t.Memory.assign(11u << 20, 'z');
  const I64 h = Open("big.bin", 4);
  ASSERT_GE(h, 3);
  EXPECT_EQ(Call(SYS_WRITE, {static_cast<U64>(h), kBuffer, 10u << 20}), 0);
  EXPECT_EQ(Call(SYS_CLOSE, {static_cast<U64>(h)}), 0);
  EXPECT_EQ(QFileInfo(Path("big.bin")).size(), 10 << 20);
  t.Memory = small;
}

// The question about a file is asked by the open mode alone: a refused open of a missing file and of an
// existing one look the same to the target, so it cannot probe which host files exist.
TEST_F(SemiHost, MissingAndExistingFilesGetTheSameQuestion) {
  WriteFile(QStringLiteral("present.txt"), "x");
  SEMIHOST_FIXTURE& f = SEMIHOST_FIXTURE::Get();
  for (int answer : {0, 1}) {
    SCOPED_TRACE(answer);
    f.AskAnswer = answer;
    f.Asked.clear();
    const I64 missing = Open("missing.txt", 0);
    const I64 missingErrno = Call(SYS_ERRNO, {});
    const I64 present = Open("present.txt", 0);
    EXPECT_EQ(f.Asked.size(), 2) << f.Asked.join(u'\n').toStdString();
    EXPECT_EQ(f.Asked.value(0).section(u'|', 0, 0), f.Asked.value(1).section(u'|', 0, 0));
    EXPECT_EQ(missing, -1);
    if (answer == 0) {
      EXPECT_EQ(present, -1);
      EXPECT_EQ(Call(SYS_ERRNO, {}), missingErrno);
    } else {
      EXPECT_GE(present, 3);
      EXPECT_EQ(missingErrno, 2);
      EXPECT_EQ(Call(SYS_CLOSE, {static_cast<U64>(present)}), 0);
    }
  }
}

// Only regular files open: a FIFO would hold the GUI thread in the open or in every read, a device could
// answer without end. The FIFO gets a writer after a minute should the open wait for one.
TEST_F(SemiHost, OnlyRegularFilesOpen) {
  SemihostSettings_FromText(QStringLiteral("AllowOpenRead=1,AllowOpenWrite=1"));
  const QByteArray fifo = QFile::encodeName(Path(QStringLiteral("pipe")));
  ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
  std::atomic<bool> done{false}, unblocked{false};
  std::thread watchdog([&] {
    for (int i = 0; !done; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (i < 600 || done) continue;
      // Both ends, for an open that waits for a reader and one that waits for a writer.
      unblocked = true;
      const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
      const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      if (reader >= 0) ::close(reader);
    }
  });
  for (U64 mode : {0, 4}) EXPECT_EQ(Open("pipe", mode), -1) << mode;
  done = true;
  watchdog.join();
  EXPECT_FALSE(unblocked) << "the open waited for a writer";
  for (const QByteArray& name : {QByteArray("/dev/zero"), QByteArray("."), QByteArray("/dev/null")})
    EXPECT_EQ(Open(name, 0), -1) << name.constData();
  EXPECT_EQ(Service()->GetOpenFileCount(), 0u);
}

// Lengths are unsigned and may exceed 31 bits; a read that cannot reach the target leaves the file's bytes
// for the next read; a length is answered in full or not at all; the target cannot open without bound.
TEST_F(SemiHost, LengthsBuffersAndHandlesHaveBounds) {
  SemihostSettings_FromText(QStringLiteral("AllowOpenRead=1,AllowOpenWrite=1"));
  // A write longer than the readable memory writes what it can read and answers the rest as not written.
  I64 h = Open("out.bin", 4);
  ASSERT_GE(h, 3);
  const I64 left = Call(SYS_WRITE, {static_cast<U64>(h), kBuffer, 0x80000000ull});
  EXPECT_EQ(Call(SYS_CLOSE, {static_cast<U64>(h)}), 0);
  const qint64 written = QFileInfo(Path(QStringLiteral("out.bin"))).size();
  EXPECT_GT(written, 0);
  EXPECT_EQ(left, 0x80000000ll - written);

  // A read into memory the target cannot take consumes nothing.
  WriteFile(QStringLiteral("in.txt"), "abcdef");
  h = Open("in.txt", 0);
  ASSERT_GE(h, 3);
  EXPECT_EQ(Call(SYS_READ, {static_cast<U64>(h), kUnreadable, 6}), 6);
  EXPECT_EQ(Call(SYS_READ, {static_cast<U64>(h), kBuffer, 6}), 0);
  EXPECT_EQ(Target().Bytes(kBuffer, 6), QByteArray("abcdef"));
  EXPECT_EQ(Call(SYS_CLOSE, {static_cast<U64>(h)}), 0);

  // A length beyond 32 bits: in full for 64-bit words, refused where the signed word cannot hold it.
  {
    QFile big(Path(QStringLiteral("big.bin")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(5ll << 30));  // sparse
  }
  h = Open("big.bin", 0);
  ASSERT_GE(h, 3);
  EXPECT_EQ(Call(SYS_FLEN, {static_cast<U64>(h)}), -1);
  EXPECT_EQ(Call(SYS_ERRNO, {}), EOVERFLOW);
  Target().WordSize = 8;
  EXPECT_EQ(Call(SYS_FLEN, {static_cast<U64>(h)}), 5ll << 30);
  // 64-bit lengths with the top bit set are no "nothing to do".
  const U64 huge = 0x8000000000000000ull;
  EXPECT_EQ(static_cast<U64>(Call(SYS_READ, {static_cast<U64>(h), kUnreadable, huge})), huge);
  EXPECT_EQ(Call(SYS_CLOSE, {static_cast<U64>(h)}), 0);
  Target().WordSize = 4;

  // The open files are bounded; a closed one makes room again.
  std::vector<I64> handles;
  for (size_t i = 0; i < CSemiHost::kMaxOpenFiles; ++i) {
    handles.push_back(Open("in.txt", 0));
    ASSERT_GE(handles.back(), 3) << i;
  }
  ClearConsole();
  EXPECT_EQ(Open("in.txt", 0), -1);
  EXPECT_EQ(Call(SYS_ERRNO, {}), EMFILE);
  EXPECT_TRUE(ConsoleText().contains(QStringLiteral("Command SYS_OPEN failed: too many open files.")));
  EXPECT_EQ(Call(SYS_CLOSE, {static_cast<U64>(handles.back())}), 0);
  handles.pop_back();
  handles.push_back(Open("in.txt", 0));
  EXPECT_GE(handles.back(), 3);
  for (I64 handle : handles) EXPECT_EQ(Call(SYS_CLOSE, {static_cast<U64>(handle)}), 0);
  EXPECT_EQ(Service()->GetOpenFileCount(), 0u);
}

}  // namespace
