// The source window's text for other windows (the rows find in files searches), selections made from
// outside, and the tab bar's look and right clicks.
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

#include "debuginfo/line_table.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "project/sys_var.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

namespace {

// Read as the editor reads it, so that the rows are the editor's.
int TabSpacing() {
  return static_cast<int>(std::clamp<I64>(SysVar_GetValue(SysVar_GetInfo(PREF_TAB_SPACING)), 0, 8));
}

}  // namespace

// The row of source line Line in the editor while it shows the file; -1 otherwise.
static int EditorSourceRow(CSourceEditor* editor, U32 FileNo, int Line) {
  if (!editor || editor->GetFileNo() != FileNo) return -1;
  const int row = editor->SrcLocToPos(CSrcLoc{FileNo, static_cast<U32>(Line)}).y();
  const SRC_EDIT_ROW* r = editor->GetRow(row);
  return r->IsSource && r->Line == Line ? row : -1;
}

// The rows shown under an expanded line: the editor's inline rows while it shows the file, else one per
// instruction of the line.
static QStringList ExpandedRows(CSourceEditor* editor, U32 FileNo, int Line, bool IncludeInlineAsmCode) {
  QStringList rows;
  if (!editor || !editor->IsLineExpanded(CSrcLoc{FileNo, static_cast<U32>(Line)})) return rows;
  const int row = EditorSourceRow(editor, FileNo, Line);
  if (row >= 0) {
    const int count = editor->GetRow(row)->InlineCount;
    for (int i = 1; i <= count; ++i) rows << (IncludeInlineAsmCode ? editor->GetRowText(row + i) : QString());
    return rows;
  }
  const qsizetype count = ELFW_GetSrcLocInstAddrs(CSrcLoc{FileNo, static_cast<U32>(Line)}).size();
  for (qsizetype i = 0; i < count; ++i) rows << QString();
  return rows;
}

QStringList CSourceWindow::GetDocTextLines(const QString& FilePath, bool IncludeInlineAsmCode) const {
  const QStringList lines = GetDocText(FilePath, false).split(QLatin1Char('\n'));
  const U32 fileNo = GetFileNo(FilePath);
  const int tab = TabSpacing();
  QStringList out;
  out.reserve(lines.size());
  for (int i = 0; i < lines.size(); ++i) {
    out << Util_ExpandTabs(lines[i], tab);
    out << ExpandedRows(m_editor, fileNo, i + 1, IncludeInlineAsmCode);
  }
  return out;
}

QList<int> CSourceWindow::GetDocSrcLineNumbers(U32 FileNo, U32 TextLineCnt) const {
  QList<int> out;
  const int limit = static_cast<int>(qMin<U32>(TextLineCnt, 0x7FFFFFFF));
  out.reserve(limit);
  for (int line = 1; out.size() < limit; ++line) {
    out << line;
    const qsizetype extra = ExpandedRows(m_editor, FileNo, line, false).size();
    for (qsizetype i = 0; i < extra && out.size() < limit; ++i) out << line;
  }
  return out;
}

// ---- selections from outside

void CSourceWindow::SelectText(QPoint TextPos, int Len, bool CenterInEditor) {
  if (!GetActiveFile().Exists) return;
  m_editor->SelectText(TextPos, Len);
  m_editor->EnsureRowVisible(TextPos.y(), CenterInEditor ? PageRows() / 2 : 1);
  m_editor->EnsureColumnVisible(TextPos.x(), 10);
  OnCursorPositionChanged();
}

void CSourceWindow::SelectTextIn(U32 FileNo, QPoint TextPos, int Len) {
  // A document open already (any file, in the program or not) is found by its number first.
  const QString open = GetFile(FileNo).Path;
  Open(open.isEmpty() ? DocPathOf(FileNo) : open, DOC_OPEN_MODE_ACTIVATE);
  SelectText(TextPos, Len, true);
}

// ---- the tab bar

void CSourceWindow::OnTabBarClicked(QPoint Pos, int Button) {
  if (Button == Qt::RightButton) {
    QTabBar* bar = m_tabWidget->tabBar();
    const int index = bar->tabAt(bar->mapFrom(m_tabWidget, Pos));
    if (index >= 0) SetCurrentTab(index);
  }
  UpdateActions();
}

void CSourceWindow::UpdateDocTabBarHighlights() {
  static const QString head = QStringLiteral(
      "QTabWidget::tab-bar{left:0px}QTabBar{qproperty-drawBase:0}QTabBar::close-button "
      "{subcontrol-position:right}");
  static const QString hover = QStringLiteral(
      "QTabBar::close-button:hover {image: url(:/Resources/Icons/titlebar-close-icon-red.png); "
      "icon-size:10px}QTabBar::tab {margin-left:0px; margin-right:-6px}QTabBar::tab {padding-top:2px}"
      "QTabBar::tab {padding-bottom:2px}QTabBar::tab {padding-left:12px}QTabBar::tab {padding-right:12px}");
  static const QString tail = QStringLiteral("QTabBar::scroller {width: 0px}");
  QTabBar* bar = m_tabWidget->tabBar();
  QPalette palette = bar->palette();
  QString sheet;
  if (HasFocus() && m_tabWidget->count() > 0) {
    QFont bold = m_tabWidget->font();
    bold.setWeight(QFont::Bold);
    const int width =
        QFontMetrics(bold).horizontalAdvance(m_tabWidget->tabText(m_tabWidget->currentIndex())) + 26;
    sheet = (head +
             QStringLiteral(
                 "QTabBar::close-button:selected {image: "
                 "url(:/Resources/Icons/titlebar-close-icon-white.png); icon-size:10px}"
                 "QTabBar::close-button:!selected {image: url(:/Resources/Icons/titlebar-close-icon.png); "
                 "icon-size:10px}") +
             hover +
             QStringLiteral("QTabBar::tab:selected {font-weight: bold; color: palette(highlighted-text)}"
                            "QTabBar::tab:selected {min-width:%1px}")
                 .arg(width) +
             tail);
    palette.setColor(QPalette::Base, palette.color(QPalette::Highlight));
  } else {
    sheet = (head +
             QStringLiteral("QTabBar::close-button {image: url(:/Resources/Icons/titlebar-close-icon.png); "
                            "icon-size:10px}") +
             hover + tail);
    palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
  }
  // A new style sheet re-polishes the whole tab row: only when the look changes.
  if (m_tabWidget->styleSheet() != sheet) m_tabWidget->setStyleSheet(sheet);
  if (bar->palette() != palette) bar->setPalette(palette);
}
