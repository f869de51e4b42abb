// The base of the windows whose pages a plug-in fills (the RTOS window and the SmartView windows). So far
// the page refresh the main window asks for when a plug-in changed. GUI thread only.
#pragma once

#include "ui/framework/window.h"

class CPluginWindow : public CWindow {
  Q_OBJECT
 public:
  CPluginWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags = Qt::WindowFlags());

  // Refreshes the current page when forced or when the window is visible.
  virtual void UpdatePage(bool force);
  // How often a refresh reached the page (forced or visible).
  int GetPageRefreshCount() const { return m_pageRefreshes; }

 private:
  int m_pageRefreshes = 0;
};
