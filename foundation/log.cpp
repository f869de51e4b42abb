// The log's lock is a plain std::mutex: it is taken from any thread, including Qt's own through the message
// handler, and the console sink and the OnError hook run only after it is released.
#include "foundation/log.h"

#include <QSet>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "foundation/app.h"
#include "foundation/clock.h"
#include "foundation/cmd_line_params.h"
#include "foundation/elf_error_info.h"
#include "foundation/file.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"

namespace {

// Passed to the script hooks both to ask for a handler and to get its name.
constexpr I32 kScriptEventOnError = 18;
// Compared with the size of the buffered text in bytes.
constexpr I32 kDefaultFlushThreshold = 512;

// The mutex covers the file buffer, the threshold and the clock fields as Log_Write uses them. The
// ELF fields rely on the GUI thread instead.
struct LOG_STATE {
  std::mutex mutex;
  QByteArray fileBuffer;
  // -1 means not read yet; Log_Write fetches it at the first line for the file.
  I32 flushThreshold = -1;
  bool clockStarted = false;
  U64 timeBase = 0;  // the clock at the first prefixed line
  // Seen ELF error texts; GUI thread only.
  QSet<U32> seenElfErrors;
  const void* elfFile = nullptr;
  QString lastElfError;  // GUI thread only
};

LOG_STATE& State() {
  static LOG_STATE* state = new LOG_STATE;  // never destroyed: threads may log during exit
  return *state;
}

// Atomic because a thread may log while the sink is being set.
std::atomic<LOG_CONSOLE_SINK> g_consoleSink{nullptr};
LOG_SCRIPT_HOOKS g_scriptHooks{};
std::atomic<LOG_ELF_FILE_GETTER> g_elfCurrentFile{nullptr};

// False until App_GuiThreadId is set, so lines logged before that run no script handler.
bool OnGuiThread() { return App_GuiThreadId && QThread::currentThreadId() == App_GuiThreadId; }

// A warning wins when both bits are set, while ConsoleClass tests the error first.
const char* LevelTag(MSG_FLAGS flags) {
  if (flags & MSG_FLAG_WARNING) return "[W]";
  if (flags & MSG_FLAG_ERROR) return "[E]";
  return "[i]";
}

// The order of the tests decides between several source bits. ELF comes first, so the bit that
// Log_ElfError adds outranks the source already in the flags.
const char* SourceTag(MSG_FLAGS flags) {
  if (flags & MSG_FLAG_SRC_ELF) return "ELF";
  if (flags & MSG_FLAG_SRC_GUI) return "GUI";
  if (flags & MSG_FLAG_SRC_BACKGROUND) return "BCK";
  if (flags & MSG_FLAG_SRC_PROBE) return "QRX";
  if (flags & MSG_FLAG_SRC_SCRIPT) return "SCR";
  return "UNK";
}

// The script source is tested before the level, so an error from a script keeps the script class.
// -1 stands for a line without a class of its own.
I32 ConsoleClass(MSG_FLAGS flags) {
  if (flags & MSG_FLAG_SRC_SCRIPT) return 15;
  if (flags & MSG_FLAG_ERROR) return 14;
  if (flags & MSG_FLAG_WARNING) return 13;
  if (flags & MSG_FLAG_SRC_PROBE) return 16;
  return -1;
}

bool WantsStdout(MSG_FLAGS flags) { return flags & (MSG_FLAG_STDOUT | MSG_FLAG_ALL_OUTPUTS); }
bool WantsFile(MSG_FLAGS flags) { return flags & (MSG_FLAG_LOGFILE | MSG_FLAG_ALL_OUTPUTS); }
bool WantsConsole(MSG_FLAGS flags) { return flags & (MSG_FLAG_CONSOLE | MSG_FLAG_ALL_OUTPUTS); }

// Text that is not a decimal number gives the default. A value of 0 or less makes each line for
// the file go out at once.
I32 FlushThreshold() {
  bool ok = false;
  const int value = CmdLineParams.LogInterval.toInt(&ok, 10);
  return ok ? value : kDefaultFlushThreshold;
}

// Length of the first n bytes of text cut back so that no UTF-8 sequence is split.
size_t CutLength(const char* text, size_t n) {
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  // text[n] is the first byte left out, so it must be readable. While it is a continuation byte
  // (10xxxxxx) the cut would split a sequence, and n steps back: C3 A9 cut at 1 becomes a cut at
  // 0.
  return n;
}

// Runs the project script's OnError handler with the line as it was written.
void RunOnErrorHook(const char* line) {
  // Works on a copy, so the four hooks tested here are the ones called, even if the handler
  // installs others.
  const LOG_SCRIPT_HOOKS hooks = g_scriptHooks;
  if (!hooks.IsEventHandlerDefined || !hooks.CallFunction || !hooks.IsInErrorState || !hooks.GetEventName)
    return;
  if (!hooks.IsEventHandlerDefined(kScriptEventOnError)) return;
  const QString name = hooks.GetEventName(kScriptEventOnError);
  const QList<QVariant> args{QString::fromUtf8(line)};
  QVariant result;
  hooks.CallFunction(name, Util_HashString(name), args, &result);
  if (hooks.IsInErrorState() && hooks.ReportScriptErrorOnce) hooks.ReportScriptErrorOnce();
}

}  // namespace

// Puts the level, source and time before the line in place, so line needs room for LOG_MAX_LINE
// characters and a terminator. The time is seconds and milliseconds since the first prefixed line:
// 12345 ms reads "0012:345". It takes no lock itself, because Log_Write calls it while holding the
// mutex, which is not recursive.
I32 Log_AddPrefix(char* line, MSG_FLAGS flags) {
  if (!line || !*line) return 0;
  LOG_STATE& s = State();
  const U64 now = Clock_Milliseconds();
  if (!s.clockStarted) {
    s.timeBase = now;
    s.clockStarted = true;
  }
  const U32 elapsed = static_cast<U32>(now - s.timeBase);
  char prefix[128];
  const int n = snprintf(prefix, sizeof(prefix), "%s  %s  %.04llu:%.03llu  ", LevelTag(flags),
                         SourceTag(flags), static_cast<unsigned long long>(elapsed / 1000),
                         static_cast<unsigned long long>(elapsed % 1000));
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(prefix)) return 0;
  const size_t textLen = strlen(line);
  // A line that would grow past LOG_MAX_LINE keeps its text and goes without a prefix; the result
  // is 0 either way.
  if (static_cast<size_t>(n) + textLen > static_cast<size_t>(LOG_MAX_LINE)) return 0;
  // The text moves before the prefix is copied in, with its terminator, since both use the same
  // bytes.
  memmove(line + n, line, textLen + 1);
  memcpy(line, prefix, static_cast<size_t>(n));
  return 0;
}

// Cleans the text once, then serves standard output, the file buffer and the console from it. The
// console gets the line without prefix, while standard output and the file share one prefix.
// Returns -1 only for a null or empty text.
I32 Log_Write(const char* text, MSG_FLAGS flags) {
  if (!text || !*text) return -1;
  // Text, the line end of the file and a terminator.
  char line[LOG_MAX_LINE + 2];
  QString consoleText;
  {
    LOG_STATE& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);

    // Looks one character past the limit to tell a text that just fits from a longer one, without
    // scanning all of a long text.
    size_t len = strnlen(text, LOG_MAX_LINE + 1);
    if (len > static_cast<size_t>(LOG_MAX_LINE)) len = CutLength(text, LOG_MAX_LINE);
    memcpy(line, text, len);
    line[len] = 0;
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r' || line[len - 1] == ' '))
      line[--len] = 0;
    if (line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 'a' + 'A');

    // Taken before the prefix goes into the same buffer. A null consoleText later means that no
    // console output is due.
    if (WantsConsole(flags) && g_consoleSink.load(std::memory_order_acquire))
      consoleText = QString::fromUtf8(line, static_cast<qsizetype>(len));

    bool prefixed = false;
    if (WantsStdout(flags) && CmdLineParams.Debug) {
      Log_AddPrefix(line, flags);
      // Must come before the file's line end is added, because puts writes its own.
      puts(line);
      prefixed = true;
    }

    if (WantsFile(flags) && App_GetLogFilePath()) {
      // Measured again, since the prefix may have made the line longer.
      len = strlen(line);
      if (len > 0) {
        line[len] = '\n';
        line[len + 1] = 0;
      }
      // Without standard output the prefix is still missing, and adding it now moves the line end
      // along with the text.
      if (!prefixed) Log_AddPrefix(line, flags);
      s.fileBuffer.append(line);
      if (s.flushThreshold == -1) s.flushThreshold = FlushThreshold();
      // Lines collect until the threshold is reached and then go out in one write, still under the
      // lock, which keeps lines from different threads in order.
      if (s.fileBuffer.size() >= s.flushThreshold) {
        ZFile::WriteOutputFile(OUTPUT_FILE_APP_LOG, s.fileBuffer.constData());
        s.fileBuffer.clear();
      }
    }
  }
  // Outside the lock: the console adds the line at once on the GUI thread, and what it does there (a Qt
  // warning, a log line of its own) may come back here.
  if (!consoleText.isNull())
    if (LOG_CONSOLE_SINK sink = g_consoleSink.load(std::memory_order_acquire))
      sink(consoleText, ConsoleClass(flags));
  // Runs after the lock is released, as the handler may log and Log_Write would then take the
  // mutex again.
  if ((flags & MSG_FLAG_ERROR) && OnGuiThread()) RunOnErrorHook(line);
  return 0;
}

// Lets callers skip work for a line that would go nowhere. The console counts as active by its
// flag alone, whether or not a sink is set.
bool Log_IsOutputActive(MSG_FLAGS flags) {
  if (WantsFile(flags) && App_GetLogFilePath()) return true;
  if (WantsStdout(flags) && CmdLineParams.Debug) return true;
  return WantsConsole(flags);
}

I32 Log_Callback(const char* text, MSG_FLAGS flags) {
  if (!Log_IsOutputActive(flags)) return -1;
  return Log_Write(text, flags);
}

// Returns -1 at once without a log file, before the text is converted.
I32 Log_InfoToFile(QString text) {
  if (!App_GetLogFilePath()) return -1;
  return Log_Write(Util_ToUtf8(text), MSG_GUI_LOGFILE_INFO);
}
I32 Log_Info(QString text) { return Log_Write(Util_ToUtf8(text), MSG_GUI_INFO); }
I32 Log_Warning(QString text) { return Log_Write(Util_ToUtf8(text), MSG_GUI_WARNING); }
I32 Log_Error(QString text) { return Log_Write(Util_ToUtf8(text), MSG_GUI_ERROR); }

// Critical and fatal messages are passed on even without a log file or debug mode; others are
// dropped then, before the conversion to UTF-8.
void Log_QtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  (void)context;
  MSG_FLAGS flags;
  bool always = false;
  switch (type) {
    case QtWarningMsg:
      flags = 0x9A;
      break;
    case QtCriticalMsg:
    case QtFatalMsg:
      flags = 0xBC;
      always = true;
      break;
    default:  // debug, info and anything newer
      flags = 0x99;
      break;
  }
  if (!always && !App_GetLogFilePath() && !CmdLineParams.Debug) return;
  Log_Write(text.toUtf8().constData(), flags);
}

// On the GUI thread each text is logged once per ELF file, and a different elfFile pointer starts
// a new round. Lines are compared by hash, so two with the same hash count as one. Other threads
// skip this filter.
void Log_ElfError(const char* line, MSG_FLAGS flags, const void* elfFile) {
  LOG_STATE& s = State();
  const bool gui = OnGuiThread();
  if (elfFile != s.elfFile && gui) {
    s.elfFile = elfFile;
    s.seenElfErrors.clear();
  }
  // Stored before the output and repeat tests, so Log_TakeLastElfError gets the text even if the
  // line is not logged.
  if (gui && (flags & MSG_FLAG_ERROR)) s.lastElfError = QString::fromUtf8(line);
  if (!Log_IsOutputActive(flags)) return;
  if (gui) {
    const U32 hash = Util_HashCString(line);
    if (s.seenElfErrors.contains(hash)) return;
    s.seenElfErrors.insert(hash);
  }
  Log_Write(line, flags | MSG_FLAG_SRC_ELF);
}

// The swap leaves the stored text empty, so an error is handed out only once.
QString Log_TakeLastElfError() {
  LOG_STATE& s = State();
  QString text;
  text.swap(s.lastElfError);
  return text;
}

void Log_SetElfCurrentFileGetter(LOG_ELF_FILE_GETTER getter) { g_elfCurrentFile.store(getter); }
LOG_ELF_FILE_GETTER Log_GetElfCurrentFileGetter() { return g_elfCurrentFile.load(); }

// Falls back to the raw text and flags when Msg_FromElfError does not return 0. line may point
// into entry, so entry must live until Log_ElfError returns.
void Log_ElfParserError(const ELF_ERROR_INFO* info, void* userArg) {
  (void)userArg;
  if (!info) return;
  MSG_ENTRY entry;
  const char* line = info->text;
  MSG_FLAGS flags = info->flags;
  if (Msg_FromElfError(info, &entry) == 0) {
    line = entry.acLine;
    flags = entry.Flags;
  }
  const auto getter = g_elfCurrentFile.load();
  Log_ElfError(line, flags, getter ? getter() : nullptr);
}

// Writes what is buffered whatever the threshold says. The lock is held over write and close, so
// no line from another thread can come between them.
void Log_FlushAndCloseFile() {
  LOG_STATE& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!App_GetLogFilePath()) return;
  ZFile::WriteOutputFile(OUTPUT_FILE_APP_LOG, s.fileBuffer.constData());
  s.fileBuffer.clear();
  ZFile::CloseOutputFile(OUTPUT_FILE_APP_LOG);
}

// The release store pairs with the acquire loads in Log_Write, so a thread that sees the sink also
// sees what was set up before it.
void Log_SetConsoleSink(LOG_CONSOLE_SINK sink) { g_consoleSink.store(sink, std::memory_order_release); }
LOG_CONSOLE_SINK Log_GetConsoleSink() { return g_consoleSink.load(std::memory_order_acquire); }

// Keeps a copy, so the caller's structure may go away; null removes the hooks.
void Log_SetScriptHooks(const LOG_SCRIPT_HOOKS* hooks) {
  g_scriptHooks = hooks ? *hooks : LOG_SCRIPT_HOOKS{};
}

const LOG_SCRIPT_HOOKS& Log_GetScriptHooks() { return g_scriptHooks; }

// Runs the OnError handler for a line without logging it; does nothing off the GUI thread.
void Log_RunErrorHandler(const QString& line) {
  if (OnGuiThread() && !line.isEmpty()) RunOnErrorHook(line.toUtf8().constData());
}

// Drops buffered text without writing it, so call Log_FlushAndCloseFile first if it matters. The
// next lines read the threshold again and count time from zero; the sink, the hooks and the last
// ELF error stay.
void Log_ResetState() {
  LOG_STATE& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.fileBuffer.clear();
  s.flushThreshold = -1;
  s.clockStarted = false;
  s.seenElfErrors.clear();
  s.elfFile = nullptr;
}
