// The breakpoint window's operations that hand breakpoint changes to the probe thread as device jobs, and
// the count of those jobs still outstanding.
#include <algorithm>
#include <cstring>

#include "core/core_plugin_api.h"
#include "debuginfo/function_entries.h"
#include "debuginfo/line_table.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "script/script_host.h"
#include "target/device.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/breakpoints_data_model.h"
#include "ui/windows/breakpoints/vector_catch_data_model.h"
#include "ui/windows/console/console_window.h"
#include "ui/windows/source/source_window.h"

I32 OutstandingBreakpointJobs = 0;

namespace {

constexpr int kMaxAddrsPerSource = 256;
constexpr int kMaxRecordsPerJob = 256;
// The console's class of a breakpoint's own message.
constexpr int kConsoleMsgClass = 15;

DEVICE_JOB NewJob(U32 type, U64 a1 = 0, U64 a2 = 0, U64 a3 = 0) {
  DEVICE_JOB job;
  memset(&job, 0, sizeof job);
  job.type = type;
  job.input1 = a1;
  job.input2 = a2;
  job.input3 = a3;
  return job;
}

// Sign-extended as the job record carries states and types.
U64 Arg(I32 v) { return static_cast<U64>(static_cast<I64>(v)); }

// One instruction breakpoint through the device's own job maker, counted like every breakpoint job.
void ScheduleCountedSetBreakpoint(U64 address, BP_STATES state, BP_TYPES type) {
  ++OutstandingBreakpointJobs;
  if (CDevice::GetInstance()->ScheduleSetBreakpoint(address, state, type) < 0) {
    --OutstandingBreakpointJobs;
    Log_Warning(QStringLiteral("Breakpoint job %1 was not scheduled")
                    .arg(QString::fromLatin1(Job_GetTypeName(JT_SET_BP))));
  }
}

void WarnTooManyAddrs() {
  char buffer[256];
  Log_Warning(QString::fromUtf8(Msg_Format(144, buffer, sizeof buffer)));
}

}  // namespace

bool Breakpoints_IsCountedJob(U32 type) {
  return type >= JT_SET_BP && type <= JT_CLEAR_ALL_TPS && type != JT_RESET_BPS;
}

void CBreakpointWindow::PostCounted(DEVICE_JOB* job) {
  const U32 type = job->type;
  ++OutstandingBreakpointJobs;
  // A refused job never completes: without this the window would report itself busy for good.
  if (CDevice::GetInstance()->ScheduleJob(job, 3) != 0) {
    --OutstandingBreakpointJobs;
    Log_Warning(QStringLiteral("Breakpoint job %1 was not scheduled")
                    .arg(QString::fromLatin1(Job_GetTypeName(type))));
  }
}

void CBreakpointWindow::PostAddressList(U32 type, const QList<U64>& addresses, BP_STATES state,
                                        BP_TYPES type2) {
  const U32 bytes = static_cast<U32>(addresses.size() * sizeof(U64));
  DEVICE_JOB job = NewJob(type, static_cast<U64>(addresses.size()), Arg(state), Arg(type2));
  if (CDevice::AllocJobParam(&job, 0, bytes) != 0) {
    Log_Warning(QStringLiteral("Breakpoint job %1 not posted: its address list could not be allocated")
                    .arg(QString::fromLatin1(Job_GetTypeName(type))));
    return;
  }
  memcpy(job.param[0], addresses.constData(), bytes);
  PostCounted(&job);
}

template <typename T>
void CBreakpointWindow::PostRecordList(U32 type, const QList<T>& records) {
  // No caller passes more than the probe thread's table holds; a longer list goes out in table-sized jobs.
  for (qsizetype first = 0; first < records.size(); first += kMaxRecordsPerJob) {
    const qsizetype n = std::min<qsizetype>(kMaxRecordsPerJob, records.size() - first);
    DEVICE_JOB job = NewJob(type, static_cast<U64>(n));
    if (CDevice::AllocJobParam(&job, 0, static_cast<U32>(n * sizeof(T))) != 0) {
      Log_Warning(QStringLiteral("Breakpoint job %1 not posted: its records could not be allocated")
                      .arg(QString::fromLatin1(Job_GetTypeName(type))));
      return;
    }
    memcpy(job.param[0], records.constData() + first, n * sizeof(T));
    PostCounted(&job);
  }
}

// A function's declaration line stands for the function: a stop entering each of its copies, behind an
// out-of-line copy's prologue and at an inlined copy's entry. The rows the compiler gives that line mark
// the prologue and the entries of inlined copies before their code begins, where no stop means the
// function.
QList<U64> CBreakpointWindow::GetSrcLocBreakableAddrs(const CSrcLoc& loc) {
  const CSrcLoc line = ProgramLineOf(loc);
  QList<U64> out;
  const QList<ELF_SYM_HANDLE> functions = ELFW_GetFunctionsDeclaredAt(line);
  if (!functions.isEmpty()) {
    for (ELF_SYM_HANDLE f : functions) out += ELFW_GetFunctionBreakAddrs(f);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
  for (U64 a : ELFW_GetSrcLocAddrs(line))
    if (ELFW_IsLineStartAddr(a)) out.append(a);
  return out;
}

void CBreakpointWindow::PostSetBreakpoint(U64 address, BP_STATES state, BP_TYPES type) {
  if (state > BP_STATE_ON_HIDDEN) return;
  ScheduleCountedSetBreakpoint(address, state, type);
}

void CBreakpointWindow::SetSrcBreakpoint(const CSrcLoc& loc, BP_STATES state, BP_TYPES type) {
  if (!loc.IsValid()) return;
  const QList<U64> addrs = GetSrcLocBreakableAddrs(loc);
  if (addrs.size() > kMaxAddrsPerSource) {
    WarnTooManyAddrs();
    return;
  }
  BreakpointsModel->SetSourceBreakpoint(loc, state, type);
  if (addrs.isEmpty()) {
    BreakpointsModel->Rebuild();
    CSourceWindow* source = CSourceWindow::GetInstance();
    source->UpdateSidebarRowAddrs();
    source->UpdateSidebarIcons();
    return;
  }
  if (state == BP_STATE_MIXED) {
    CDevice* device = CDevice::GetInstance();
    for (U64 a : addrs) {
      const BP entry = device->BpListGetByAddr(a);
      const BP_STATES now = entry.InUse ? static_cast<BP_STATES>(entry.State) : BP_STATE_OFF;
      ScheduleCountedSetBreakpoint(a, now, type);
    }
    return;
  }
  if (addrs.size() == 1) {
    ScheduleCountedSetBreakpoint(addrs[0], state, type);
  } else {
    PostAddressList(JT_SET_BPS, addrs, state, type);
  }
}

void CBreakpointWindow::ClearSrcBreakpoint(const CSrcLoc& loc) {
  if (!loc.IsValid()) return;
  const QList<U64> addrs = GetSrcLocBreakableAddrs(loc);
  if (addrs.size() > kMaxAddrsPerSource) {
    WarnTooManyAddrs();
    return;
  }
  BreakpointsModel->RemoveSourceBreakpoint(loc);
  if (addrs.isEmpty()) {
    // The probe thread knows nothing at this line; the job only keeps posts and completions in step.
    DEVICE_JOB job = NewJob(JT_CLEAR_BP, 0xFFFFFFFFull);
    PostCounted(&job);
  } else {
    PostAddressList(JT_CLEAR_BPS, addrs, static_cast<BP_STATES>(0), static_cast<BP_TYPES>(0));
  }
}

void CBreakpointWindow::ClearAllBreakpoints() {
  BreakpointsModel->RemoveAllSourceBreakpoints();
  DEVICE_JOB job = NewJob(JT_CLEAR_ALL_BPS);
  PostCounted(&job);
}

namespace {
enum RESET_MODE { RESET_ENABLE, RESET_DISABLE, RESET_TYPE, RESET_ALL };
}  // namespace

static void ResetBreakpoints(CBreakpointWindow* w, RESET_MODE mode, BP_TYPES newType) {
  const QList<CBreakpoint> list =
      CBreakpointsDataModel::FilterAddressOnly(w->BreakpointsModel->GetAllBreakpoints());
  for (const CBreakpoint& bp : list) {
    BP_STATES state = bp.State;
    BP_TYPES type = bp.PermittedType;
    switch (mode) {
      case RESET_ENABLE:
        if (bp.State != BP_STATE_DISABLED && bp.State != BP_STATE_MIXED) continue;
        state = BP_STATE_ON;
        break;
      case RESET_DISABLE:
        if (bp.State != BP_STATE_ON && bp.State != BP_STATE_MIXED) continue;
        state = BP_STATE_DISABLED;
        break;
      case RESET_TYPE:
        type = newType;
        break;
      case RESET_ALL:
        break;
    }
    if (bp.SrcLoc.IsValid())
      w->SetSrcBreakpoint(bp.SrcLoc, state, type);
    else
      w->PostSetBreakpoint(bp.Address, state, type);
  }
}

void CBreakpointWindow::EnableAllBreakpoints() { ResetBreakpoints(this, RESET_ENABLE, BP_TYPE_ANY); }
void CBreakpointWindow::DisableAllBreakpoints() { ResetBreakpoints(this, RESET_DISABLE, BP_TYPE_ANY); }
void CBreakpointWindow::SetAllBreakpointImpl(BP_TYPES type) { ResetBreakpoints(this, RESET_TYPE, type); }
void CBreakpointWindow::PostAllBreakpoints() { ResetBreakpoints(this, RESET_ALL, BP_TYPE_ANY); }

void CBreakpointWindow::PostAllDataBreakpoints() {
  PostSetDataBreakpoints(BreakpointsModel->GetDataBreakpoints());
}

void CBreakpointWindow::PostAllTracepoints() { PostSetTracepoints(BreakpointsModel->GetTracepoints()); }

void CBreakpointWindow::RewriteVectorCatch() {
  CORE_VECTOR_CATCH_INFO info;
  CVectorCatchDataModel::QueryEntry(0, &info);
  VectorCatchModel->WriteVectorCatch(info.CatchMask);
}

void CBreakpointWindow::UpdateBreakpoint(const CBreakpoint& bp) {
  if (bp.SrcLoc.IsValid())
    BreakpointsModel->UpdateSourceBreakpoint(bp);
  else if (bp.Address != ~0ull)
    BreakpointsModel->UpdateAddressBreakpoint(bp);
  if (!m_refreshDeferred) Refresh();
}

void CBreakpointWindow::PostSetDataBreakpoint(const CWatchpoint& wp) { PostSetDataBreakpoints({wp}); }

static QList<WP> ToTableRecords(const QWatchpoints& list) {
  QList<WP> out;
  out.reserve(list.size());
  for (const CWatchpoint& wp : list) out.append(wp.ToWP());
  return out;
}

void CBreakpointWindow::PostSetDataBreakpoints(const QWatchpoints& list) {
  PostRecordList(JT_SET_WPS, ToTableRecords(list));
}

void CBreakpointWindow::PostClearDataBreakpoints(const QWatchpoints& list) {
  PostRecordList(JT_CLEAR_WPS, ToTableRecords(list));
}

void CBreakpointWindow::PostClearAllDataBreakpoints() {
  DEVICE_JOB job = NewJob(JT_CLEAR_ALL_WPS);
  PostCounted(&job);
}

void CBreakpointWindow::EnableAllDataBreakpoints() {
  const QWatchpoints list = BreakpointsModel->GetDataBreakpoints();
  for (CWatchpoint wp : list) {
    if (wp.State != BP_STATE_DISABLED) continue;
    wp.State = BP_STATE_ON;
    PostSetDataBreakpoint(wp);
  }
}

void CBreakpointWindow::DisableAllDataBreakpoints() {
  const QWatchpoints list = BreakpointsModel->GetDataBreakpoints();
  for (CWatchpoint wp : list) {
    if (wp.State != BP_STATE_ON) continue;
    wp.State = BP_STATE_DISABLED;
    PostSetDataBreakpoint(wp);
  }
}

void CBreakpointWindow::PostSetTracepoint(const TP& tp) { PostSetTracepoints({tp}); }
void CBreakpointWindow::PostSetTracepoints(const QList<TP>& list) { PostRecordList(JT_SET_TPS, list); }
void CBreakpointWindow::PostClearTracepoints(const QList<TP>& list) { PostRecordList(JT_CLEAR_TPS, list); }

void CBreakpointWindow::PostClearAllTracepoints() {
  DEVICE_JOB job = NewJob(JT_CLEAR_ALL_TPS);
  PostCounted(&job);
}

void CBreakpointWindow::EnableAllTracepoints() {
  const QList<TP> list = BreakpointsModel->GetTracepoints();
  for (TP tp : list) {
    if (tp.State != BP_STATE_DISABLED) continue;
    tp.State = BP_STATE_ON;
    PostSetTracepoint(tp);
  }
}

void CBreakpointWindow::DisableAllTracepoints() {
  const QList<TP> list = BreakpointsModel->GetTracepoints();
  for (TP tp : list) {
    if (tp.State != BP_STATE_ON) continue;
    tp.State = BP_STATE_DISABLED;
    PostSetTracepoint(tp);
  }
}

void CBreakpointWindow::OnDeviceJobProcessed(DEVICE_JOB* job) {
  if (!job) return;
  const U32 type = job->type;
  CModelViewWindow::OnDeviceJobProcessed(job);
  if (Breakpoints_IsCountedJob(type)) --OutstandingBreakpointJobs;
}

bool CBreakpointWindow::IsUpdating() { return OutstandingBreakpointJobs > 0; }

void CBreakpointWindow::RunBreakpointActions(U64 address) {
  Refresh();
  if (address == ~0ull) return;
  const CBreakpoint bp = GetAddressBreakpoint(address);
  if (!IsSet(bp) || bp.State != BP_STATE_ON) return;
  if (!bp.ScriptCallback.isEmpty()) {
    const auto closing = Script_GetHostHooks().IsAppClosing;
    if (closing && closing()) {
      Log_Warning(QStringLiteral("Not executing script function: ") + bp.ScriptCallback +
                  QStringLiteral(". Project is about to close"));
    } else {
      Log_InfoToFile(QStringLiteral("Executing script function: ") + bp.ScriptCallback);
      const I32 r = Script_CallFunction(bp.ScriptCallback,
                                        static_cast<I32>(Util_HashString(bp.ScriptCallback)), {}, nullptr);
      const auto report = Script_GetHostHooks().ReportScriptErrorOnce;
      if (r != SCRIPT_CALL_OK && report) report();
    }
  }
  if (!bp.ConsoleMsg.isEmpty()) {
    CConsoleWindow::GetInstance();
    CConsoleWindow::PostText(bp.ConsoleMsg, kConsoleMsgClass);
  }
  if (!bp.PopupMsg.isEmpty()) CMessageBox::ShowInfo(QStringLiteral("Breakpoint"), bp.PopupMsg);
}
