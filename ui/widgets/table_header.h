// The column header of every tree and table view: the program's header font and height, movable sections,
// a sort indicator, and a layout that persists across sessions as one "TableHeader" line of the project's
// user file (visible columns in display order, their widths, the sort column and order), beside the list
// of the header's column names in AppData, so that a column added by a newer program version is shown.
// GUI thread only.
#pragma once

#include <QHeaderView>
#include <QMap>
#include <QString>
#include <QStringList>

#include "foundation/types.h"

// The items of a "TableHeader" line, in the order they are written.
enum TABLE_HEADER_CONFIG_KEY : int {
  TABLE_HEADER_KEY_OWNER = 0,
  TABLE_HEADER_KEY_SORT_COL = 1,
  TABLE_HEADER_KEY_SORT_ORDER = 2,
  TABLE_HEADER_KEY_VISIBLE_COLS = 3,
  TABLE_HEADER_KEY_COL_WIDTHS = 4,
  TABLE_HEADER_KEY_COUNT = 5,
};

// Gives a widget the current table-header font and the fixed height of its line plus 7 pixels.
void Util_ApplyTableHeaderFont(QWidget* widget);

class CTableHeader : public QHeaderView {
  Q_OBJECT

 public:
  // At most this many columns take part in a stored layout.
  static constexpr int kMaxStoredColumns = 32;

  explicit CTableHeader(QWidget* parent);
  ~CTableHeader() override;

  // Names the header itself, so that it keeps a line of its own; an empty name gives it its window's again.
  void SetName(const QString& name);
  // The name the header stores its line and column names under.
  QString GetOwnerWindowName() const;
  // A name the header's line was stored under by an older version (the window's, when two tables of one
  // window shared it): its lines count when none of the header's own name fits.
  void AddAliasName(const QString& name) { m_aliases << name; }
  // The model's horizontal header text of the column; a null string without a model.
  QString GetColumnName(int logicalIndex) const;
  // The lowest column whose name is exactly the name; -1 when none.
  int FindColumnByName(const QString& name) const;

  // The header's "TableHeader" line from the live sections; also stores the column names.
  QString GetUserConfigStr();
  // True when the line is this header's and gives a valid layout, which becomes the stored state.
  bool ConfigureUser(const QString& line);
  // The best fitting of the user file's lines under the header's own name, else under an alias, becomes
  // the stored state: the one naming fewest columns the header lacks, then most it has. False for none.
  bool ConfigureUserFromLines(const QStringList& lines);
  // A header left with none of its named columns visible (only an unnamed check-box column, say) shows all
  // columns that are not barred; true when it had to.
  bool ShowAllIfNoNamedColumn();
  // Applies a valid stored state to the sections; nothing otherwise.
  void ApplyUserConfig();
  bool HasValidUserConfig() const;

  // Columns that a restored layout must keep hidden (set by the owning window).
  void SetColumnBarred(int logicalIndex, bool barred);
  bool IsColumnBarred(int logicalIndex) const;
  // When cleared, a restored layout changes neither visibility nor order.
  void SetRestoreVisibility(bool restore) { m_restoreVisibility = restore; }
  bool GetRestoreVisibility() const { return m_restoreVisibility; }

  // Up to 32 logical indexes: the visible columns in display order, or every column in logical order
  // while restoring visibility is off. Returns their number.
  int GetVisibleColumns(int* columns) const;
  // The logical index of the section at a position among the visible sections.
  int VisualToLogicalVisible(int position) const;
  // The position of a column among the visible sections.
  int LogicalToVisibleIndex(int logicalIndex) const;

  static QString GetConfigKeyName(int key);
  QString GetConfigValueStr(int key) const;
  // Reads one item's value into up to max integers; how many it produced.
  int ParseConfigValue(int key, const QString& value, int* out, int max) const;
  // The columns a "[...]" list names, barred ones and unknown names left out.
  int ParseColumnList(const QString& value, int* out, int max) const;
  // The decimal numbers of a "[...]" list, others left out.
  static int ParseIntList(const QString& value, int* out, int max);
  // Columns the stored names do not list (or named "Auto" when no names are stored).
  QList<int> GetNewColumns() const;
  QStringList LoadColumnNames() const;
  void SaveColumnNames() const;

  // The stored state, for the owner and tests.
  U32 GetStoredOwnerHash() const { return m_storedOwnerHash; }
  int GetStoredSortColumn() const { return m_storedSortColumn; }
  int GetStoredSortOrder() const { return m_storedSortOrder; }
  QList<int> GetStoredVisibleColumns() const;
  QList<int> GetStoredColumnWidths() const;

 signals:
  void SectionVisibilityChanged(int logicalIndex, bool visible);

 private:
  bool ConfigureUserAs(const QString& line, const QString& owner);
  void ClearStoredState();
  bool IsStoredStateValid() const;
  void ShowSection(int logicalIndex, bool visible);

  QMap<int, bool> m_barred;
  U32 m_storedOwnerHash = 0;
  int m_storedSortColumn = 0;
  int m_storedSortOrder = 0;
  int m_storedVisibleCount = 0;
  // The columns the stored list named, known or not.
  int m_storedListedCount = 0;
  int m_storedVisibleColumns[kMaxStoredColumns] = {};
  int m_storedWidths[kMaxStoredColumns] = {};
  bool m_restoreVisibility = true;
  bool m_ownName = false;
  QStringList m_aliases;
};
