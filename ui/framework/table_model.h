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
#include "ui/theme/item_roles.h"
#include "ui/widgets/item_delegate_queries.h"

class CSymbol;
class CWindow;
class QAbstractItemView;
class QTreeView;

// What the functions comparator reads of a row's function record.
struct TABLE_FUNCTION_INFO {
  U64 StartAddr;
  bool IsInlineInstance;  // the record stands for an inlined call site
};

class CTableModel : public QAbstractTableModel, public CMemberLimitModel {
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
  bool HasMemberDisplayLimit() override;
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
