#include "ui/windows/plugins/smart_view_window.h"

#include "plugins/javascript_manager.h"

CSmartViewWindow::CSmartViewWindow(QWidget* parent, int number)
    : CPluginWindow(parent, MakeWindowName(number)) {}

QString CSmartViewWindow::MakeWindowName(int number) { return QStringLiteral("SmartView %1").arg(number); }

void CSmartViewWindow::UpdatePluginPageDropDown() {
  m_dropDown.clear();
  for (const CJavaScript* script : CJavaScriptManager::Instance()->GetScriptsOfType(SCRIPT_PLUGIN_SMARTVIEW))
    m_dropDown << script->GetFilePath();
}

void CSmartViewWindow::OnScriptUnloaded(const QString& path) {
  if (m_pluginFile.isEmpty() || m_pluginFile != path) return;
  m_pluginFile.clear();
  m_pageName.clear();
  m_script = nullptr;
  m_pageBuilt = false;
  UpdatePluginPageDropDown();
  UpdatePage(false);
}
