// The break and tracepoints window's part of the project's user file (one line per code breakpoint, data
// breakpoint and tracepoint, then the window's settings line with the vector-catch mask), and the
// re-application of every breakpoint after the same program file was opened again, when lines and
// addresses may have moved.
#include <QHash>

#include <cstring>

#include "core/core.h"
#include "core/core_plugin_api.h"
#include "core/dasm_cache.h"
#include "debuginfo/line_table.h"
#include "foundation/text_utils.h"
#include "target/device.h"
#include "ui/theme/ui_util.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/breakpoints_data_model.h"
#include "ui/windows/breakpoints/tracepoint_text.h"
#include "ui/windows/breakpoints/vector_catch_data_model.h"
#include "ui/windows/source/source_window.h"

namespace {

constexpr int kVectorCatchSetting = 29;
constexpr U32 kKeepSavedBreakpoints = 0x8;

const QString& VectorCatchKey() {
  static const QString key = QStringLiteral("VectorCatchIndexMask");
  return key;
}

// Edited line → the line of the opened program whose code a moved source breakpoint still holds.
QHash<U64, U32>& ShiftedLines() {
  static QHash<U64, U32> map;
  return map;
}

bool HasKey(const QString& line, const char* key) {
  const QString prefix = QLatin1String(key) + QLatin1Char('=');
  return line.startsWith(prefix);
}

CSrcLoc TracepointLoc(const TP& tp) {
  CSrcLoc loc;
  loc.FileNo = tp.SrcFile;
  loc.Line = tp.SrcLine;
  loc.Column = tp.SrcColumn;
  return loc;
}

// The address an address breakpoint or tracepoint goes back to: its own while an instruction starts
// there, else the next instruction start within one instruction's length; its own when there is none.
U64 CheckedInstAddress(U64 address) {
  if (Core::IsKnownInstStart(address)) return address;
  U64 next = ~0ull;
  return Core::FindNextInstStart(address, &next) == 0 ? next : address;
}

U32 VectorCatchMask(bool initial) {
  CORE_VECTOR_CATCH_INFO info;
  memset(&info, 0, sizeof info);
  if (!CVectorCatchDataModel::QueryEntry(0, &info)) return 0;
  return initial ? info.InitialMask : info.CatchMask;
}

}  // namespace

CSrcLoc CBreakpointWindow::ProgramLineOf(const CSrcLoc& loc) {
  const auto it = ShiftedLines().constFind(CBreakpointsDataModel::SourceKey(loc));
  if (it == ShiftedLines().constEnd()) return loc;
  CSrcLoc at = loc;
  at.Line = it.value();
  return at;
}

// ---- moving source breakpoints while a document is edited ----

void CBreakpointWindow::ShiftSrcBreakpoints(const CSrcLoc& from, int delta) {
  if (delta == 0) return;
  QList<CBreakpoint> moved;
  for (const CBreakpoint& bp : BreakpointsModel->GetAllBreakpoints())
    if (bp.SrcLoc.IsValid() && bp.SrcLoc.FileNo == from.FileNo && bp.SrcLoc.Line >= from.Line) moved << bp;
  if (moved.isEmpty()) return;
  // The program is unchanged until it is rebuilt and opened again: the probe keeps the addresses it has,
  // and each moved line remembers the program line whose code those addresses are.
  QHash<U64, U32> programLines;
  for (const CBreakpoint& bp : moved) {
    programLines.insert(CBreakpointsDataModel::SourceKey(bp.SrcLoc), ProgramLineOf(bp.SrcLoc).Line);
    ShiftedLines().remove(CBreakpointsDataModel::SourceKey(bp.SrcLoc));
    BreakpointsModel->RemoveSourceBreakpoint(bp.SrcLoc);
  }
  for (const CBreakpoint& bp : moved) {
    // Lines removed above line 1 leave a breakpoint on line 1 at the least.
    const I64 line = std::max<I64>(1, static_cast<I64>(bp.SrcLoc.Line) + delta);
    CBreakpoint at = bp;
    at.SrcLoc.Line = static_cast<U32>(line);
    const U32 programLine = programLines.value(CBreakpointsDataModel::SourceKey(bp.SrcLoc));
    if (IsSet(BreakpointsModel->GetSourceBreakpoint(at.SrcLoc))) {
      // Two breakpoints pressed onto one line: the first stays, the other leaves the probe.
      CSrcLoc old = bp.SrcLoc;
      old.Line = programLine;
      QList<U64> addrs;
      for (U64 a : ELFW_GetSrcLocAddrs(old))
        if (ELFW_IsLineStartAddr(a)) addrs.append(a);
      if (!addrs.isEmpty())
        PostAddressList(JT_CLEAR_BPS, addrs, static_cast<BP_STATES>(0), static_cast<BP_TYPES>(0));
      continue;
    }
    const U64 key = CBreakpointsDataModel::SourceKey(at.SrcLoc);
    if (programLine != at.SrcLoc.Line)
      ShiftedLines().insert(key, programLine);
    else
      ShiftedLines().remove(key);
    BreakpointsModel->StoreSourceBreakpoint(at);
  }
  Refresh();
}

// ---- writing ----

QStringList CBreakpointWindow::BuildUserFileLines() const {
  QStringList lines;
  for (const CBreakpoint& bp :
       CBreakpointsDataModel::FilterAddressOnly(BreakpointsModel->GetAllBreakpoints()))
    lines << bp.ToUserFileLine();
  for (const CWatchpoint& wp : BreakpointsModel->GetDataBreakpoints()) lines << wp.ToUserFileLine();
  for (const TP& tp : BreakpointsModel->GetTracepoints()) lines << TP_ToUserFileLine(tp);
  return lines;
}

QString CBreakpointWindow::GetUserConfigStr(CUserFile file) {
  QStringList lines;
  if (Util_TestSessionSaveFlags(kKeepSavedBreakpoints)) {
    // The saved breakpoints stay as they were.
    for (const QString& line : file.FindLines(QString()))
      if (HasKey(line, "Breakpoint")) lines << line;
    for (const QString& line : file.FindLines(QString()))
      if (HasKey(line, "DataBreakpoint")) lines << line;
    for (const QString& line : file.FindLines(QString()))
      if (HasKey(line, "Tracepoint")) lines << line;
  } else {
    lines = BuildUserFileLines();
  }
  const QString own = CModelViewWindow::GetUserConfigStr(file);
  if (!own.isEmpty()) lines << own;
  return lines.join(QLatin1Char('\n'));
}

QList<int> CBreakpointWindow::GetUserSettings() {
  QList<int> ids = CModelViewWindow::GetUserSettings();
  ids << kVectorCatchSetting;
  return ids;
}

int CBreakpointWindow::GetUserSetting(QString name) {
  if (name == VectorCatchKey()) return kVectorCatchSetting;
  return CModelViewWindow::GetUserSetting(name);
}

QString CBreakpointWindow::GetUserSettingName(int setting) {
  if (setting == kVectorCatchSetting) return VectorCatchKey();
  return CModelViewWindow::GetUserSettingName(setting);
}

QString CBreakpointWindow::GetUserSettingValueStr(int setting) {
  if (setting == kVectorCatchSetting) return QString::number(VectorCatchMask(false));
  return CModelViewWindow::GetUserSettingValueStr(setting);
}

bool CBreakpointWindow::SetUserSetting(QString name, QString value) {
  if (name != VectorCatchKey()) return CModelViewWindow::SetUserSetting(name, value);
  bool ok = false;
  const U32 mask = Util_UnquoteString(value).trimmed().toUInt(&ok, 10);
  VectorCatchModel->WriteVectorCatch(ok ? mask : 0);
  return true;
}

// ---- reading ----

void CBreakpointWindow::ConfigureUser(CUserFile file) {
  // One refresh of the window after all lines instead of one per line: the model is rebuilt per line
  // anyway, the side bars and the view need the end result only.
  m_refreshDeferred = true;
  for (const QString& raw : file.FindLines(QString())) {
    // Blanks around the quotes read like blanks inside them.
    const QString line = Util_UnquoteString(raw.trimmed()).trimmed();
    ReadBreakpointLine(line);
    ReadDataBreakpointLine(line);
    ReadTracepointLine(line);
  }
  m_refreshDeferred = false;
  Refresh();
  const int lineNo = GetUserConfigLineNo(file);
  if (lineNo != -1) {
    const QStringList lines = file.GetLines();
    ApplyUserConfigLine(lineNo < lines.size() ? lines[lineNo] : QString());
  }
}

void CBreakpointWindow::ReadBreakpointLine(const QString& line) {
  if (!HasKey(line, "Breakpoint")) return;
  CBreakpoint bp = CBreakpoint::FromUserFileLine(line);
  if (!IsSet(bp)) return;
  if (bp.SrcLoc.IsValid()) {
    bp.SrcLoc = GetNextCodeLine(bp.SrcLoc);
    if (!bp.SrcLoc.IsValid()) return;
    SetSrcBreakpoint(bp.SrcLoc, bp.State, bp.PermittedType);
  } else {
    PostSetBreakpoint(bp.Address, bp.State, bp.PermittedType);
  }
  CDevice* device = CDevice::GetInstance();
  device->WaitForJobCompletionOrTO(JT_SET_BP, 0, -1);
  device->WaitForJobCompletionOrTO(JT_SET_BPS, 0, -1);
  BreakpointsModel->Rebuild();
  UpdateBreakpoint(MergeWithExisting(bp));
}

CBreakpoint CBreakpointWindow::MergeWithExisting(const CBreakpoint& read) const {
  CBreakpoint existing =
      read.SrcLoc.IsValid() ? GetBreakpointAtSrcLoc(read.SrcLoc) : GetAddressBreakpoint(read.Address);
  if (!IsSet(existing)) return read;
  existing.MergeUnsetFields(read);
  return existing;
}

void CBreakpointWindow::ReadDataBreakpointLine(const QString& line) {
  if (!HasKey(line, "DataBreakpoint")) return;
  const CWatchpoint wp = CWatchpoint::FromUserFileLine(line);
  if (IsSet(wp)) PostSetDataBreakpoints({wp});
}

void CBreakpointWindow::ReadTracepointLine(const QString& line) {
  if (!HasKey(line, "Tracepoint")) return;
  const TP tp = TP_FromUserFileLine(line);
  if (TP_HasLocation(tp)) PostSetTracepoints({tp});
}

// ---- re-application after the program file was opened again ----

void CBreakpointWindow::ReapplyAll() {
  BackupState();
  const QList<CBreakpoint> code =
      CBreakpointsDataModel::FilterAddressOnly(BreakpointsModel->GetAllBreakpoints());
  const QWatchpoints data = BreakpointsModel->GetDataBreakpoints();
  const QList<TP> trace = BreakpointsModel->GetTracepoints();
  // The rebuilt program's lines are the edited document's: moved breakpoints need no translation now.
  ShiftedLines().clear();
  ClearAllBreakpoints();
  PostClearAllDataBreakpoints();
  PostClearAllTracepoints();
  ReapplyBreakpoints(code);
  ReapplyDataBreakpoints(data);
  ReapplyTracepoints(trace);
  VectorCatchModel->WriteVectorCatch(VectorCatchMask(false));
  RestoreState(1);
}

void CBreakpointWindow::ReapplyBreakpoints(const QList<CBreakpoint>& list) {
  for (const CBreakpoint& bp : list) {
    if (bp.SrcLoc.IsValid())
      ReapplySrcBreakpoint(bp);
    else
      ReapplyAddrBreakpoint(bp);
  }
}

void CBreakpointWindow::ReapplySrcBreakpoint(CBreakpoint bp) {
  const CSrcLoc loc = GetNextCodeLine(bp.SrcLoc);
  if (!loc.IsValid()) return;
  loc.EnsureDocOpen(true);
  const QString text = CSourceWindow::GetFileTextLine(loc).simplified();
  bp.SrcLoc = loc;
  const QString before = bp.SourceText;
  if (!text.isEmpty()) bp.SourceText = text;
  const BP_STATES state = text == before ? bp.State : BP_STATE_DISABLED;
  SetSrcBreakpoint(loc, state, bp.PermittedType);
  bp.State = state;
  // The settings go to the model now; the probe's entries take their evaluate-on-hit flags from the
  // model once the set jobs have run and the model is rebuilt.
  BreakpointsModel->StoreSourceBreakpoint(bp);
}

void CBreakpointWindow::ReapplyAddrBreakpoint(CBreakpoint bp) {
  const U64 address = CheckedInstAddress(bp.Address);
  const QString text = Core::GetCachedDisasmText(bp.Address).simplified();
  const BP_STATES state = text == bp.SourceText ? bp.State : BP_STATE_DISABLED;
  bp.Address = address;
  bp.State = state;
  PostSetBreakpoint(address, state, bp.PermittedType);
  BreakpointsModel->StoreAddressBreakpoint(bp);
}

void CBreakpointWindow::ReapplyDataBreakpoints(const QWatchpoints& list) {
  for (const CWatchpoint& wp : list) {
    const QString symbol = wp.GetSymbolName();
    if (symbol.isEmpty()) {
      // Set on an address: it stays where it was, else the next save would drop it.
      PostSetDataBreakpoint(wp);
      continue;
    }
    const CWatchpoint fresh = CWatchpoint::FromSymbolExpr(
        symbol, static_cast<BP_STATES>(wp.State), wp.AccessType, wp.AccessSize, wp.MatchValue, wp.ValueMask);
    if (IsSet(fresh)) PostSetDataBreakpoint(fresh);
  }
}

void CBreakpointWindow::ReapplyTracepoints(const QList<TP>& list) {
  for (TP tp : list) {
    const CSrcLoc loc = TracepointLoc(tp);
    if (loc.IsValid()) {
      const CSrcLoc moved = GetNextCodeLine(loc);
      tp.SrcFile = moved.FileNo;
      tp.SrcLine = moved.Line;
      tp.SrcColumn = moved.Column;
    } else if (tp.Address != ~0ull) {
      tp.Address = CheckedInstAddress(tp.Address);
    }
    PostSetTracepoint(tp);
  }
}
