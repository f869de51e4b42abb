#include "ui/framework/dock_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QScreen>
#include <QStyleOptionDockWidget>
#include <QStylePainter>
#include <QTabBar>
#include <algorithm>
#include <cstdlib>

#include "commands/command_execution.h"
#include "ui/framework/window.h"
#include "ui/framework/window_placement.h"
#include "ui/theme/ui_util.h"

namespace {

constexpr int kCmdWindowClose = 107;

const char kNormalStyle[] =
    "QDockWidget {titlebar-close-icon: url(:/Resources/Icons/titlebar-close-icon.png)}"
    "QDockWidget::close-button {background: transparent}"
    "QDockWidget::close-button {icon-size:10px; padding:0px; min-height:16px}"
    "QDockWidget::close-button {subcontrol-position:right}"
    "QDockWidget::float-button {padding: 0px; icon-size:0px}"
    "QDockWidget::float-button {subcontrol-position:right}"
    "QDockWidget::title {text-align: left}"
    "QDockWidget::title {padding-left: 3px}"
    "QDockWidget::title {padding-bottom: 1px}"
    "QDockWidget::title {padding-top: 1px}"
    "QDockWidget::title {border-top: 1px solid palette(midlight)}"
    "QDockWidget::title {border-bottom: 1px solid palette(dark)}";

const char kHighlightedStyle[] =
    "QDockWidget {titlebar-close-icon: url(:/Resources/Icons/titlebar-close-icon-white.png)}"
    "QDockWidget::close-button {background: transparent}"
    "QDockWidget::close-button {icon-size:10px; padding:0px; min-height:16px}"
    "QDockWidget::close-button {subcontrol-position:right}"
    "QDockWidget::float-button {padding:0px; icon-size:0px}"
    "QDockWidget::float-button {subcontrol-position:right}"
    "QDockWidget::title {text-align: left}"
    "QDockWidget::title {padding-left: 3px}"
    "QDockWidget::title {padding-bottom: 1px}"
    "QDockWidget::title {padding-top: 1px}"
    "QDockWidget::title {border-top: 1px solid transparent}"
    "QDockWidget::title {border-bottom: 1px solid transparent}"
    "QDockWidget::title {background: palette(highlight)}"
    "QDockWidget {font-weight:bold; color: palette(highlighted-text)}";

CWindow* HeldWindow(const QDockWidget* dock) {
  return dock ? qobject_cast<CWindow*>(dock->widget()) : nullptr;
}

// Distinct edges in ascending order.
QList<int> SortedDistinct(QList<int> edges) {
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  return edges;
}

}  // namespace

CDockWindow::CDockWindow(QWidget* parent, Qt::WindowFlags flags) : QDockWidget(parent, flags) {
  setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
  setFocusPolicy(Qt::StrongFocus);
  setStyleSheet(QLatin1String(kNormalStyle));
  connect(qApp, &QGuiApplication::screenAdded, this, &CDockWindow::OnScreenCountChanged);
  connect(qApp, &QGuiApplication::screenRemoved, this, &CDockWindow::OnScreenCountChanged);
  // Floated again, the dock comes back with the geometry it had when it was docked, and the window system
  // may place it on its own: checked once that has settled.
  connect(this, &QDockWidget::topLevelChanged, this, [this](bool floating) {
    if (floating) QMetaObject::invokeMethod(this, &CDockWindow::OnScreenCountChanged, Qt::QueuedConnection);
  });
}

void CDockWindow::SetFocusHighlight(bool focused) {
  m_highlighted = focused;
  // Setting a style sheet re-polishes the whole dock even when it is the same one.
  const QString style = QLatin1String(focused ? kHighlightedStyle : kNormalStyle);
  if (styleSheet() != style) setStyleSheet(style);
}

void CDockWindow::OnScreenCountChanged() {
  if (isFloating()) KeepOnScreen();
}

void CDockWindow::KeepOnScreen() {
  const QRect frame = frameGeometry();
  // The screen that shows most of the dock, else the one nearest to it: measuring against the primary
  // screen alone would pull a dock off a second screen at every show.
  QScreen* best = nullptr;
  qint64 bestArea = -1, bestDistance = 0;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect available = screen->availableGeometry();
    const QRect common = frame.intersected(available);
    const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
    const QPoint d = available.center() - frame.center();
    const qint64 distance = qint64(std::abs(d.x())) + std::abs(d.y());
    if (!best || area > bestArea || (area == bestArea && area == 0 && distance < bestDistance)) {
      best = screen;
      bestArea = area;
      bestDistance = distance;
    }
  }
  if (!best) return;
  // Wholly on that screen, its title and tool bar within reach: shrunk to the screen when larger, then
  // moved in by as little as it takes.
  const QRect available = best->availableGeometry();
  if (available.contains(frame)) return;
  const QSize margins = frame.size() - size();
  const QSize fitted(qMin(frame.width(), available.width()), qMin(frame.height(), available.height()));
  if (fitted != frame.size()) resize((fitted - margins).expandedTo(minimumSize()));
  const QSize now = frameGeometry().size();
  move(qBound(available.left(), frame.left(), available.left() + available.width() - now.width()),
       qBound(available.top(), frame.top(), available.top() + available.height() - now.height()));
}

QSize CDockWindow::GetTitleMinimumSize() const {
  QFont bold = font();
  bold.setBold(true);
  return QSize(QFontMetrics(bold).horizontalAdvance(windowTitle() + QLatin1String("----")), 38);
}

QSize CDockWindow::sizeHint() const {
  CWindow* window = HeldWindow(this);
  if (!window) return QSize(300, 300);
  const int w = window->GetUserSettingValue(USER_SETTING_W, true);
  const int h = window->GetUserSettingValue(USER_SETTING_H, true);
  if (w <= 0 || h <= 0) return QSize(300, 300);
  return QSize(w, h);
}

void CDockWindow::setVisible(bool visible) {
  // A floating dock hidden soon after it was floated may still be on its way to the screen: the window
  // manager can map it after the hide and then withdraw it, and the next map of the same native window is
  // lost in between, leaving the dock shown but never on screen. A fresh native window has no such past.
  if (visible && isWindow() && isHidden() && internalWinId()) destroy();
  QDockWidget::setVisible(visible);
}

void CDockWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  CWindow* window = HeldWindow(this);
  CmdTable_ExecuteCommand(kCmdWindowClose, window ? window->GetName() : windowTitle());
}

void CDockWindow::showEvent(QShowEvent* event) {
  SetFocusHighlight(false);
  setMinimumSize(GetTitleMinimumSize());
  QDockWidget::showEvent(event);
  if (isFloating()) KeepOnScreen();
}

void CDockWindow::keyPressEvent(QKeyEvent* event) {
  // With the focus on the dock itself (after a click on its title) the window's shortcuts would be dead.
  CWindow* window = HeldWindow(this);
  if (!window) return;
  const QString text = Util_GetKeyText(event->key(), event->modifiers());
  if (text.isEmpty()) return;
  const QKeySequence pressed(text, QKeySequence::PortableText);
  for (QAction* action : window->actions()) {
    if (action->shortcut().isEmpty()) continue;
    if (action->shortcut() == pressed) action->trigger();
  }
}

void CDockWindow::paintEvent(QPaintEvent* event) {
  if (isFloating() || !widget()) {
    QDockWidget::paintEvent(event);
    return;
  }
  QStylePainter painter(this);
  QStyleOptionDockWidget option;
  initStyleOption(&option);
  option.title = GetShownTitle();
  painter.drawControl(QStyle::CE_DockWidgetTitle, option);
}

QString CDockWindow::GetShownTitle() const {
  CWindow* window = HeldWindow(this);
  if (window && !window->GetWindowTitle().isEmpty()) return window->GetWindowTitle();
  // A docked title doubles its ampersands for the tab bar, which would read one as a mnemonic mark; the
  // title bar shows the text as it is.
  QString title = windowTitle();
  if (!isFloating()) title.replace(QLatin1String("&&"), QLatin1String("&"));
  return title;
}

// ---- layout queries ------------------------------------------------------------------------------------

QMainWindow* Dock_GetMainWindow() { return qobject_cast<QMainWindow*>(Util_GetMainWindowWidget()); }

int Dock_GetArea(QDockWidget* dock) {
  if (!dock) return DOCK_AREA_NONE;
  if (dock->isFloating()) return DOCK_AREA_FLOATING;
  QMainWindow* main = Dock_GetMainWindow();
  return main ? int(main->dockWidgetArea(dock)) : DOCK_AREA_NONE;
}

QDockWidget* Dock_GetTopOfTabGroup(QDockWidget* dock) {
  QMainWindow* main = Dock_GetMainWindow();
  if (!dock || !main) return nullptr;
  for (QDockWidget* other : main->tabifiedDockWidgets(dock))
    if (other != dock && other->x() >= 0) return other;
  return nullptr;
}

int Dock_GetTabPosition(QDockWidget* dock) {
  QWidget* parent = dock ? dock->parentWidget() : nullptr;
  if (!parent) return -1;
  // The main window's layout keeps the address of each tab's dock as the tab's data.
  const quintptr address = reinterpret_cast<quintptr>(dock);
  for (QTabBar* bar : parent->findChildren<QTabBar*>()) {
    for (int i = 0; i < bar->count(); ++i) {
      const QVariant data = bar->tabData(i);
      if (data.canConvert<quintptr>() && data.value<quintptr>() == address) return i;
    }
  }
  return -1;
}

QList<QDockWidget*> Dock_GetVisibleDocksInArea(int area) {
  QList<QDockWidget*> docks;
  QMainWindow* main = Dock_GetMainWindow();
  if (!main) return docks;
  for (CDockWindow* dock : main->findChildren<CDockWindow*>())
    if (!dock->isHidden() && Dock_GetArea(dock) == area) docks.append(dock);
  return docks;
}

int Dock_GetFrameX(QDockWidget* dock) {
  if (!dock) return 0;
  if (dock->x() >= 0) return dock->frameGeometry().left();
  QDockWidget* top = Dock_GetTopOfTabGroup(dock);
  return top ? top->frameGeometry().left() : 0;
}

int Dock_GetFrameY(QDockWidget* dock) {
  if (!dock) return 0;
  if (dock->y() >= 0) return dock->frameGeometry().top();
  QDockWidget* top = Dock_GetTopOfTabGroup(dock);
  return top ? top->frameGeometry().top() : 0;
}

namespace {
struct EDGE_CACHE {
  int Depth = 0;
  QHash<int, QList<int>> Left, Top;
};
EDGE_CACHE& EdgeCache() {
  static EDGE_CACHE cache;
  return cache;
}
}  // namespace

CDockEdgeCache::CDockEdgeCache() { ++EdgeCache().Depth; }

CDockEdgeCache::~CDockEdgeCache() {
  EDGE_CACHE& cache = EdgeCache();
  if (--cache.Depth > 0) return;
  cache.Left.clear();
  cache.Top.clear();
}

QList<int> Dock_GetLeftEdges(int area) {
  EDGE_CACHE& cache = EdgeCache();
  if (cache.Depth > 0) {
    const auto found = cache.Left.constFind(area);
    if (found != cache.Left.constEnd()) return *found;
  }
  QList<int> edges;
  for (QDockWidget* dock : Dock_GetVisibleDocksInArea(area)) edges.append(Dock_GetFrameX(dock));
  edges = SortedDistinct(edges);
  if (cache.Depth > 0) cache.Left.insert(area, edges);
  return edges;
}

QList<int> Dock_GetTopEdges(int area) {
  EDGE_CACHE& cache = EdgeCache();
  if (cache.Depth > 0) {
    const auto found = cache.Top.constFind(area);
    if (found != cache.Top.constEnd()) return *found;
  }
  QList<int> edges;
  for (QDockWidget* dock : Dock_GetVisibleDocksInArea(area)) edges.append(Dock_GetFrameY(dock));
  edges = SortedDistinct(edges);
  if (cache.Depth > 0) cache.Top.insert(area, edges);
  return edges;
}

int Dock_GetColumnIndex(QDockWidget* dock) {
  if (!dock) return -1;
  return int(Dock_GetLeftEdges(Dock_GetArea(dock)).indexOf(Dock_GetFrameX(dock)));
}

int Dock_GetRowIndex(QDockWidget* dock) {
  if (!dock) return -1;
  return int(Dock_GetTopEdges(Dock_GetArea(dock)).indexOf(Dock_GetFrameY(dock)));
}
