// Application log: line preparation, routing to the three outputs, prefixes, file batching, the ELF error
// filter, the Qt message handler, the OnError hook and concurrent logging.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/app.h"
#include "foundation/clock.h"
#include "foundation/cmd_line_params.h"
#include "foundation/elf_error_info.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/messages.h"

namespace {

struct CONSOLE_LINE {
  QString text;
  I32 msgClass;
};
std::mutex g_consoleMutex;
std::vector<CONSOLE_LINE> g_console;

// The log's clock in these tests: it moves only when a test moves it.
std::atomic<U64> g_now{5000};
U64 TestClock() { return g_now.load(); }

void ConsoleSink(const QString& text, I32 msgClass) {
  std::lock_guard<std::mutex> lock(g_consoleMutex);
  g_console.push_back({text, msgClass});
}

// Everything written to standard output while it lives.
class CStdoutCapture {
 public:
  CStdoutCapture() {
    fflush(stdout);
    m_path = std::string(P_tmpdir) + "/corvane_log_stdout_XXXXXX";
    m_fd = mkstemp(m_path.data());
    unlink(m_path.c_str());  // kept open through m_fd; gone when the capture ends
    m_saved = dup(1);
    dup2(m_fd, 1);
  }
  ~CStdoutCapture() { Restore(); }
  std::string Text() {
    Restore();
    return m_text;
  }

 private:
  void Restore() {
    if (m_saved < 0) return;
    fflush(stdout);
    dup2(m_saved, 1);
    close(m_saved);
    m_saved = -1;
    char buf[4096];
    ssize_t n;
    lseek(m_fd, 0, SEEK_SET);
    while ((n = read(m_fd, buf, sizeof(buf))) > 0) m_text.append(buf, static_cast<size_t>(n));
    close(m_fd);
  }
  std::string m_path;
  std::string m_text;
  int m_fd = -1;
  int m_saved = -1;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App_GuiThreadId = QThread::currentThreadId();
    Clock_SetSource(TestClock);
    ASSERT_TRUE(m_dir.isValid());
    Configure(false, QString(), QString());
    {
      std::lock_guard<std::mutex> lock(g_consoleMutex);
      g_console.clear();
    }
    Log_SetConsoleSink(ConsoleSink);
  }
  void TearDown() override {
    Clock_SetSource(nullptr);
    Log_SetConsoleSink(nullptr);
    Log_SetScriptHooks(nullptr);
    ZFile::CloseOutputFile(OUTPUT_FILE_APP_LOG);
    CmdLineParams = CmdLineParamsDefault;
    App_ResetPathCaches();
    Log_ResetState();
  }

  // As start-up does it: command-line record, then the log file opened from the cached path.
  void Configure(bool debug, const QString& logFile, const QString& interval) {
    ZFile::CloseOutputFile(OUTPUT_FILE_APP_LOG);
    CmdLineParams = CmdLineParamsDefault;
    CmdLineParams.Debug = debug;
    CmdLineParams.LogFile = logFile;
    CmdLineParams.LogInterval = interval;
    App_ResetPathCaches();
    Log_ResetState();
    if (const char* path = App_GetLogFilePath()) {
      ASSERT_EQ(ZFile::OpenOutputFile(OUTPUT_FILE_APP_LOG, path), 1);
    }
  }
  QString LogPath() const { return m_dir.path() + QStringLiteral("/app.log"); }
  QByteArray LogContents() const {
    QFile f(LogPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  std::vector<CONSOLE_LINE> Console() {
    std::lock_guard<std::mutex> lock(g_consoleMutex);
    return g_console;
  }

  QTemporaryDir m_dir;
};

}  // namespace

TEST_F(LogTest, LineIsTrimmedCapitalisedAndPrefixed) {
  Configure(true, QString(), QString());
  CStdoutCapture out;
  EXPECT_EQ(Log_Write("hello\r\n  ", MSG_GUI_INFO), 0);
  EXPECT_EQ(out.Text(), "[i]  GUI  0000:000  Hello\n");
  const auto console = Console();
  ASSERT_EQ(console.size(), 1u);
  EXPECT_EQ(console[0].text, QStringLiteral("Hello"));
  EXPECT_EQ(console[0].msgClass, -1);
}

// The time column counts from the first prefixed line: seconds (at least four digits) and milliseconds.
TEST_F(LogTest, TimeSinceTheFirstPrefixedLine) {
  Configure(true, QString(), QString());
  struct {
    U64 after;
    const char* column;
  } cases[] = {{0, "0000:000"}, {7, "0000:007"}, {1500, "0001:500"}, {12345678, "12345:678"}};
  const U64 base = 1000000;
  g_now = base;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    g_now = base + c.after;
    CStdoutCapture out;
    EXPECT_EQ(Log_Write("tick", MSG_GUI_INFO), 0);
    EXPECT_EQ(out.Text(), std::string("[i]  GUI  ") + c.column + "  Tick\n");
  }
  // A reset starts the count again at the next line.
  Log_ResetState();
  g_now = base + 99999;
  CStdoutCapture out;
  EXPECT_EQ(Log_Write("again", MSG_GUI_INFO), 0);
  EXPECT_EQ(out.Text(), "[i]  GUI  0000:000  Again\n");
}

TEST_F(LogTest, TagsAndConsoleClasses) {
  struct {
    MSG_FLAGS flags;
    const char* prefix;
    I32 consoleClass;
  } cases[] = {
      {0x841, "[i]  GUI  ", -1},  {0x842, "[W]  GUI  ", 13},  {0x844, "[E]  GUI  ", 14},
      {0x846, "[W]  GUI  ", 14},  // warning wins in the tag, error in the console class
      {0x1041, "[i]  BCK  ", -1}, {0x241, "[i]  QRX  ", 16},  {0x242, "[W]  QRX  ", 13},
      {0x441, "[i]  SCR  ", 15},  {0x444, "[E]  SCR  ", 15},  {0x141, "[i]  ELF  ", -1},
      {0x941, "[i]  ELF  ", -1},  // first match: ELF before GUI
      {0x1A41, "[i]  GUI  ", 16}, {0x2041, "[i]  UNK  ", -1}, {0xBC, "[E]  UNK  ", 14},
      {0x41, "[i]  UNK  ", -1},
  };
  Configure(true, QString(), QString());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    {
      std::lock_guard<std::mutex> lock(g_consoleMutex);
      g_console.clear();
    }
    CStdoutCapture out;
    EXPECT_EQ(Log_Write("text", c.flags), 0);
    const std::string written = out.Text();
    EXPECT_EQ(written.rfind(c.prefix, 0), 0u) << written;
    EXPECT_EQ(written.substr(written.size() - 5), "Text\n");
    const auto console = Console();
    ASSERT_EQ(console.size(), 1u);
    EXPECT_EQ(console[0].msgClass, c.consoleClass);
  }
}

TEST_F(LogTest, OutputsFollowFlagsAndOptions) {
  // Standard output only with "debug", the file only with "logfile", the console by its bit alone.
  Configure(false, QString(), QStringLiteral("0"));
  {
    CStdoutCapture out;
    EXPECT_EQ(Log_Write("to stdout", MSG_FLAG_STDOUT | MSG_FLAG_INFO), 0);
    EXPECT_EQ(Log_Write("to file", MSG_FLAG_LOGFILE | MSG_FLAG_INFO), 0);
    EXPECT_EQ(out.Text(), "");
  }
  EXPECT_TRUE(Console().empty());
  EXPECT_EQ(Log_Callback("file only", MSG_FLAG_LOGFILE | MSG_FLAG_INFO), -1);
  EXPECT_EQ(Log_Callback("stdout only", MSG_FLAG_STDOUT | MSG_FLAG_INFO), -1);
  EXPECT_EQ(Log_InfoToFile(QStringLiteral("x")), -1);
  EXPECT_EQ(Log_Callback("console", MSG_FLAG_CONSOLE | MSG_FLAG_INFO), 0);
  EXPECT_EQ(Console().size(), 1u);

  Configure(true, LogPath(), QStringLiteral("0"));
  {
    CStdoutCapture out;
    EXPECT_EQ(Log_Callback("both", 0x819), 0);
    EXPECT_EQ(Log_InfoToFile(QStringLiteral("file only")), 0);
    EXPECT_EQ(out.Text(), "[i]  GUI  0000:000  Both\n");
  }
  EXPECT_EQ(LogContents(), QByteArray("[i]  GUI  0000:000  Both\n[i]  GUI  0000:000  File only\n"));
  EXPECT_EQ(Console().size(), 1u);  // neither line asked for the console

  EXPECT_EQ(Log_Write(nullptr, MSG_GUI_INFO), -1);
  EXPECT_EQ(Log_Write("", MSG_GUI_INFO), -1);
  EXPECT_EQ(Log_Info(QString()), -1);
}

TEST_F(LogTest, FlushThreshold) {
  struct {
    const char* interval;
    int linesBeforeWrite;  // lines of 25 bytes each ("[i]  GUI  0000:000  Xxxx\n")
  } cases[] = {{"abc", 21}, {"", 21}, {"0", 1}, {"-5", 1}, {"100", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interval);
    Configure(false, LogPath(), QString::fromLatin1(c.interval));
    int lines = 0;
    while (LogContents().isEmpty() && lines < 100) {
      Log_Write("line", MSG_FLAG_LOGFILE | MSG_FLAG_INFO | MSG_FLAG_SRC_GUI);
      ++lines;
    }
    EXPECT_EQ(lines, c.linesBeforeWrite);
    EXPECT_EQ(LogContents().size(), 25 * lines);
  }
}

TEST_F(LogTest, LongTextIsCutAndLosesItsPrefixInTheFile) {
  Configure(true, LogPath(), QStringLiteral("0"));
  const std::string longText(3000, 'x');
  CStdoutCapture out;
  EXPECT_EQ(Log_Write(longText.c_str(), MSG_GUI_INFO), 0);
  const std::string cut = "X" + std::string(2047, 'x');
  EXPECT_EQ(out.Text(), cut + "\n");  // no room for the prefix on standard output either
  EXPECT_EQ(LogContents(), QByteArray::fromStdString(cut + "\n"));
  EXPECT_EQ(Console().at(0).text.size(), 2048);

  // A text that fits with prefix and line end keeps its prefix.
  Configure(false, LogPath(), QStringLiteral("0"));
  const std::string fits(2048 - 20 - 1, 'y');
  EXPECT_EQ(Log_Write(fits.c_str(), MSG_GUI_INFO), 0);
  EXPECT_EQ(LogContents(), QByteArray::fromStdString("[i]  GUI  0000:000  Y" + fits.substr(1) + "\n"));

  // A cut never splits a UTF-8 sequence.
  Configure(false, LogPath(), QStringLiteral("0"));
  const std::string utf8 = std::string(2047, 'a') + "\xc3\xa9" + "tail";
  EXPECT_EQ(Log_Write(utf8.c_str(), MSG_GUI_INFO), 0);
  EXPECT_EQ(LogContents(), QByteArray::fromStdString("A" + std::string(2046, 'a') + "\n"));
}

TEST_F(LogTest, FlushAndCloseWritesTheRest) {
  Configure(false, LogPath(), QString());
  Log_Info(QStringLiteral("kept in the buffer"));
  EXPECT_TRUE(LogContents().isEmpty());
  Log_FlushAndCloseFile();
  EXPECT_EQ(LogContents(), QByteArray("[i]  GUI  0000:000  Kept in the buffer\n"));
  EXPECT_EQ(ZFile::GetOutputFile(OUTPUT_FILE_APP_LOG), nullptr);
  Log_Info(QStringLiteral("after the end"));
  EXPECT_EQ(LogContents(), QByteArray("[i]  GUI  0000:000  Kept in the buffer\n"));
}

TEST_F(LogTest, ElfErrorsOncePerProgramFile) {
  int fileA = 0, fileB = 0;
  Log_ElfError("bad DIE", 0x44, &fileA);
  Log_ElfError("bad DIE", 0x44, &fileA);
  Log_ElfError("other", 0x44, &fileA);
  std::thread([&] { Log_ElfError("bad DIE", 0x44, &fileA); }).join();  // other threads log every time
  Log_ElfError("bad DIE", 0x44, &fileB);
  Log_ElfError("bad DIE", 0x44, &fileB);
  Log_ElfError("silent", 0x1A, &fileB);  // standard output and file only: neither is active
  std::vector<QString> texts;
  for (const auto& l : Console()) texts.push_back(l.text);
  EXPECT_EQ(texts, (std::vector<QString>{"Bad DIE", "Other", "Bad DIE", "Bad DIE"}));

  // The ELF source bit is added.
  Configure(true, QString(), QString());
  CStdoutCapture out;
  Log_ElfError("warn", 0x1A, &fileA);
  EXPECT_EQ(out.Text(), "[W]  ELF  0000:000  Warn\n");
}

namespace {
int g_elfFile = 0;
const void* CurrentElfFile() { return &g_elfFile; }
}  // namespace

TEST_F(LogTest, ElfRecordsMapToCatalogueMessages) {
  Msg_InitCatalogue();
  Log_SetElfCurrentFileGetter(CurrentElfFile);
  ELF_ERROR_INFO mapped{};
  mapped.code = 63;  // the ELF magic check: catalogue entry 0
  mapped.flags = 0x19;
  mapped.text = "ignored: the catalogue has it";
  ELF_ERROR_INFO own{};
  own.code = 9999;
  own.flags = 0x42;
  own.text = "module's own text";
  Log_ElfParserError(&mapped);
  Log_ElfParserError(&mapped);
  Log_ElfParserError(&own);
  Log_ElfParserError(nullptr);
  Log_SetElfCurrentFileGetter(nullptr);
  const auto console = Console();
  ASSERT_EQ(console.size(), 2u);
  EXPECT_EQ(console[0].text, QStringLiteral("Error (0): File not tagged with ELF magic number."));
  EXPECT_EQ(console[0].msgClass, 14);
  EXPECT_EQ(console[1].text, QStringLiteral("Module's own text"));
  EXPECT_EQ(console[1].msgClass, 13);
}

TEST_F(LogTest, QtMessages) {
  const QMessageLogContext context;
  Log_QtMessageHandler(QtWarningMsg, context, QStringLiteral("dropped warning"));
  Log_QtMessageHandler(QtDebugMsg, context, QStringLiteral("dropped debug"));
  Log_QtMessageHandler(QtInfoMsg, context, QStringLiteral("dropped info"));
  Log_QtMessageHandler(QtCriticalMsg, context, QStringLiteral("critical"));
  auto console = Console();
  ASSERT_EQ(console.size(), 1u);
  EXPECT_EQ(console[0].text, QStringLiteral("Critical"));
  EXPECT_EQ(console[0].msgClass, 14);

  Configure(true, QString(), QString());
  CStdoutCapture out;
  Log_QtMessageHandler(QtWarningMsg, context, QStringLiteral("w"));
  Log_QtMessageHandler(QtInfoMsg, context, QStringLiteral("i"));
  EXPECT_EQ(out.Text(), "[W]  UNK  0000:000  W\n[i]  UNK  0000:000  I\n");
  EXPECT_EQ(Console().size(), 1u);  // debug and warning lines do not go to the console
}

namespace {
struct SCRIPT_FAKE {
  bool defined = true;
  bool errorAfterCall = false;
  int reports = 0;
  std::vector<QString> calls;
  std::vector<QString> names;
  std::vector<U32> hashes;
} g_script;

bool FakeDefined(I32 id) { return id == 18 && g_script.defined; }
I32 FakeCall(const QString& name, U32 hash, const QList<QVariant>& args, QVariant* result) {
  g_script.names.push_back(name);
  g_script.hashes.push_back(hash);
  g_script.calls.push_back(args.value(0).toString());
  if (result) *result = 0;
  return 0;
}
bool FakeInError() { return g_script.errorAfterCall; }
bool FakeReport() {
  ++g_script.reports;
  return true;
}
QString FakeEventName(I32 id) { return id == 18 ? QStringLiteral("OnError") : QString(); }
}  // namespace

TEST_F(LogTest, ErrorsOnTheGuiThreadRunOnError) {
  g_script = SCRIPT_FAKE();
  const LOG_SCRIPT_HOOKS hooks{FakeDefined, FakeCall, FakeInError, FakeReport, FakeEventName};
  Log_SetScriptHooks(&hooks);

  Log_Error(QStringLiteral("boom"));
  Log_Warning(QStringLiteral("not an error"));
  std::thread([] { Log_Error(QStringLiteral("from the probe thread")); }).join();
  ASSERT_EQ(g_script.calls.size(), 1u);
  EXPECT_EQ(g_script.calls[0], QStringLiteral("Boom"));  // neither output added a prefix
  EXPECT_EQ(g_script.names[0], QStringLiteral("OnError"));
  // djb2 of "OnError", worked out by hand with h = h * 33 + c.
  U32 h = 5381;
  for (char c : std::string("OnError")) h = h * 33 + static_cast<U32>(c);
  EXPECT_EQ(g_script.hashes[0], h);
  EXPECT_EQ(g_script.reports, 0);

  // With the file active the handler sees the line as the file received it.
  Configure(false, LogPath(), QStringLiteral("0"));
  Log_Error(QStringLiteral("second"));
  ASSERT_EQ(g_script.calls.size(), 2u);
  EXPECT_EQ(g_script.calls[1], QStringLiteral("[E]  GUI  0000:000  Second\n"));

  g_script.errorAfterCall = true;
  Log_Error(QStringLiteral("third"));
  EXPECT_EQ(g_script.reports, 1);

  g_script.defined = false;
  Log_Error(QStringLiteral("fourth"));
  EXPECT_EQ(g_script.calls.size(), 3u);
}

// The console sink runs with the log free: the console adds a line at once on the GUI thread, and what it
// does there may log again (here from another thread, which would wait forever for a held lock).
TEST_F(LogTest, TheConsoleSinkRunsWithTheLogFree) {
  static std::atomic<bool> otherLogged{false};
  static std::atomic<bool> sinkSawIt{false};
  otherLogged = false;
  sinkSawIt = false;
  Log_SetConsoleSink([](const QString& text, I32 msgClass) {
    ConsoleSink(text, msgClass);
    if (text != QStringLiteral("Outer")) return;
    std::thread other([] {
      Log_Write("inner", MSG_GUI_WARNING);
      otherLogged = true;
    });
    for (int i = 0; i < 5000 && !otherLogged; ++i) usleep(1000);
    sinkSawIt = otherLogged.load();
    if (sinkSawIt)
      other.join();
    else
      other.detach();  // it waits for the lock this call holds; it logs once the call returns
  });
  Log_Write("outer", MSG_GUI_WARNING);
  ASSERT_TRUE(sinkSawIt.load());
  std::lock_guard<std::mutex> lock(g_consoleMutex);
  ASSERT_EQ(g_console.size(), 2u);
  EXPECT_EQ(g_console[0].text, QStringLiteral("Outer"));
  EXPECT_EQ(g_console[1].text, QStringLiteral("Inner"));
}

// Eight threads log at once to the file, standard output and the console; every line must arrive once and
// whole.
TEST_F(LogTest, ConcurrentLinesAreNeitherLostNorMangled) {
  constexpr int kThreads = 8;
  constexpr int kLines = 1500;
  Configure(true, LogPath(), QStringLiteral("300"));
  std::string printed;
  {
    CStdoutCapture out;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < kLines; ++i) {
          const std::string text = "thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                                   std::string(static_cast<size_t>(i % 50), static_cast<char>('a' + t));
          if (i % 2)
            Log_Write(text.c_str(), 0x1041);
          else
            Log_Info(QString::fromStdString(text));
        }
      });
    }
    for (auto& th : threads) th.join();
    Log_FlushAndCloseFile();
    printed = out.Text();
  }

  auto check = [&](const std::string& all, const char* what) {
    SCOPED_TRACE(what);
    std::set<std::string> seen;
    size_t start = 0;
    int count = 0;
    while (start < all.size()) {
      size_t end = all.find('\n', start);
      ASSERT_NE(end, std::string::npos);
      const std::string line = all.substr(start, end - start);
      start = end + 1;
      ++count;
      // "[i]  GUI  0000:123  Thread 3 line 17 ddd..."
      ASSERT_GT(line.size(), 20u) << line;
      EXPECT_TRUE(line.rfind("[i]  GUI  ", 0) == 0 || line.rfind("[i]  BCK  ", 0) == 0) << line;
      const std::string text = line.substr(line.find("  Thread ") + 2);
      int t = -1, i = -1;
      ASSERT_EQ(sscanf(text.c_str(), "Thread %d line %d", &t, &i), 2) << line;
      const std::string expected = "Thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                                   std::string(static_cast<size_t>(i % 50), static_cast<char>('a' + t));
      std::string trimmed = expected;
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
      EXPECT_EQ(text, trimmed);
      EXPECT_TRUE(seen.insert(text).second) << "twice: " << text;
    }
    EXPECT_EQ(count, kThreads * kLines);
  };
  check(LogContents().toStdString(), "log file");
  check(printed, "standard output");
  EXPECT_EQ(Console().size(), static_cast<size_t>(kThreads * kLines));
}
