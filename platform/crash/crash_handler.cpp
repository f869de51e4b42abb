// Everything reached from the signal handler uses only async-signal-safe calls: the paths are composed at
// install time, numbers are formatted by hand, and backtrace() is called once up front so that the lazy
// loading of the unwinder (which allocates) never happens inside the handler.
#include "platform/crash/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

constexpr size_t kPathSize = 2048;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
const char kMarkerName[] = "/pending-crash";

// Filled by CrashHandler_Install() so that the handler has nothing to compose. Both are emptied on
// uninstall, and an empty g_dumpPath is how CrashHandler_GetDumpPath() reports that nothing is
// installed.
char g_dumpPath[kPathSize];
char g_markerPath[kPathSize];
// Parallel to kSignals: entry i holds the action that kSignals[i] had before installation.
struct sigaction g_oldActions[kSignalCount];
bool g_installed = false;
std::terminate_handler g_oldTerminate = nullptr;
stack_t g_oldAltStack;
char* g_altStack = nullptr;
// Set to 1 by the first thread that enters OnSignal() and not cleared afterwards, since the
// process is about to end.
std::atomic<int> g_handling{0};
char g_terminateReason[512];  // filled before abort() by the terminate handler

// Unbuffered output to a descriptor that the caller opens and closes. Because nothing is held
// back, its text keeps its order with what backtrace_symbols_fd() writes straight to the same
// descriptor.
class CFdWriter {
 public:
  explicit CFdWriter(int fd) : m_fd(fd) {}
  void Str(const char* s) { Bytes(s, strlen(s)); }
  // A short write continues with the rest and an interrupted one is retried. Any other failure
  // drops the remainder silently, as a crashing process has nowhere to report it.
  void Bytes(const char* s, size_t n) {
    while (n > 0) {
      ssize_t w = write(m_fd, s, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      s += w;
      n -= static_cast<size_t>(w);
    }
  }
  // Digits are filled in from the end of the buffer: 0x1f stores 'f', then '1', then the prefix.
  // The do-while makes 0 come out as "0x0", and 16 digits plus "0x" fit in the 19 bytes.
  void Hex(unsigned long long v) {
    char buf[19];
    int i = sizeof(buf);
    do {
      buf[--i] = "0123456789abcdef"[v & 0xF];
      v >>= 4;
    } while (v && i > 2);
    buf[--i] = 'x';
    buf[--i] = '0';
    Bytes(buf + i, sizeof(buf) - i);
  }
  void Dec(long long v) {
    char buf[24];
    int i = sizeof(buf);
    bool neg = v < 0;
    // Negating in unsigned arithmetic also works for the smallest long long, whose positive value
    // does not fit in a signed one. For -11, u is 11 and the sign goes in front of the digits.
    unsigned long long u =
        neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
      buf[--i] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    if (neg) buf[--i] = '-';
    Bytes(buf + i, sizeof(buf) - i);
  }

 private:
  int m_fd;
};

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

unsigned long long ProgramCounter(const void* context) {
  if (!context) return 0;
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<unsigned long long>(uc->uc_mcontext.pc);
#elif defined(__i386__)
  return static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_EIP]);
#else
  (void)uc;
  return 0;
#endif
}

// Writes the dump from the most basic facts to the longest section, so that a failure further on
// still leaves the signal and addresses in the file. If the dump cannot be opened, it returns
// before the marker is written, and the next start finds nothing pending.
void WriteDump(int sig, const siginfo_t* info, const void* context) {
  int fd = open(g_dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  CFdWriter out(fd);
  out.Str("Corvane crash dump\nSignal: ");
  out.Dec(sig);
  out.Str(" (");
  out.Str(SignalName(sig));
  out.Str(")\n");
  if (info) {
    out.Str("Signal code: ");
    out.Dec(info->si_code);
    out.Str("\nFault address: ");
    out.Hex(reinterpret_cast<unsigned long long>(info->si_addr));
    out.Str("\n");
  }
  out.Str("Program counter: ");
  out.Hex(ProgramCounter(context));
  out.Str("\nProcess: ");
  out.Dec(getpid());
  out.Str("\n");
  if (g_terminateReason[0]) {
    out.Str("Reason: ");
    out.Str(g_terminateReason);
    out.Str("\n");
  }
  out.Str("\nBacktrace:\n");
  void* frames[128];
  int count = backtrace(frames, 128);
  backtrace_symbols_fd(frames, count, fd);

  out.Str("\nMemory map:\n");
  int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps >= 0) {
    char buf[4096];
    for (;;) {
      ssize_t n = read(maps, buf, sizeof(buf));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.Bytes(buf, static_cast<size_t>(n));
    }
    close(maps);
  }
  // The dump is flushed to disk before the marker is created, so the marker does not name a file
  // whose contents are still on their way.
  fsync(fd);
  close(fd);

  // The marker tells the next start where the dump is; the user is never asked from inside the handler.
  int marker = open(g_markerPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (marker >= 0) {
    CFdWriter m(marker);
    m.Str(g_dumpPath);
    m.Str("\n");
    close(marker);
  }
}

int SignalIndex(int sig) {
  for (int i = 0; i < kSignalCount; ++i)
    if (kSignals[i] == sig) return i;
  return -1;
}

// Runs on the alternate stack. The first thread to arrive writes the dump, puts the earlier action
// back and raises the signal again, so the process ends as it would have without this handler.
void OnSignal(int sig, siginfo_t* info, void* context) {
  const int saved = errno;
  if (g_handling.exchange(1) != 0) {
    // Another thread is writing the dump and will end the process.
    for (;;) pause();
  }
  WriteDump(sig, info, context);
  int i = SignalIndex(sig);
  // This has to come before raise(): with OnSignal still registered, the raised signal would enter
  // it again and wait in the pause() loop.
  if (i >= 0)
    sigaction(sig, &g_oldActions[i], nullptr);
  else
    signal(sig, SIG_DFL);
  errno = saved;
  // Delivered when the handler returns (the signal is blocked while it runs); a fault at the same
  // instruction also meets the restored action.
  raise(sig);
}

// Only prepares the reason text. std::abort() then raises SIGABRT, which brings OnSignal() to
// WriteDump(), where the text appears as the "Reason" line.
void OnTerminate() {
  const char* what = "std::terminate";
  static char text[sizeof(g_terminateReason)];
  if (std::exception_ptr e = std::current_exception()) {
    // An exception_ptr does not reveal its type, so the exception is thrown again and caught here
    // to reach what(). Long messages are cut to the buffer.
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      snprintf(text, sizeof(text), "std::terminate after an uncaught exception: %s", ex.what());
      what = text;
    } catch (...) {
      what = "std::terminate after an uncaught exception";
    }
  }
  snprintf(g_terminateReason, sizeof(g_terminateReason), "%s", what);
  std::abort();
}

// Builds a random 36-character id; with its terminator it needs 37 bytes. Returns false when
// random bytes are unavailable or the text does not fit.
bool MakeId(char* out, size_t size) {
  unsigned char r[16];
  size_t got = 0;
  while (got < sizeof(r)) {
    ssize_t n = getrandom(r + got, sizeof(r) - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  // Sets the version and variant bits of a random (version 4) UUID: a byte 6 of 0xAB becomes 0x4B,
  // and a byte 8 of 0xFF becomes 0xBF.
  r[6] = static_cast<unsigned char>((r[6] & 0x0F) | 0x40);
  r[8] = static_cast<unsigned char>((r[8] & 0x3F) | 0x80);
  int len =
      snprintf(out, size, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", r[0], r[1],
               r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14], r[15]);
  return len > 0 && static_cast<size_t>(len) < size;
}

}  // namespace

// Both paths are composed and checked in local buffers first, so a folder that is too long leaves
// an earlier installation as it was.
int CrashHandler_Install(const char* dumpFolder) {
  if (!dumpFolder || !*dumpFolder) return -1;
  char id[40];
  if (!MakeId(id, sizeof(id))) return -1;
  char dump[kPathSize];
  char marker[kPathSize];
  int n = snprintf(dump, sizeof(dump), "%s/%s.dmp", dumpFolder, id);
  int m = snprintf(marker, sizeof(marker), "%s%s", dumpFolder, kMarkerName);
  if (n < 0 || static_cast<size_t>(n) >= sizeof(dump) || m < 0 || static_cast<size_t>(m) >= sizeof(marker))
    return -1;

  // Loads the unwinder now rather than inside the handler.
  void* warm[2];
  backtrace(warm, 2);

  // A stack overflow leaves no room for a handler on the normal stack, hence a separate one. It is
  // kept for later calls. sigaltstack() applies to the calling thread only.
  if (!g_altStack) {
    const size_t size = 64 * 1024;
    g_altStack = static_cast<char*>(malloc(size));
    if (!g_altStack) return -1;
    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = size;
    ss.ss_flags = 0;
    if (sigaltstack(&ss, &g_oldAltStack) != 0) {
      free(g_altStack);
      g_altStack = nullptr;
      return -1;
    }
  }

  // Copied before the handlers are registered, so a signal arriving straight afterwards already
  // finds complete paths.
  memcpy(g_dumpPath, dump, static_cast<size_t>(n) + 1);
  memcpy(g_markerPath, marker, static_cast<size_t>(m) + 1);
  g_terminateReason[0] = 0;

  // Registering twice would save OnSignal itself in g_oldActions, and the original handlers would
  // be lost. A repeated call therefore changes only the paths.
  if (!g_installed) {
    for (int i = 0; i < kSignalCount; ++i) {
      struct sigaction sa {};
      sa.sa_sigaction = OnSignal;
      sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&sa.sa_mask);
      if (sigaction(kSignals[i], &sa, &g_oldActions[i]) != 0) {
        // All or nothing: if the third signal fails, the first two get their earlier actions back.
        for (int j = 0; j < i; ++j) sigaction(kSignals[j], &g_oldActions[j], nullptr);
        g_dumpPath[0] = 0;
        return -1;
      }
    }
    g_oldTerminate = std::set_terminate(OnTerminate);
    g_installed = true;
  }
  return 0;
}

void CrashHandler_Uninstall() {
  if (g_installed) {
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_oldActions[i], nullptr);
    std::set_terminate(g_oldTerminate);
    g_installed = false;
  }
  if (g_altStack) {
    stack_t current{};
    // The stack is freed only when it is this thread's current alternate stack and not in use.
    // Called from another thread, the buffer stays allocated, because the installing thread may
    // still have it registered.
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == g_altStack &&
        !(current.ss_flags & SS_ONSTACK)) {
      sigaltstack(&g_oldAltStack, nullptr);
      free(g_altStack);
      g_altStack = nullptr;
    }
  }
  g_dumpPath[0] = 0;
  g_markerPath[0] = 0;
}

const char* CrashHandler_GetDumpPath() { return g_dumpPath; }

// Reads at most 2047 bytes of the marker and strips trailing line ends, which WriteDump() adds
// after the path.
int CrashHandler_TakePending(const char* dumpFolder, char* path, size_t size) {
  if (!dumpFolder || !*dumpFolder || !path || size == 0) return -1;
  char marker[kPathSize];
  int m = snprintf(marker, sizeof(marker), "%s%s", dumpFolder, kMarkerName);
  if (m < 0 || static_cast<size_t>(m) >= sizeof(marker)) return -1;
  FILE* f = fopen(marker, "rb");
  if (!f) return 0;
  char text[kPathSize];
  size_t n = fread(text, 1, sizeof(text) - 1, f);
  fclose(f);
  // Removed before the contents are examined, so a dump is announced once and an empty marker does
  // not come back at each start.
  unlink(marker);
  text[n] = 0;
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = 0;
  if (n == 0) return 0;
  snprintf(path, size, "%s", text);
  return 1;
}
