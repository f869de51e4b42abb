// The find results window: one tab per search, each a title line, a line per match and a count line, all
// shown in one text viewer below the tab row. Opening a result (double click, Return, Show Source, F3 and
// Shift+F3 through Show.NextResult/Show.PrevResult) has the source window select the match. GUI thread.
#pragma once

#include <QHash>
#include <QList>
#include <QPoint>

#include "ui/framework/window.h"
#include "ui/widgets/trace_item_pos.h"

class QAction;
class QMenu;
class QTabWidget;
class CTextViewer;
class CTextViewerStore;

class CFindResultsWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CFindResultsWindow(QWidget* parent = nullptr);
  ~CFindResultsWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CFindResultsWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();
  // Who answers MatchSelectedTrace: the instruction trace window, which sits above this family, installs
  // it at start-up. Null: trace matches open nothing.
  using TRACE_MATCH_HANDLER = void (*)(const TRIPLE& Pos, int Length);
  static void SetTraceMatchHandler(TRACE_MATCH_HANDLER Handler);
  static TRACE_MATCH_HANDLER GetTraceMatchHandler();

  // ---- the searches ----
  // A new tab at index 0, made current, labelled by the find text (16 characters and "..." at most), its
  // store holding the title line.
  void NewResultTab(const QString& FindText, const QString& Title, bool SourceResults);
  // A match of a source search: (file number, source line, column) and (column, row) of the document's rows.
  // The searched path names a file that is neither in the program nor open, so that the line shows its name
  // and opening the match finds the file.
  void AddSrcFinding(U32 FileNo, int Line, int Column, QPoint Pos, int Length, const QString& RowText,
                     bool ShowFilePaths, const QString& FilePath = QString());
  // A match of an instruction-trace search: the trace line, its position, the match length, and where the
  // instruction text lies in the line (coloured as disassembly, the rest dimmed). The prefix, when not
  // empty, goes in front as "  " prefix ": ".
  void AddTraceFinding(const QString& Text, TRIPLE Pos, int Length, const QString& Prefix, int CodeStart,
                       int CodeEnd);
  void AddTraceFindingNoPrefix(const QString& Text, TRIPLE Pos, int Length, int CodeStart, int CodeEnd);
  // The count line; the viewer's cursor back to the start.
  void FinishResultTab();
  // Closes every result tab of an instruction-trace search: new trace data leaves them stale.
  void CloseTraceResultTabs();
  void CloseTab(int Index);
  // Opens the result at the viewer's cursor; the title and count lines do nothing.
  void ShowCurrentResult();
  // Moves the viewer's cursor one line (Delta +1 or -1), clamped, and opens the result there.
  void StepResult(int Delta);
  // Runs a tab menu entry by its position: 0 close, 1 close all but this, 2 close all.
  void RunTabMenuEntry(int Entry);

  CTextViewer* GetViewer() const { return m_viewer; }
  QTabWidget* GetTabWidget() const { return m_tabWidget; }

  // ---- CWindow ----
  void Clear() override;
  void CancelOperation() override;
  void UnselectAll() override;
  void SelectAll() override;
  void SetFont(int FontID, QFont& Font) override;
  QString GetEmptyWindowText(DEBUG_STATES State) override;
  QString GetClearAllPostfix() override;
  QString GetSelectedText() override;
  QPoint GetContextMenuPos(QContextMenuEvent* pEvent) override;
  bool IsEmpty() override { return m_tabs.isEmpty(); }
  bool IsEscapeKeyOpActive() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void MatchSelectedSrc(U32 FileNo, QPoint Pos, int Length);
  void MatchSelectedTrace(TRIPLE Pos, int Length);

 public slots:
  void OnContextMenuRequested(QPoint Pos) override;
  void OnViewerContextMenuRequested(QPoint Pos);
  void OnTabContextMenuRequested(QPoint Pos);
  void OnActionShowTriggered() { ShowCurrentResult(); }
  void OnActionShowNextTriggered();
  void OnActionShowPrevTriggered();
  void OnTextAreaDoubleClicked(QPoint Pos, int Button);
  bool OnTextAreaKeyPressed(int Key);
  bool OnTabBarClicked(QPoint Pos, int Button);
  void OnTabCloseRequested(int Index) { CloseTab(Index); }
  void OnCurrentTabChanged(int Index);

 private:
  struct RESULT_TAB {
    QWidget* Page = nullptr;
    CTextViewerStore* Store = nullptr;
    QString Label;
    int Kind = 0;  // 0 source results, 1 trace results
  };
  RESULT_TAB* FindTab(QWidget* page) const;
  QTabWidget* m_tabWidget = nullptr;
  CTextViewer* m_viewer = nullptr;
  QAction* m_actionShow = nullptr;
  QAction* m_actionShowNext = nullptr;
  QAction* m_actionShowPrev = nullptr;
  QList<RESULT_TAB*> m_tabs;
  QHash<U32, QString> m_searchedPaths;  // the searched path of each file number with results
  U32 m_lastFileNo = ~0u;               // the file of the last match added, and its path
  QString m_lastPath;
  RESULT_TAB* m_current = nullptr;
};
