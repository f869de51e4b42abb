// A SmartView window (one of several, numbered): a plug-in window that shows a page of a SmartView script.
// So far its frame (a window named "SmartView" and its number, which the main window docks, shows and
// addresses by name), the script and page it shows and the drop-down of the loaded scripts' pages. GUI
// thread only.
#pragma once

#include <QStringList>

#include "ui/windows/plugins/plugin_window.h"

class CJavaScript;

class CSmartViewWindow : public CPluginWindow {
  Q_OBJECT
 public:
  explicit CSmartViewWindow(QWidget* parent = nullptr, int number = 1);

  // The name of the window with the number: the kind's name, one blank and the number.
  static QString MakeWindowName(int number);

  // The script file shown, the page of it and the script itself (null while none is attached).
  QString GetPluginFile() const { return m_pluginFile; }
  void SetPluginFile(const QString& path) { m_pluginFile = path; }
  QString GetPageName() const { return m_pageName; }
  void SetPageName(const QString& page) { m_pageName = page; }
  CJavaScript* GetScript() const { return m_script; }
  void SetScript(CJavaScript* script) { m_script = script; }
  // Cleared when the page must be built again from the script.
  bool IsPageBuilt() const { return m_pageBuilt; }
  void SetPageBuilt(bool built) { m_pageBuilt = built; }

  // Refills the drop-down with the file of every loaded SmartView script.
  void UpdatePluginPageDropDown();
  QStringList GetPluginPageDropDown() const { return m_dropDown; }
  // The script at the path is gone: a window showing it drops plug-in, page and script, refills its
  // drop-down and refreshes; other windows ignore it.
  void OnScriptUnloaded(const QString& path);

 private:
  QString m_pluginFile;
  QString m_pageName;
  CJavaScript* m_script = nullptr;
  bool m_pageBuilt = false;
  QStringList m_dropDown;
};
