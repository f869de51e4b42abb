#include "ui/windows/plugins/plugin_window.h"

CPluginWindow::CPluginWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags)
    : CWindow(parent, name, flags) {}

// The pages themselves come with the plug-in windows' own issue; the refresh is counted so far.
void CPluginWindow::UpdatePage(bool force) {
  if (force || isVisible()) ++m_pageRefreshes;
}
