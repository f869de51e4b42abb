// The input handler of the timeline's code pane: the plot handler's zoom, scroll, cursor and selection, plus
// picking a block (one execution of a function on one call level), announcing its function to the other
// windows, its length in the pane's function info label and in a tooltip, stepping the cursor by single
// instructions and the Go To actions over blocks and executions. It also keeps the block under the cursor.
// GUI thread only.
#pragma once

#include <QTimer>

#include "core/trace_call_levels.h"
#include "debuginfo/elfw.h"
#include "ui/windows/timeline/plot/plot_input_handler.h"
#include "ui/windows/timeline/plot/timeline_painter.h"

class QLabel;

// The code pane's controls: the 17 of every pane, then its own.
struct TIMELINE_CODE_CONTROLS : PLOT_CONTROLS {
  QAction* pActionGotoFuncStart;   // 18
  QAction* pActionGotoFuncEnd;     // 19
  QAction* pActionGotoNextFunc;    // 20
  QAction* pActionGotoPrevFunc;    // 21
  QAction* pActionGotoNextExec;    // 22
  QAction* pActionGotoPrevExec;    // 23
  QLabel* pLabelFunctionInfo;      // 24
  QLabel* pLabelFunctionInfoText;  // 25
};

class CTimelineInputHandler : public CPlotInputHandler {
  Q_OBJECT
 public:
  explicit CTimelineInputHandler(QObject* parent = nullptr);
  ~CTimelineInputHandler() override;

  double GetAutoFitPixelHeight() override;
  void SetPainter(QWidget* painter) override;
  // Takes a TIMELINE_CODE_CONTROLS record.
  void SetControls(PLOT_CONTROLS* controls) override;

  int SelectBlock(const ITraceCallSegment* block);
  void UpdateFunctionInfo();
  int BlockAtPoint(QPoint point, ITraceCallSegment* out);
  int BlockAtLevelAndTime(int level, I64 time, ITraceCallSegment* out);
  int BlockAtTime(I64 time, ITraceCallSegment* out);
  int FindNextExecution(I64 time, U32 function, ITraceCallSegment* out);
  int FindPreviousExecution(I64 time, U32 function, ITraceCallSegment* out);
  void GoToNextExecution();
  void GoToPreviousExecution();
  void GoToNextFunctionOnLevel();
  void GoToPreviousFunctionOnLevel();
  void MoveCursorTo(I64 time);
  void UpdateGoToMenuTexts();
  QStringList GetBlockInfoLines(const ITraceCallSegment& block);
  QString BuildToolTip(const ITraceCallSegment& block);
  void OnHoverMove();

  const ITraceCallSegment& GetSelectedBlock() const { return m_Selected; }
  const ITraceCallSegment& GetCursorBlock() const { return m_CursorBlock; }
  // The window's code feed moved the store's indexes: both blocks are gone.
  void ClearBlocks();
  QTimer* GetTooltipTimer() { return m_pTooltipTimer; }

 signals:
  void InstSelected(U64 address);
  void SrcLocSelected(CSrcLoc loc, int flags = 0);

 public slots:
  std::pair<double, double> GetVerticalZoomRange(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void OnTooltipDelayTimeout();
  void OnInputViaMenu();
  void OnCursorPosChanged();
  void OnContextMenuRequested();
  void OnMouseButtonPress(QMouseEvent* event);
  void OnKeyPress(QKeyEvent* event);

 private:
  I64 TimeOfIndex(double index) const;
  I64 IndexAt(I64 time) const;
  const ITraceCallSegment& CurrentBlock() const;
  void SelectAndShow(const ITraceCallSegment& block);

  QTimer* m_pTooltipTimer = nullptr;
  ITraceCallSegment m_Selected{};
  ITraceCallSegment m_CursorBlock{};
  TIMELINE_SNAPSHOT m_Snapshot{};
  TIMELINE_CODE_CONTROLS* m_pCodeControls = nullptr;
  // Where the last click was: the base forgets its press on release, the tooltip keeps away from it.
  QPoint m_ClickPos;
};
