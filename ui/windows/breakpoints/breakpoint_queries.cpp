// The breakpoint window as the breakpoint service of the other windows: the breakpoints, icons and
// tracepoints at a source line or an address, and the reading of location texts.
#include <QMutexLocker>
#include <QPixmap>

#include "debuginfo/function_entries.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/expr_services.h"
#include "expr/symbol.h"
#include "foundation/messages.h"
#include "ui/theme/theme.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/breakpoints_data_model.h"
#include "ui/windows/breakpoints/tracepoint_text.h"
#include "ui/windows/source/source_window.h"

namespace {

constexpr U32 kNextCodeLineSearch = 1000;

QVariant Icon(const char* name) { return QVariant::fromValue(Util_GetPixmap(QLatin1String(name), 1)); }

// Any state other than on or disabled gives an invalid QVariant, which GetBreakpointIconAtSrcLoc
// takes as the signal to try the small icon.
QVariant LargeIcon(BP_STATES state) {
  if (state == BP_STATE_ON) return Icon("breakpoint-17.png");
  if (state == BP_STATE_DISABLED) return Icon("breakpoint-disabled-17.png");
  return QVariant();
}

QVariant SmallIcon(BP_STATES state) {
  if (state == BP_STATE_ON) return Icon("breakpoint-small.png");
  if (state == BP_STATE_DISABLED) return Icon("breakpoint-small-disabled.png");
  return QVariant();
}

bool Matches(const CBreakpoint& bp, BP_STATES state, BP_TYPES type) {
  return bp.State == state && (type == BP_TYPE_ANY || bp.ActualType == type);
}

}  // namespace

CBreakpoint CBreakpointWindow::GetBreakpointAtSrcLoc(const CSrcLoc& loc) const {
  return BreakpointsModel->GetSourceBreakpoint(loc);
}

CBreakpoint CBreakpointWindow::GetAddressBreakpoint(U64 address) const {
  return BreakpointsModel->GetAddressBreakpoint(address);
}

// Finds a breakpoint set on an address that belongs to this line. Entries without an address (~0)
// and derived ones are skipped, the column is ignored, and the first hit wins.
CBreakpoint CBreakpointWindow::GetAddrBreakpointAtSrcLine(const CSrcLoc& loc) const {
  for (const CBreakpoint& bp : BreakpointsModel->GetAllBreakpoints()) {
    if (bp.Address == ~0ull || bp.Derived) continue;
    // One address can belong to several source locations, for example through inlining, so each of
    // them is compared.
    for (const CSrcLoc& at : ELFW_GetSrcLocsAt(bp.Address))
      if (at.FileNo == loc.FileNo && at.Line == loc.Line) return bp;
  }
  return CBreakpoint();
}

// A breakpoint on the line itself wins with the large icon; the small one shows that only an
// address within the line has a breakpoint.
QVariant CBreakpointWindow::GetBreakpointIconAtSrcLoc(const CSrcLoc& loc) const {
  const QVariant large = LargeIcon(GetBreakpointAtSrcLoc(loc).State);
  if (large.isValid()) return large;
  return SmallIcon(GetAddrBreakpointAtSrcLine(loc).State);
}

// With bySrcLine the icon is that of the whole source line; an address without line information
// falls through to the plain address lookup.
QVariant CBreakpointWindow::GetBreakpointIcon(U64 address, bool bySrcLine) const {
  if (bySrcLine) {
    const CSrcLoc loc = ELFW_GetSrcLocAt(address);
    if (loc.IsValid()) return GetBreakpointIconAtSrcLoc(loc);
  }
  const CBreakpoint bp = GetAddressBreakpoint(address);
  return bp.Derived ? SmallIcon(bp.State) : LargeIcon(bp.State);
}

bool CBreakpointWindow::HasBreakpointAtSrcLoc(const CSrcLoc& loc, BP_STATES state, BP_TYPES type) const {
  return Matches(GetBreakpointAtSrcLoc(loc), state, type);
}

bool CBreakpointWindow::HasBreakpointAtAddr(U64 address, BP_STATES state, BP_TYPES type) const {
  return Matches(GetAddressBreakpoint(address), state, type);
}

QWatchpoints CBreakpointWindow::GetDataBreakpointsAtAddr(U64 address) const {
  if (address == ~0ull) return {};
  return BreakpointsModel->FindMatchingDataBreakpoints({Breakpoints_PathHex(address)});
}

TP CBreakpointWindow::GetTracepointAtAddr(U64 address) const {
  for (const TP& tp : BreakpointsModel->GetTracepoints())
    if (tp.Address == address) return tp;
  return TP_Empty();
}

// The column plays no part, so of several tracepoints on one line the first in the model's order
// is returned.
TP CBreakpointWindow::GetTracepointAtSrcLoc(const CSrcLoc& loc) const {
  for (const TP& tp : BreakpointsModel->GetTracepoints())
    if (tp.SrcFile == loc.FileNo && tp.SrcLine == loc.Line) return tp;
  return TP_Empty();
}

CWatchpoint FirstDataBreakpointOrEmpty(const QWatchpoints& list) {
  return list.isEmpty() ? CWatchpoint() : list.first();
}

// Parses the text and moves a readable location to a line with code. Callers learn of a failure
// from error, since a location is returned in either case.
CSrcLoc CBreakpointWindow::ResolveSrcLocInput(const QString& text, QString& error) {
  error.clear();
  CSrcLoc loc = CSrcLoc::FromText(text, true);
  char buffer[256];
  if (loc.Status == 0) {
    const CSrcLoc moved = GetNextCodeLine(loc);
    if (!moved.IsValid()) error = QString::fromUtf8(Msg_Format(152, buffer, sizeof buffer));
    return moved;
  }
  // Each parse status has its own message: status 3 gives message 161.
  if (loc.Status >= 1 && loc.Status <= 5)
    error = QString::fromUtf8(Msg_FormatTitle(158 + static_cast<I32>(loc.Status), buffer, sizeof buffer));
  return loc;
}

// Returns the location itself if it can carry a breakpoint, else the nearest later line with code,
// else an invalid location.
CSrcLoc CBreakpointWindow::GetNextCodeLine(const CSrcLoc& loc) {
  // The line table describes the program as built, so it cannot judge the lines of a document
  // edited since; such a location is kept as it is.
  if (CSourceWindow::GetInstance()->IsDocumentModified(loc.FileNo) || ELFW_SrcLocHasCode(loc)) return loc;
  // A function's declaration line, often without rows of its own, stands for the function.
  if (!ELFW_GetFunctionsDeclaredAt(loc).isEmpty()) return loc;
  CSrcLoc found;
  {
    QMutexLocker lock(&ELFW_Lock);
    for (U32 line = loc.Line + 1; line <= loc.Line + kNextCodeLineSearch; ++line) {
      CSrcLoc probe;
      probe.FileNo = loc.FileNo;
      probe.Line = line;
      if (ELFW_SrcLocHasCode(probe)) {
        found = probe;
        break;
      }
    }
  }
  if (found.Line == 0) return CSrcLoc();
  // Going through the address yields the location that the line table records for that code, not
  // the bare file and line of the probe.
  return ELFW_GetSrcLocAt(ELFW_GetSrcLocAddr(found));
}

// The expression evaluator comes first; if it fails or its symbol has no address (~0), the text
// goes to the general address lookup.
U64 CBreakpointWindow::ResolveAddressInput(const QString& text) {
  ELF_SYM_LOC location;
  U64 size = 0;
  CSymbol symbol;
  if (Expr_GetLocation(text, &location, &size, &symbol)) {
    const U64 address = symbol.GetAddress();
    if (address != ~0ull) return address;
  }
  return ELFW_ResolveAddr(text);
}
