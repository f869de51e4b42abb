/*
 * Runs the interactive window: it turns keys, mouse, wheel, gestures and actions into zoom,
 * scrolling and selection over the layout record. The slider holds the zoom and the scroll bars
 * hold the position; Update derives the view, the bar ranges and the lane items from them, and
 * most input ends there through the valueChanged signals. Zooming first notes which layout offset
 * should stay put, then changes the slider, then scrolls that offset back. Model y grows upwards
 * with the address, and a larger scale means more model units per pixel, so raising the slider
 * zooms out.
 */
#include "ui/windows/memory/memory_usage_window.h"

#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPinchGesture>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "ui/theme/theme.h"
#include "ui/widgets/tooltip.h"

namespace {

// The first window constructed. GetInstance relies on the constructor to set it, and the
// destructor clears it just when it still points to that window.
CMemoryUsageWindow* g_instance = nullptr;

// Command ids of the window's actions and of the Show commands its selection prepares.
enum : int {
  CMD_SHOW_DATA = 171,
  CMD_SHOW_SOURCE = 173,
  CMD_SHOW_DISASSEMBLY = 176,
  CMD_SHOW_VALUE_SOURCE = 185,
  CMD_SHOW_VALUE_DISASSEMBLY = 186,
  CMD_SHOW_VALUE_DATA = 187,
  // UpdateActions walks from this id up to CMD_MEM_USAGE_GOTO, so the ids between the two belong
  // to this window as well.
  CMD_MEM_USAGE_ZOOM_IN = 410,
  CMD_MEM_USAGE_GOTO = 413,
  CMD_SET_BREAKPOINT = 373,
  CMD_CLEAR_BREAKPOINT = 374,
};

// One zoom step is a twentieth of the range, 107374182. Twenty steps from 0 reach 2147483640, 7
// short of the end, so the last part needs the clamping in the zoom actions.
constexpr int kSliderStep = CMemoryUsageLayout::kSliderMax / 20;
// Distances are in pixels, horizontal and vertical travel added. A press released less than 5 away
// is a click; a drag starts beyond 35.
constexpr int kClickDistance = 5;
constexpr int kDragDistance = 35;
constexpr qint64 kDoubleClickMs = 200;

I32 MemMapLog(const char* text, MSG_FLAGS flags) { return Log_Write(text, flags); }

// Converts to int with both ends held, since casting a double outside the range of int is
// undefined. The negated test also sends NaN to 0. 12.9 gives 12, and 3e9 gives 2147483647.
int ClampInt(double v) {
  if (!(v > 0)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  return static_cast<int>(v);
}

}  // namespace

CMemoryUsageWindow::CMemoryUsageWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Memory Usage")) {
  if (!g_instance) g_instance = this;
  Clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
  SetupUi();
  CmdTable_RegisterActions(this);
  // The window's own menu replaces the list of tool bars that a main window offers by default.
  setContextMenuPolicy(Qt::CustomContextMenu);
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_PROJECT_CLOSE, true);
  m_ui.canvasWidget->setMouseTracking(true);
  m_ui.canvasWidget->setFocusPolicy(Qt::StrongFocus);
  SetupToolBar();
  // The actions are attached to the window itself, so their shortcuts work there even while the
  // tool bar is hidden.
  addAction(m_ui.actionMemUsageZoomIn);
  addAction(m_ui.actionMemUsageZoomOut);
  addAction(m_ui.actionMemUsageShowAll);
  for (int id : {CMD_SET_BREAKPOINT, CMD_CLEAR_BREAKPOINT})
    if (QAction* a = CmdTable_GetAction(id)) addAction(a);

  // The window and the canvas share one filter: mouse events are taken from the canvas, keys from
  // both.
  installEventFilter(this);
  m_ui.canvasWidget->installEventFilter(this);
  m_ui.horizontalScrollBar->installEventFilter(this);

  for (QScrollBar* bar : {m_ui.verticalScrollBar, m_ui.horizontalScrollBar}) {
    ConnectSignal(bar, SIGNAL(valueChanged(int)), this, SLOT(OnScrollBarValueChanged()));
    ConnectSignal(bar, SIGNAL(actionTriggered(int)), this, SLOT(OnScrollBarActionTriggered(int)));
  }
  ConnectSignal(m_slider, SIGNAL(valueChanged(int)), this, SLOT(OnZoomSliderValueChanged(int)));
  ConnectSignal(m_ui.actionMemUsageZoomIn, SIGNAL(triggered()), this, SLOT(OnActionZoomInTriggered()));
  ConnectSignal(m_ui.actionMemUsageZoomOut, SIGNAL(triggered()), this, SLOT(OnActionZoomOutTriggered()));
  ConnectSignal(m_ui.actionMemUsageShowAll, SIGNAL(triggered()), this, SLOT(OnActionShowAllTriggered()));
  ConnectSignal(m_ui.actionMemUsageGotoDialog, SIGNAL(triggered()), this,
                SLOT(OnActionGotoDialogTriggered()));
  ConnectSignal(m_ui.actionMemUsageEditSegments, SIGNAL(triggered()), this,
                SLOT(OnActionEditSegmentsTriggered()));
  addAction(m_ui.actionMemUsageGotoDialog);
  addAction(m_ui.actionMemUsageEditSegments);
  LoadSettings();

  // The canvas font until the main window hands out its fonts: without one every label would measure 0.
  m_layout.SetFont(Util_GetFont(FONT_APP));

  // Creating the window therefore also empties the global memory map and installs its log
  // function.
  CMemoryUsageWindow::Clear();
}

CMemoryUsageWindow::~CMemoryUsageWindow() {
  SaveSettings();
  if (g_instance == this) g_instance = nullptr;
}

CMemoryUsageWindow* CMemoryUsageWindow::GetInstance(QWidget* parent) {
  // The pointer isn't stored here because the constructor registers itself. The parent matters
  // just for the call that creates the window.
  if (!g_instance) new CMemoryUsageWindow(parent);
  return g_instance;
}

bool CMemoryUsageWindow::Exists() { return g_instance != nullptr; }

// ---- form
// ---------------------------------------------------------------------------------------------------

void CMemoryUsageWindow::SetupUi() {
  resize(727, 370);
  setDockOptions(QMainWindow::AllowNestedDocks);
  const auto action = [this](const char* name, const char* icon) {
    auto* a = new QAction(this);
    a->setObjectName(QString::fromLatin1(name));
    if (icon) a->setIcon(QIcon(QString::fromLatin1(icon)));
    // The shortcuts react while the focus is in this window or its children, so Ctrl+A stays free
    // for other windows.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return a;
  };
  m_ui.actionMemUsageZoomOut = action("actionMemUsageZoomOut", ":/Resources/Icons/minus-white.png");
  m_ui.actionMemUsageZoomOut->setIconVisibleInMenu(false);
  m_ui.actionMemUsageZoomIn = action("actionMemUsageZoomIn", ":/Resources/Icons/plus-white.png");
  m_ui.actionMemUsageZoomIn->setIconVisibleInMenu(false);
  m_ui.actionMemUsageShowAll = action("actionMemUsageShowAll", nullptr);
  m_ui.actionMemUsageShowAll->setCheckable(false);
  m_ui.actionMemUsageGotoDialog = action("actionMemUsageGotoDialog", ":/Resources/Icons/go-to.png");
  m_ui.actionMemUsageEditSegments = action("actionMemUsageEditSegments", nullptr);

  m_ui.centralwidget = new QWidget(this);
  m_ui.centralwidget->setObjectName(QStringLiteral("centralwidget"));
  m_ui.gridLayout = new QGridLayout(m_ui.centralwidget);
  m_ui.gridLayout->setObjectName(QStringLiteral("gridLayout"));
  m_ui.gridLayout->setSpacing(0);
  m_ui.gridLayout->setContentsMargins(0, 0, 0, 0);
  m_ui.canvasWidget = new QWidget(m_ui.centralwidget);
  m_ui.canvasWidget->setObjectName(QStringLiteral("canvasWidget"));
  m_ui.canvasWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  m_ui.gridLayout->addWidget(m_ui.canvasWidget, 0, 0);
  m_ui.spacerFrame = new QFrame(m_ui.centralwidget);
  m_ui.spacerFrame->setObjectName(QStringLiteral("spacerFrame"));
  m_ui.spacerFrame->setAutoFillBackground(true);
  m_ui.spacerFrame->setFrameShape(QFrame::NoFrame);
  m_ui.spacerFrame->setFrameShadow(QFrame::Raised);
  // Fills the corner below the vertical and beside the horizontal bar.
  m_ui.gridLayout->addWidget(m_ui.spacerFrame, 1, 1);
  m_ui.verticalScrollBar = new QScrollBar(Qt::Vertical, m_ui.centralwidget);
  m_ui.verticalScrollBar->setObjectName(QStringLiteral("verticalScrollBar"));
  // Puts the bar's maximum at the top, to match addresses that grow upwards.
  m_ui.verticalScrollBar->setInvertedAppearance(true);
  m_ui.verticalScrollBar->setInvertedControls(false);
  m_ui.gridLayout->addWidget(m_ui.verticalScrollBar, 0, 1);
  m_ui.horizontalScrollBar = new QScrollBar(Qt::Horizontal, m_ui.centralwidget);
  m_ui.horizontalScrollBar->setObjectName(QStringLiteral("horizontalScrollBar"));
  m_ui.gridLayout->addWidget(m_ui.horizontalScrollBar, 1, 0);
  setCentralWidget(m_ui.centralwidget);
  // Shown once the view needs them (UpdateScrollBars).
  m_ui.verticalScrollBar->hide();
  m_ui.horizontalScrollBar->hide();

  m_ui.toolBar = new QToolBar(this);
  m_ui.toolBar->setObjectName(QStringLiteral("toolBar"));
  // Laid out from the right: the action added first ends up rightmost.
  m_ui.toolBar->setLayoutDirection(Qt::RightToLeft);
  m_ui.toolBar->setAutoFillBackground(true);
  m_ui.toolBar->setMovable(false);
  m_ui.toolBar->setFloatable(false);
  m_ui.toolBar->setIconSize(QSize(16, 16));
  addToolBar(Qt::TopToolBarArea, m_ui.toolBar);
  m_ui.toolBar->addAction(m_ui.actionMemUsageZoomIn);
  m_ui.toolBar->addAction(m_ui.actionMemUsageZoomOut);
  RetranslateUi();
}

void CMemoryUsageWindow::RetranslateUi() {
  setWindowTitle(QStringLiteral("Memory Usage Window"));
  m_ui.actionMemUsageZoomOut->setText(QStringLiteral("Zoom &Out"));
  m_ui.actionMemUsageZoomOut->setToolTip(QStringLiteral("Zoom Out"));
  m_ui.actionMemUsageZoomIn->setText(QStringLiteral("Zoom &In"));
  m_ui.actionMemUsageZoomIn->setToolTip(QStringLiteral("Zoom In"));
  m_ui.actionMemUsageShowAll->setText(QStringLiteral("&Show All Regions"));
  m_ui.actionMemUsageShowAll->setToolTip(QStringLiteral("Show All Regions"));
  m_ui.actionMemUsageShowAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
  m_ui.actionMemUsageGotoDialog->setText(QStringLiteral("&Go To..."));
  m_ui.actionMemUsageGotoDialog->setToolTip(QStringLiteral("Go To Location"));
  m_ui.actionMemUsageEditSegments->setText(QStringLiteral("&Edit Regions..."));
  m_ui.actionMemUsageEditSegments->setIconText(QStringLiteral("Edit Segment"));
  m_ui.actionMemUsageEditSegments->setToolTip(QStringLiteral("Open Memory Segment Configuration Dialog"));
  m_ui.toolBar->setWindowTitle(QStringLiteral("toolBar"));
}

void CMemoryUsageWindow::SetupToolBar() {
  m_toolBar = m_ui.toolBar;
  m_toolBar->hide();
  auto* spacer = new QLabel(m_toolBar);
  spacer->setFixedWidth(4);
  m_toolBar->addWidget(spacer);
  m_slider = new QSlider(Qt::Horizontal, m_toolBar);
  m_slider->setObjectName(QStringLiteral("zoomSlider"));
  m_slider->setMinimumWidth(50);
  m_slider->setMaximumWidth(175);
  m_slider->setRange(0, CMemoryUsageLayout::kSliderMax);
  m_slider->setSingleStep(kSliderStep);
  m_slider->setPageStep(kSliderStep);
  // The slider is not connected yet, so this doesn't start an update of a half-built window.
  m_slider->setValue(0);
  // Inserted before Zoom Out in a right-to-left bar, the slider stands between Zoom Out on its
  // left and Zoom In on its right. Its low end, the closest zoom, then lies next to Zoom In.
  m_toolBar->insertWidget(m_ui.actionMemUsageZoomOut, m_slider);
  for (QAction* a : m_toolBar->actions())
    if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(a))) {
      button->setAutoRepeat(true);
      button->setAutoRepeatInterval(std::max(1, button->autoRepeatInterval() / 2));
      button->setFocusPolicy(Qt::TabFocus);
    }
  if (QWidget* out = m_toolBar->widgetForAction(m_ui.actionMemUsageZoomOut)) {
    QWidget* in = m_toolBar->widgetForAction(m_ui.actionMemUsageZoomIn);
    // Tab follows the order on screen: Zoom Out, slider, Zoom In.
    setTabOrder(out, m_slider);
    if (in) setTabOrder(m_slider, in);
  }
}

// ---- content
// ------------------------------------------------------------------------------------------------

bool CMemoryUsageWindow::IsEmpty() { return MemMap_GetRegionCount(REGION_TYPE_ALL) == 0; }

QString CMemoryUsageWindow::GetEmptyWindowText(DEBUG_STATES) { return QStringLiteral("No data"); }

QWidget* CMemoryUsageWindow::GetCanvas() const { return m_ui.canvasWidget; }

void CMemoryUsageWindow::Clear() {
  MemMap_Clear();
  MemMap_Init(&MemMapLog);
  m_layout.LabelCache.clear();
  emit ContentChanged();
  SetWindowTitle(GetName());
  emit ContentChanged();
  // The next Update that finds regions sees a difference from this and announces the change.
  m_shownEmpty = true;
}

void CMemoryUsageWindow::Init() {
  // The selection and the cached labels belong to the previous file's regions and symbols, so they
  // go before the map is filled again.
  UnselectAll();
  m_layout.LabelCache.clear();
  MemMap_OpenProgramFile(ELFW_FileLoaded ? ELFW_GetCurrentFile() : nullptr);
  SetWindowTitle(GetName());
  // Noted before Update runs, so that Update finds no difference and doesn't announce the same
  // change again.
  m_shownEmpty = IsEmpty();
  emit ContentChanged();
  // Fitting needs the measured lanes and the drawing area, which this call sets up.
  Update();
  ScaleToFitAllRegions();
}

void CMemoryUsageWindow::Repaint() {
  if (m_ui.canvasWidget->isVisible())
    m_ui.canvasWidget->update();
  else
    QWidget::update();
}

void CMemoryUsageWindow::Update() {
  // Setting the bar ranges below can change a bar's value, whose signal calls Update again. The
  // flag ends such nested calls, as the running one reads the new values anyway.
  if (m_updating) return;
  m_updating = true;
  m_layout.AddressSize = Core::GetStaticInfo().AddrSize ? Core::GetStaticInfo().AddrSize : 4;
  m_layout.HexGroup = App_GetSysVarValue(PREF_HEX_BLOCK_SEPARATOR, 0) != 0;
  m_layout.Remeasure(m_ui.canvasWidget->width());
  // The view is computed twice. The first gives the sizes from which the bar ranges follow; new
  // ranges can pull a bar's value back, so the second reads the position that really holds. The
  // lane items come last because they are built for that final view.
  UpdateView();
  UpdateScrollBars();
  UpdateView();
  UpdateTitle();
  m_layout.BuildAllLaneItems(m_ui.canvasWidget->height());
  // Released before the signal below, so a handler that calls Update is not turned away.
  m_updating = false;
  // The frame hides the canvas while the map is empty: a map that got its first regions (or lost its last)
  // through a command that only updates must swap them back.
  const bool empty = IsEmpty();
  if (empty != m_shownEmpty) {
    m_shownEmpty = empty;
    emit ContentChanged();
  }
  Repaint();
}

void CMemoryUsageWindow::UpdateView() {
  m_layout.UpdateView(m_ui.canvasWidget->size(), m_slider != nullptr, m_slider ? m_slider->value() : 0,
                      m_ui.horizontalScrollBar->value(), m_ui.verticalScrollBar->value());
}

void CMemoryUsageWindow::UpdateScrollBars() {
  const CMemoryUsageLayout& l = m_layout;
  QScrollBar* h = m_ui.horizontalScrollBar;
  QScrollBar* v = m_ui.verticalScrollBar;
  if (l.XScale > 0) {
    // The horizontal bar counts pixels, the vertical one model units. A scene 10000 high with a
    // view of 3000 gives a vertical maximum of 7001, a page of 3000 and a single step of 60. Code
    // that sets the bars has to respect this; ScrollTo converts.
    const int maximum = ClampInt((l.Scene.width() - l.View.width()) / l.XScale);
    const int page = std::max(1, static_cast<int>(l.View.width() / l.XScale));
    h->setRange(0, maximum);
    h->setPageStep(page);
    h->setSingleStep(std::max(1, page / 50));
    h->setVisible(maximum > 0);
  } else {
    h->setRange(0, 0);
    h->hide();
  }
  if (l.YScale > 0) {
    const int maximum = ClampInt(l.Scene.height() - l.View.height() + 1);
    const int page = ClampInt(std::round(l.View.height()));
    v->setRange(0, maximum);
    v->setPageStep(page);
    v->setSingleStep(std::max(1, page / 50));
    // Shown once there is at least a pixel's worth to scroll; a smaller remainder would be no
    // visible movement.
    v->setVisible(maximum >= l.YScale);
  } else {
    v->setRange(0, 0);
    v->hide();
  }
}

void CMemoryUsageWindow::UpdateTitle() { SetWindowTitle(m_layout.Title()); }

void CMemoryUsageWindow::SetFont(int role, QFont& font) {
  if (role == FONT_APP) {
    m_layout.SetFont(font);
    // Remeasure reacts to changes of the memory map, not of the font, so the texts and lanes are
    // measured here by hand before Update uses them.
    m_layout.MeasureLaneTexts();
    m_layout.LayoutLanes(m_ui.canvasWidget->width());
    Update();
  }
  CWindow::SetFont(role, font);
}

void CMemoryUsageWindow::OnProgramFileOpened(QString path) {
  CWindow::OnProgramFileOpened(path);
  // A hidden window leaves the file unread; OnVisibilityChanged fills the map when the window is
  // shown and the map has no sections.
  if (IsVisible()) Init();
}

void CMemoryUsageWindow::OnVisibilityChanged(bool visible) {
  if (visible && MemMap_GetRegionCount(REGION_TYPE_SECTION) == 0) Init();
  CWindow::OnVisibilityChanged(visible);
}

void CMemoryUsageWindow::UpdateActions() {
  for (int id = CMD_MEM_USAGE_ZOOM_IN; id <= CMD_MEM_USAGE_GOTO; ++id) {
    CmdTable_SetCommandEnabled(id, true);
    if (QAction* a = CmdTable_GetAction(id)) a->setVisible(true);
  }
  CWindow::UpdateActions();
}

// ---- zoom and scrolling
// -------------------------------------------------------------------------------------

void CMemoryUsageWindow::ScrollTo(int x, int y) {
  if (m_ui.horizontalScrollBar->value() != x) m_ui.horizontalScrollBar->setValue(x);
  // Both arguments are pixels, but the vertical bar counts model units: 120 pixels at a scale of
  // 10 set it to 1200.
  const int v = ClampInt(static_cast<double>(y) * m_layout.YScale);
  if (m_ui.verticalScrollBar->value() != v) m_ui.verticalScrollBar->setValue(v);
}

void CMemoryUsageWindow::ScrollTo(QPoint p) { ScrollTo(p.x(), p.y()); }

void CMemoryUsageWindow::SetScale(double s) {
  // The slider's signal runs the update before this returns, so callers can read the layout at its
  // new scale. If the slider already has that value, no signal comes and nothing is updated.
  if (m_slider) m_slider->setValue(CMemoryUsageLayout::SliderForScale(s));
}

namespace {
// An axis position as a layout offset with its fraction, and back, at the layout's current scale.
double AxisToOffset(const CMemoryUsageLayout& l, double y) { return l.FromAxisExact(y); }
// ToAxis takes whole bytes, so the fraction is added afterwards: 1000.25 becomes the position of
// byte 1000 plus 0.25. Without it repeated zooming would lose part of a byte each time.
double OffsetToAxis(const CMemoryUsageLayout& l, double offset) {
  const double whole = std::floor(std::max(0.0, offset));
  return l.ToAxis(static_cast<U64>(whole)) + (offset - whole);
}
}  // namespace

// The offset is stored beside the position because gaps have a fixed height in pixels: the same
// byte lies at another axis position once the scale changes. ModelAnchorY converts it back at the
// current scale.
void CMemoryUsageWindow::SetModelAnchor(QPointF model) {
  m_modelAnchor = model;
  m_modelAnchorOffset = AxisToOffset(m_layout, model.y());
}

double CMemoryUsageWindow::ModelAnchorY() const { return OffsetToAxis(m_layout, m_modelAnchorOffset); }

void CMemoryUsageWindow::SetZoomAnchor() {
  const QRectF& v = m_layout.View;
  // Zooming holds the selection's anchor if there is one, otherwise the middle of the view. A null
  // point stands for "no anchor".
  const double a = m_modelAnchor.isNull() ? v.y() + v.height() / 2 : ModelAnchorY();
  m_zoomAnchor = QPointF(v.x() + v.width() / 2, a);
  m_zoomAnchorOffset = AxisToOffset(m_layout, a);
}

void CMemoryUsageWindow::KeepZoomAnchor() {
  const CMemoryUsageLayout& l = m_layout;
  if (l.XScale <= 0 || l.YScale <= 0) return;
  // Converted at the new scale, then scrolled to the middle of the view. A position of 5000 with a
  // view 3000 high and a scale of 10 gives 350 pixels. Zero scales were turned away above, as both
  // are divisors.
  const double y = OffsetToAxis(l, m_zoomAnchorOffset);
  ScrollTo(ClampInt((m_zoomAnchor.x() - l.View.width() / 2) / l.XScale),
           ClampInt((y - l.View.height() / 2) / l.YScale));
}

void CMemoryUsageWindow::OnZoomSliderValueChanged(int) {
  // The layout is still at the old scale here, so the anchor has to be taken before Update and
  // restored after it.
  SetZoomAnchor();
  Update();
  KeepZoomAnchor();
}

void CMemoryUsageWindow::OnActionZoomOutTriggered() {
  if (!m_slider) return;
  SetZoomAnchor();
  // Added in 64 bits, because the slider's maximum plus one step doesn't fit an int.
  m_slider->setValue(static_cast<int>(
      std::min<I64>(I64(m_slider->value()) + m_slider->singleStep(), CMemoryUsageLayout::kSliderMax)));
  // The slider's slot has already done this when the value changed. At the end of the range no
  // signal comes, and this call still centres the anchor.
  KeepZoomAnchor();
}

void CMemoryUsageWindow::OnActionZoomInTriggered() {
  if (!m_slider) return;
  SetZoomAnchor();
  m_slider->setValue(std::max(0, m_slider->value() - m_slider->singleStep()));
  KeepZoomAnchor();
}

void CMemoryUsageWindow::OnActionShowAllTriggered() { ScaleToFitAllRegions(); }

// Zooms and scrolls so that a range of layout offsets fills the drawing area: 6000 bytes over 300
// pixels ask for a scale of 20. SetScale may settle on a nearby value, so the centring below uses
// the scale that resulted.
void CMemoryUsageWindow::ScaleToFitFile(U64 offset, U64 size) {
  const int h = m_layout.DrawArea.height();
  if (h <= 0) return;
  SetScale(static_cast<double>(size) / h);
  const CMemoryUsageLayout& l = m_layout;
  if (l.YScale > 0) {
    const double c = l.ToAxis(offset + size / 2 + 1);
    ScrollTo(m_ui.horizontalScrollBar->value(), ClampInt((c - l.View.height() / 2) / l.YScale));
  }
  Repaint();
}

void CMemoryUsageWindow::ScaleToFit(U64 address, U64 size) {
  const U32 list = m_layout.LeftmostList();
  // Without lanes LeftmostList gives 4, and there is no list to search.
  if (list > 2) return;
  // Turns the address into a layout offset through the region found. With a start of 0x1000, a
  // size of 0x100 and a DisplayPos of 0x40, address 0x1010 gives 0x50, while 0x2000 lies past the
  // end and gives 0x140. The order of the tests keeps the unsigned subtraction from wrapping.
  const int i = MemMap_FindRegion(list, 0, address);
  MEMMAP_REGION r;
  if (i < 0 || MemMap_GetRegion(list, static_cast<U32>(i), &r) != 0) return;
  U64 offset;
  if (address < r.Start)
    offset = r.DisplayPos;  // below the list's first region: its start stands in
  else if (address - r.Start < r.Size)
    offset = r.DisplayPos + (address - r.Start);
  else
    offset = r.DisplayPos + r.Size;
  ScaleToFitFile(offset, size);
}

int CMemoryUsageWindow::ShowRegion(U64 address, U64 size) {
  // Outside the map: below its lowest start or at or past its highest end (an address inside the highest
  // region lies above the highest start, but is in the map).
  const MEMMAP_BOUNDS& b = m_layout.Bounds;
  if (b.Count == 0 || address < b.LowestStart || address >= b.HighestEnd) return -1;
  // Shows eight times the size, with four sizes below the address: 0x100 bytes at 0x1000 give a
  // range of 0x800 from 0xC00. Nearer to 0 than four sizes, the range starts at 0 and grows by the
  // address instead, as the subtraction would wrap.
  const U64 k = 4 * size;
  if (address < k)
    ScaleToFit(0, 8 * size + address);
  else
    ScaleToFit(address - k, 8 * size);
  return 0;
}

void CMemoryUsageWindow::ScaleToFitAllRegions() {
  SetScale(m_layout.FitScale(m_layout.DrawArea.height()));
  const CMemoryUsageLayout& l = m_layout;
  ScrollTo(ClampInt(l.View.x() / l.XScale), ClampInt(l.YScale > 0 ? l.View.y() / l.YScale : 0));
  // Called even though SetScale usually updates: when the slider and bars already had these
  // values, no signal came.
  Update();
}

void CMemoryUsageWindow::OnScrollBarValueChanged() { Update(); }

void CMemoryUsageWindow::OnScrollBarActionTriggered(int action) {
  OnScrollBarActionTriggered(action, qobject_cast<QScrollBar*>(sender()));
}

void CMemoryUsageWindow::OnScrollBarActionTriggered(int action, QScrollBar* bar) {
  // The horizontal bar keeps Qt's normal behaviour.
  if (!bar || bar != m_ui.verticalScrollBar) return;
  // The bar shows its maximum at the top: every action runs the other way.
  const I64 value = bar->value();
  // In 64 bits, since the value plus a page can exceed an int near the top of the range; it is
  // clamped before the cast.
  I64 v;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      v = value - bar->singleStep();
      break;
    case QAbstractSlider::SliderSingleStepSub:
      v = value + bar->singleStep();
      break;
    case QAbstractSlider::SliderPageStepAdd:
      v = value - bar->pageStep();
      break;
    case QAbstractSlider::SliderPageStepSub:
      v = value + bar->pageStep();
      break;
    case QAbstractSlider::SliderToMinimum:
      v = bar->maximum();
      break;
    case QAbstractSlider::SliderToMaximum:
      v = bar->minimum();
      break;
    // Dragging the slider itself needs no reversal and is left alone.
    default:
      return;
  }
  // The bar applies its slider position once this signal returns.
  bar->setSliderPosition(static_cast<int>(std::clamp<I64>(v, bar->minimum(), bar->maximum())));
}

void CMemoryUsageWindow::OnSizeChanged(int, int) {
  DismissToolTip(1000);
  const double s = m_slider ? CMemoryUsageLayout::ScaleForSlider(m_slider->value()) : 1.0;
  // A scale above the fitting one would show more than the whole scene and leave part of the area
  // empty, so the view is fitted again. A closer zoom is kept.
  if (s > m_layout.FitScale(m_layout.DrawArea.height()))
    ScaleToFitAllRegions();
  else
    Update();
}

int CMemoryUsageWindow::PinchSliderValue(int startValue, double scaleFactor) const {
  const double maximum = m_slider ? m_slider->maximum() : CMemoryUsageLayout::kSliderMax;
  // Doubling the finger distance moves the slider a fifth of its range towards 0, which zooms in;
  // halving it moves a tenth the other way. Clamped as a double, before the cast.
  const double v = std::trunc(startValue - (maximum / 5) * (scaleFactor - 1));
  return static_cast<int>(std::clamp(v, 0.0, maximum));
}

void CMemoryUsageWindow::OnPinchGestureEvent(QPinchGesture* gesture) {
  if (!gesture || !m_slider) return;
  // The gesture reports its factor since it began, so each step is worked out from the value at
  // the start. Using the current value would apply the factor again and again.
  if (gesture->state() == Qt::GestureStarted) m_pinchStart = m_slider->value();
  m_slider->setValue(PinchSliderValue(m_pinchStart, gesture->totalScaleFactor()));
  DismissToolTip(500);
  // The slider's slot has scrolled to its own anchor; this puts the address last tracked under the
  // mouse back there.
  KeepMouseAddress();
}

void CMemoryUsageWindow::TrackMouse(QPoint p) {
  m_mousePixel = p;
  m_mouseModel = m_layout.Inverse.map(QPointF(p));
  m_mouseOffset = m_layout.FromAxis(m_mouseModel.y());
  const QRect& d = m_layout.DrawArea;
  // Pixels from the middle of the drawing area, positive below it: with rows 14 to 313 the middle
  // is 163, so row 200 gives 37.
  m_mouseDistance = p.y() - (d.top() + d.bottom()) / 2;
}

void CMemoryUsageWindow::KeepMouseAddress() {
  const CMemoryUsageLayout& l = m_layout;
  if (l.YScale <= 0) return;
  // The position that has to be in the middle for the byte to appear at the mouse again. A mouse
  // below the middle adds, since lower pixels are lower addresses and the middle lies above it.
  const double t = l.ToAxis(m_mouseOffset) + m_mouseDistance * l.YScale;
  ScrollTo(m_ui.horizontalScrollBar->value(), ClampInt((t - l.View.height() / 2) / l.YScale));
}

void CMemoryUsageWindow::CenterOn(double axisY) {
  const CMemoryUsageLayout& l = m_layout;
  if (l.YScale <= 0) return;
  ScrollTo(m_ui.horizontalScrollBar->value(), ClampInt((axisY - l.View.height() / 2) / l.YScale));
}

// ---- selection
// ----------------------------------------------------------------------------------------------

void CMemoryUsageWindow::SetSelection(const MEMMAP_REGION* r) {
  if (!r) return;
  MEMUSAGE_ITEM item;
  // A region drawn as part of a run selects the whole run, as that is the box the user sees.
  // Otherwise the region itself is selected, with its size class worked out anew.
  if (m_layout.FindItem(r->Type, r->DisplayPos, r->Size, &item) == 0 &&
      item.First.ListIndex != item.Last.ListIndex)
    m_selection = item;
  else
    m_selection = {*r, *r, m_layout.SizeClass(*r), true};

  const QRectF pixels = m_layout.ItemRect(m_selection, true);
  const QRectF model = m_layout.Inverse.mapRect(pixels);
  // The anchors stay while they lie inside the new selection's visible part, so moving between
  // lanes keeps its height and zooming keeps its point. Otherwise both jump to the centre. A
  // selection with no visible area leaves them untouched.
  if (model.width() > 0 && model.height() > 0 &&
      (m_pixelAnchor.y() < pixels.top() || m_pixelAnchor.y() > pixels.bottom() ||
       ModelAnchorY() < model.top() || ModelAnchorY() > model.bottom())) {
    SetModelAnchor(model.center());
    m_pixelAnchor = pixels.center();
  }

  const MEMMAP_REGION& first = m_selection.First;
  const QList<ELF_SYM_HANDLE> symbols = ELFW_FindSymbolsAtAddr(first.Start, true, true, true);
  const ELF_SYM_HANDLE h = symbols.isEmpty() ? ELF_SYM_HANDLE(0) : symbols.first();
  // A run has no single address, so all ones are sent. A single region is announced by its source
  // line when there is a usable one: a line other than 0 and a file number other than 0 and
  // 0xFFFFFFFF. Failing that its start address is sent.
  if (m_selection.First.ListIndex != m_selection.Last.ListIndex) {
    emit InstSelected(~0ull);
  } else {
    const CSrcLoc loc = ELFW_GetSrcLocAt(first.Start);
    if (loc.Line != 0 && loc.FileNo >= 1 && loc.FileNo <= 0xFFFFFFFEu)
      emit SrcLocSelected(loc, 0);
    else
      emit InstSelected(first.Start);
  }
  const QString name = h ? ELFW_GetQualifiedSymbolName(h, false) : QString();
  for (int id : {CMD_SHOW_VALUE_SOURCE, CMD_SHOW_VALUE_DISASSEMBLY, CMD_SHOW_VALUE_DATA, CMD_SHOW_SOURCE})
    CmdTable_SetActionArgVariants(id, name);
  const QString start = Util_FormatHex(first.Start, 0, true, false, false);
  CmdTable_SetActionArgVariants(CMD_SHOW_DATA, start, Util_FormatHex(r->Size, 0, true, false, false));
  CmdTable_SetActionArgVariants(CMD_SHOW_DISASSEMBLY, start);
  Repaint();
}

int CMemoryUsageWindow::SelectRegion(REGION_TYPES list, U64 address) {
  U32 searched = list;
  int i = -1;
  if (list == REGION_TYPE_ALL) {
    // Without a given list, lists 2, 1 and 0 are tried in this order and the first that finds
    // something is used.
    for (U32 t : {2u, 1u, 0u}) {
      i = MemMap_FindRegion(t, 0, address);
      if (i >= 0) {
        searched = t;
        break;
      }
    }
  } else {
    i = MemMap_FindRegion(list, 0, address);
  }
  MEMMAP_REGION r;
  // The search may answer with a region that starts above the address; such a one is not selected.
  if (i >= 0 && MemMap_GetRegion(searched, static_cast<U32>(i), &r) == 0 && address >= r.Start) {
    SetSelection(&r);
    return 0;
  }
  return i;
}

void CMemoryUsageWindow::UnselectAll() {
  m_selection = MEMUSAGE_ITEM();
  // Null anchors make zooming hold the middle of the view again.
  m_modelAnchor = QPointF();
  m_pixelAnchor = QPointF();
}

int CMemoryUsageWindow::ZoomToSelection() {
  if (!m_selection.Valid) return -1;
  const MEMMAP_REGION& f = m_selection.First;
  const MEMMAP_REGION& l = m_selection.Last;
  // From the first region's start to the last one's end: positions 100 and 180 with a last size of
  // 20 give 100.
  GetInstance()->ScaleToFitFile(f.DisplayPos, l.DisplayPos + l.Size - f.DisplayPos);
  return 0;
}

// Selects at a model position, not a pixel. When no region is hit directly, the item at that
// height in the lane under the point is taken, so boxes too small to hit can still be chosen.
void CMemoryUsageWindow::SelectAt(QPointF m) {
  MEMMAP_REGION r;
  if (m_layout.HitTest(m, &r, false) == 0) {
    SetSelection(&r);
    return;
  }
  MEMUSAGE_ITEM item;
  if (m_layout.FindItem(m_layout.LaneTypeAt(m.x()), m_layout.FromAxis(m.y()), 1, &item) == 0)
    SetSelection(&item.First);
}

// ---- keys
// ---------------------------------------------------------------------------------------------------

int CMemoryUsageWindow::WorkingList() const {
  // The keys work in the selection's list, or in the leftmost lane when nothing is selected.
  return m_selection.Valid ? m_selection.First.Type : static_cast<int>(m_layout.LeftmostList());
}

// The window shows no tooltips of its own yet; it only keeps others from standing over a moving view.
void CMemoryUsageWindow::DismissToolTip(int) { CToolTip::GetInstance()->Dismiss(); }

void CMemoryUsageWindow::OnKeyPressed(QKeyEvent* event) {
  DismissToolTip(1000);
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
      ZoomToSelection();
      break;
    case Qt::Key_Home:
      OnHomeEndKeyPressed(true);
      break;
    case Qt::Key_End:
      OnHomeEndKeyPressed(false);
      break;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      OnArrowKeyPressed(event);
      break;
    case Qt::Key_PageUp:
      OnPageKeyPressed(true);
      break;
    case Qt::Key_PageDown:
      OnPageKeyPressed(false);
      break;
    default:
      break;
  }
}

void CMemoryUsageWindow::OnArrowKeyPressed(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
      OnKeyLeftOrRightPressed(true);
      break;
    case Qt::Key_Right:
      OnKeyLeftOrRightPressed(false);
      break;
    case Qt::Key_Up:
      OnKeyUpOrDownPressed(true);
      break;
    case Qt::Key_Down:
      OnKeyUpOrDownPressed(false);
      break;
    default:
      break;
  }
}

void CMemoryUsageWindow::OnHomeEndKeyPressed(bool home) {
  const U32 list = static_cast<U32>(WorkingList());
  MEMMAP_REGION r;
  // Home goes to the last region and End to the first, because the highest address is at the top.
  if (!(home ? CMemoryUsageLayout::LastTopLevelRegion(list, &r)
             : CMemoryUsageLayout::FirstTopLevelRegion(list, &r)))
    return;
  const QRectF m = m_layout.RegionRect(&r);
  CenterOn(home ? m.y() + m.height() : m.y());
  SetSelection(&r);
}

void CMemoryUsageWindow::OnKeyUpOrDownPressed(bool up) {
  MEMMAP_REGION r;
  // A run is left from its outer end: upwards from its last region, downwards from its first.
  // Starting at the other end would step within the run and select it again.
  const bool found =
      m_selection.Valid && (up ? CMemoryUsageLayout::NextTopLevelRegion(m_selection.Last, &r)
                               : CMemoryUsageLayout::PrevTopLevelRegion(m_selection.First, &r));
  // With no further region the selection stays and its outer edge is centred; with no selection
  // the view goes to the axis origin.
  if (!found) {
    double y = 0;
    if (m_selection.Valid) {
      const QRectF m = m_layout.RegionRect(up ? &m_selection.Last : &m_selection.First);
      y = up ? m.y() + m.height() : m.y();
    }
    CenterOn(y);
    return;
  }
  const QRectF m = m_layout.RegionRect(&r);
  const double e = up ? m.y() + m.height() : m.y();
  const QRectF& v = m_layout.View;
  const double top = v.y() + v.height(), bottom = v.y();
  const double s = m_layout.YScale;
  if (s > 0) {
    // Scrolls just far enough to bring the region's far edge into view, plus 2 units. A view from
    // 1000 to 4000 and an edge at 4100 move the lower end to 1102, which is 110 pixels at a scale
    // of 10.
    if (e > top)
      ScrollTo(m_ui.horizontalScrollBar->value(), ClampInt((v.y() + e - top + 2) / s));
    else if (e < bottom)
      ScrollTo(m_ui.horizontalScrollBar->value(), ClampInt((v.y() - (bottom - e + 2)) / s));
  }
  Repaint();
  // Selected after scrolling, since the anchors are taken from what the new view shows.
  SetSelection(&r);
}

void CMemoryUsageWindow::OnKeyLeftOrRightPressed(bool left) {
  if (!m_selection.Valid || m_layout.XScale <= 0) return;
  const int lane = m_layout.LaneOf(m_selection.First.Type);
  const int probeLane = left ? std::max(0, lane - 1) : lane + 1;
  const double x = m_layout.LaneLeft(probeLane);
  MEMMAP_REGION r;
  // Probes the neighbouring lane's left edge at the anchor's height, so repeated presses stay on
  // one level. The leftmost lane probes itself. Results 0 and 1 are both accepted here, while
  // SelectAt takes just 0.
  const int hit = m_layout.HitTest(QPointF(x, ModelAnchorY()), &r, false);
  if (hit != 0 && hit != 1) return;
  const QRectF m = m_layout.Inverse.mapRect(m_layout.RegionViewRect(&r, true));
  const QRectF& v = m_layout.View;
  // A region outside the view is centred in both directions; one that is partly visible gets a
  // sideways nudge of five single steps.
  if (!m.intersects(v)) {
    ScrollTo(ClampInt((m.x() - v.width() / 2) / m_layout.XScale),
             ClampInt((m.center().y() - v.height() / 2) / m_layout.YScale));
  } else {
    QScrollBar* h = m_ui.horizontalScrollBar;
    h->setValue(h->value() + (left ? -5 : 5) * h->singleStep());
  }
  SetSelection(&r);
}

void CMemoryUsageWindow::OnPageKeyPressed(bool up) {
  const U32 list = static_cast<U32>(WorkingList());
  QScrollBar* v = m_ui.verticalScrollBar;
  MEMMAP_REGION r;
  // At the end of the scroll range another page key selects the outermost region instead. Up means
  // a rising value, as the maximum is at the top.
  if (up ? v->value() >= v->maximum() : v->value() <= v->minimum()) {
    if (up ? CMemoryUsageLayout::LastTopLevelRegion(list, &r)
           : CMemoryUsageLayout::FirstTopLevelRegion(list, &r))
      SetSelection(&r);
    return;
  }
  ScrollBy(0, up ? v->pageStep() : -v->pageStep());
  if (!m_pixelAnchor.isNull()) {
    // Mapped back after the scroll, so the fixed pixel now points at another address and the
    // region there becomes selected.
    const QPointF m = m_layout.Inverse.map(m_pixelAnchor);
    if (m_layout.TopLevelRegionAt(m, list, &r) == 0) SetSelection(&r);
  }
}

// ---- mouse
// --------------------------------------------------------------------------------------------------

bool CMemoryUsageWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_ui.canvasWidget) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // The press position and scroll values are recorded first; the drag and click code
        // measures from them.
        OnWindowClicked(e);
        OnMouseButtonPressed(e);
        break;
      }
      case QEvent::MouseButtonDblClick:
        Repaint();
        if (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton) ZoomToSelection();
        break;
      case QEvent::MouseMove:
        OnMouseMoved(static_cast<QMouseEvent*>(event));
        break;
      case QEvent::MouseButtonRelease:
        OnMouseButtonReleased(static_cast<QMouseEvent*>(event));
        break;
      case QEvent::Wheel:
        OnMouseWheelScrolled(static_cast<QWheelEvent*>(event));
        break;
      case QEvent::Resize:
        OnSizeChanged(width(), height());
        break;
      case QEvent::ContextMenu: {
        // From the keyboard the menu opens over the selection's visible part.
        const QPoint p = GetContextMenuPos(static_cast<QContextMenuEvent*>(event));
        ShowContextMenu(m_ui.canvasWidget->mapFrom(this, p));
        // Consumed here, so that no second menu opens for the same event.
        return true;
      }
      default:
        break;
    }
  }
  if ((watched == m_ui.canvasWidget || watched == this) && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    OnKeyPressed(key);
    // A key the canvas leaves unhandled travels on to the window, whose filter would act on it again.
    switch (key->key()) {
      case Qt::Key_Space:
      case Qt::Key_Return:
      case Qt::Key_Home:
      case Qt::Key_End:
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
        return true;
      default:
        break;
    }
  }
  return CWindow::eventFilter(watched, event);
}

void CMemoryUsageWindow::OnWindowDoubleClicked(QMouseEvent*) { Repaint(); }

void CMemoryUsageWindow::OnMouseButtonDoubleClicked(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) ZoomToSelection();
}

void CMemoryUsageWindow::OnWindowClicked(QMouseEvent* event) {
  if (m_layout.YScale <= 0) return;
  m_pressPos = event->position().toPoint();
  m_pressH = m_ui.horizontalScrollBar->value();
  // Stored in pixels because ScrollTo expects them: a bar value of 3500 at a scale of 10 gives
  // 350. The zero scale was turned away above.
  m_pressV = std::trunc(m_ui.verticalScrollBar->value() / m_layout.YScale);
  CToolTip::GetInstance()->Dismiss();
  UpdateActions();
}

void CMemoryUsageWindow::OnMouseButtonPressed(QMouseEvent* event) {
  const QPointF m = m_layout.Inverse.map(event->position());
  // The right button selects at once, before a context menu opens, and starts no band. Another
  // button starts an empty band with equal corners.
  if (event->buttons() & Qt::RightButton) {
    SelectAt(m);
    return;
  }
  m_bandAnchor = m_bandCorner = m;
}

void CMemoryUsageWindow::OnMouseMoved(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  TrackMouse(p);
  if (event->buttons() & Qt::LeftButton) {
    DismissToolTip(500);
    // The drag state is 0 while undecided, 1 for moving the view and 2 for the rubber band. It is
    // chosen once and holds until the release or a cancel, so a drag doesn't switch its meaning
    // halfway.
    if (m_dragState == 0) {
      const QPoint d = p - m_pressPos;
      if (d.manhattanLength() > kDragDistance) {
        const double degrees =
            std::atan(std::fabs(double(d.y())) / std::fabs(double(d.x()))) * 57.324840764331206;
        // Steep drags move the view: 10 across and 40 down is about 76 degrees. 20 across and 40
        // down is about 63 and draws a band. A purely vertical drag divides by zero, which gives
        // infinity and 90 degrees.
        m_dragState = degrees > 70 ? 1 : 2;
      }
    }
    if (m_dragState == 1) {
      // Measured from the press, not from the last move, so rounding doesn't add up. Dragging 40
      // pixels down from a scroll position of 350 gives 390: higher addresses come in from the
      // top.
      ScrollTo(static_cast<int>(std::lround(m_pressH - (p.x() - m_pressPos.x()))),
               static_cast<int>(std::lround(m_pressV - (m_pressPos.y() - p.y()))));
      // The band is dropped, so the release doesn't zoom.
      m_bandAnchor = m_bandCorner = QPointF();
      m_ui.canvasWidget->setCursor(Qt::ClosedHandCursor);
    } else if (m_dragState == 2) {
      m_bandCorner = m_mouseModel;
      m_ui.canvasWidget->setCursor(Qt::ArrowCursor);
      Repaint();
    }
  } else if (event->buttons() == Qt::NoButton) {
    m_ui.canvasWidget->setCursor(Qt::ArrowCursor);
    StartToolTipTimer();
    Repaint();
  }
}

void CMemoryUsageWindow::OnMouseButtonReleased(QMouseEvent* event) {
  const QRectF band = QRectF(m_bandAnchor, m_bandCorner).normalized();
  const QPoint release = event->position().toPoint();
  // No band was drawn, so this is a click or nothing. A press that ends between 5 and 35 pixels
  // away, without having gone farther, does neither.
  if ((band.width() == 0 && band.height() == 0) || m_bandAnchor.isNull() || m_bandCorner.isNull()) {
    if ((m_pressPos - release).manhattanLength() < kClickDistance) {
      const I64 now = Clock();
      // A second click within 200 ms doesn't select again; the double click event zooms to what
      // the first one selected.
      if (now - m_lastClick > kDoubleClickMs) SelectAt(m_layout.Inverse.map(event->position()));
      m_lastClick = now;
    }
  } else {
    // Model y grows upwards: the band's lower edge is its smaller y.
    const U64 a = m_layout.FromAxis(band.top() + 0.5);
    const U64 b = m_layout.FromAxis(band.bottom() + 0.5);
    // Both ends belong to the range: 100 to 199 gives 100 bytes. The test keeps the unsigned
    // difference from wrapping.
    if (b >= a) ScaleToFitFile(a, b - a + 1);
  }
  m_bandAnchor = m_bandCorner = QPointF();
  m_dragState = 0;
  m_ui.canvasWidget->setCursor(Qt::ArrowCursor);
  Repaint();
}

void CMemoryUsageWindow::OnMouseWheelScrolled(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  const bool control = event->modifiers() & Qt::ControlModifier;
  // A diagonal turn counts for its larger part, and equal parts count as vertical.
  const bool vertical = std::abs(delta.y()) >= std::abs(delta.x());
  // The address under the mouse is taken where the wheel turned, not where the mouse last moved.
  TrackMouse(event->position().toPoint());
  if (vertical && control) {
    if (m_slider) {
      // The slider gets a reversed copy: a positive turn would raise its value and zoom out,
      // reversed it zooms in.
      QWheelEvent copy(event->position(), event->globalPosition(), -event->pixelDelta(), -delta,
                       event->buttons(), event->modifiers(), event->phase(), event->inverted(),
                       event->source());
      QApplication::sendEvent(m_slider, &copy);
    }
    // Runs after the slider's slot, which has scrolled to the selection or the middle; for the
    // wheel the address under the mouse has to win.
    KeepMouseAddress();
  } else if (!control) {
    QScrollBar* bar = vertical ? m_ui.verticalScrollBar : m_ui.horizontalScrollBar;
    // Plain turns are handed to the matching bar, whose signal then updates the view. With Ctrl a
    // sideways turn does nothing.
    QWheelEvent copy(QPointF(0, 0), event->globalPosition(), event->pixelDelta(), delta, event->buttons(),
                     event->modifiers(), event->phase(), event->inverted(), event->source());
    QApplication::sendEvent(bar, &copy);
  }
  // The view has moved under a resting mouse, so the tracked address is taken again for the next
  // event.
  TrackMouse(event->position().toPoint());
  DismissToolTip(500);
  event->accept();
}

void CMemoryUsageWindow::CancelOperation() {
  m_bandAnchor = m_bandCorner = QPointF();
  m_dragState = 0;
  m_pressPos = QPoint();
  // Takes the focus off the tool bar's buttons and slider, the other case in which
  // IsEscapeKeyOpActive reports something to cancel.
  setFocus();
  Repaint();
}

bool CMemoryUsageWindow::IsEscapeKeyOpActive() {
  // A press without a drag leaves both corners equal and doesn't count as a band.
  if (std::fabs(m_bandAnchor.x() - m_bandCorner.x()) > 1e-12 ||
      std::fabs(m_bandAnchor.y() - m_bandCorner.y()) > 1e-12)
    return true;
  QWidget* focus = QApplication::focusWidget();
  return qobject_cast<QToolButton*>(focus) || qobject_cast<QSlider*>(focus) ||
         qobject_cast<QPushButton*>(focus);
}

void CMemoryUsageWindow::OnFocusChanged(bool focused) {
  m_focused = focused;
  CWindow::OnFocusChanged(focused);
  // The selection frame's colour depends on the focus.
  Repaint();
}
