// The proxy between every table model and its tree view: per-column filters (patterns on text columns,
// ranges on numeric ones) evaluated once per change, 500 ms after the last one, over the whole source
// tree and cached per row id, with the ancestors of every match kept visible and the matched part of each
// cell handed to the item delegate; sort comparators chosen by the source model's object name, with entry
// rows kept last; and the trigger of lazy row loading when a row's background is painted. GUI thread only.
#pragma once

#include <QColor>
#include <QHash>
#include <QMap>
#include <QSortFilterProxyModel>
#include <QString>
#include <QTimer>

#include <vector>

#include "foundation/types.h"

class CItemDelegate;
class CTableModel;
class QTreeView;

// Filter states by row id: open addressing with linear probing over a power-of-two table, 0 marking a
// free slot (a state is 1 or 2). A million rows fit in a few megabytes with about one cache miss per look-up.
class CRowStateTable {
 public:
  void Clear();
  void Reserve(size_t count);
  bool IsEmpty() const { return m_count == 0; }
  U8 Get(U32 id) const;
  // The state slot of an id, added with state 0 when missing.
  U8& At(U32 id);

 private:
  size_t Slot(U32 id) const;
  std::vector<U32> m_ids;
  std::vector<U8> m_states;
  size_t m_count = 0;
};

// The filter of one column.
struct COLUMN_FILTER {
  bool Active = false;  // made from a filter text
  I32 Numeric = 0;      // 1: the text gave valid bounds (default record: the column is numeric)
  I32 Format = 0;       // the column's display format when the record was made
  I32 Flags = 0;        // the column's COLUMN_FLAGS when the record was made
  double High = 0;      // inclusive bounds
  double Low = 0;
  QString Text = QStringLiteral("*");
};

class CSortFilter : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  // Filter states of a row id.
  enum : U8 { ROW_STATE_VISIBLE = 1, ROW_STATE_HIDDEN = 2 };

  CSortFilter(QTreeView* view, CTableModel* source);
  ~CSortFilter() override;

  // Sets or (for "*" and the empty text) removes a column's filter; evaluation follows 500 ms after
  // the last change.
  void SetColumnFilter(int column, const QString& text);
  QString GetFilterText(int column) const;
  COLUMN_FILTER GetColumnFilter(int column) const;
  int GetColumnFlags(int column) const;
  int GetColumnFlags(const QModelIndex& sourceIndex) const { return GetColumnFlags(sourceIndex.column()); }
  int GetColumnDisplayFormat(int column) const;
  bool HasFilters() const { return !m_filters.isEmpty(); }

  // The filter header writes records directly; each write re-evaluates at once.
  void SetColumnFilterRecord(int column, const COLUMN_FILTER& filter);
  void RemoveColumnFilterRecord(int column);
  void ClearColumnFilters();

  // The state of the last evaluation for a row id; 0 when the row has none.
  U8 GetRowState(U32 rowId) const { return m_rowStates.Get(rowId); }
  QTimer* GetFilterTimer() { return &m_filterTimer; }
  QTreeView* GetView() const { return m_view; }
  CTableModel* GetSource() const { return m_source; }

  // Bounds of a numeric filter text; false when it does not parse (bounds then 0).
  static bool ParseIntegerFilter(const QString& text, int format, double* low, double* high);
  static bool ParseFloatFilter(const QString& text, double* low, double* high);
  // Position of pattern in text (case ignored, "*" at either end anchors the other end), or -1.
  static int MatchPattern(const QString& text, const QString& pattern, int* length);

  bool RowMatchesFilters(const QModelIndex& sourceIndex, bool* numericFailure);
  bool TextFilterMatch(const QModelIndex& cell);
  bool NumericFilterMatch(const QModelIndex& cell);

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 public slots:
  void InvalidateFilter();

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
  virtual void EvaluateRowFilter(const QModelIndex& sourceIndex, int depth);

 private:
  enum COMPARATOR {
    CMP_DEFAULT,
    CMP_SYMBOLS,
    CMP_FUNCTIONS,
    CMP_SRC_FILES,
    CMP_CODE_PROFILE,
    CMP_CALL_STACK,
    CMP_CALL_GRAPH
  };

  void UpdateComparator();
  // A reset model is sorted again while the views hear of the reset: what a sort() keeps, kept for that.
  void OnSourceAboutToBeReset();
  void OnSourceReset();
  // Until the next event-loop turn, sort() or change of the source.
  void EndResetFix();
  void MarkVisible(const QModelIndex& sourceIndex);
  bool TextLess(const QModelIndex& left, const QModelIndex& right) const;
  // What one sort asks of a cell, each asked once: the comparator runs some 2 log2(n) times per row, and a
  // text column's text may cost a look-up in the symbol store (a source location).
  struct SORT_CELL {
    quintptr Id = 0;  // the cell's internal id; with the row and column it names the cell
    bool Used = false;
    U8 Marks = 0;              // entry-row mark: bit 0 asked, bit 1 set; group mark: bits 2 and 3
    signed char IntKind = -1;  // -1 not asked yet, 0 not an integer, 1 Int holds the sort value
    bool HasText = false;
    // Text holds the display text case-folded code unit by code unit, as the case-insensitive comparison
    // folds it: two folded texts compare code unit by code unit, without folding at every comparison.
    bool Folded = false;
    I64 Int = 0;
    QString Text;
  };
  // The kept record of a cell while a sort runs. A sort compares the rows of one parent, so records are
  // kept by column and row, and a row of another parent (another id) replaces the record it meets.
  SORT_CELL& FixedCell(const QModelIndex& index) const;
  const SORT_CELL& SortText(const QModelIndex& index) const;
  // A row's entry-row or group mark; while a sort runs asked once per cell of a tree model's row and kept.
  bool IsGroupRow(const QModelIndex& sourceIndex) const;
  bool CellMark(const QModelIndex& sourceIndex, int role) const;
  bool NumericLess(const QModelIndex& left, const QModelIndex& right, bool symbolTieBreak) const;
  bool SymbolsLess(const QModelIndex& left, const QModelIndex& right) const;
  bool FunctionsLess(const QModelIndex& left, const QModelIndex& right) const;
  bool SrcFilesLess(const QModelIndex& left, const QModelIndex& right) const;
  bool CodeProfileLess(const QModelIndex& left, const QModelIndex& right) const;
  // Group rows first in either direction; 0 when both or neither are group rows, else 1 (true) or 2.
  int GroupFirst(const QModelIndex& left, const QModelIndex& right) const;
  U32 SourceRowId(const QModelIndex& sourceIndex) const;

  QMap<int, COLUMN_FILTER> m_filters;
  CRowStateTable m_rowStates;
  QTimer m_filterTimer;
  QTreeView* m_view;
  CTableModel* m_source;
  COMPARATOR m_comparator = CMP_DEFAULT;
  bool IsEntryRow(const QModelIndex& sourceIndex) const;
  bool FixedIntSortValue(const QModelIndex& sourceIndex, I64* value) const;
  void FixColumnFlags(bool fixed) const;

  // Fixed while an evaluation runs: the view's delegate and the highlight colour.
  CItemDelegate* m_evalDelegate = nullptr;
  QRgb m_evalColor = 0;
  // While a sort or an evaluation runs, column flags and the entry-row marks of rows whose indexes carry
  // no identifier are asked once and kept: the comparator runs some twenty million times on a million rows.
  mutable bool m_flagsFixed = false;
  bool m_fixedForReset = false;
  mutable std::vector<int> m_fixedFlags;
  mutable std::vector<signed char> m_fixedEntryRows;
  // Integer sort values of such rows in the sorted column, kind -1 not asked yet, 0 not an integer.
  mutable int m_fixedSortColumn = -1;
  mutable std::vector<I64> m_fixedSortValues;
  mutable std::vector<signed char> m_fixedSortKinds;
  // The records of cells of rows whose indexes carry an identifier, by column and row.
  mutable std::vector<std::vector<SORT_CELL>> m_fixedCells;
};
