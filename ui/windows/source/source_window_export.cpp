// The source window's CSV export: one line per editor row, inline rows included, with the side bar's marks.
#include <QMutexLocker>

#include "core/call_stack.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "foundation/file.h"
#include "foundation/text_utils.h"
#include "target/device.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

namespace {

// The state sits in bits 10 to 17 of the row flags: flags of 0x400 shift down to 1 and give 'B',
// or 'b' when the by-line flag is set as well. A state other than 1 or 2 falls through to the
// instruction breakpoint flag, so a breakpoint on the line itself wins over one on an instruction.
QChar BreakpointMark(U32 flags) {
  const U32 state = (flags >> 10) & 0xFF;
  const bool byLine = (flags & SRC_ROW_BP_BY_LINE) != 0;
  if (state == 1) return byLine ? u'b' : u'B';
  if (state == 2) return byLine ? u'x' : u'X';
  return (flags & SRC_ROW_INST_BP) ? u'b' : u' ';
}

// Same scheme as BreakpointMark, with the state in bits 18 to 25: 0x80000 shifts down to 2 and
// gives 'X', or 'x' for an untied one.
QChar TracepointMark(U32 flags) {
  const U32 state = (flags >> 18) & 0xFF;
  const bool untied = (flags & SRC_ROW_TP_UNTIED) != 0;
  if (state == 1) return untied ? u't' : u'T';
  if (state == 2) return untied ? u'x' : u'X';
  return (flags & SRC_ROW_TP_NO_LOC) ? u'x' : u' ';
}

}  // namespace

bool CSourceWindow::Export(QString FilePath, QString& OutErrorMsg) {
  const CSrcFile& doc = GetActiveFile();
  if (m_activeFileNo == ~0u || doc.TabNo == -1) {
    OutErrorMsg = QStringLiteral("No active file selected");
    return false;
  }
  return Export(doc.Path, FilePath, OutErrorMsg);
}

bool CSourceWindow::Export(QString SrcFilePath, QString CsvFilePath, QString&) {
  if (GetFile(SrcFilePath).TabNo == -1 || !m_editor) return false;
  // Taking up the PC may show the PC's document, so it goes before the named one is shown.
  if (m_pcAddr == ~0ull) {
    const U64 cached = CDevice::GetInstance()->GetCachedPC();
    if (cached != ~0ull) Update(cached, 0);
  }
  // The rows are read from the editor: it must show the named document, or the row count and the rows
  // would belong to different files.
  const CSrcFile& named = GetFile(SrcFilePath);
  // Looked up again because Update above may have changed which documents are open or shown.
  if (named.TabNo == -1) return false;
  if (named.FileNo != m_activeFileNo) SetCurrentTab(named.TabNo);
  const CSrcFile& doc = GetFile(SrcFilePath);
  // Covers a tab switch that did not take effect: nothing is written unless window and editor both
  // show the named file.
  if (doc.FileNo != m_activeFileNo || m_editor->GetFileNo() != doc.FileNo) return false;
  const bool running = IsTargetRunning();
  const int level = CCallStack::GetInstance()->GetSelectedIndex();

  QStringList lines;
  lines << QStringLiteral(
      "LineNo,ExecIndicator,BreakPointIndicator,TracePointIndicator,LineExpansionIndicator,"
      "Address,SrcLine");
  // Starts as the number of source lines and grows in the loop by the inline rows of expanded
  // lines. A file of 100 lines with one line expanded into 3 rows ends at 103.
  int count = doc.LineCount;
  for (int r = 0; r < count && r < m_editor->GetRowCount(); ++r) {
    SRC_EDIT_ROW* row = m_editor->GetRow(r);
    const bool hasCode = row->IsSource && m_editor->RowHasCode(r);
    // Addresses are looked up on first need and kept in the row, so a later export or tooltip
    // finds them there. The lock is held for this one look-up, not for the whole export.
    if (row->IsSource && hasCode && row->Address == ~0ull) {
      QMutexLocker lock(&ELFW_Lock);
      row->Address = ELFW_GetSrcLocAddr(CSrcLoc{doc.FileNo, static_cast<U32>(row->Line)});
    }
    if (hasCode && row->Expanded) count += row->InlineCount;
    const U32 flags = GetRowFlags(r);
    QString exec = QStringLiteral("  ");
    if (!running) {
      // The PC arrow belongs to the innermost frame, so it is written when frame 0 or no frame is
      // selected. With an outer frame selected, the call site gets its mark instead.
      if ((flags & SRC_ROW_PC) && level <= 0)
        exec = QStringLiteral("->");
      else if (flags & SRC_ROW_CALL_SITE)
        exec = QStringLiteral(" >");
    }
    const bool hasAddr = row->IsSource ? hasCode && row->Address != ~0ull : row->Address != ~0ull;
    // 0x8000 becomes 0x00008000; a row without an address gets ten blanks, the same width.
    const QString addr =
        hasAddr ? QStringLiteral("0x%1").arg(row->Address, 8, 16, QLatin1Char('0')) : QString(10, u' ');
    const QChar expansion = hasCode ? (row->Expanded ? u'-' : u'+') : u' ';
    lines << (row->IsSource ? QString::number(row->Line) : QStringLiteral("  ")) + u',' + exec + u',' +
                 BreakpointMark(flags) + u',' + TracepointMark(flags) + u',' + expansion + u',' + addr +
                 u',' + Util_QuoteCsvField(m_editor->GetRowText(r));
  }
  return ZFile::WriteText(CsvFilePath, lines.join(u'\n'), nullptr, true) >= 0;
}
