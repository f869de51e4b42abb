// The column header of the settings dialogs' device list: a filter editor under every section, shown or
// hidden by the checkable "Filter" action, and a context menu that shows or hides columns. It keeps the
// number of visible columns and the visual index of the rightmost visible one, whose editor reaches the
// list's right edge. GUI thread only.
#pragma once

#include <QHeaderView>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QVariantList>

class QAbstractItemView;
class QAction;

class UtilFilterHeader : public QHeaderView {
  Q_OBJECT

 public:
  // A horizontal header for the list with one editor per column: an editable combo box for the columns
  // named in comboColumns, a line edit for the others. Install it with the list's setHorizontalHeader.
  UtilFilterHeader(QAbstractItemView* list, int columnCount, const QSet<int>& comboColumns = {});

  // The five options of a header whose editors CreateEditors makes.
  enum OPTIONS {
    OPT_FILTER_SHOWN = 0x1,  // the filter row is shown from the start
    OPT_FILTER_TOGGLE_IN_MENU = 0x2,
    OPT_COLUMN_TOGGLES_IN_MENU = 0x4,
    OPT_OWN_CONTEXT_MENU = 0x8,  // custom context-menu policy
    OPT_LIVE_LINE_EDITS = 0x10,  // line edits announce every keystroke, not only Return and leaving
    OPT_ALL = 0x1F,
  };
  // A header without editors yet; CreateEditors gives it one line edit per device-table column.
  UtilFilterHeader(QAbstractItemView* list, OPTIONS options);

  // Five line-edit editors; nothing when there are five already.
  void CreateEditors();
  // Turns the column's editor into an editable combo box with an empty first entry and the values (icons and
  // data of the same positions when given, one per value); the first entry equal to preselect becomes
  // current. A column at or beyond the editor count is ignored.
  void SetFilterItems(int column, const QStringList& values, const QString& preselect = QString(),
                      const QList<QIcon>& icons = {}, const QVariantList& data = {});
  int GetEditorCount() const { return static_cast<int>(m_editors.size()); }

  bool IsFilterShown() const { return m_filterShown; }
  QWidget* GetEditor(int column) const { return m_editors.value(column, nullptr); }
  QString GetEditorText(int column) const;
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
  QWidget* NewLineEdit();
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
  bool m_liveLineEdits = true;
};
