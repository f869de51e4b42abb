// The windows' context menu: created at the mouse position with the widget under it as parent, run
// modally while a process-wide flag says so, with the standard icons on its Copy and Paste entries.
// GUI thread only.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QPoint>

class CPopupMenu : public QMenu {
  Q_OBJECT
 public:
  // The widget at the global position becomes the parent (none when there is no widget there).
  explicit CPopupMenu(const QPoint& globalPos);
  explicit CPopupMenu(QWidget* parent);

  // Runs the menu modally at the position with s_bMenuOpen set; the caller deletes the menu.
  static QAction* ExecAt(QMenu* menu, const QPoint& globalPos);
  // The first action whose text without '&' starts with text (case-sensitive); null when none.
  static QAction* FindAction(QWidget* widget, const QString& text);
  static void SetCopyPasteIcons(QWidget* menu);
  // Prepares once the hollow check-box icon of checkable menu entries; ExecAt calls it.
  static void EnsureCheckIcon();

  // True while a context menu runs; the tooltip and the timeline's plot ignore hovering meanwhile.
  static bool s_bMenuOpen;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};
