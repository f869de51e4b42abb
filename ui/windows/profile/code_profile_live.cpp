// The code profile window's live intake (the probe's program-counter reads and instruction statistics
// into the counter tables, the refresh timer's check and refresh) and the exclusion of trailing NOPs.
#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>
#include <QTimer>
#include <vector>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/code_profile.h"
#include "core/core.h"
#include "core/exec_counters.h"
#include "core/inst_store.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "target/device.h"
#include "target/device_probe.h"
#include "ui/framework/tree_view.h"
#include "ui/windows/profile/code_profile_data_model.h"
#include "ui/windows/profile/code_profile_window.h"

namespace {

constexpr U64 kAllOnes = ~0ull;
// Program counters from this value up are not counted by the trace intake, so the value also
// bounds the addresses it can count.
constexpr U64 kFirstNonAddress = 0xFFFFFFF0ull;
// Bounds one batch of input. A larger trace read is dropped whole, while a larger range of the
// statistics is skipped alone and the ranges after it are still taken.
constexpr U64 kMaxEntries = 10000000ull;

const char kSizeLimitWarning[] = "code profile analysis aborted prematurely: byte size limit exceeded";

bool IsHalted() { return CDevice::GetInstance()->IsHaltedFlag(); }

bool HasStreamingTrace() {
  return CDevice::GetInstance()->GetHWCapabilityFlag(DEVICE_HW_CAP_STREAMING_TRACE) != 0;
}

// A length of 0 falls back to 2, so the result can serve as a step and as a divisor:
// CollectTrailingNops takes a remainder by it and would otherwise divide by zero.
U64 MinInstLength() {
  const U32 l = Core::GetStaticInfo().MinInstLen;
  return l == 0 ? 2 : l;
}

// The instruction record the analysis stored for the address; false when no instruction starts there.
bool StoredInst(U64 address, CORE_INST_INFO* info) {
  const INST_STORE_OPS* store = Core::IsInitialized() ? Core::GetInstStore() : nullptr;
  *info = CORE_INST_INFO{};
  // A lookup that succeeds with size 0 still counts as no instruction.
  return store && store->Lookup && store->Lookup(info, address) >= 0 && info->Size != 0;
}

}  // namespace

// ---- listener operations ----------------------------------------------------------------------------

void CCodeProfileWindow::OnDeviceConnectDone(CONNECT_MODES) {
  emit ContentChanged();
  Repaint();
  UpdateActions();
}

// The running time is the time the target ran since the profile was reset, from resume to halt, whether or
// not the window was visible and whenever the counts came (a trace buffer is read only after the halt).
void CCodeProfileWindow::OnDeviceResumeDone(RESUME_MODES mode) {
  CODE_PROFILE_LIVE_STATE& s = LiveState();
  // A second resume without a halt between them keeps the running watch, so the time already
  // measured is not lost.
  if (!s.RunWatch.isValid()) s.RunWatch.start();
  CModelViewWindow::OnDeviceResumeDone(mode);
}

// Adds the elapsed time and invalidates the watch, so a second call adds nothing. A run of 300 ms
// that ends in a halt and then a disconnect counts 300 ms once.
void CCodeProfileWindow::StopRunWatch() {
  CODE_PROFILE_LIVE_STATE& s = LiveState();
  if (!s.RunWatch.isValid()) return;
  s.AccumulatedRunMs += static_cast<U64>(s.RunWatch.elapsed());
  s.RunWatch.invalidate();
}

void CCodeProfileWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
  StopRunWatch();
  CModelViewWindow::OnDeviceHaltDone(pc, reason);
}

// The connection can end while the target runs, with no halt reported, so the open time span is
// closed here too.
void CCodeProfileWindow::OnDeviceDisconnectDone() {
  StopRunWatch();
  CModelViewWindow::OnDeviceDisconnectDone();
}

void CCodeProfileWindow::OnDeviceStartInstTraceDone() { m_updateTimer->start(); }

void CCodeProfileWindow::OnDeviceStopInstTraceDone() { m_updateTimer->stop(); }

// Each address in the read is one more fetch, so the counts are added to the table.
// OnDeviceReadInstStatsDone gets running counts instead and overwrites.
void CCodeProfileWindow::OnDeviceReadInstTraceDone(U32, I64 readCount, U64, U64, U64* pcs,
                                                   QUORIX_STRACE_TIMESTAMP_INFO*, I64) {
  CODE_PROFILE_LIVE_STATE& s = LiveState();
  // With trace pins and streaming statistics the counts come from the statistics reads.
  if (HasStreamingTrace() && App_GetSysVarValue(VAR_TRACE_SOURCE, 0) == 1) return;
  if (readCount <= 0) {
    // Empty reads are counted while the target is halted, because CheckAndRefresh uses the number
    // to decide when the remaining data has been drained.
    if (IsHalted()) ++s.EmptyReadCount;
    return;
  }
  s.EmptyReadCount = 0;
  if (!CodeProfileFetchCounts || !pcs) return;
  if (static_cast<U64>(readCount) > kMaxEntries) {
    Log_Warning(QLatin1String(kSizeLimitWarning));
    return;
  }
  // Counts the entries that really went into the table, so the total grows by the same amount: 5
  // entries with one of 0xFFFFFFFF add 4.
  U64 n = 0;
  for (I64 i = 0; i < readCount; ++i) {
    if (pcs[i] >= kFirstNonAddress) continue;
    CounterTable_Increment(CodeProfileFetchCounts, pcs[i]);
    ++n;
  }
  // A second pass, so that cached results are dropped and the model is told after all increments
  // of this read are in the table.
  for (I64 i = 0; i < readCount; ++i) {
    if (pcs[i] >= kFirstNonAddress) continue;
    CodeProfile_InvalidateAt(pcs[i]);
    m_dataModel->NoteCountChanged(pcs[i]);
  }
  CounterTable_SetTotal(CodeProfileFetchCounts, CounterTable_GetTotal(CodeProfileFetchCounts) + n);
}

// The ranges come as start and end pairs, and the entries of all ranges lie one after another in
// both count arrays.
void CCodeProfileWindow::OnDeviceReadInstStatsDone(U32 rangeCount, U64* ranges, I64 entryCount,
                                                   U64 totalFetch, U64 totalSkip,
                                                   QUORIX_STRACE_INST_STAT* fetchCounts,
                                                   QUORIX_STRACE_INST_STAT* skipCounts) {
  if (!fetchCounts || !skipCounts || !ranges) return;
  CODE_PROFILE_LIVE_STATE& s = LiveState();
  // The fetch total is cumulative, so an unchanged total means that nothing new was executed and
  // the arrays need no scan.
  if (totalFetch == s.LastStatsTotal) {
    if (IsHalted()) ++s.EmptyReadCount;
    return;
  }
  s.EmptyReadCount = 0;
  s.LastStatsTotal = totalFetch;
  const U64 entries = entryCount > 0 ? static_cast<U64>(entryCount) : 0;
  const U64 step = MinInstLength();
  // Index of the current range's first entry. With 8 entries in the first range and 4 in the
  // second, they use 0 to 7 and 8 to 11. Every path that goes on to the next range must move it
  // forward, or later counts land on wrong addresses.
  U64 f = 0;
  for (U32 i = 0; i < rangeCount; ++i) {
    const U64 start = ranges[2 * i], end = ranges[2 * i + 1];
    const U64 n = end > start ? static_cast<U32>((end - start) / 2) : 0;
    const U64 h = f + n;
    // The ranges claim more entries than were delivered. The intake ends here, and what earlier
    // ranges stored stays.
    if (h > entries) {
      qWarning("array index out of bounds");
      return;
    }
    if (start == kAllOnes || n == 0) {
      f = h;
      continue;
    }
    if (n > kMaxEntries) {
      Log_Warning(QLatin1String(kSizeLimitWarning));
      f = h;
      continue;
    }
    CounterTable_SetTotal(CodeProfileFetchCounts, totalFetch);
    CounterTable_SetTotal(CodeProfileAltExecCounts, totalSkip);
    for (U64 k = 0; k < n; ++k) {
      // An entry the probe did not read keeps the count the table has.
      if (fetchCounts[f + k] == DEVICE_INST_STAT_UNREAD) continue;
      const U64 a = start + step * k;
      bool changed = false;
      if (CounterTable_Get(CodeProfileFetchCounts, a) != fetchCounts[f + k]) {
        CounterTable_Set(CodeProfileFetchCounts, a, fetchCounts[f + k]);
        changed = true;
      }
      if (CounterTable_Get(CodeProfileAltExecCounts, a) != skipCounts[f + k]) {
        CounterTable_Set(CodeProfileAltExecCounts, a, skipCounts[f + k]);
        changed = true;
      }
      // Reads repeat many times a second with mostly equal counts, so unchanged instructions cause
      // no invalidation and no model update.
      if (!changed) continue;
      CodeProfile_InvalidateAt(a);
      m_dataModel->NoteCountChanged(a);
    }
    f = h;
  }
}

// ---- refresh ----------------------------------------------------------------------------------------

void CCodeProfileWindow::OnUpdateTimerTimeout() {
  CheckAndRefresh(static_cast<U64>(QDateTime::currentMSecsSinceEpoch()));
}

// Works at two rates: statistics are requested when more than 5 ms have passed, the view is
// refreshed after more than 100 ms. The request is asynchronous, so a refresh shows what earlier
// replies brought. If the clock is set back, the unsigned difference becomes huge and both steps
// run at once.
void CCodeProfileWindow::CheckAndRefresh(U64 now) {
  CODE_PROFILE_LIVE_STATE& s = LiveState();
  CDevice* device = CDevice::GetInstance();
  if (now - s.LastCheckMs > 5) {
    s.StatsRequested = false;
    // After a halt the requests go on until three replies in a row bring nothing new, so counts
    // that arrive late are still collected.
    if (device->IsConnected() && device->IsSimpleTraceStarted() && HasStreamingTrace() &&
        !m_dataModel->GetStatsRanges().isEmpty() && (!IsHalted() || s.EmptyReadCount <= 2)) {
      RequestInstStats();
      s.StatsRequested = true;
    }
    s.LastCheckMs = now;
  }
  if (now - s.LastRefreshMs <= 100) return;
  // While the window is hidden the last total is left alone, so the difference remains and the
  // first due check after it is shown refreshes it.
  if (CodeProfile_GetTotalCount() != s.LastTotalCount && IsVisible()) {
    ProcessLiveData();
    s.LastTotalCount = CodeProfile_GetTotalCount();
  }
  s.LastRefreshMs = now;
}

void CCodeProfileWindow::RequestInstStats() {
  const QList<ADDR_RANGE> ranges = m_dataModel->GetStatsRanges();
  if (ranges.isEmpty()) return;
  std::vector<U64> pairs;
  pairs.reserve(static_cast<size_t>(ranges.size()) * 2);
  for (const ADDR_RANGE& r : ranges) {
    pairs.push_back(r.Start);
    // The end is clamped instead of wrapping: a start of 0xFFFFFFFFFFFFFF00 with size 0x200 ends
    // at all ones, not at 0x100.
    pairs.push_back(r.Size > kAllOnes - r.Start ? kAllOnes : r.Start + r.Size);
  }
  CDevice::GetInstance()->ReadInstStatsAsync(static_cast<U32>(ranges.size()), pairs.data());
}

void CCodeProfileWindow::ProcessLiveData() {
  QElapsedTimer timer;
  timer.start();
  CODE_PROFILE_LIVE_STATE& s = LiveState();
  const U64 d = m_dataModel->GetDataRangeFetchCount(m_dataModel->GetRoot());
  // Compared with the previous pass, so the warning comes when the count changes and not on every
  // refresh.
  if (d != s.LastDataFetchCount) qWarning("Code profile: data address(es) were fetched.");
  m_dataModel->RefreshStats();
  const qint64 ns = timer.nsecsElapsed();
  // Whole milliseconds, then the microseconds padded to three digits: 1005000 ns gives 1.005.
  qDebug().noquote() << QStringLiteral("Processed live trace data in %1.%2 ms")
                            .arg(ns / 1000000)
                            .arg((ns / 1000) % 1000, 3, 10, QLatin1Char('0'));
  s.LastDataFetchCount = d;
  if (m_treeView) Util_SortView(m_treeView, -1, -1);
  emit StatusTextChanged();
}

// ---- trailing NOPs ----------------------------------------------------------------------------------

QList<U64> CCodeProfileWindow::CollectTrailingNops() {
  QList<ELF_SYM_HANDLE> functions;
  {
    QMutexLocker lock(&ELFW_Lock);
    functions = ELFW_GetFunctions();
  }
  QList<ELFW_ADDR_RANGE> ranges;
  for (ELF_SYM_HANDLE h : functions) ranges << ELFW_GetSymbolAddrRange(h);
  const U64 step = MinInstLength();
  QList<U64> result;
  for (const ELFW_ADDR_RANGE& r : ranges) {
    // NOPs seen since the last other instruction. They are trailing if data or the end of the
    // range follows. With a NOP at 0x100, an ADD at 0x102, NOPs at 0x104 and 0x106 and the end at
    // 0x108, the result is 0x104 and 0x106.
    QList<U64> run;
    U64 a = r.first == kAllOnes ? kAllOnes : r.first - r.first % step;
    const U64 end = r.second > kAllOnes - r.first ? kAllOnes : r.first + r.second;
    while (a < end) {
      const bool data = Core::IsDataAddr(a) != 0;
      CORE_INST_INFO info{};
      const bool stored = !data && StoredInst(a, &info);
      if (stored && (info.Flags & CORE_INST_FLAG_NOP) != 0) {
        run << a;
        a += step;
        continue;
      }
      // An address that is neither data nor the start of a stored instruction, such as the second
      // half of a 4-byte NOP, leaves the run as it is.
      if (data) {
        result += run;
        run.clear();
      } else if (stored) {
        run.clear();
      }
      // Near the top of the address space the addition would wrap to a low address and the scan
      // would start over.
      if (a > kAllOnes - step) break;
      a += step;
    }
    result += run;
  }
  return result;
}

void CCodeProfileWindow::OnActionCoverageExcludeNOPsTriggered() {
  EnsureInitialized();
  const QList<U64> addresses = CollectTrailingNops();
  if (addresses.isEmpty()) return;
  const int exclude = CmdTable_FindCommandId(QStringLiteral("Coverage.Exclude"));
  QStringList patterns;
  QStringList calls;
  for (U64 a : addresses) {
    const QString text = Util_FormatHex(a, 0, true, false, false);
    // The argument is set for each address just to build the call text for the filter history. The
    // filters themselves are added below in one batch, with one recomputation.
    CmdTable_SetActionArgVariants(exclude, text);
    calls << CmdTable_GetCommandCallText(exclude);
    patterns << text;
  }
  CmdTable_ResetCommandState(exclude);
  AppendFilterHistory(calls);
  // Keeps the view from sorting while filters and statistics change. It is sorted once at the end.
  if (m_treeView) m_treeView->setSortingEnabled(false);
  m_dataModel->AddFilters(patterns, false, 2);
  m_dataModel->RecomputeStats();
  if (m_treeView) {
    m_treeView->setSortingEnabled(true);
    Util_SortView(m_treeView, -1, -1);
  }
  UpdateActions();
  QString call = CmdTable_GetCommandCallText(CmdTable_FindCommandId(QStringLiteral("Coverage.ExcludeNOPs")));
  call.remove(QLatin1Char(';'));
  Log_Info(call + QStringLiteral(": filtered ") + QString::number(addresses.size()) +
           QStringLiteral(" NOP instructions from the code coverage statistic"));
}
