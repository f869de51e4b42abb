// The dock widget that holds one CWindow inside the main window: a title bar highlighted while its window
// has the keyboard focus, the window's shortcuts while the focus is on the dock itself, closing through the
// command table so that the close is echoed and scriptable, a size hint from the window's stored size, and
// a floating dock kept on a screen when screens come and go. Below it, the layout queries with which the
// user settings describe where a dock stands.
#pragma once

#include <QDockWidget>
#include <QList>
#include <QSize>

class QMainWindow;

class CDockWindow : public QDockWidget {
  Q_OBJECT
 public:
  explicit CDockWindow(QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());

  // The highlighted title bar while the held window has the focus, the normal one otherwise.
  void SetFocusHighlight(bool focused);
  bool IsFocusHighlighted() const { return m_highlighted; }

  // Moves a floating dock that no screen shows at least 30 by 30 pixels of to the centre of the primary
  // screen's work area.
  void KeepOnScreen();
  // Wide enough for the title in bold with some room, 38 pixels high.
  QSize GetTitleMinimumSize() const;
  // The text the dock's title bar shows while it is docked.
  QString GetShownTitle() const;

  QSize sizeHint() const override;
  // A floating dock shown again gets a new native window (see the definition).
  void setVisible(bool visible) override;

 protected slots:
  void OnScreenCountChanged();

 protected:
  // The dock never closes by itself: Window.Close runs with the held window's name.
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_highlighted = false;
};

// The main window the docks stand in (the top-level widget named "MainWindow"); null when there is none.
QMainWindow* Dock_GetMainWindow();
// 22 for a floating dock, else the main window's dock area of the dock (0 when it is in none).
int Dock_GetArea(QDockWidget* dock);
// The dock shown on top of the dock's tab group: the first other dock of the group whose x is not negative
// (Qt moves the docks behind the top tab off their area). Null when there is none.
QDockWidget* Dock_GetTopOfTabGroup(QDockWidget* dock);
// The index of the dock's tab in its group's tab bar; -1 when the dock is in no tab group.
int Dock_GetTabPosition(QDockWidget* dock);
// The shown CDockWindows of the main window whose area is the area, in child order.
QList<QDockWidget*> Dock_GetVisibleDocksInArea(int area);
// While one exists, the docks' left and top edges are taken once per area: for reading a layout that does
// not change meanwhile (a column or row query of every window would otherwise scan every dock each time).
// GUI thread only.
class CDockEdgeCache {
 public:
  CDockEdgeCache();
  ~CDockEdgeCache();
  CDockEdgeCache(const CDockEdgeCache&) = delete;
  CDockEdgeCache& operator=(const CDockEdgeCache&) = delete;
};
// The distinct left (top) frame edges of the area's visible docks, ascending; a dock behind another tab
// counts with the edge of the group's top dock.
QList<int> Dock_GetLeftEdges(int area);
QList<int> Dock_GetTopEdges(int area);
// Column and row of the dock in its area counted from the left and the top; -1 when not found.
int Dock_GetColumnIndex(QDockWidget* dock);
int Dock_GetRowIndex(QDockWidget* dock);
// The left (top) edge of the dock's frame, or of its group's top dock while the dock is behind a tab.
int Dock_GetFrameX(QDockWidget* dock);
int Dock_GetFrameY(QDockWidget* dock);
