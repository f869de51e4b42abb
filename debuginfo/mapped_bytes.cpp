// The fault guard of mapped program files.
#include "debuginfo/mapped_bytes.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

namespace {

// Two files are open at most, each with a few mapped sections: the table is read by the signal handler,
// so it is a fixed array of atomics and never grows.
constexpr size_t kRanges = 256;

struct Range {
  std::atomic<uintptr_t> start{0};  // 0: free
  std::atomic<uintptr_t> end{0};
  std::atomic<std::atomic<bool>*> changed{nullptr};
};

Range g_ranges[kRanges];
std::mutex g_lock;  // registration; the handler only reads
struct sigaction g_previous = {};
uintptr_t g_pageSize = 4096;

void OnBusError(int sig, siginfo_t* info, void* context) {
  // Only a fault names an address: a SIGBUS another process or raise() sent is not one.
  const uintptr_t at = info && info->si_code > 0 ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  for (Range& r : g_ranges) {
    if (at == 0) break;
    const uintptr_t start = r.start.load(std::memory_order_acquire);
    if (start == 0 || at < start || at >= r.end.load(std::memory_order_acquire)) continue;
    // The page the file no longer has reads as zeros from now on; the instruction is tried again.
    void* page = reinterpret_cast<void*>(at & ~(g_pageSize - 1));
    if (mmap(page, g_pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
        MAP_FAILED)
      break;
    if (std::atomic<bool>* changed = r.changed.load(std::memory_order_acquire))
      changed->store(true, std::memory_order_release);
    return;
  }
  if ((g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_sigaction) {
    g_previous.sa_sigaction(sig, info, context);
    return;
  }
  if (!(g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_handler != SIG_DFL &&
      g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(sig);
    return;
  }
  // Ends the process as it would have ended without the guard: delivered when the handler returns.
  signal(sig, SIG_DFL);
  raise(sig);
}

bool InstallGuard() {
  static const bool installed = [] {
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) g_pageSize = static_cast<uintptr_t>(page);
    struct sigaction sa = {};
    sa.sa_sigaction = OnBusError;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    return sigaction(SIGBUS, &sa, &g_previous) == 0;
  }();
  return installed;
}

}  // namespace

bool MappedBytes_Register(void* start, size_t size, std::atomic<bool>* changed) {
  if (!start || size == 0 || !InstallGuard()) return false;
  std::lock_guard<std::mutex> lock(g_lock);
  for (Range& r : g_ranges) {
    if (r.start.load(std::memory_order_relaxed) != 0) continue;
    r.changed.store(changed, std::memory_order_relaxed);
    r.end.store(reinterpret_cast<uintptr_t>(start) + size, std::memory_order_relaxed);
    r.start.store(reinterpret_cast<uintptr_t>(start), std::memory_order_release);
    return true;
  }
  return false;
}

void MappedBytes_Unregister(void* start, size_t size) {
  const uintptr_t from = reinterpret_cast<uintptr_t>(start), to = from + size;
  std::lock_guard<std::mutex> lock(g_lock);
  for (Range& r : g_ranges) {
    const uintptr_t s = r.start.load(std::memory_order_relaxed);
    if (s != 0 && s >= from && r.end.load(std::memory_order_relaxed) <= to)
      r.start.store(0, std::memory_order_release);
  }
}
