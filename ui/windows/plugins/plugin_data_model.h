// The table of one page of a plug-in window: text cells with optional icons, filled column by column and
// row by row by plug-in glue, and the sort proxy between it and its view, which sorts marked columns by
// number and the others as text. Not editable from the view. GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QSortFilterProxyModel>
#include <QStringList>

class QTreeView;

struct PLUGIN_CELL {
  QString Text;
  QPixmap Icon;
};

class CPluginDataModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit CPluginDataModel(QTreeView* view);
  ~CPluginDataModel() override;

  // The row height hint of every plug-in table; 0 until a plug-in window receives an item font.
  static int GetRowHeight();
  static void SetRowHeight(int height);

  // Operations return 0, or -1 with the table unchanged when an index is out of range.
  virtual int FindColumn(const QString& name) const;  // case-insensitive; -1 when none
  virtual QString GetValue(int row, int col) const;
  virtual const QPixmap& GetIcon(int row, int col) const;
  virtual QFont GetColumnFont(int col) const;
  virtual QFont GetHeaderFont() const;
  virtual bool IsSortByNumber(int col) const;
  virtual int AddRow();
  virtual int AddColumn(const QString& name);
  virtual int AddColumns(const QStringList& names);
  // Drops the rows; columns and marks stay.
  virtual void Clear();
  virtual int RemoveColumn(int col);
  virtual int RemoveAllColumns();
  virtual int RemoveRow(int row);
  virtual int RemoveAllRows();
  virtual void SetSortByNumber(int col, bool on);
  virtual int SetValue(int row, int col, const QString& text);
  virtual int SetRow(int row, const QStringList& texts);
  virtual int SetIcon(int row, int col, const QString& iconName);
  virtual void RefreshAll();
  // Appends the rows in one insertion, as AddRow and SetRow for each would: a row whose length is not the
  // column count stays a row of blanks.
  void AppendRows(const QList<QStringList>& rows);

  QStringList GetColumnHeaders() const { return m_headers; }
  QTreeView* GetView() const { return m_view; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 protected:
  // The source row of the view's current index; -1 when none.
  int CurrentSourceRow() const;

  QStringList m_headers;
  QMap<int, bool> m_numberMarks;
  QList<QList<PLUGIN_CELL*>*> m_rows;
  QTreeView* m_view = nullptr;
};

class CPluginProxyDataModel : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit CPluginProxyDataModel(QObject* parent) : QSortFilterProxyModel(parent) {}

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};
