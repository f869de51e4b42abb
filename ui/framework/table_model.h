// The base of every item model behind a tree or table window. Subclasses give the shape of their data
// and their cell texts; the base gives each row a stable id computed from its texts and keeps all per-row
// view state (display format, refresh rate, memory zone, request state, last value, change level,
// expansion) in tables keyed by that id, so the state survives sorting, filtering and re-population. It
// also answers the fonts, colours, alignment, tooltip and size hints every window shares. GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QString>

#include <unordered_map>
#include <vector>

#include "foundation/types.h"

class CSymbol;
class CWindow;
class QAbstractItemView;
class QTreeView;

// Item-data roles the models, proxy, view, delegate, filter header and windows exchange.
enum TABLE_ROLES : int {
  ROLE_SORT_VALUE = 33,
  ROLE_SORT_VALUE_2 = 34,
  ROLE_LAST_VALUE = 35,
  ROLE_CHANGE_LEVEL = 36,
  ROLE_SORT_GROUP = 37,
  ROLE_ROW_ID = 38,
  ROLE_FIT_ON_EXPAND = 41,
  ROLE_FIT_ON_COLLAPSE = 42,
  ROLE_DISPLAY_FORMAT = 43,
  ROLE_REQUEST_STATE = 45,
  ROLE_REFRESH_RATE = 46,
  ROLE_MEMORY_ZONE = 47,
  ROLE_KEY_TEXT = 48,
  ROLE_EXPANDED = 49,
  ROLE_EXPORT_TEXT = 51,
  ROLE_BRANCH_ICON = 52,
  ROLE_FILTER_DESCEND = 54,
  ROLE_FILTER_ACTIVE = 55,
  ROLE_TOTAL_VALUE = 56,
  ROLE_TOTAL_PARTIAL = 57,
  ROLE_HAS_DROP_DOWN = 58,
  ROLE_DROP_DOWN_ITEMS = 59,
  ROLE_SYNTAX_LANGUAGE = 60,
  ROLE_ENTRY_ROW = 62,
  ROLE_COLUMN_FLAGS = 63,
  ROLE_TOTAL_ICON = 64,
  ROLE_TOTAL_AVERAGE = 65,
  ROLE_CHANGE_HIGHLIGHT = 66,
  ROLE_VALUE_COLUMN = 67,
  ROLE_TITLE_COLUMN = 68,
  ROLE_INACTIVE = 1032,
};

// Per-column bits a model answers for ROLE_COLUMN_FLAGS in its horizontal header.
enum COLUMN_FLAGS : int {
  COLUMN_TEXT = 0x1,
  COLUMN_VALUE_FONT = 0x2,
  COLUMN_NUMERIC = 0x4,
  COLUMN_HEX = 0x8,
  COLUMN_DEC = 0x10,
  COLUMN_BIN = 0x20,
  COLUMN_FLOAT = 0x40,
};

// Item flag of an inactive cell; no Qt flag uses the bit.
constexpr int ITEM_FLAG_INACTIVE = 0x400;

// What the functions comparator reads of a row's function record.
struct TABLE_FUNCTION_INFO {
  U64 StartAddr;
  bool IsInlineInstance;  // the record stands for an inlined call site
};

class CTableModel : public QAbstractTableModel {
 public:
  explicit CTableModel(QObject* view);
  ~CTableModel() override;

  // ---- Qt item-model operations ----
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                     int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  // Qt's table model answers these for a flat table only; the models here are trees.
  QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;

  // ---- own virtual operations ----
  virtual void BeginInsertRows(const QModelIndex& parent, int first, int last);
  virtual void EndInsertRows();
  virtual void BeginResetModel();
  virtual void EndResetModel();
  virtual bool HasMemberDisplayLimit();
  virtual void Clear();
  virtual void ClearRequestStates();
  virtual void ResetRowRequestState(const QModelIndex& index);
  virtual void RequestRowData(const QModelIndex& index);
  virtual bool IsRowDataNeeded(const QModelIndex& index);
  virtual void OnRowDataReceived(void* context, const QModelIndex& index, const QByteArray& bytes);
  virtual void OnRowDataReceived(void* context, const QModelIndex& index, const QByteArray& bytes,
                                 const QByteArray& flags);
  virtual U32 ComputeRowId(const QModelIndex& index) const;
  // The value node a symbol row stands for, null for other rows; the symbol models answer it.
  virtual const CSymbol* GetRowSymbol(const QModelIndex& index) const;
  // The function record a functions row stands for; false for other rows.
  virtual bool GetRowFunction(const QModelIndex& index, TABLE_FUNCTION_INFO* info) const;

  // ---- row ids and per-row state ----
  U32 GetRowId(const QModelIndex& index) const;
  int GetKeyOccurrence(const QModelIndex& index) const;
  void NotifyDataChanged(const QModelIndex& first, const QModelIndex& last);
  void EmitDataChanged(const QModelIndex& first, const QModelIndex& last);
  void SetRowValueRecursive(const QModelIndex& index, int role, U32 value, bool recurse, bool here);
  void ResetRowStateRecursive(const QModelIndex& index);
  void RemoveRowValue(const QModelIndex& index, int role);
  void RemoveRowValuesEqualTo(int role, U32 value);
  // Forgets the role's value of every row (roles 35, 36, 43, 45 and 49).
  void ClearRowValues(int role);
  // Advances every change level by one; a level stays at 255 instead of wrapping to "never tracked".
  void AgeChangeLevels();
  QModelIndex MapToSource(const QModelIndex& index) const;
  QModelIndex MapFromSource(const QModelIndex& index) const;
  bool IsLastTopLevelRow(const QModelIndex& index) const;
  bool IsValueColumn(int column) const;
  int GetColumnFlags(int column) const;
  QFont GetItemFont(int column) const;
  QString GetToolTip(const QModelIndex& index) const;
  QVariant GetBackgroundColor(const QModelIndex& index) const;
  CWindow* GetOwningWindow() const;

  // ---- settings of the owning window ----
  QObject* GetView() const { return m_view; }
  QTreeView* GetTreeView() const { return m_treeView; }
  void SetDefaultDisplayFormat(int format) { m_defaultDisplayFormat = format; }
  int GetDefaultDisplayFormat() const { return m_defaultDisplayFormat; }
  void SetOccurrenceIds(bool on);
  bool HasOccurrenceIds() const { return m_occurrenceIds; }
  void SetRowHeight(int height) { m_rowHeight = height; }
  int GetRowHeight() const { return m_rowHeight; }
  void SetReadMode(int mode) { m_readMode = mode; }
  int GetReadMode() const { return m_readMode; }

  // The window's state backup and restore (view state) copy these tables.
  void BackupRowStates();
  void RestoreRowStates();
  void ClearRowStateBackup();

 private:
  struct CACHE_KEY {
    quintptr Id;
    int Row;
    bool operator==(const CACHE_KEY& other) const { return Id == other.Id && Row == other.Row; }
  };
  struct CACHE_KEY_HASH {
    size_t operator()(const CACHE_KEY& key) const {
      return std::hash<quintptr>()(key.Id) ^
             (static_cast<size_t>(static_cast<U32>(key.Row)) * 0x9E3779B97F4A7C15ull);
    }
  };

  QAbstractItemView* ItemView() const;
  U32 RowIdOf(const QModelIndex& index) const;
  void ForgetRowIdCache() const;

  QObject* m_view;
  QTreeView* m_treeView;
  int m_defaultDisplayFormat = 0;
  bool m_occurrenceIds = false;
  int m_rowHeight = 0;
  int m_readMode = 0;
  QMap<int, bool> m_editableColumns;
  QMap<int, int> m_columnWidths;
  QHash<U64, I32> m_refreshRates;
  QHash<U64, QString> m_memoryZones;
  QHash<U64, U8> m_displayFormats;
  // Keyed by the full internal identifier and the row: a model that makes indexes without an identifier
  // (0) still gets one id per row, and 64-bit identifiers that agree in their low half do not collide.
  mutable std::unordered_map<CACHE_KEY, U32, CACHE_KEY_HASH> m_rowIdCache;
  // Rows whose indexes carry identifier 0, by row number: the id with bit 32 set once computed.
  mutable std::vector<U64> m_flatRowIds;
  mutable QMultiHash<U32, int> m_keyOccurrences;
  QHash<U64, U8> m_requestStates;
  QHash<U64, U64> m_lastValues;
  QHash<U64, U8> m_changeLevels;
  QHash<U64, U8> m_expansion;
  QHash<U64, I32> m_refreshRateBackup;
  QHash<U64, U8> m_displayFormatBackup;
  QHash<U64, QString> m_memoryZoneBackup;
  mutable bool m_inHeaderSizeHint = false;
};
