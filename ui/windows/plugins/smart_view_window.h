// A SmartView window (one of several, numbered): a plug-in window that shows one page of one SmartView
// script as a table, chosen from the drop-down of its tool bar. It asks the script for the page's column
// headers and rows, reads them again after every halt, step and disconnection while it is visible, exports
// them and keeps its choice in the project's user file. GUI thread only.
#pragma once

#include <QHash>
#include <QStringList>

#include "ui/windows/plugins/plugin_data_model.h"
#include "ui/windows/plugins/plugin_window.h"

class CComboBox;
class CJavaScript;
class CJavaScriptSmartView;
class QMenu;

// A page model whose header size hint fits each column to its contents.
class CSmartViewDataModel : public CPluginDataModel {
  Q_OBJECT
 public:
  explicit CSmartViewDataModel(QTreeView* view);
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  // The header asks for the size hints of its sections again and again while it lays out; each is a walk
  // over the whole column, so the widths are kept until the table changes.
  int ContentWidth(int section) const;
  mutable QHash<int, int> m_contentWidths;
};

class CSmartViewWindow : public CPluginWindow {
  Q_OBJECT
 public:
  // Reading the rows of a page stops here: a script whose getNextRow never returns an empty list would
  // otherwise hold the GUI for ever.
  static constexpr int kMaxRows = 100000;

  explicit CSmartViewWindow(QWidget* parent = nullptr, int number = 1);
  ~CSmartViewWindow() override;

  // How many SmartView windows exist.
  static int GetWindowCount();
  // "SmartView" and the number.
  static QString MakeWindowName(int number);
  QString MakeWindowTitle();
  // The script's display name, "/" and the page; the display name alone without a page; empty without a
  // script.
  QString GetPageKey() const;

  // The tool bar with the drop-down; once, after construction.
  void CreateToolBar();
  // Refills the drop-down with every page of every loaded SmartView script.
  void UpdatePluginPageDropDown();
  CComboBox* GetDropDown() const { return m_dropDown; }
  // The script at the path is gone: a window showing it drops plug-in, page and script, refills its
  // drop-down and refreshes; other windows ignore it.
  void OnScriptUnloaded(const QString& path);

  // The attached script file, its page and the script object (null while none is attached).
  QString GetPluginFile() const { return m_pluginFile; }
  void SetPluginFile(const QString& path) { m_pluginFile = path; }
  QString GetPageName() const { return m_page; }
  void SetPageName(const QString& page) { m_page = page; }
  CJavaScript* GetScript() const;
  void SetScript(CJavaScript* script);
  // Whether the table was read since the last event that can change it.
  bool IsPageBuilt() const { return m_upToDate; }
  void SetPageBuilt(bool built) { m_upToDate = built; }
  bool AreColumnsUserSized() const { return m_userSizedColumns; }

  // The script's pages when it was loaded or last refreshed, and whether the window's page is among them.
  QStringList GetPluginPages() const;
  bool IsPageKnown() const;

  // The context menu's entries for the window's state; the caller owns the menu.
  void BuildContextMenu(QMenu* menu);

  // CPluginWindow
  int NewPage(const QString& name, bool defaultColumns) override;
  void UpdatePage(bool force) override;

  // CWindow
  bool Export(QString path, QString& error) override;
  void SetName(QString name) override;
  QString GetEmptyWindowText(DEBUG_STATES state) override;
  QString GetDisplayName() override { return MakeWindowTitle(); }
  bool IsMatched(QString name) override;
  bool IsEmpty() override;
  void ConfigureUser(CUserFile file) override;
  QString GetUserConfigStr(CUserFile file) override;
  void UpdateEmptyWindowFrame() override;
  QRect GetEmptyFrameRect() const override;

  // Device events.
  void OnDeviceDisconnectDone() override;
  void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
  void OnDeviceStepped(U64 pc) override;

 public slots:
  void OnPlugInPageDropDownChanged(const QString& text);
  void OnActionEditTriggered();
  void OnActionRefreshTriggered();
  void OnActionRemoveSortTriggered();
  void OnActionReloadTriggered();
  void OnPluginChanged(const QString& file);
  void OnPageChanged(const QString& page);
  void OnGeometriesChanged();
  QStringList GetUserConfigLines();
  // Reads the SmartViewPlugin lines of the user file; the number that belong to this window (the last
  // wins).
  int ParseUserFileInfo(const CUserFile& file, QString* pluginFile, QString* page, bool* toolbar);

 protected slots:
  void OnContextMenuRequested(QPoint pos) override;
  void OnProgramFileOpened(QString path) override;

 private:
  CJavaScriptSmartView* UsableScript() const;
  QStringList GetScriptColHeaders();
  int GetScriptColumnCount();
  QStringList GetScriptFirstRow();
  QStringList GetScriptNextRow();
  void NotifyTargetChanged();
  // The file of the first loaded SmartView script whose display name is the name.
  static QString FindScriptPathByName(const QString& name);
  void SelectCurrentDropDownEntry();
  void LoadColumns();
  void FillRows();
  void ClearTable();

  QString m_pluginFile;
  QString m_page;
  bool m_upToDate = false;
  CComboBox* m_dropDown = nullptr;
  bool m_refilling = false;
  CJavaScriptSmartView* m_script = nullptr;
  QString m_scriptName;
  bool m_userSizedColumns = false;
  bool m_refreshing = false;
};
