// The column header of the settings dialogs' device list: a filter editor under every section, shown or
// hidden by the checkable "Filter" action, and a context menu that shows or hides columns. It keeps the
// number of visible columns and the visual index of the rightmost visible one, whose editor reaches the
// list's right edge. GUI thread only.
#pragma once

#include <QHeaderView>
#include <QList>
#include <QSet>

class QAbstractItemView;
class QAction;

class UtilFilterHeader : public QHeaderView {
  Q_OBJECT

 public:
  // A horizontal header for the list with one editor per column: an editable combo box for the columns
  // named in comboColumns, a line edit for the others. Install it with the list's setHorizontalHeader.
  UtilFilterHeader(QAbstractItemView* list, int columnCount, const QSet<int>& comboColumns = {});

  bool IsFilterShown() const { return m_filterShown; }
  QWidget* GetEditor(int column) const { return m_editors.value(column, nullptr); }
  QString GetEditorText(int column) const;
  void SetEditorText(int column, const QString& text);
  int GetVisibleColumnCount() const { return m_visibleCount; }
  int GetLastVisiblePos() const { return m_lastVisiblePos; }
  QAction* GetFilterAction() const { return m_filterAction; }
  int GetEditorSpacing() const { return m_editorSpacing; }
  // Which parts the context menu offers.
  void SetColumnMenuEnabled(bool on) { m_columnMenuEnabled = on; }
  void SetFilterMenuEnabled(bool on) { m_filterMenuEnabled = on; }
  // Counts the visible sections again, after sections were hidden or shown from outside the header.
  void RecountVisibleColumns();
  // The menu OnContextMenu runs; the caller deletes it. Null when it would be empty.
  QMenu* BuildContextMenu();

  QSize sizeHint() const override;

 signals:
  void SignalFilterChanged();

 public slots:
  void updateGeometries() override;
  void OnEditorChanged();
  void OnSectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);
  void AdjustPositions();
  void OnContextMenu(QPoint pos);
  void OnToggleFilter(bool on);
  void OnToggleColumn(bool show);

 private:
  int EditorHeight() const;
  int ReservedHeight() const;
  // The rightmost visual index from `from` downwards whose section is shown; -1 when none.
  int FindLastVisiblePos(int from) const;

  QAbstractItemView* m_list = nullptr;
  QList<QWidget*> m_editors;
  QAction* m_filterAction = nullptr;
  bool m_filterShown = false;
  bool m_columnMenuEnabled = true;
  bool m_filterMenuEnabled = true;
  int m_visibleCount = 0;
  int m_lastVisiblePos = -1;
  int m_editorSpacing = 2;
};
