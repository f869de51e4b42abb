// The base of the windows whose pages a plug-in fills (the RTOS window and the SmartView windows): a
// vertical splitter of named pages, each a table view over a plug-in data model through its sort proxy, and
// a small table interface (columns, rows, cells, icons, selection, widths, number marks) that acts on the
// current page, reached directly or by operation name. GUI thread only.
#pragma once

#include <QMap>
#include <QStringList>
#include <QVariant>

#include "ui/framework/window.h"

class CPluginDataModel;
class QKeyEvent;
class QSplitter;
class QTreeView;

// The user setting that lists the visible pages.
constexpr int USER_SETTING_SHOWING = 28;

class CPluginWindow : public CWindow {
  Q_OBJECT
 public:
  // Table columns get this width when added, and narrow columns when the window is shown.
  static constexpr int kDefaultColumnWidth = 110;
  static constexpr int kNarrowColumnWidth = 27;

  CPluginWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags = Qt::WindowFlags());
  ~CPluginWindow() override;

  virtual bool IsPageVisible(const QString& name);
  virtual int GetUserData();
  // The cell's icon of the model, or of the current model without one; a null pixmap when none.
  virtual const QPixmap& GetIcon(int row, int col, CPluginDataModel* model = nullptr);
  virtual QString GetValue(int row, int col);
  virtual int FindColumn(const QString& name);
  // The handle plug-in glue names the window by: the hash of its name.
  virtual U32 GetListViewHandle();
  virtual int GetNumColumns();
  virtual int GetNumRows();
  virtual int GetNumPages();
  // Visible pages in creation order.
  virtual QStringList GetVisiblePages();
  virtual QTreeView* GetView(const QString& name);
  virtual QTreeView* GetFirstPageView();
  virtual QTreeView* GetCurrentView();
  // The model of a page; null when absent.
  CPluginDataModel* GetModel(const QString& name) const { return m_models.value(name, nullptr); }
  CPluginDataModel* GetCurrentModel() const { return m_models.value(m_currentPage, nullptr); }
  QString GetCurrentPage() const { return m_currentPage; }
  QStringList GetPageNames() const { return m_pageNames; }

  // Table operations on the current page: 0, or -1 without a current page or with an index out of range.
  virtual int AddPage(const QString& name, QTreeView* view, CPluginDataModel* model);
  virtual int NewPage(const QString& name, bool defaultColumns);
  virtual int AddRow();
  virtual int AddColumn(const QString& name);
  virtual int AddColumns(const QStringList& names);
  // One table operation by name (case-insensitive); only on the GUI thread, unknown names do nothing.
  virtual void PerformListViewOp(const QString& op, const QVariant& a1 = QVariant(),
                                 const QVariant& a2 = QVariant(), const QVariant& a3 = QVariant());
  virtual void DeletePages();
  virtual int RemoveAllColumns();
  virtual int RemoveColumn(int col);
  virtual int RemoveRow(int row);
  virtual int RemoveAllRows();
  virtual void SetPageVisible(const QString& name, bool show);
  virtual void ShowPages(const QStringList& names);
  // The current page becomes the name, whether or not such a page exists.
  virtual void SelectPage(const QString& name);
  virtual int SetValue(int row, int col, const QString& text);
  virtual int SetRow(int row, const QStringList& texts);
  virtual int SetIcon(int row, int col, const QString& iconName);
  virtual void SetSelectedRow(int row);
  virtual int SetColumnWidth(int col, int width);
  virtual void SetSortByNumber(const QString& column, bool on);
  virtual void SetUserData(int value);
  // Sorts the current page again; the subclasses read their tables first.
  virtual void UpdatePage(bool force);

  // CWindow
  void Clear() override;
  void Repaint() override;
  void SetFont(int role, QFont& font) override;
  void ShowContextMenu(QPoint pos) override;
  bool IsVisible() override;
  QList<int> GetUserSettings() override;
  int GetUserSetting(QString name) override;
  QString GetUserSettingName(int setting) override;
  QString GetUserSettingValueStr(int setting) override;
  bool SetUserSetting(QString name, QString value) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public slots:
  virtual void OnItemDoubleClicked(const QModelIndex& index);
  virtual void OnItemActivated(QObject* view, const QModelIndex& index);
  virtual void OnKeyPressed(QObject* view, QKeyEvent* event);

 protected slots:
  void OnVisibilityChanged(bool shown) override;
  void OnDebugSnapshotLoaded() override;

 protected:
  // Section widths of 27 pixels or less become 110 in every page.
  void WidenNarrowColumns();
  // Every column of the current view to the default width.
  void ResetColumnWidths();
  QSplitter* GetSplitter() const { return m_splitter; }

 private:
  QSplitter* m_splitter = nullptr;
  QStringList m_pageNames;
  QMap<QString, QTreeView*> m_views;
  QMap<QString, CPluginDataModel*> m_models;
  QString m_currentPage;
  int m_userData = 0;
};
