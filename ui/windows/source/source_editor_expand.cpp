// Line expansion of the source editor: the machine instructions of a source line as inline disassembly
// rows under it, requested here, prepared by the source window and inserted by PerformPendingExpansions;
// collapsing, and the expanded lines remembered per file.
#include <QScrollBar>
#include <QSet>
#include <algorithm>

#include "core/core.h"
#include "debuginfo/line_table.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/source_editor.h"

namespace {

// Shows and hides the machine instructions of source lines as extra entries of m_rows. A request
// fills m_pendingLocs and m_pendingAddrs and emits LineExpansionRequested;
// PerformPendingExpansions later rebuilds the row table with the inline rows inserted. Inline rows
// hold views into the strings of m_instTexts, so a changed text has to be re-pointed in the rows
// that show it. Insertion and removal shift row numbers, which is why both move the caret with its
// row and drop the cached widest row. m_expandedLines outlives the rows, and ReapplyExpansions
// requests its lines again.
I64 Pref(int id) { return SysVar_GetValue(SysVar_GetInfo(id)); }

QString InlineText(U64 address) {
  CDisassemblyWindow::GetInstance();
  return CDisassemblyWindow::GetInstLineText(address, Pref(PREF_SHOW_ENCODINGS_SRC) != 0, true, false);
}

}  // namespace

int CSourceEditor::RowOfLine(int line) const {
  // Inline rows only push a line's row further down.
  for (int r = std::min(line - 1, GetRowCount() - 1); r >= 0 && r < GetRowCount(); ++r) {
    const SRC_EDIT_ROW& row = m_rows[static_cast<size_t>(r)];
    if (row.IsSource && row.Line == line) return r;
    if (row.IsSource && row.Line > line) break;
  }
  return -1;
}

void CSourceEditor::ClearPendingExpansions() {
  m_pendingLocs.clear();
  m_pendingAddrs.clear();
}

void CSourceEditor::RequestLineExpansion(const CSrcLoc& loc) { RequestLineExpansions({loc}); }

void CSourceEditor::RequestLineExpansions(const QList<CSrcLoc>& locs) {
  // An empty request still drops the previous one, but emits nothing.
  ClearPendingExpansions();
  if (locs.isEmpty()) return;
  m_pendingLocs = locs;
  // Lines can share addresses; the set keeps one of each. Both members are filled before the
  // signal goes out.
  for (const CSrcLoc& loc : locs)
    for (U64 a : ELFW_GetSrcLocCodeAddrs(loc)) m_pendingAddrs.insert(a);
  emit LineExpansionRequested();
}

void CSourceEditor::ExpandAll() {
  QList<CSrcLoc> locs;
  for (int r = 0; r < GetRowCount(); ++r) {
    const SRC_EDIT_ROW& row = m_rows[static_cast<size_t>(r)];
    if (!row.IsSource || row.Expanded) continue;
    if (RowHasCode(r)) locs << CSrcLoc{m_fileNo, static_cast<U32>(row.Line)};
  }
  RequestLineExpansions(locs);
}

void CSourceEditor::ReapplyExpansions() {
  const auto it = m_expandedLines.constFind(m_fileNo);
  if (it == m_expandedLines.constEnd() || GetRowCount() == 0) return;
  // The set has no order; sorting makes the request run from the top line down.
  QList<int> lines(it->begin(), it->end());
  std::sort(lines.begin(), lines.end());
  QList<CSrcLoc> locs;
  for (int line : lines) locs << CSrcLoc{m_fileNo, static_cast<U32>(line)};
  RequestLineExpansions(locs);
}

void CSourceEditor::ToggleRowExpansion(int row) {
  if (row < 0 || row >= GetRowCount() || !m_rows[static_cast<size_t>(row)].IsSource || !RowHasCode(row))
    return;
  const int line = m_rows[static_cast<size_t>(row)].Line;
  if (m_rows[static_cast<size_t>(row)].Expanded) {
    // CollapseLine only edits the rows, the remembered lines and the caret, so the scroll ranges,
    // the repaint and the signal are left to this caller.
    CollapseLine(CSrcLoc{m_fileNo, static_cast<U32>(line)}, true);
    UpdateScrollRanges();
    m_canvas->update();
    emit LineExpansionStateToggled(line);
  } else {
    RequestLineExpansion(CSrcLoc{m_fileNo, static_cast<U32>(line)});
  }
}

SRC_EDIT_ROW CSourceEditor::MakeInlineRow(int sourceRow, int previousRow, U64 address) {
  QString text = InlineText(address);
  auto it = m_instTexts.find(address);
  if (it == m_instTexts.end()) {
    it = m_instTexts.insert(address, text);
  } else if (*it != text) {
    // Rows of other lines may show the same address: they follow the new text.
    *it = text;
    // The assignment can free the characters the old views pointed to, so every inline row of this
    // address gets the new view, and its colour spans are rebuilt at the next paint.
    for (SRC_EDIT_ROW& r : m_rows)
      if (!r.IsSource && r.TextOffset >= 0 && r.Address == address) {
        r.Text = QStringView(*it);
        r.Length = static_cast<I32>(it->size());
        r.Spans.clear();
      }
  }
  SRC_EDIT_ROW row;
  row.IsSource = 0;
  row.Expanded = 0;
  row.PlainAscii = 1;
  row.HasCode = 0;
  row.StartState = 0;
  row.TextOffset = 0;
  row.Text = QStringView(*it);
  row.Length = static_cast<I32>(it->size());
  row.Indent = -1;
  // 1 for the first inline row, 2 for the second: previousRow is the row just above the new one.
  row.BackDistance = previousRow - sourceRow + 1;
  row.InlineCount = 0;
  row.Address = address;
  row.LastAddress = ~0ull;
  return row;
}

void CSourceEditor::ExpandLines(const QList<CSrcLoc>& locs) {
  // Source row -> its addresses, for the rows that may expand.
  QHash<int, QList<U64>> expand;
  QSet<int> wanted;
  for (const CSrcLoc& loc : locs) wanted.insert(static_cast<int>(loc.Line));
  for (int r = 0; r < GetRowCount(); ++r) {
    SRC_EDIT_ROW& row = m_rows[static_cast<size_t>(r)];
    if (!row.IsSource || !wanted.contains(row.Line)) continue;
    wanted.remove(row.Line);
    // A state not looked up yet is not looked up here; an expanded row keeps its rows.
    if (row.HasCode == 0 || row.Expanded) continue;
    const QList<U64> addrs = ELFW_GetSrcLocCodeAddrs(CSrcLoc{m_fileNo, static_cast<U32>(row.Line)});
    row.Addresses = addrs;
    m_expandedLines[m_fileNo].insert(row.Line);
    if (!addrs.isEmpty()) row.LastAddress = addrs.last();
    row.Expanded = 1;
    expand.insert(r, addrs);
  }
  if (expand.isEmpty()) return;
  // Texts first, while every shown row still sits in the table: a changed text re-points them.
  for (const auto& addrs : expand)
    for (U64 a : addrs) MakeInlineRow(0, 0, a);
  const U64 maxLen = Core::GetStaticInfo().MaxInstLen;
  std::vector<SRC_EDIT_ROW> rows;
  size_t added = 0;
  for (const auto& a : expand) added += static_cast<size_t>(a.size());
  rows.reserve(m_rows.size() + added);
  const int caretRow = m_cursor.y();
  int newCaretRow = caretRow;
  for (int r = 0; r < GetRowCount(); ++r) {
    if (r == caretRow) newCaretRow = static_cast<int>(rows.size());
    // Moving a row leaves its text view valid, since the view points to the document text or to
    // m_instTexts, not into the row.
    rows.push_back(std::move(m_rows[static_cast<size_t>(r)]));
    const auto it = expand.constFind(r);
    if (it == expand.constEnd()) continue;
    const int a = static_cast<int>(rows.size()) - 1;
    const QList<U64>& addrs = *it;
    int block = 0;
    for (int k = 0; k < addrs.size(); ++k) {
      if (k > 0) {
        // A gap wider than the longest instruction starts a new block. With a limit of 4,
        // addresses 0x100, 0x102 and 0x110 get counters 0, 0 and 1. An address that does not rise
        // counts as distance 0 and stays in the block.
        const U64 d = addrs[k] > addrs[k - 1] ? addrs[k] - addrs[k - 1] : 0;
        if (d > maxLen) ++block;
      }
      SRC_EDIT_ROW inlineRow = MakeInlineRow(a, a + k, addrs[k]);
      inlineRow.Line = rows[static_cast<size_t>(a)].Line;
      inlineRow.BlockCounter = block;
      rows.push_back(std::move(inlineRow));
      ++rows[static_cast<size_t>(a)].InlineCount;
    }
  }
  // The new table has to be in place before the caret column is limited, because GetRowWidth reads
  // m_rows.
  m_rows = std::move(rows);
  if (caretRow >= 0 && caretRow < GetRowCount() && newCaretRow != caretRow)
    m_cursor = QPoint(std::min(m_cursor.x(), GetRowWidth(newCaretRow)), newCaretRow);
}

void CSourceEditor::PerformPendingExpansions() {
  const QList<CSrcLoc> locs = m_pendingLocs;
  ExpandLines(locs);
  m_widestRow = -1;
  GetWidestRow();
  // The bar may still have its old maximum here and cut the value; the repeat after
  // UpdateScrollRanges sets it against the new range.
  if (m_vBar && m_restorePos >= 0) m_vBar->setValue(m_restorePos);
  m_canvas->update();
  UpdateScrollRanges();
  if (locs.size() == 1)
    emit LineExpansionStateToggled(static_cast<int>(locs.first().Line));
  else if (locs.size() > 1)
    emit LineExpansionStateToggled(-1);
  if (m_vBar && m_restorePos >= 0) m_vBar->setValue(m_restorePos);
  m_restorePos = -1;
}

void CSourceEditor::CollapseLine(const CSrcLoc& loc, bool forget) {
  const int c = RowOfLine(static_cast<int>(loc.Line));
  if (c < 0 || !RowHasCode(c)) return;
  SRC_EDIT_ROW& row = m_rows[static_cast<size_t>(c)];
  if (!row.Expanded) return;
  if (forget) {
    auto it = m_expandedLines.find(m_fileNo);
    if (it != m_expandedLines.end()) it->remove(row.Line);
  }
  const int n = row.InlineCount;
  m_rows.erase(m_rows.begin() + c + 1, m_rows.begin() + c + 1 + n);
  m_rows[static_cast<size_t>(c)].InlineCount = 0;
  m_rows[static_cast<size_t>(c)].Expanded = 0;
  if (m_cursor.y() > c) {
    // With n = 3 rows removed below row 10, a caret on row 12 goes to row 10 and one on row 15 to
    // row 12.
    const int to = m_cursor.y() - c > n ? m_cursor.y() - n : c;
    m_cursor = QPoint(std::min(m_cursor.x(), GetRowWidth(to)), to);
  }
  m_widestRow = -1;
}

void CSourceEditor::CollapseAll(bool forget) {
  std::vector<SRC_EDIT_ROW> rows;
  rows.reserve(static_cast<size_t>(m_lineCount));
  const int caretRow = m_cursor.y();
  int newCaretRow = caretRow;
  auto remembered = m_expandedLines.find(m_fileNo);
  for (int r = 0; r < GetRowCount(); ++r) {
    SRC_EDIT_ROW& row = m_rows[static_cast<size_t>(r)];
    if (!row.IsSource) {
      // A caret on an inline row goes to its source row.
      if (r == caretRow) newCaretRow = static_cast<int>(rows.size()) - 1;
      continue;
    }
    if (r == caretRow) newCaretRow = static_cast<int>(rows.size());
    if (row.Expanded) {
      // Without forget the line stays remembered, so ReapplyExpansions can request it again.
      if (forget && remembered != m_expandedLines.end()) remembered->remove(row.Line);
      row.Expanded = 0;
      row.InlineCount = 0;
    }
    rows.push_back(std::move(row));
  }
  m_rows = std::move(rows);
  m_widestRow = -1;
  if (caretRow >= 0 && caretRow != newCaretRow && newCaretRow >= 0)
    m_cursor = QPoint(std::min(m_cursor.x(), GetRowWidth(newCaretRow)), newCaretRow);
  m_canvas->update();
  UpdateScrollRanges();
  emit LineExpansionStateToggled(-1);
}
