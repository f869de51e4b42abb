// The memory usage window: the memory map (the user's memory segments, the program's sections and sized
// symbols) on a vertical, zoomable address axis with the uncovered address space folded into fixed gaps,
// one lane per region list. The geometry lives in CMemoryUsageLayout; this class holds the widgets, the
// view state, the selection and the mouse and key handling. One instance per process. GUI thread only.
#pragma once

#include <QPointF>
#include <QPointer>
#include <functional>

#include "ui/framework/window.h"
#include "ui/windows/memory/memory_usage_layout.h"

class QAction;
class QContextMenuEvent;
class QMenu;
class QTimer;
class QFrame;
class QGridLayout;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QScrollBar;
class QSlider;
class QToolBar;
class QWheelEvent;

// The form "MemoryUsageWindow".
struct MemoryUsageWindowForm {
  QAction* actionMemUsageZoomOut = nullptr;
  QAction* actionMemUsageZoomIn = nullptr;
  QAction* actionMemUsageShowAll = nullptr;
  QAction* actionMemUsageGotoDialog = nullptr;
  QAction* actionMemUsageEditSegments = nullptr;
  QWidget* centralwidget = nullptr;
  QGridLayout* gridLayout = nullptr;
  QWidget* canvasWidget = nullptr;
  QFrame* spacerFrame = nullptr;
  QScrollBar* verticalScrollBar = nullptr;
  QScrollBar* horizontalScrollBar = nullptr;
  QToolBar* toolBar = nullptr;
};

class CMemoryUsageWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CMemoryUsageWindow(QWidget* parent = nullptr);
  ~CMemoryUsageWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CMemoryUsageWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  using CWindow::Update;

  // The geometry and the view state, for the painter and the tests.
  CMemoryUsageLayout& Layout() { return m_layout; }
  const MemoryUsageWindowForm& Form() const { return m_ui; }
  QSlider* GetZoomSlider() const { return m_slider; }
  const MEMUSAGE_ITEM& GetSelection() const { return m_selection; }
  bool HasSelection() const { return m_selection.Valid; }
  int GetDragState() const { return m_dragState; }
  QPointF GetRubberBandAnchor() const { return m_bandAnchor; }
  QPointF GetRubberBandCorner() const { return m_bandCorner; }
  // The slider value a pinch of that scale factor gives, from the value at its start.
  int PinchSliderValue(int startValue, double scaleFactor) const;
  // The clock of the double-click filter (ms since the epoch); tests step it.
  std::function<I64()> Clock;

  void SetSelection(const MEMMAP_REGION* r);

  // Tooltips, context menu and commands (memory_usage_commands.cpp).
  QString RegionToolTipText(const MEMMAP_REGION& r);
  void ShowRegionToolTip(const MEMMAP_REGION& r);
  void ShowItemToolTip(const MEMUSAGE_ITEM& item);
  // The tooltip of what lies under a canvas point: a run of tiny regions, a region, or none.
  void ShowToolTipAt(QPoint canvasPos);
  // The context menu's entries, for the caller to run and delete.
  QMenu* CreateContextMenu();
  QPoint GetContextMenuPos(QContextMenuEvent* event);
  QString RunGoToDialog();
  QString GetGoToInput() const { return m_goToInput; }
  bool IsMenuOpen() const { return m_menuOpen; }
  int ZoomToSelection();
  void SetScale(double s);

 public slots:
  bool IsEmpty() override;
  void Clear() override;
  void CancelOperation() override;
  void Init() override;
  void Repaint() override;
  void Update();
  void SetFont(int role, QFont& font) override;
  void ScrollTo(int x, int y);
  void ScrollTo(QPoint p);
  int SelectRegion(REGION_TYPES list, U64 address);
  int ShowRegion(U64 address, U64 size);
  void ScaleToFit(U64 address, U64 size);
  void ScaleToFitFile(U64 offset, U64 size);
  void ScaleToFitAllRegions();
  void UnselectAll() override;
  QString GetEmptyWindowText(DEBUG_STATES state) override;
  QWidget* GetCanvas() const;
  bool IsEscapeKeyOpActive() override;
  bool OnPaint(QWidget* widget) override;
  void OnWindowClicked(QMouseEvent* event);
  void OnWindowDoubleClicked(QMouseEvent* event);
  void OnMouseButtonReleased(QMouseEvent* event);
  void OnMouseButtonPressed(QMouseEvent* event);
  void OnMouseButtonDoubleClicked(QMouseEvent* event);
  void OnMouseMoved(QMouseEvent* event);
  void OnMouseWheelScrolled(QWheelEvent* event);
  void OnKeyPressed(QKeyEvent* event);
  void OnArrowKeyPressed(QKeyEvent* event);
  void OnPageKeyPressed(bool up);
  void OnHomeEndKeyPressed(bool home);
  void OnKeyUpOrDownPressed(bool up);
  void OnKeyLeftOrRightPressed(bool left);
  void OnFocusChanged(bool focused) override;
  void OnVisibilityChanged(bool visible) override;
  void OnPinchGestureEvent(QPinchGesture* gesture) override;
  void OnZoomSliderValueChanged(int value);
  void OnScrollBarActionTriggered(int action);
  void OnScrollBarActionTriggered(int action, QScrollBar* bar);
  void OnSizeChanged(int width, int height) override;
  void OnScrollBarValueChanged();
  void OnActionZoomOutTriggered();
  void OnActionZoomInTriggered();
  void OnActionShowAllTriggered();
  void OnActionGotoDialogTriggered();
  void OnActionEditSegmentsTriggered();
  void OnTooltipDelayTimeout();
  void ShowContextMenu(QPoint p);
  void OnContextMenuRequested(QPoint p);
  void OnProgramFileOpened(QString path) override;
  void UpdateActions() override;

 public:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetupUi();
  void RetranslateUi();
  void SetupToolBar();
  void UpdateView();
  void UpdateScrollBars();
  void UpdateTitle();
  void SetZoomAnchor();
  void SetModelAnchor(QPointF model);
  double ModelAnchorY() const;
  void KeepZoomAnchor();
  void KeepMouseAddress();
  void TrackMouse(QPoint p);
  void SelectAt(QPointF model);
  void CenterOn(double axisY);
  int WorkingList() const;
  void DismissToolTip(int suppressMs);
  void LoadSettings();
  void SaveSettings();
  bool CanShowToolTip(QPoint canvasPos) const;
  void StartToolTipTimer();

  // Painting (memory_usage_paint.cpp).
  void PaintItem(QPainter& p, const MEMUSAGE_ITEM& item);
  void PaintNestedRegions(QPainter& p, const MEMUSAGE_ITEM& item, bool scaled);
  void PaintRegion(QPainter& p, const MEMMAP_REGION& r);
  void PaintRegionScaled(QPainter& p, const MEMMAP_REGION& r);
  void PaintRegionName(QPainter& p, const MEMMAP_REGION& r);
  void PaintRegionAddresses(QPainter& p, const MEMMAP_REGION& r);
  void PaintContinuationMark(QPainter& p, bool up, double x, double y);
  void PaintItemCount(QPainter& p, const MEMUSAGE_ITEM& item, const QRectF& rect);
  void PaintSelection(QPainter& p);
  QRectF LabelRect(const MEMMAP_REGION& r, bool topCut, bool bottomCut) const;
  void IndentNested(const MEMMAP_REGION& r, QRectF& rect, double factor) const;
  void SetLabelFont(QPainter& p, int size);
  bool IsTopCut(const MEMMAP_REGION& r) const;
  bool IsBottomCut(const MEMMAP_REGION& r) const;

  MemoryUsageWindowForm m_ui;
  CMemoryUsageLayout m_layout;
  QSlider* m_slider = nullptr;
  bool m_updating = false;
  bool m_shownEmpty = true;  // whether the last ContentChanged left the window showing its empty frame
  MEMUSAGE_ITEM m_selection;
  QPointF m_modelAnchor, m_pixelAnchor;
  QPointF m_bandAnchor, m_bandCorner;
  bool m_focused = false;
  // Anchors are kept as layout offsets as well: a gap's axis height changes with the scale, so an axis
  // position names another address after a zoom.
  double m_modelAnchorOffset = 0;
  QPointF m_zoomAnchor;
  double m_zoomAnchorOffset = 0;
  QPoint m_pressPos;
  double m_pressH = 0, m_pressV = 0;
  int m_dragState = 0;
  I64 m_lastClick = 0;
  QPoint m_mousePixel;
  QPointF m_mouseModel;
  U64 m_mouseOffset = 0;
  int m_mouseDistance = 0;
  int m_pinchStart = 0;
  QString m_goToInput;  // the last text entered in the Go To dialog
  bool m_menuOpen = false;
  QTimer* m_tooltipTimer = nullptr;
};
