// File layer: whole-file reads and writes, virtual files, output files and raw handles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/app.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "save_failure.h"

namespace {

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Put(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(data), data.size());
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString Path(const char* name) const { return m_dir.path() + QLatin1Char('/') + QLatin1String(name); }
  QTemporaryDir m_dir;
};

}  // namespace

TEST_F(FileTest, ReadDataCounts) {
  QByteArray data(100, 0);
  for (int i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  Put(Path("d.bin"), data);
  struct {
    I32 n;
    qsizetype expected;
  } cases[] = {{0, 100}, {100, 100}, {1000, 100}, {12, 12}, {1, 1}, {-5, 100}};
  for (const auto& c : cases) EXPECT_EQ(ZFile::ReadData(Path("d.bin"), c.n), data.left(c.expected)) << c.n;
  EXPECT_TRUE(ZFile::ReadData(Path("missing.bin"), 0).isEmpty());
  EXPECT_TRUE(ZFile::ReadData(m_dir.path(), 0).isEmpty());  // a folder is no file
  Put(Path("empty.bin"), QByteArray());
  EXPECT_TRUE(ZFile::ReadData(Path("empty.bin"), 0).isEmpty());
}

TEST_F(FileTest, ReadTextNormalisesLineEndsAndDecodes) {
  Put(Path("t.txt"), QByteArray("a\r\nb\rc\n\r\nd"));
  EXPECT_EQ(ZFile::ReadText(Path("t.txt")), QStringLiteral("a\nb\nc\n\nd"));
  Put(Path("u8.txt"), QByteArray("gr\xc3\xbc\xc3\x9f"));
  EXPECT_EQ(ZFile::ReadText(Path("u8.txt")), QStringLiteral("gr\u00fc\u00df"));
  Put(Path("l1.txt"), QByteArray("gr\xfc\xdf"));  // not UTF-8 and no byte-order mark: Latin-1
  EXPECT_EQ(ZFile::ReadText(Path("l1.txt")), QStringLiteral("gr\u00fc\u00df"));
  Put(Path("u16.txt"), QByteArray("\xff\xfe"
                                  "a\0\r\0\n\0\xfc\0",
                                  10));
  EXPECT_EQ(ZFile::ReadText(Path("u16.txt")), QStringLiteral("a\n\u00fc"));
  EXPECT_TRUE(ZFile::ReadText(Path("missing.txt")).isEmpty());
}

TEST_F(FileTest, VirtualFiles) {
  // An empty path makes a virtual file named after the table size before the call.
  QFile probe;
  ZFile::AssignName(QString(), &probe);
  const QString expectedName = probe.fileName();
  ASSERT_TRUE(expectedName.startsWith(QStringLiteral("File")) &&
              expectedName.endsWith(QStringLiteral(".txt")));
  ASSERT_FALSE(ZFile::IsVirtualFile(expectedName));

  ASSERT_EQ(ZFile::WriteText(QString(), QStringLiteral("x\u00e9y"), nullptr, false), 0);
  ASSERT_TRUE(ZFile::IsVirtualFile(expectedName));
  EXPECT_EQ(ZFile::VirtualFileData(expectedName), QByteArray("x\xc3\xa9y"));
  EXPECT_EQ(ZFile::ReadText(expectedName), QStringLiteral("x\u00e9y"));  // read back as it was written
  for (I32 n : {0, 1, 1000}) EXPECT_EQ(ZFile::ReadData(expectedName, n), QByteArray("x\xc3\xa9y"));

  // Reopening empties it, and writes append.
  QFile again(expectedName);
  again.setObjectName(QStringLiteral("VirtualFile"));
  ASSERT_TRUE(ZFile::Open(QIODevice::WriteOnly, &again));
  EXPECT_TRUE(ZFile::VirtualFileData(expectedName).isEmpty());
  EXPECT_EQ(ZFile::WriteData("a\r\nb", 4, &again), 4);
  EXPECT_EQ(ZFile::WriteData("\0cd", 3, &again), 3);
  EXPECT_TRUE(ZFile::Close(&again));
  EXPECT_EQ(ZFile::ReadData(expectedName), QByteArray("a\r\nb\0cd", 7));
  EXPECT_EQ(ZFile::ReadText(expectedName), QStringLiteral("a\r\nb"));  // up to the zero byte, unchanged

  // A virtual file that was never opened takes no bytes.
  QFile stray;
  stray.setObjectName(QStringLiteral("VirtualFile"));
  stray.setFileName(QStringLiteral("NeverOpened.txt"));
  EXPECT_EQ(ZFile::WriteData("abc", 3, &stray), 0);
  EXPECT_FALSE(ZFile::IsVirtualFile(QStringLiteral("NeverOpened.txt")));

  QByteArray& created = ZFile::VirtualFileData(QStringLiteral("Made.txt"));
  created = "made";
  EXPECT_EQ(ZFile::ReadData(QStringLiteral("Made.txt")), QByteArray("made"));
}

TEST_F(FileTest, WriteTextLineEndsAndCodecs) {
  for (const QString& text : {QStringLiteral("a\nb\n"), QStringLiteral("a\rb\r\n")}) {
    ASSERT_EQ(ZFile::WriteText(Path("crlf.txt"), text, nullptr, true), 0);
    EXPECT_EQ(Bytes(Path("crlf.txt")), QByteArray("a\r\nb\r\n"));
  }
  ASSERT_EQ(ZFile::WriteText(Path("keep.txt"), QStringLiteral("a\rb\n"), "", false), 0);
  EXPECT_EQ(Bytes(Path("keep.txt")), QByteArray("a\rb\n"));

  struct {
    const char* codec;
    QByteArray expected;
  } cases[] = {
      {nullptr, QByteArray("\xc3\xbc")},         {"UTF-8", QByteArray("\xc3\xbc")},
      {"UTF-16LE", QByteArray("\xfc\x00", 2)},   {"ISO-8859-1", QByteArray("\xfc")},
      {"no-such-codec", QByteArray("\xc3\xbc")},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(ZFile::WriteText(Path("c.txt"), QStringLiteral("\u00fc"), c.codec, false), 0);
    EXPECT_EQ(Bytes(Path("c.txt")), c.expected) << (c.codec ? c.codec : "null");
  }
}

TEST_F(FileTest, WriteFailuresAreReported) {
  // Full disk.
  EXPECT_EQ(ZFile::WriteText(QStringLiteral("/dev/full"), QStringLiteral("data"), nullptr, false), -1);
  // A folder that cannot be made because a file stands in its way.
  Put(Path("blocker"), "x");
  EXPECT_EQ(ZFile::WriteText(Path("blocker/sub/f.txt"), QStringLiteral("data"), nullptr, false), -1);
  // A read-only folder (root writes anywhere, so only for other users).
  if (geteuid() != 0) {
    QDir().mkpath(Path("ro"));
    ASSERT_EQ(chmod(Path("ro").toUtf8().constData(), 0555), 0);
    EXPECT_EQ(ZFile::WriteText(Path("ro/f.txt"), QStringLiteral("data"), nullptr, false), -1);
    chmod(Path("ro").toUtf8().constData(), 0755);
  }

  ASSERT_EQ(ZFile::OpenOutputFile(OUTPUT_FILE_TERMINAL_LOG, "/dev/full"), 1);
  EXPECT_EQ(ZFile::WriteOutputFile(OUTPUT_FILE_TERMINAL_LOG, "lost"), -1);
  ZFile::CloseOutputFile(OUTPUT_FILE_TERMINAL_LOG);
  EXPECT_EQ(ZFile::WriteOutputFile(OUTPUT_FILE_TERMINAL_LOG, "no file"), -1);
  EXPECT_EQ(ZFile::WriteData("x", 1, nullptr), -1);
}

namespace {
std::mutex g_linesMutex;
std::vector<QString> g_lines;
void Collect(const QString& text, I32) {
  std::lock_guard<std::mutex> lock(g_linesMutex);
  g_lines.push_back(text);
}
I64 g_autoCreate = 1;
bool AutoCreate(I32 id, I64* value) {
  if (id != PREF_AUTO_CREATE_DIR_PATHS) return false;
  *value = g_autoCreate;
  return true;
}
}  // namespace

TEST_F(FileTest, MissingOutputFolderFollowsThePreference) {
  const APP_HOOKS hooks{AutoCreate, nullptr, nullptr, nullptr, nullptr};
  App_SetHooks(&hooks);
  Log_SetConsoleSink(Collect);
  g_lines.clear();

  Msg_InitCatalogue();
  g_autoCreate = 1;
  ASSERT_EQ(ZFile::WriteText(Path("a/b/c/f.txt"), QStringLiteral("deep"), nullptr, false), 0);
  EXPECT_EQ(Bytes(Path("a/b/c/f.txt")), QByteArray("deep"));

  g_autoCreate = 0;
  EXPECT_EQ(ZFile::WriteText(Path("x/y/f.txt"), QStringLiteral("deep"), nullptr, false), -1);
  EXPECT_FALSE(QDir(Path("x")).exists());
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0], QStringLiteral("The directory does not exist: ") + Path("x/y") + QLatin1Char('.'));
  // Reading needs no folder.
  QFile reader(Path("x/y/f.txt"));
  EXPECT_FALSE(ZFile::Open(QIODevice::ReadOnly, &reader));
  EXPECT_EQ(g_lines.size(), 1u);

  Log_SetConsoleSink(nullptr);
  App_SetHooks(nullptr);
}

TEST_F(FileTest, OutputFileSizeLimit) {
  const QByteArray head(20000, 'h');
  struct {
    qint64 size;
    qint64 expectedBefore;  // bytes kept before the new text
  } cases[] = {{OUTPUT_FILE_SIZE_LIMIT, OUTPUT_FILE_SIZE_LIMIT}, {OUTPUT_FILE_SIZE_LIMIT + 1, 16000}};
  // The time-stamp file and a console log alike.
  for (I32 kind : {OUTPUT_FILE_TRACE_TIMESTAMPS, OUTPUT_FILE_CONSOLE_LOG}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << kind << " " << c.size);
      const QByteArray path = Path("out.log").toUtf8();
      ASSERT_EQ(ZFile::OpenOutputFile(kind, path.constData()), 1);
      QByteArray big = head;
      big.resize(c.size, 'z');
      ASSERT_EQ(ZFile::WriteOutputFile(kind, big.constData(), big.size()), 0);
      ASSERT_EQ(ZFile::WriteOutputFile(kind, "tail"), 0);
      if (kind == OUTPUT_FILE_CONSOLE_LOG) ZFile::CloseOutputFile(kind);
      const QByteArray contents = Bytes(Path("out.log"));
      ASSERT_EQ(contents.size(), c.expectedBefore + 4);
      EXPECT_EQ(contents.left(16000), head.left(16000));
      EXPECT_TRUE(contents.endsWith("tail"));
    }
  }
  // Reopening empties the time-stamp file at once.
  ASSERT_EQ(ZFile::OpenOutputFile(OUTPUT_FILE_TRACE_TIMESTAMPS, Path("out.log").toUtf8().constData()), 1);
  EXPECT_EQ(Bytes(Path("out.log")).size(), 0);
  ZFile::CloseOutputFile(OUTPUT_FILE_TRACE_TIMESTAMPS);
}

// A log replaces its old file when it starts and is on the disk line by line as it is written, not only
// when it closes: a crash loses no line written before it.
TEST_F(FileTest, ConsoleAndTerminalLogsAreOnTheDiskAsTheyGo) {
  for (I32 kind : {OUTPUT_FILE_CONSOLE_LOG, OUTPUT_FILE_TERMINAL_LOG}) {
    SCOPED_TRACE(kind);
    Put(Path("session.log"), "the old log\n");
    ASSERT_EQ(ZFile::OpenOutputFile(kind, Path("session.log").toUtf8().constData()), 1);
    EXPECT_EQ(Bytes(Path("session.log")), QByteArray());
    ASSERT_EQ(ZFile::WriteOutputFile(kind, "line 1\n"), 0);
    EXPECT_EQ(Bytes(Path("session.log")), QByteArray("line 1\n"));
    ASSERT_EQ(ZFile::WriteOutputFile(kind, "line 2\n"), 0);
    EXPECT_EQ(Bytes(Path("session.log")), QByteArray("line 1\nline 2\n"));
    // Reopening the kind on another file leaves the first as it was written.
    ASSERT_EQ(ZFile::OpenOutputFile(kind, Path("other.log").toUtf8().constData()), 1);
    EXPECT_EQ(Bytes(Path("session.log")), QByteArray("line 1\nline 2\n"));
    ZFile::CloseOutputFile(kind);
    EXPECT_EQ(Bytes(Path("other.log")), QByteArray());
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    QFile::remove(Path("other.log"));
  }
  // A write the disk does not take whole is reported; what went out before stays.
  const QByteArray path = Path("full.log").toUtf8();
  const savefailure::Outcome o = savefailure::RunLimited(
      [&] {
        if (ZFile::OpenOutputFile(OUTPUT_FILE_CONSOLE_LOG, path.constData()) != 1) return true;
        const bool first = ZFile::WriteOutputFile(OUTPUT_FILE_CONSOLE_LOG, "kept line\n") == 0;
        const QByteArray big(1000, 'n');
        const bool second = ZFile::WriteOutputFile(OUTPUT_FILE_CONSOLE_LOG, big.constData(), big.size()) == 0;
        return !first || second;
      },
      savefailure::Stop::Refused);
  EXPECT_TRUE(o.exited && o.code == 1) << o.code;
  EXPECT_TRUE(Bytes(Path("full.log")).startsWith("kept line\n"));
}

TEST_F(FileTest, SavesKeepPermissionsLinksAndDevices) {
  Put(Path("kept.txt"), "old");
  ASSERT_EQ(chmod(Path("kept.txt").toUtf8().constData(), 0640), 0);
  ASSERT_EQ(ZFile::WriteText(Path("kept.txt"), QStringLiteral("new"), nullptr, false), 0);
  EXPECT_EQ(Bytes(Path("kept.txt")), QByteArray("new"));
  struct stat st {};
  ASSERT_EQ(stat(Path("kept.txt").toUtf8().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A link stays a link; the file it names is replaced.
  ASSERT_TRUE(QFile::link(Path("kept.txt"), Path("link.txt")));
  ASSERT_EQ(ZFile::WriteText(Path("link.txt"), QStringLiteral("through"), nullptr, false), 0);
  EXPECT_TRUE(QFileInfo(Path("link.txt")).isSymLink());
  EXPECT_EQ(Bytes(Path("kept.txt")), QByteArray("through"));

  // A device is written, never replaced.
  ASSERT_EQ(ZFile::WriteText(QStringLiteral("/dev/null"), QStringLiteral("gone"), nullptr, false), 0);
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  // A writer dropped without Close leaves the old file and nothing beside it.
  {
    const std::unique_ptr<QFileDevice> writer = ZFile::NewWriter(Path("kept.txt"));
    ASSERT_TRUE(ZFile::Open(QIODevice::WriteOnly, writer.get()));
    ASSERT_EQ(ZFile::WriteData("half", 4, writer.get()), 4);
  }
  EXPECT_EQ(Bytes(Path("kept.txt")), QByteArray("through"));
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
}

// Every writer of this layer on a full disk and killed in a write: the old file stays whole.
TEST_F(FileTest, AFailedSaveKeepsTheOldFile) {
  const QString target = Path("target.txt");
  Put(target, QByteArray(300, 'o'));
  const QString text = QString(1000, QLatin1Char('n'));
  const QByteArray big(1000, 'n');
  // More than the write buffer holds: the system takes the first part of the one large write and reports
  // the rest only as a shorter count, which must fail the save even where the caller does not look.
  const QByteArray huge(64 * 1024, 'h');
  struct {
    const char* what;
    std::function<bool()> save;
    rlim_t limit = 64;
  } writers[] = {
      {"WriteText", [&] { return ZFile::WriteText(target, text, nullptr, true) == 0; }},
      {"writer cut short",
       [&] {
         const std::unique_ptr<QFileDevice> file = ZFile::NewWriter(target);
         if (!ZFile::Open(QIODevice::WriteOnly, file.get())) return false;
         ZFile::WriteData(huge.constData(), huge.size(), file.get());
         return ZFile::Close(file.get());
       },
       20000},
      {"writer",
       [&] {
         const std::unique_ptr<QFileDevice> file = ZFile::NewWriter(target);
         return ZFile::Open(QIODevice::WriteOnly | QIODevice::Text, file.get()) &&
                ZFile::WriteData(big.constData(), big.size(), file.get()) == big.size() &&
                ZFile::Close(file.get());
       }},
  };
  for (const auto& w : writers) {
    savefailure::ExpectOldFileKept(w.what, target, w.save, w.limit);
    // Without the limit the same save replaces the file.
    ASSERT_TRUE(w.save()) << w.what;
    EXPECT_NE(Bytes(target), QByteArray(300, 'o')) << w.what;
    Put(target, QByteArray(300, 'o'));
  }
}

TEST_F(FileTest, OpenOutputFileRefusals) {
  const QByteArray path = Path("kept.log").toUtf8();
  ASSERT_EQ(ZFile::OpenOutputFile(OUTPUT_FILE_TRACE_TIMESTAMPS, path.constData()), 1);
  EXPECT_EQ(ZFile::OpenOutputFile(4, path.constData()), 0);
  EXPECT_EQ(ZFile::OpenOutputFile(-1, path.constData()), 0);
  EXPECT_EQ(ZFile::OpenOutputFile(OUTPUT_FILE_TRACE_TIMESTAMPS, nullptr), 0);
  EXPECT_EQ(ZFile::OpenOutputFile(OUTPUT_FILE_TRACE_TIMESTAMPS, ""), 0);
  ASSERT_EQ(ZFile::WriteOutputFile(OUTPUT_FILE_TRACE_TIMESTAMPS, "still open"), 0);
  EXPECT_EQ(Bytes(Path("kept.log")), QByteArray("still open"));
  ZFile::CloseOutputFile(OUTPUT_FILE_TRACE_TIMESTAMPS);

  // A UTF-8 path names the file it says.
  const QString name = Path("gr\u00fc\u00df.log");
  ASSERT_EQ(ZFile::OpenOutputFile(OUTPUT_FILE_TRACE_TIMESTAMPS, name.toUtf8().constData()), 1);
  ZFile::WriteOutputFile(OUTPUT_FILE_TRACE_TIMESTAMPS, "x");
  ZFile::CloseOutputFile(OUTPUT_FILE_TRACE_TIMESTAMPS);
  EXPECT_EQ(Bytes(name), QByteArray("x"));
}

TEST_F(FileTest, RawHandles) {
  const QByteArray existing = Path("raw.bin").toUtf8();
  const QByteArray fresh = Path("fresh.bin").toUtf8();
  Put(Path("raw.bin"), QByteArray(10, 'r'));
  auto sizeOf = [](int fd) {
    struct stat st {};
    fstat(fd, &st);
    return static_cast<long>(st.st_size);
  };
  auto accessOf = [](int fd) { return fcntl(fd, F_GETFL) & O_ACCMODE; };

  struct {
    const QByteArray* path;
    U32 flags;
    bool opens;
    int access;
    long size;      // after the open
    long position;  // after the open
  } cases[] = {
      {&existing, 0x13, true, O_RDWR, 10, 0},     // opens the existing file, keeps it
      {&existing, 0x41, true, O_RDONLY, 10, 10},  // read and positioned at the end
      {&existing, 0x91, false, 0, 0, 0},          // must be new
      {&existing, 0x20, false, 0, 0, 0},          // truncating needs write access
      {&existing, 0x22, true, O_WRONLY, 0, 0},    // truncates an existing file
      {&fresh, 0x01, false, 0, 0, 0},             // missing, no create
      {&fresh, 0x22, false, 0, 0, 0},             // truncate does not create
      {&fresh, 0x13, true, O_RDWR, 0, 0},         // creates
      {&fresh, 0x33, true, O_RDWR, 0, 0},         // create and truncate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    if (c.path == &existing) Put(Path("raw.bin"), QByteArray(10, 'r'));
    if (c.path == &fresh && c.flags != 0x33) QFile::remove(Path("fresh.bin"));
    const UTIL_FILE_HANDLE fd = Util_OpenFileHandle(c.path->constData(), c.flags);
    if (!c.opens) {
      EXPECT_EQ(fd, UTIL_INVALID_FILE_HANDLE);
      continue;
    }
    ASSERT_NE(fd, UTIL_INVALID_FILE_HANDLE);
    EXPECT_EQ(accessOf(fd), c.access);
    EXPECT_EQ(sizeOf(fd), c.size);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), c.position);
    close(fd);
  }
  EXPECT_EQ(Util_OpenFileHandle(nullptr, 1), UTIL_INVALID_FILE_HANDLE);
  EXPECT_EQ(Util_OpenFileHandle("", 1), UTIL_INVALID_FILE_HANDLE);
}

TEST(FileMemory, AllocAndFree) {
  void* p = Util_AllocOrWarn(64);
  ASSERT_NE(p, nullptr);
  memset(p, 0xAB, 64);
  Util_FreeMem(p);
  Util_FreeMem(nullptr);
  void* zero = Util_AllocOrWarn(0);
  EXPECT_NE(zero, nullptr);
  Util_FreeMem(zero);
}
