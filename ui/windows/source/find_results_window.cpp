#include "ui/windows/source/find_results_window.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "debuginfo/elfw.h"
#include "foundation/conversions.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"
#include "ui/framework/window_form.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/line_store.h"
#include "ui/widgets/src_tokenizer.h"
#include "ui/widgets/text_viewer.h"
#include "ui/windows/source/source_window.h"

namespace {

// Set by the first window constructed and cleared by that window's destructor, so a later
// GetInstance can build a new one.
CFindResultsWindow* g_instance = nullptr;
// While this is null, the window's own slot ignores a picked trace match.
CFindResultsWindow::TRACE_MATCH_HANDLER g_traceMatchHandler = nullptr;

// A trace result: the line's position in the trace window, which needs 64-bit block and row numbers.
class CFindingTrace : public CFinding {
 public:
  // The base class gets the position cut to 32 bits; m_Pos keeps it whole, and ShowCurrentResult
  // emits m_Pos.
  CFindingTrace(const QString& text, const QList<TextFormat_t>& formats, I32 matchLength, const TRIPLE& pos)
      : CFinding(text, formats, matchLength, static_cast<U32>(pos.FuncBlock), static_cast<U32>(pos.Row),
                 static_cast<U32>(pos.Column)),
        m_Pos(pos) {}
  TRIPLE m_Pos;
};

int Cmd(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

// A line without formats and without a match position, used for the title and the count.
CFormattedTextLine* PlainLine(const QString& text) { return new CFormattedTextLine(text, {}); }

}  // namespace

CFindResultsWindow::CFindResultsWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Find Results")) {
  if (!g_instance) g_instance = this;
  setFocusPolicy(Qt::StrongFocus);
  setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/document-search-result.png")));
  setAutoFillBackground(true);
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("centralwidget"));
  auto* layout = new QVBoxLayout(central);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  m_tabWidget = new QTabWidget(central);
  m_tabWidget->setObjectName(QStringLiteral("tabWidget"));
  // The tab row takes no focus; together with the focus proxy below this keeps the keyboard on the
  // viewer.
  m_tabWidget->setFocusPolicy(Qt::NoFocus);
  m_tabWidget->setAutoFillBackground(true);
  m_tabWidget->setTabsClosable(true);
  m_tabWidget->setTabShape(QTabWidget::Triangular);
  m_tabWidget->setDocumentMode(true);
  m_tabWidget->setContextMenuPolicy(Qt::CustomContextMenu);
  m_tabWidget->setStyleSheet(QStringLiteral(
      "QTabBar::tab {padding-top:2px; padding-bottom:0px; padding-left:10px; padding-right:1px}"
      "QTabBar::close-button {subcontrol-position:right; image: "
      "url(:/Resources/Icons/titlebar-close-icon.png); "
      "icon-size:10px; padding-top:4px}"
      "QTabBar::close-button:hover {image: url(:/Resources/Icons/titlebar-close-icon-red.png)}"
      "QTabWidget::tab-bar {left:0px; top:4px}QTabBar {qproperty-drawBase:0}"));
  // The pages stay empty: the one viewer below the tab row shows the current tab's lines, so the tab
  // widget takes the tab row's height only.
  m_tabWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  layout->addWidget(m_tabWidget);
  m_viewer = new CTextViewer(central);
  m_viewer->setObjectName(QStringLiteral("textViewer"));
  m_viewer->SetFont(Util_GetFont(FONT_SRC_CODE));
  layout->addWidget(m_viewer, 1);
  setCentralWidget(central);
  setFocusProxy(m_viewer);
  setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("Find Results")) + 30);
  setContextMenuPolicy(Qt::CustomContextMenu);

  // The shortcut context limits the key to times when the focus is in this window or a child of
  // it, so other windows can use F3 for their own actions.
  auto makeAction = [this](const char* name, const char* text, const char* tip, const char* key) {
    auto* action = new QAction(QString::fromLatin1(text), this);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(QString::fromLatin1(tip));
    action->setStatusTip(QStringLiteral("Show Item in Source Viewer"));
    action->setShortcut(QKeySequence(QString::fromLatin1(key)));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    return action;
  };
  m_actionShow = makeAction("actionFindResultsShow", "Show So&urce", "Show Item in Source Viewer", "Return");
  m_actionShow->setIcon(QIcon(QStringLiteral(":/Resources/Icons/document-attribute-c.png")));
  m_actionShowNext =
      makeAction("actionFindResultsShowNext", "Show &Next Result", "Show next result in Source Viewer", "F3");
  m_actionShowPrev = makeAction("actionFindResultsShowPrev", "Show &Previous Result",
                                "Show previous result in Source Viewer", "Shift+F3");
  CmdTable_RegisterActions(this);
  for (const char* name : {"Edit.Copy", "Edit.SelectAll"})
    if (QAction* shared = CmdTable_GetAction(Cmd(name))) addAction(shared);

  SetFlag(WINDOW_FLAG_MODIFIABLE, true);
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);

  connect(m_actionShow, &QAction::triggered, this, &CFindResultsWindow::OnActionShowTriggered);
  connect(m_actionShowNext, &QAction::triggered, this, &CFindResultsWindow::OnActionShowNextTriggered);
  connect(m_actionShowPrev, &QAction::triggered, this, &CFindResultsWindow::OnActionShowPrevTriggered);
  connect(m_tabWidget, &QTabWidget::currentChanged, this, &CFindResultsWindow::OnCurrentTabChanged);
  connect(m_tabWidget, &QTabWidget::tabCloseRequested, this, &CFindResultsWindow::OnTabCloseRequested);
  connect(this, &CFindResultsWindow::MatchSelectedSrc, this, [this](U32 FileNo, QPoint Pos, int Length) {
    CSourceWindow* source = CSourceWindow::GetInstance();
    // A file outside the program that is no longer open: the path it was searched under opens it.
    const QString searched = m_searchedPaths.value(FileNo);
    if (source->GetFile(FileNo).Path.isEmpty() && ELFW_GetSrcFilePath(FileNo).isEmpty() &&
        !searched.isEmpty())
      source->Open(searched, DOC_OPEN_MODE_ACTIVATE);
    source->SelectTextIn(FileNo, Pos, Length);
  });
  // The lambda reads the handler when a match is picked, so one set after this window was built is
  // used as well.
  connect(this, &CFindResultsWindow::MatchSelectedTrace, this, [](TRIPLE Pos, int Length) {
    if (g_traceMatchHandler) g_traceMatchHandler(Pos, Length);
  });
  // Mouse and key events go to these child widgets, not to the window, so eventFilter has to watch
  // them there.
  m_tabWidget->tabBar()->installEventFilter(this);
  m_viewer->GetCanvas()->installEventFilter(this);
  Clear();
}

CFindResultsWindow::~CFindResultsWindow() {
  // The viewer still points at a tab's store, so it lets go before the stores are deleted. The
  // pages are not deleted here: they belong to the tab widget, which Qt destroys with its
  // children.
  m_viewer->SetStore(nullptr);
  for (RESULT_TAB* tab : m_tabs) {
    delete tab->Store;
    delete tab;
  }
  if (g_instance == this) g_instance = nullptr;
}

CFindResultsWindow* CFindResultsWindow::GetInstance(QWidget* parent) {
  // The constructor stores the new window in g_instance, so the result of new is not kept. The
  // parent counts only on the call that creates the window.
  if (!g_instance) new CFindResultsWindow(parent);
  return g_instance;
}

bool CFindResultsWindow::Exists() { return g_instance != nullptr; }

// ---- the searches

void CFindResultsWindow::NewResultTab(const QString& FindText, const QString& Title, bool SourceResults) {
  auto* tab = new RESULT_TAB;
  // Forgets the path of the previous search, so the first match of this one looks its file up
  // again.
  m_lastFileNo = ~0u;
  m_lastPath.clear();
  // A text of 16 characters is shown whole; one of 20 becomes its first 16 and three dots. The
  // tooltip set below carries the full text.
  tab->Label = FindText.size() > 16 ? FindText.left(16) + QStringLiteral("...") : FindText;
  tab->Page = new QWidget;
  tab->Page->setMaximumHeight(0);
  tab->Store = new CTextViewerStore;
  tab->Store->m_PrefixFlag = 1;
  // 0 marks source results and 1 trace results; ShowCurrentResult and CloseTraceResultTabs test
  // it.
  tab->Kind = SourceResults ? 0 : 1;
  // The record must be in the list before insertTab, because the first tab inserted becomes
  // current at once and the signal leads to FindTab. New records go to the end here but to the
  // left in the tab row, so a tab index is no index into m_tabs.
  m_tabs.append(tab);
  m_viewer->SetStore(tab->Store);
  m_tabWidget->insertTab(0, tab->Page,
                         Util_GetIcon(SourceResults ? QStringLiteral("window-source-files.png")
                                                    : QStringLiteral("window-instruction-trace.png")),
                         tab->Label);
  m_tabWidget->setCurrentIndex(0);
  // setCurrentIndex emits nothing when index 0 is current already, as with the first tab. The
  // direct call makes sure that m_current is the new tab before lines are added.
  OnCurrentTabChanged(0);
  m_tabWidget->setTabToolTip(0, FindText);
  tab->Store->Append(PlainLine(Title));
}

void CFindResultsWindow::AddSrcFinding(U32 FileNo, int Line, int Column, QPoint Pos, int Length,
                                       const QString& RowText, bool ShowFilePaths, const QString& FilePath) {
  if (!m_current || !m_current->Store) return;
  // A search adds its matches file by file: the path is looked up once per file.
  if (FileNo != m_lastFileNo || m_lastPath.isEmpty()) {
    // Kept by file number beyond this search, so that picking the line later can open the file
    // again by this path.
    if (!FilePath.isEmpty()) m_searchedPaths.insert(FileNo, FilePath);
    QString path = ELFW_GetSrcFilePath(FileNo);
    // A document outside the program is named by its open record, else by the path searched.
    if (path.isEmpty() && CSourceWindow::Exists()) path = CSourceWindow::GetInstance()->GetFile(FileNo).Path;
    if (path.isEmpty()) path = m_searchedPaths.value(FileNo);
    // If no path was found, m_lastPath stays empty and the lookup is repeated for the next match,
    // even in the same file.
    m_lastFileNo = FileNo;
    m_lastPath = path;
  }
  const QString& path = m_lastPath;
  const QString name = ShowFilePaths ? path : Util_FileNameOfPath(path);
  auto* line = new CFindingSrc(RowText, {{Column, Length, Util_GetThemeColor(COLOR_MATCH_HIGHLIGHT)}}, Length,
                               FileNo, static_cast<U32>(Line), static_cast<U32>(Column));
  // Despite its name the field holds row and column: the row in the upper 32 bits, the column in
  // the lower. Row 3, column 5 gives 3 * 4294967296 + 5 = 12884901893. The cast to U32 keeps the
  // sign bits of a negative column out of the row. ShowCurrentResult splits the value again and
  // jumps to it, while Line serves the prefix.
  line->m_StartColumn = (static_cast<I64>(Pos.y()) << 32) | static_cast<U32>(Pos.x());
  line->SetAttribute(CFormattedTextLine::ATTR_PREFIX,
                     name + Util_Parenthesize(QString::number(Line)) + QStringLiteral(": "));
  m_current->Store->Append(line);
}

void CFindResultsWindow::AddTraceFinding(const QString& Text, TRIPLE Pos, int Length, const QString& Prefix,
                                         int CodeStart, int CodeEnd) {
  if (!m_current || !m_current->Store) return;
  QList<CFormattedTextLine::TextFormat_t> formats;
  // Both ends are clamped so that 0 <= start <= end <= text size. In a text of 40 characters, 10
  // and 60 become 10 and 40; 10 and 5 become 10 and 10, an empty code part.
  const int start = qBound(0, CodeStart, static_cast<int>(Text.size()));
  const int end = qBound(start, CodeEnd, static_cast<int>(Text.size()));
  QList<SRC_SPAN> spans;
  QList<int> kinds;
  SrcTokenizer_TokenizeLine(SM_DISASSEMBLY, 0, Text.mid(start, end - start), &spans, &kinds, nullptr);
  // The tokenizer saw only the code part, so its spans count from there. With start 10, a span at
  // 4 belongs at column 14 of the whole text.
  for (qsizetype i = 0; i < spans.size(); ++i)
    formats.append({start + spans[i].Start, spans[i].Length, Util_GetTextTokenColor(kinds[i])});
  // The rest of the line after the code gets the plain text colour; the length is simply larger
  // than an ordinary line needs.
  formats.append({end, 10000, Util_GetTextColor(false)});
  formats.append({Pos.Column, Length, Util_GetThemeColor(COLOR_MATCH_HIGHLIGHT)});
  auto* line = new CFindingTrace(Text, formats, Length, Pos);
  line->SetAttribute(CFormattedTextLine::ATTR_PREFIX,
                     Prefix.isEmpty() ? QString() : QStringLiteral("  ") + Prefix + QStringLiteral(": "));
  m_current->Store->Append(line);
}

void CFindResultsWindow::AddTraceFindingNoPrefix(const QString& Text, TRIPLE Pos, int Length, int CodeStart,
                                                 int CodeEnd) {
  AddTraceFinding(Text, Pos, Length, QString(), CodeStart, CodeEnd);
}

void CFindResultsWindow::SetTraceMatchHandler(TRACE_MATCH_HANDLER Handler) { g_traceMatchHandler = Handler; }
CFindResultsWindow::TRACE_MATCH_HANDLER CFindResultsWindow::GetTraceMatchHandler() {
  return g_traceMatchHandler;
}

void CFindResultsWindow::FinishResultTab() {
  // Call this once, after the last match. The title is already in the store, so the count is one
  // less than its lines: a title and 5 matches make 6 lines and give 5.
  if (m_current && m_current->Store)
    m_current->Store->Append(
        PlainLine(QStringLiteral("Matching Lines: ") +
                  Util_FormatIntGrouped(qMax(0, m_current->Store->GetLineCount() - 1), true, false)));
  m_viewer->ResetCursor();
  emit ContentChanged();
}

void CFindResultsWindow::ShowCurrentResult() {
  if (!m_current || !m_current->Store) return;
  const int line = m_viewer->GetCursorPos().y();
  if (line < 1 || line > m_current->Store->GetLineCount() - 2) return;
  if (m_current->Kind == 1) {
    // The cast yields null for a line that is not a trace result, and nothing is emitted.
    if (const auto* trace = dynamic_cast<const CFindingTrace*>(m_current->Store->GetLineObject(line)))
      emit MatchSelectedTrace(trace->m_Pos, trace->m_MatchLength);
    return;
  }
  const auto* finding = dynamic_cast<const CFindingSrc*>(m_current->Store->GetLineObject(line));
  if (!finding) return;
  // Undoes the packing of AddSrcFinding: the low half is the column, the high half the row.
  const QPoint pos(static_cast<int>(finding->m_StartColumn & 0xFFFFFFFF),
                   static_cast<int>(finding->m_StartColumn >> 32));
  emit MatchSelectedSrc(finding->m_FileNo, pos, finding->m_MatchLength);
}

void CFindResultsWindow::StepResult(int Delta) {
  if (!m_current || !m_current->Store) return;
  const QPoint cursor = m_viewer->GetCursorPos();
  const int line = qBound(0, cursor.y() + Delta, qMax(0, m_current->Store->GetLineCount() - 1));
  m_viewer->SetCursorPos(QPoint(cursor.x(), line), false, true);
  m_viewer->EnsureCursorVisible();
  ShowCurrentResult();
}

// ---- tabs

CFindResultsWindow::RESULT_TAB* CFindResultsWindow::FindTab(QWidget* page) const {
  // Searches by page because the page is the one link between a tab of the widget and its record.
  // A null page, as for index -1, finds nothing.
  for (RESULT_TAB* tab : m_tabs)
    if (tab->Page == page) return tab;
  return nullptr;
}

void CFindResultsWindow::CloseTab(int Index) {
  QWidget* page = m_tabWidget->widget(Index);
  if (!page) return;
  RESULT_TAB* tab = FindTab(page);
  if (tab) {
    // The shown store is about to be deleted, so the viewer and m_current must drop it first.
    if (tab == m_current) {
      m_current = nullptr;
      m_viewer->SetStore(nullptr);
    }
    delete tab->Store;
    // The record has to leave the list before removeTab, whose signal runs OnCurrentTabChanged;
    // that then finds only live tabs and shows the neighbour, or nothing after the last one.
    m_tabs.removeOne(tab);
    delete tab;
  }
  m_tabWidget->removeTab(Index);
  // removeTab takes the page out of the widget without deleting it.
  delete page;
  emit ContentChanged();
}

void CFindResultsWindow::CloseTraceResultTabs() {
  // Closing a tab shifts the indexes after it, so the search starts again from the left each time.
  // It ends when no trace tab is found.
  for (;;) {
    int index = -1;
    for (int i = 0; i < m_tabWidget->count() && index < 0; ++i) {
      const RESULT_TAB* tab = FindTab(m_tabWidget->widget(i));
      if (tab && tab->Kind == 1) index = i;
    }
    if (index < 0) return;
    CloseTab(index);
  }
}

void CFindResultsWindow::OnCurrentTabChanged(int Index) {
  // When the last tab goes, the index is -1 and widget returns null, so m_current becomes null and
  // the viewer has no store.
  RESULT_TAB* tab = FindTab(m_tabWidget->widget(Index));
  m_current = tab && tab->Store ? tab : nullptr;
  m_viewer->SetStore(m_current ? m_current->Store : nullptr);
}

void CFindResultsWindow::RunTabMenuEntry(int Entry) {
  // Entry is the position in the menu that OnTabContextMenuRequested builds, so the order of its
  // items and these cases must change together.
  switch (Entry) {
    case 0:
      CloseTab(m_tabWidget->currentIndex());
      break;
    // With tabs A, B, C, D and C current, A and B go first; C is then at index 0, so index 1, D,
    // is closed last.
    case 1:
      // One tab at a time from the left, passing over the current one, until it is alone.
      while (m_tabWidget->count() > 1) CloseTab(m_tabWidget->currentIndex() == 0 ? 1 : 0);
      break;
    case 2:
      Clear();
      break;
    default:
      break;
  }
}

// ---- CWindow

void CFindResultsWindow::Clear() {
  // The viewer is detached before the stores go.
  m_viewer->SetStore(nullptr);
  m_current = nullptr;
  for (RESULT_TAB* tab : m_tabs) delete tab->Store;
  // The pages are collected while their records still exist, since they can be deleted only once
  // the tab widget has let go of them.
  QList<QWidget*> pages;
  for (RESULT_TAB* tab : m_tabs) {
    pages << tab->Page;
    delete tab;
  }
  m_tabs.clear();
  m_viewer->ResetCursor();
  // Emptying the widget changes the current tab along the way; blocked signals keep
  // OnCurrentTabChanged from running for these passing states.
  m_tabWidget->blockSignals(true);
  m_tabWidget->clear();
  m_tabWidget->blockSignals(false);
  // QTabWidget::clear removes the pages but does not delete them.
  qDeleteAll(pages);
  emit ContentChanged();
}

void CFindResultsWindow::CancelOperation() { m_viewer->ClearSelection(); }
void CFindResultsWindow::UnselectAll() { m_viewer->ClearSelection(); }
void CFindResultsWindow::SelectAll() { m_viewer->SelectAll(); }

void CFindResultsWindow::SetFont(int FontID, QFont& Font) {
  // Changes to other fonts are ignored, as the viewer uses just this one.
  if (FontID == FONT_SRC_CODE) m_viewer->SetFont(Font);
}

QString CFindResultsWindow::GetEmptyWindowText(DEBUG_STATES) { return QStringLiteral("no find results"); }
QString CFindResultsWindow::GetClearAllPostfix() { return QStringLiteral("Find Results"); }

QString CFindResultsWindow::GetSelectedText() {
  if (m_viewer->HasSelection()) return m_viewer->GetSelectedText();
  // Without a selection the line under the cursor stands in for it; with no current tab the result
  // is empty.
  QString text;
  if (m_current && m_current->Store) m_current->Store->GetLine(m_viewer->GetCursorPos().y(), &text, nullptr);
  return text;
}

QPoint CFindResultsWindow::GetContextMenuPos(QContextMenuEvent* pEvent) {
  if (pEvent->reason() == QContextMenuEvent::Mouse) return mapFromGlobal(pEvent->globalPos());
  // A menu asked for by keyboard has no useful mouse position, so it opens at the text cursor, in
  // this window's coordinates.
  return m_viewer->mapTo(this, m_viewer->GetCursorRect().bottomRight());
}

bool CFindResultsWindow::IsEscapeKeyOpActive() { return m_viewer->HasSelection(); }

void CFindResultsWindow::OnContextMenuRequested(QPoint Pos) {
  // geometry() is in the parent's coordinates, so Pos is mapped there for the test and then to the
  // widget itself for the call. A point outside both opens no menu.
  if (m_viewer->geometry().contains(m_viewer->parentWidget()->mapFrom(this, Pos)))
    OnViewerContextMenuRequested(m_viewer->mapFrom(this, Pos));
  else if (m_tabWidget->geometry().contains(m_tabWidget->parentWidget()->mapFrom(this, Pos)))
    OnTabContextMenuRequested(m_tabWidget->mapFrom(this, Pos));
}

void CFindResultsWindow::OnViewerContextMenuRequested(QPoint Pos) {
  QMenu menu;
  for (const char* name : {"Edit.Copy", "Edit.SelectAll"})
    if (QAction* shared = CmdTable_GetAction(Cmd(name))) menu.addAction(shared);
  // The clear action belongs to the form around this window and is left out when there is none.
  if (GetForm() && GetForm()->actionWinClear) menu.addAction(GetForm()->actionWinClear);
  AddMenuSection(&menu, QString());
  menu.addAction(m_actionShow);
  menu.addAction(m_actionShowNext);
  menu.addAction(m_actionShowPrev);
  menu.exec(m_viewer->mapToGlobal(Pos));
}

void CFindResultsWindow::OnTabContextMenuRequested(QPoint Pos) {
  QMenu menu;
  menu.addAction(QStringLiteral("&Close"));
  menu.addAction(QStringLiteral("Close All But &This"));
  QAction* all = menu.addAction(QStringLiteral("Close &All"));
  all->setShortcut(QKeySequence(QStringLiteral("Alt+Del")));
  QAction* chosen = menu.exec(m_tabWidget->mapToGlobal(Pos));
  // No choice gives null and runs nothing. The entries act on the current tab, which is the
  // clicked one because OnTabBarClicked selects it on the right press.
  if (chosen) RunTabMenuEntry(static_cast<int>(menu.actions().indexOf(chosen)));
}

// Stepping is run as a named command here, not by a direct call of StepResult.
void CFindResultsWindow::OnActionShowNextTriggered() { CmdTable_ExecuteCommand(Cmd("Show.NextResult")); }
void CFindResultsWindow::OnActionShowPrevTriggered() { CmdTable_ExecuteCommand(Cmd("Show.PrevResult")); }

// The click position is unused: the result comes from the line of the viewer's cursor.
void CFindResultsWindow::OnTextAreaDoubleClicked(QPoint, int) { ShowCurrentResult(); }

bool CFindResultsWindow::OnTextAreaKeyPressed(int Key) {
  if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
    ShowCurrentResult();
    return true;
  }
  // Goes to the next tab and from the last to the first: with 3 tabs, index 2 gives (2 + 1) % 3 =
  // 0. The count test avoids a division by zero. The key is taken even without tabs, so it does
  // not move the focus.
  if (Key == Qt::Key_Tab) {
    if (m_tabWidget->count() > 0)
      m_tabWidget->setCurrentIndex((m_tabWidget->currentIndex() + 1) % m_tabWidget->count());
    return true;
  }
  return false;
}

bool CFindResultsWindow::OnTabBarClicked(QPoint Pos, int Button) {
  // Left clicks are passed on, as QTabBar selects tabs with them itself. It does not do so for the
  // right button, so the tab is selected here. True is returned even when no tab was hit, which
  // keeps the press from the tab bar.
  if (Button != Qt::RightButton) return false;
  if (m_tabWidget->rect().contains(Pos)) {
    QTabBar* bar = m_tabWidget->tabBar();
    const int index = bar->tabAt(bar->mapFrom(m_tabWidget, Pos));
    if (index >= 0) m_tabWidget->setCurrentIndex(index);
  }
  return true;
}

bool CFindResultsWindow::eventFilter(QObject* watched, QEvent* event) {
  // Returning true keeps an event from the watched widget; keys that OnTextAreaKeyPressed does not
  // take still reach the canvas unless the base class stops them.
  if (watched == m_viewer->GetCanvas()) {
    if (event->type() == QEvent::MouseButtonDblClick) {
      const auto* click = static_cast<QMouseEvent*>(event);
      OnTextAreaDoubleClicked(click->position().toPoint(), click->button());
      return true;
    }
    if (event->type() == QEvent::KeyPress && OnTextAreaKeyPressed(static_cast<QKeyEvent*>(event)->key()))
      return true;
  } else if (watched == m_tabWidget->tabBar() && event->type() == QEvent::MouseButtonPress) {
    const auto* press = static_cast<QMouseEvent*>(event);
    if (OnTabBarClicked(m_tabWidget->tabBar()->mapTo(m_tabWidget, press->position().toPoint()),
                        press->button()))
      return true;
  }
  return CWindow::eventFilter(watched, event);
}
