// The source window's execution side: following the program counter from document to document, the PC
// and call-site highlights, the side bar's rows and icons, scrolling to the PC and the source-line steps.
#include <QScrollBar>
#include <QTabWidget>

#include <cstring>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/call_stack.h"
#include "core/core.h"
#include "debuginfo/dwarf_load.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app.h"
#include "foundation/file_finder.h"
#include "foundation/path.h"
#include "foundation/sys_var_ids.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/framework/backtrace_highlight.h"
#include "ui/theme/theme.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/side_bar.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_files_window.h"
#include "ui/windows/source/source_window.h"

namespace {

// Table of optional callbacks into the breakpoint code. Each entry starts out null, so every use
// in this file tests the pointer first and treats a null one as "no breakpoint here" or "nothing
// to do".
SOURCE_WINDOW_BP_HOOKS g_bpHooks = {};

// Both 0 and 0xFFFFFFFF stand for "no file", so a test against only one of them would let the
// other through.
bool IsValidFileNo(U32 fileNo) { return fileNo != 0 && fileNo != 0xFFFFFFFFu; }

// A tracepoint record's source location is usable.
bool TpHasSrcLoc(const TP& tp) { return tp.SrcLine != 0 && IsValidFileNo(tp.SrcFile); }

}  // namespace

// Copies the table, so the caller's struct need not outlive the call. Passing null puts back the
// empty table, which turns breakpoint and tracepoint display off.
void SourceWindow_SetBreakpointHooks(const SOURCE_WINDOW_BP_HOOKS* Hooks) {
  g_bpHooks = Hooks ? *Hooks : SOURCE_WINDOW_BP_HOOKS{};
}

const SOURCE_WINDOW_BP_HOOKS& SourceWindow_GetBreakpointHooks() { return g_bpHooks; }

// A disconnected target counts as not running, so the PC and call-site code takes its "halted"
// path then and relies on the PC having been reset to ~0ull or an invalid location.
bool CSourceWindow::IsTargetRunning() const {
  const CDevice* device = CDevice::GetInstance();
  return device->IsConnected() && !device->IsHaltedFlag();
}

int CSourceWindow::PageRows() const { return m_editor->GetVisibleRowCount(); }

// ---- device events

void CSourceWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
  // The address is stored here and in the editor before the line lookup, because it is valid even
  // when the PC has no source line.
  m_pcAddr = pc;
  m_editor->SetPcAddr(pc);
  bool hasLine;
  {
    // The lock covers only the table lookup and is released before the base handler or any editor
    // call runs.
    QMutexLocker lock(&ELFW_Lock);
    hasLine = ELFW_HasSrcLocAt(pc);
  }
  if (hasLine) {
    CWindow::OnDeviceHaltDone(pc, reason);
    return;
  }
  // With no source line at the PC, the old line is dropped so that its highlight and side bar
  // marker do not stay behind. The document on show is left as it is.
  m_pcLoc = CSrcLoc();
  m_editor->SetPcSrcLoc(m_pcLoc);
  ClearHighlights();
  UpdateSidebar();
}

// Forgets the PC, with ~0ull as "no address" and a default CSrcLoc as "no line". The fields are
// reset directly rather than through SetPcSrcLoc, so resuming neither scrolls nor switches
// documents.
void CSourceWindow::OnDeviceResumeDone(RESUME_MODES) {
  m_pcLoc = CSrcLoc();
  m_pcAddr = ~0ull;
  m_editor->SetPcSrcLoc(m_pcLoc);
  m_editor->SetPcAddr(~0ull);
  UnselectAll();
  ClearHighlights();
  UpdateSidebar();
}

void CSourceWindow::OnDeviceDisconnectDone() {
  m_pcAddr = ~0ull;
  m_editor->SetPcAddr(~0ull);
  // The address must already be ~0ull here, since SetPcSrcLoc ends up in PcRow, which looks at the
  // address before the line.
  SetPcSrcLoc(CSrcLoc());
  ClearHighlights();
  UpdateSidebar();
  UpdateActions();
}

void CSourceWindow::OnCallFrameEvaluated(int, U32, U64*, U8*) {
  HighlightCallSites();
  HighlightPcLine();
  UpdateSidebar();
}

// ---- following the program counter

void CSourceWindow::Update(U64 NewPC, U8) {
  // The address goes in before SetPcSrcLoc, which reads m_pcAddr to place the cursor and the
  // highlight. If the line table has nothing for NewPC, loc stays invalid and SetPcSrcLoc takes
  // its clearing branch.
  m_pcAddr = NewPC;
  m_editor->SetPcAddr(NewPC);
  CSrcLoc loc;
  {
    QMutexLocker lock(&ELFW_Lock);
    if (ELFW_HasSrcLocAt(NewPC)) loc = ELFW_GetSrcLocAt(NewPC);
  }
  loc.Column = 0;
  SetPcSrcLoc(loc);
  if (NewPC != ~0ull) SetHeaderBarSelection(ELFW_GetFunctionAt(NewPC, false));
}

// Asks the line table afresh for the current address and falls back to the stored PC line. If both
// are invalid, SelectSrcLoc returns without doing anything. The jump is entered in the cursor
// history but does not take focus.
void CSourceWindow::SelectPcLine() {
  CSrcLoc loc;
  {
    QMutexLocker lock(&ELFW_Lock);
    if (m_pcAddr != ~0ull && ELFW_HasSrcLocAt(m_pcAddr)) loc = ELFW_GetSrcLocAt(m_pcAddr);
  }
  if (!loc.IsValid()) loc = m_pcLoc;
  SelectSrcLoc(loc, 0, false, true);
}

// Central step of following the PC. An invalid location only clears the display. Otherwise there
// are three cases: the document has no tab and may be opened, it is already the active one and is
// updated in place, or it sits in another tab that is brought forward. The last two differ in
// timing: only the active document is scrolled here, the others through the two OnShow flags.
void CSourceWindow::SetPcSrcLoc(const CSrcLoc& Loc) {
  m_pcLoc = Loc;
  m_pcLoc.Column = 0;
  m_editor->SetPcSrcLoc(m_pcLoc);
  if (!m_pcLoc.IsValid()) {
    ClearHighlights();
    EnsurePcVisible(false);
    HighlightCallSites();
    UpdateSidebar();
    return;
  }
  const QString path = DocPathOf(m_pcLoc.FileNo);
  const CSrcFile& doc = GetFile(m_pcLoc.FileNo);
  if (doc.Path.isEmpty() || doc.TabNo == -1) {
    // A missing file is opened (it shows the "File not found" text) unless it has no code and is no header.
    bool open = Util_FileExists(path);
    if (!open) {
      const CSrcFile known = CSourceFilesWindow::Exists()
                                 ? CSourceFilesWindow::GetInstance()->GetDataModel()->FindFile(m_pcLoc.FileNo)
                                 : CSrcFile(path);
      open = !known.NoCodeNotHeader;
    }
    if (open && !path.isEmpty()) {
      // The flags are set before Open, so they are already in place if the document is shown
      // during that call.
      m_scrollToPcOnShow = true;
      m_cursorToPcOnShow = true;
      Open(path, DOC_OPEN_MODE_ACTIVATE);
    }
  } else if (doc.FileNo == m_activeFileNo) {
    EnsurePcVisible(true);
    // The cursor follows the PC only while the target is halted. The address is tried first,
    // because an expanded line can have a separate row for the PC's instruction. QPoint() is (0,
    // 0) and serves as "not found", which leads to the lookup by line.
    if (!IsTargetRunning()) {
      QPoint pos = m_editor->AddrToPos(m_pcAddr);
      if (pos == QPoint()) pos = m_editor->SrcLocToPos(m_pcLoc);
      SetCursorTextPos(QPoint(0, pos.y()));
    }
    ClearHighlights();
    HighlightCallSites();
    HighlightPcLine();
    UpdateSidebar();
  } else {
    m_scrollToPcOnShow = true;
    m_cursorToPcOnShow = true;
    SetCurrentTab(doc.TabNo);
  }
  // Focus is renewed only if the window already had it, so following the PC does not pull focus
  // away from another window.
  if (HasFocus()) SetFocus();
  ConsiderChangedFileNotice(m_activeFileNo);
}

// Shows the notice at most once for each file number held in m_notifiedDocs, and only for
// documents that differ from what was built.
void CSourceWindow::ConsiderChangedFileNotice(U32 FileNo) {
  if (!m_showModifiedNotices || m_notifiedDocs.contains(FileNo) || !IsDocumentModified(FileNo)) return;
  // Recorded before the box appears, so a further call made while it is open returns at the test
  // above.
  m_notifiedDocs.insert(FileNo, true);
  CMessageBox::ShowMessage(
      QStringLiteral("Corvane - The Quorix Debugger"),
      QStringLiteral("This source file has changed. It no longer matches the version of\n "
                     "the file used to build the application beeing debugged."),
      0, QStringLiteral("info-48.png"), QDialogButtonBox::Ok);
}

// ---- showing locations

QString CSourceWindow::DocPathOf(U32 FileNo) {
  // The source files window's entry wins, since it may hold a different path from the one in the
  // debug information. After that comes the recorded path if it exists on disk, then the file
  // finder's result. If nothing exists, the recorded path is still returned so the caller has a
  // name to show; it is empty when there is none.
  if (CSourceFilesWindow::Exists()) {
    const QString listed = CSourceFilesWindow::GetInstance()->GetDataModel()->FindFile(FileNo).Path;
    if (!listed.isEmpty()) return listed;
  }
  const QString path = ELFW_GetSrcFilePath(FileNo);
  if (path.isEmpty() || Util_FileExists(path)) return path;
  const QString resolved = CFileFinder::Instance()->ResolveFile(path, false);
  return Util_FileExists(resolved) ? resolved : path;
}

// Opens the location's document, scrolls to the line, selects CharCnt characters and leaves the
// cursor behind them. Loc.Line and Loc.Column count from 1, with column 0 meaning none: column 5
// with CharCnt 3 selects from text column 4 and puts the cursor at 7.
void CSourceWindow::SelectSrcLoc(const CSrcLoc& Loc, int CharCnt, bool SetFocus_, bool UpdateCursorHistory) {
  if (!Loc.IsValid()) return;
  if (SetFocus_) SetFocus();
  // Open comes first because the row lookup and scrolling below work on the document the editor
  // then holds.
  Open(DocPathOf(Loc.FileNo), DOC_OPEN_MODE_ACTIVATE);
  const QPoint pos = m_editor->SrcLocToPos(CSrcLoc{Loc.FileNo, Loc.Line});
  m_editor->EnsureRowVisible(pos.y(), PageRows() / 2);
  if (UpdateCursorHistory) {
    const int column = static_cast<int>(Loc.Column);
    const int line = static_cast<int>(Loc.Line) - 1;
    if (m_history.isEmpty() || m_history.last().FileNo != m_activeFileNo || m_history.last().Line != line)
      m_history.append({m_activeFileNo, line, qMax(0, column), m_hScrollBar->value(), m_vScrollBar->value()});
    m_historyIndex = static_cast<int>(m_history.size()) - 1;
  }
  const int column = Loc.Column > 0 ? static_cast<int>(Loc.Column) - 1 : 0;
  m_editor->SelectText(QPoint(column, pos.y()), CharCnt);
  SetCursorTextPos(QPoint(column + CharCnt, pos.y()));
}

void CSourceWindow::SetCursorTextPos(QPoint TextPos) {
  // Keeps the row inside the document: with 10 rows, a request for row 15 becomes 9. The inner
  // qMax makes an empty document give row 0 instead of -1.
  const int row = qBound(0, TextPos.y(), qMax(0, m_editor->GetRowCount() - 1));
  m_editor->SetCursorTextPos(QPoint(TextPos.x(), row));
}

void CSourceWindow::SetFocus() {
  // The disassembly window is made inactive first, so the two do not both show active colours.
  // Existence is checked so that taking focus does not create that window.
  if (CDisassemblyWindow::Exists()) CDisassemblyWindow::GetInstance()->SetActive(false);
  SetActive(true);
  m_editor->setFocus();
}

void CSourceWindow::SelectNextObsvPoint() {
  if (m_historyIndex + 1 >= m_history.size()) return;
  const HISTORY_POINT p = m_history[++m_historyIndex];
  SelectSrcLoc(CSrcLoc{p.FileNo, static_cast<U32>(p.Line + 1), static_cast<U32>(p.Column)}, 0, true, false);
  m_hScrollBar->setValue(p.HScroll);
  m_vScrollBar->setValue(p.VScroll);
}

void CSourceWindow::SelectPrevObsvPoint() {
  // Index 0 is the oldest entry and a negative index means there is no history, so both stop here.
  if (m_historyIndex <= 0) return;
  const HISTORY_POINT p = m_history[--m_historyIndex];
  SelectSrcLoc(CSrcLoc{p.FileNo, static_cast<U32>(p.Line + 1), static_cast<U32>(p.Column)}, 0, true, false);
  m_hScrollBar->setValue(p.HScroll);
  m_vScrollBar->setValue(p.VScroll);
}

void CSourceWindow::OnCursorPositionChanged() {
  const QPoint cursor = m_editor->GetCursorPos();
  // The selection signals go out only when this window has focus, so cursor moves made while
  // following the PC in an unfocused window do not drive their receivers. The status text, side
  // bar and actions are refreshed in either case.
  if (cursor.y() >= 0 && cursor.y() < m_editor->GetRowCount() && HasFocus()) {
    const SRC_EDIT_ROW* row = m_editor->GetRow(cursor.y());
    if (row->IsSource)
      emit SrcLocSelected(
          CSrcLoc{m_editor->GetFileNo(), static_cast<U32>(row->Line), static_cast<U32>(cursor.x()), 0}, 0);
    else
      emit InstSelected(row->Address);
  }
  emit StatusTextChanged();
  UpdateSidebar();
  UpdateActions();
}

// ---- highlighting

void CSourceWindow::SetActive(bool Active) {
  // The base call changes the active state first, since the highlight functions and the side bar
  // pick their colours and icons from IsActive().
  CWindow::SetActive(Active);
  HighlightCallSites();
  HighlightPcLine();
  m_sideBar->m_active = IsActive();
  m_sideBar->LoadIcons();
  m_sideBar->UpdateIconSizes(m_sideBar->m_rowHeight - 5);
  m_sideBar->update();
}

void CSourceWindow::Repaint() {
  if (!m_editor) return;
  HighlightCallSites();
  HighlightPcLine();
  UpdateSidebar();
  m_editor->GetCanvas()->update();
}

void CSourceWindow::SetLineHighlight(const CSrcLoc& Loc, const QColor& Color) {
  // Locations in other files are dropped here, which lets HighlightCallSites pass the callers of
  // the whole stack without sorting them by file.
  if (Loc.FileNo == m_activeFileNo) m_editor->SetLineHighlight(static_cast<int>(Loc.Line), Color.rgba());
}

void CSourceWindow::SetAddrHighlight(U64 Address, const QColor& Color) {
  m_editor->SetAddrHighlight(Address, Color.rgba());
}

void CSourceWindow::HighlightPcLine() {
  // Highlights are removed by colour. Both colours must go, because the old one may have been
  // drawn before the window's active state changed.
  m_editor->RemoveHighlights(Util_GetThemeColor(COLOR_PC_ACTIVE));
  m_editor->RemoveHighlights(Util_GetThemeColor(COLOR_PC_INACTIVE));
  if (IsTargetRunning()) return;
  const QColor color = Util_GetThemeColor(IsActive() ? COLOR_PC_ACTIVE : COLOR_PC_INACTIVE);
  if (m_pcLoc.FileNo != m_activeFileNo || !m_pcLoc.IsValid()) return;
  SetLineHighlight(m_pcLoc, color);
  SetAddrHighlight(m_pcAddr, color);
}

void CSourceWindow::HighlightCallSites() {
  m_editor->RemoveHighlights(Util_GetThemeColor(COLOR_CALL_SITE_ACTIVE));
  m_editor->RemoveHighlights(Util_GetThemeColor(COLOR_CALL_SITE_INACTIVE));
  // The call stack is used only while the target is not running. The early return asks for a
  // repaint itself, as the old highlights have just been removed.
  if (IsTargetRunning()) {
    m_editor->GetCanvas()->update();
    return;
  }
  const CCallStack* stack = CCallStack::GetInstance();
  const QList<CSrcLoc> locs = stack->GetCallerSrcLocs();
  const QList<U64> addrs = stack->GetCallerPCs();
  const QColor color = Util_GetThemeColor(IsActive() ? COLOR_CALL_SITE_ACTIVE : COLOR_CALL_SITE_INACTIVE);
  for (const CSrcLoc& loc : locs) SetLineHighlight(loc, color);
  for (U64 addr : addrs) SetAddrHighlight(addr, color);
}

void CSourceWindow::ClearHighlights(const QColor& Color) { m_editor->RemoveHighlights(Color); }

void CSourceWindow::ClearHighlights() { m_editor->RemoveHighlights(QColor()); }

// ---- the side bar

void CSourceWindow::UpdateSidebar() {
  // Addresses come before icons: this pass fills in row->Address, which GetRowFlags then reads.
  UpdateSidebarRowAddrs();
  UpdateSidebarIcons();
}

void CSourceWindow::OnVerticalScrollbarValueChanged(int) { UpdateSidebar(); }

void CSourceWindow::UpdateSidebarRowAddrs() {
  if (!m_editor || m_editor->GetRowHeight() < 0) return;
  QList<int> rows;
  QList<U64> starts, ends;
  QList<QList<U64>> blockStarts;
  const int top = m_editor->GetFirstVisibleRow();
  const int count = m_editor->GetVisibleRowCount();
  const U32 fileNo = m_editor->GetFileNo();
  // Held for the whole loop, as the queries in it read the debug information. Code that reaches
  // UpdateSidebar should have released the lock first, as the handlers in this file do.
  QMutexLocker lock(&ELFW_Lock);
  for (int i = 0; i < count; ++i) {
    const int r = top + i;
    if (r >= m_editor->GetRowCount()) break;
    SRC_EDIT_ROW* row = m_editor->GetRow(r);
    // ~0ull means the address is not yet known. A found address is kept in the row for later
    // passes; a line without code stays at ~0ull, is asked for again next time and is left out of
    // the lists.
    if (row->Address == ~0ull && row->IsSource)
      row->Address = ELFW_GetSrcLocAddr(CSrcLoc{fileNo, static_cast<U32>(row->Line)});
    if (row->Address == ~0ull) continue;
    U64 end = row->Address;
    QList<U64> blocks;
    if (row->IsSource) {
      const CSrcLoc loc{fileNo, static_cast<U32>(row->Line)};
      if (row->LastAddress == ~0ull) {
        const QList<U64> addrs = ELFW_GetSrcLocCodeAddrs(loc);
        row->LastAddress = addrs.isEmpty() ? row->Address : addrs.last();
      }
      // The end is exclusive. If the last instruction is at 0x1008 and is 2 bytes long, the end is
      // 0x100A. Instruction rows skip this block, so their end equals their start and their block
      // list is empty.
      end = row->LastAddress + Core::GetInstSize(row->LastAddress);
      // A line runs as often as each of its ranges is entered, not only its first.
      for (const ELFW_ADDR_RANGE& block : ELFW_GetSrcLocAddrBlocks(loc, 0, ~0ull)) blocks << block.first;
    }
    // Row numbers given to the side bar count from the first visible row: with top at 100, editor
    // row 103 is passed as 3.
    rows << i;
    starts << row->Address;
    ends << end;
    blockStarts << blocks;
  }
  m_sideBar->SetRowAddresses(rows, starts, ends, blockStarts);
}

// Packs a row's state into one word: the breakpoint state in bits 10 to 17, the tracepoint state
// in bits 18 to 25, and single flags for the rest. GetRowIconAndMarker unpacks it with the same
// shifts, so both must change together. A breakpoint state of 1, for example, adds 1 << 10, or
// 1024.
U32 CSourceWindow::GetRowFlags(int Row) {
  if (Row < 0 || Row >= m_editor->GetRowCount()) return 0;
  SRC_EDIT_ROW* row = m_editor->GetRow(Row);
  if (row->TextOffset < 0) return 0;
  U32 flags = 0;
  const U32 f = m_activeFileNo;
  const bool modified = IsDocumentModified(f);
  const CCallStack* stack = CCallStack::GetInstance();
  const int level = stack->GetSelectedIndex();
  if (row->IsSource) {
    if (m_editor->RowHasCode(Row)) flags |= SRC_ROW_CODE;
    // In an edited file a line without code goes on to the breakpoint checks, because its text may
    // no longer line up with the built code.
    if (!(flags & SRC_ROW_CODE) && !modified) return flags;
    const U32 n = static_cast<U32>(row->Line);
    const CSrcLoc loc{f, n};
    int bp = g_bpHooks.SrcLineBreakpointState ? g_bpHooks.SrcLineBreakpointState(loc) : 0;
    // The icon choice knows only the non-zero states 1 and 2, so a mixed line is shown as on.
    if (bp == BP_STATE_MIXED) bp = BP_STATE_ON;
    flags |= static_cast<U32>(bp & 0xFF) << 10;
    TP tp;
    // Zeroed so that without a hook the record reads as state 0 with no source location. The
    // "untied" flag is then set too, but it has no effect while the state is 0.
    std::memset(&tp, 0, sizeof tp);
    if (g_bpHooks.TracepointAtSrcLoc) tp = g_bpHooks.TracepointAtSrcLoc(loc);
    const int tpState = tp.State == BP_STATE_MIXED ? static_cast<int>(BP_STATE_ON) : tp.State;
    flags |= static_cast<U32>(tpState & 0xFF) << 18;
    if (tp.Operation == TP_OP_START_TRACE) flags |= SRC_ROW_TP_START;
    if (!TpHasSrcLoc(tp)) flags |= SRC_ROW_TP_UNTIED;
    if (tp.State != 0 && !TpHasSrcLoc(tp)) flags |= SRC_ROW_TP_NO_LOC;
    // Index 1 and above is a caller further up the stack. The call-site mark then goes to the line
    // of the selected frame only, while HighlightCallSites colours all the callers.
    if (level >= 1) {
      const CSrcLoc site = stack->GetSelectedFrame().GetPrevFrameSrcLoc();
      if (site.FileNo == f && site.Line == n) flags |= SRC_ROW_CALL_SITE;
    }
    // When a line is expanded into instructions, its source row takes the PC mark only if the PC
    // is at the row's own address. With the line at 0x100 and the PC at 0x104, the mark is left to
    // the instruction row.
    if (m_pcLoc.IsValid() && n != 0 && IsValidFileNo(f) && m_pcLoc.FileNo == f && m_pcLoc.Line == n &&
        !(row->Expanded && row->Address != m_pcAddr))
      flags |= SRC_ROW_PC;
    if (g_bpHooks.HasInstBreakpointAtSrcLine && g_bpHooks.HasInstBreakpointAtSrcLine(loc))
      flags |= SRC_ROW_INST_BP;
    return flags;
  }
  const U64 a = row->Address;
  if (a == ~0ull) return flags;
  bool byLine = false;
  const int bp = g_bpHooks.AddrBreakpointState ? g_bpHooks.AddrBreakpointState(a, &byLine) : 0;
  flags |= static_cast<U32>(bp & 0xFF) << 10;
  if (byLine) flags |= SRC_ROW_BP_BY_LINE;
  TP tp;
  std::memset(&tp, 0, sizeof tp);
  if (g_bpHooks.TracepointAtAddr) tp = g_bpHooks.TracepointAtAddr(a);
  flags |= static_cast<U32>(tp.State & 0xFF) << 18;
  if (tp.Operation == TP_OP_START_TRACE) flags |= SRC_ROW_TP_START;
  // The flag has the opposite test on instruction rows: a tracepoint that has a source location
  // belongs to the line, so this row gets the large icon and no start or stop marker.
  if (tp.State != 0 && TpHasSrcLoc(tp)) flags |= SRC_ROW_TP_UNTIED;
  flags |= SRC_ROW_CODE;
  if (level >= 1) {
    const CCallFrame& frame = stack->GetSelectedFrame();
    if (frame.PCStatus == FRAME_STATUS_VALID && frame.PC == a) flags |= SRC_ROW_CALL_SITE;
  }
  // Rows with a BackDistance below 2 are not marked even at the PC; the source row test above
  // covers the PC at the line's own address.
  if (row->BackDistance >= 2 && a == m_pcAddr) flags |= SRC_ROW_PC;
  return flags;
}

// Picks one icon by priority: breakpoint, instruction breakpoint on the line, tracepoint, then the
// grey dot for plain code. The dot is withheld in an edited file, where the code rows may no
// longer match the text.
void CSourceWindow::GetRowIconAndMarker(int Row, int* Icon, int* Marker) {
  const U32 f = GetRowFlags(Row);
  const U32 b = (f >> 10) & 0xFF;
  const U32 t = (f >> 18) & 0xFF;
  const bool modified = IsDocumentModified(m_activeFileNo);
  int icon = 0;
  if ((f & SRC_ROW_CODE) || modified) {
    if (b == 1)
      icon = (f & SRC_ROW_BP_BY_LINE) ? SBI_BP_LARGE : SBI_BP;
    else if (b == 2)
      icon = (f & SRC_ROW_BP_BY_LINE) ? SBI_BP_DISABLED_LARGE : SBI_BP_CLEAR;
    else if (f & SRC_ROW_INST_BP)
      icon = SBI_BP_LARGE;
    else if (t == 1)
      icon = (f & SRC_ROW_TP_UNTIED) ? SBI_TP_LARGE : SBI_TP;
    else if (t == 2)
      icon = (f & SRC_ROW_TP_UNTIED) ? SBI_TP_DISABLED_LARGE : SBI_TP_DISABLED;
    else if (f & SRC_ROW_TP_NO_LOC)
      icon = SBI_TP_LARGE;
    else if (!modified)
      icon = SBI_GREY_DOT;
  }
  int tpMarker = 0;
  if (t != 0 && !(f & SRC_ROW_TP_UNTIED)) tpMarker = (f & SRC_ROW_TP_START) ? SBI_PLAY : SBI_STOP;
  int marker = tpMarker;
  // While the target is not running, the PC or call-site marker replaces the tracepoint marker.
  // The PC marker needs the selected index at 0 or below; once a caller is selected, the call-site
  // marker is used instead.
  if (!IsTargetRunning()) {
    if ((f & SRC_ROW_PC) && CCallStack::GetInstance()->GetSelectedIndex() <= 0)
      marker = SBI_PC;
    else if (f & SRC_ROW_CALL_SITE)
      marker = SBI_CALL_SITE;
  }
  *Icon = icon;
  *Marker = marker;
}

void CSourceWindow::UpdateSidebarIcons() {
  if (!m_editor || m_editor->GetRowHeight() < 0) return;
  QList<int> rows, icons, markers;
  const int top = m_editor->GetFirstVisibleRow();
  const int count = m_editor->GetVisibleRowCount();
  // If the editor does not hold the active document, empty lists are passed on, so no icons are
  // computed from another file's rows.
  if (m_activeFileNo != ~0u && m_editor->GetFileNo() == m_activeFileNo) {
    for (int i = 0; i < count && top + i < m_editor->GetRowCount(); ++i) {
      int icon = 0, marker = 0;
      GetRowIconAndMarker(top + i, &icon, &marker);
      if (icon == 0 && marker == 0) continue;
      rows << i;
      icons << icon;
      markers << marker;
    }
  }
  m_sideBar->SetRowIcons(rows, icons, markers);
}

// Picks the command for a click on a visible row. A source line is either set or cleared, so
// clicking a disabled breakpoint clears it. An instruction whose breakpoint comes from its line is
// only switched between enabled and disabled, which leaves the line's breakpoint in place.
int CSourceWindow::GetSidebarClickCommand(int Row) {
  const int r = m_editor->GetFirstVisibleRow() + Row;
  if (r < 0 || r >= m_editor->GetRowCount()) return 0;
  const SRC_EDIT_ROW* row = m_editor->GetRow(r);
  const U64 a = row->Address;
  if (a == ~0ull) return 0;
  // The breakpoint window's entries: set 373, clear 374, enable 375, disable 376.
  if (row->IsSource) {
    const CSrcLoc loc{m_editor->GetFileNo(), static_cast<U32>(row->Line)};
    const int state = g_bpHooks.SrcLineBreakpointState ? g_bpHooks.SrcLineBreakpointState(loc) : 0;
    return state == 0 ? 373 : 374;
  }
  bool byLine = false;
  const int state = g_bpHooks.AddrBreakpointState ? g_bpHooks.AddrBreakpointState(a, &byLine) : 0;
  if (state == 0) return 373;
  if (byLine) return state == BP_STATE_ON ? 376 : 375;
  return 374;
}

void CSourceWindow::OnSidebarClicked(int Row, int Button) {
  const int r = m_editor->GetFirstVisibleRow() + Row;
  if (r < 0 || r >= m_editor->GetRowCount()) return;
  const SRC_EDIT_ROW* row = m_editor->GetRow(r);
  if (row->Address == ~0ull) return;
  // The selection is announced before the command, which is triggered by number alone and carries
  // no location. A right click stops after selecting.
  if (row->IsSource)
    emit SrcLocSelected(CSrcLoc{m_editor->GetFileNo(), static_cast<U32>(row->Line), 0, 0}, 0);
  else
    emit InstSelected(row->Address);
  if (Button == Qt::RightButton) return;
  const int id = GetSidebarClickCommand(Row);
  QAction* action = id ? CmdTable_GetAction(id) : nullptr;
  if (action && action->isEnabled()) CmdTable_TriggerCommand(id);
}

// ---- scrolling to the PC

QPoint CSourceWindow::GetPcTextPos() const {
  QPoint pos = m_editor->AddrToPos(m_pcAddr);
  if (pos == QPoint() && m_pcLoc.IsValid()) pos = m_editor->SrcLocToPos(m_pcLoc);
  return pos;
}

// The editor row of the PC: its address's row, else its line's; -1 when neither gives one.
int CSourceWindow::PcRow() const {
  const QPoint pos = m_editor->AddrToPos(m_pcAddr);
  if (pos != QPoint()) return pos.y();
  // Unlike GetPcTextPos, this checks the file, since a line number from another document would
  // give a row that has nothing to do with the PC.
  if (!m_pcLoc.IsValid() || m_pcLoc.FileNo != m_editor->GetFileNo()) return -1;
  const int row = m_editor->SrcLocToPos(m_pcLoc).y();
  return row < m_editor->GetRowCount() ? row : -1;
}

void CSourceWindow::EnsurePcVisible(bool CenterInEditor) {
  const int row = PcRow();
  if (row >= 0) m_editor->EnsureRowVisible(row, CenterInEditor ? PageRows() / 2 : 1);
}

void CSourceWindow::ScrollToPc(bool CenterInEditor) {
  const int row = PcRow();
  if (row >= 0) ScrollPcRowIntoView(row, CenterInEditor);
}

void CSourceWindow::ScrollPcRowIntoView(int Row, bool CenterInEditor) {
  // "Center" puts the PC a quarter of a page down: with 40 visible rows and the PC in row 100, the
  // top row becomes 90. Otherwise one row is kept above it. The clamp below holds the result
  // within the scroll range.
  int top = CenterInEditor ? Row - PageRows() / 4 : Row - 1;
  top = qMax(0, qMin(top, m_vScrollBar->maximum()));
  m_hScrollBar->setValue(0);
  m_vScrollBar->setValue(top);
}

// ---- steps

namespace {

int QueueStep(U32 type) {
  // The announcement goes out before the job is queued, so it precedes the step itself.
  TargetToGUI_AboutToStep();
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = type;
  return CDevice::GetInstance()->ScheduleJob(&job, 3);
}

}  // namespace

// Whether the PC sits on a source line: its row when the PC's document is shown, else the line of the PC
// the window shows; a hidden window keeps no PC line, so it asks the line table at the target's PC (a step
// from the console or a script).
bool CSourceWindow::PcOnSourceLine() {
  const int row = PcRow();
  // A row in the shown document decides at once, so with the PC on an expanded instruction row the
  // step commands go by instruction.
  if (row >= 0) return m_editor->GetRow(row)->IsSource;
  const U64 pc = CDevice::GetInstance()->GetCachedPC();
  if (m_pcAddr != ~0ull && isVisible()) return m_pcLoc.IsValid();
  if (pc == ~0ull) return false;
  QMutexLocker lock(&ELFW_Lock);
  return ELFW_FileLoaded && ELFW_HasSrcLocAt(pc);
}

// Steps by source line when the PC has one, else hands over to the disassembly window for a single
// instruction. Either way the job's result is returned to the caller.
int CSourceWindow::StepIntoAsync() {
  if (PcOnSourceLine()) return QueueStep(JT_STEP_INTO);
  return CDisassemblyWindow::GetInstance()->StepInstAsync();
}

int CSourceWindow::StepOverAsync() {
  if (PcOnSourceLine()) return QueueStep(JT_STEP_OVER);
  return CDisassemblyWindow::GetInstance()->StepOverInstAsync();
}

int CSourceWindow::StepOutAsync() { return QueueStep(JT_STEP_OUT); }

// ---- the program

void CSourceWindow::OnProgramFileOpened(QString FilePath) {
  ResetFileSaveStates();
  // Reopening the same program keeps the open documents and the position. A different one clears
  // them, except on the first load, when there is nothing stored to clear.
  if (FilePath != m_storedProgramPath) {
    if (!m_storedProgramPath.isEmpty()) Clear();
    ShowProgramEntryPoint();
  }
  m_storedProgramPath = FilePath;
  CWindow::OnProgramFileOpened(FilePath);
}

void CSourceWindow::ShowProgramEntryPoint() {
  CSrcLoc loc;
  {
    // The entry function is preferred and main is the fallback; with neither, the view does not
    // change. The lock ends before SelectSrcLoc, whose scrolling can lead to
    // UpdateSidebarRowAddrs, which takes the same lock.
    QMutexLocker lock(&ELFW_Lock);
    ELF_SYM_HANDLE entry = ELFW_FileLoaded ? ELF_GetEntryFunction() : 0;
    if (!entry) entry = ELFW_GetMainFunction();
    if (!entry) return;
    loc = ELFW_GetSymbolSrcLoc(entry);
  }
  SelectSrcLoc(loc, 0, false, true);
}

void CSourceWindow::OnBacktraceSelectionChanged(I64 InstIdx) {
  CSrcLoc loc;
  if (InstIdx >= 0 && g_BacktracePCValid) loc = ELFW_GetSrcLocAt(g_BacktracePC);
  if (loc.IsValid() && ELFW_SrcFileExists(loc.FileNo)) {
    Open(DocPathOf(loc.FileNo), DOC_OPEN_MODE_ACTIVATE);
    const QPoint pos = m_editor->AddrToPos(g_BacktracePC);
    // (0, 0) means the address has no row of its own, so the code below selects by line instead,
    // without focus or a history entry.
    if (pos != QPoint(0, 0)) {
      m_editor->EnsureRowVisible(pos.y(), PageRows() / 2);
      SetCursorTextPos(pos);
      return;
    }
    SelectSrcLoc(CSrcLoc{loc.FileNo, loc.Line, 0, loc.Status}, 0, false, false);
    return;
  }
  if (BacktraceHighlight_IsOn() && App_GetSysVarValue(PREF_TRACE_SYNC_WITH_CODE, 0) != 0) {
    ClearHighlights(Util_GetThemeColor(COLOR_PC_BACKTRACE));
    UnselectAll();
    RemoveCursor();
  }
}

void CSourceWindow::OnDocumentEdited(EDIT_EVENT Event) {
  // For these two kinds of edit, breakpoints are shifted by the line change before Repaint, so the
  // side bar is redrawn from their new lines.
  if ((Event.Kind == 1 || Event.Kind == 2) && g_bpHooks.ShiftSrcBreakpoints) {
    const SRC_EDIT_ROW* row = m_editor->GetRow(Event.Row);
    g_bpHooks.ShiftSrcBreakpoints(CSrcLoc{m_editor->GetFileNo(), static_cast<U32>(row->Line)},
                                  Event.LineDelta);
  }
  Repaint();
}
