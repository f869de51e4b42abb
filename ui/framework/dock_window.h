// The dock widget that holds one CWindow inside the main window: a title bar highlighted while its window
// has the keyboard focus, and closing through the command table so that the close is echoed and scriptable.
#pragma once

#include <QDockWidget>

class CDockWindow : public QDockWidget {
  Q_OBJECT
 public:
  explicit CDockWindow(QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());

  // The highlighted title bar while the held window has the focus, the normal one otherwise.
  void SetFocusHighlight(bool focused);
  bool IsFocusHighlighted() const { return m_highlighted; }

  QSize sizeHint() const override;

 protected:
  // The dock never closes by itself: Window.Close runs with the held window's name.
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool m_highlighted = false;
};
