// The model behind every window that shows a tree of program variables (local data, global data, watched
// data, quick watch): an owned list of top-level CSymbol nodes, their children built on demand by the
// nodes themselves, eight columns, value reads through the device data manager for the rows on screen and
// value edits written back to the target. GUI thread only.
#pragma once

#include <QHash>
#include <QList>

#include "ui/framework/table_model.h"

class CSymbol;

enum SYMBOLS_COLUMNS : int {
  SYMBOLS_COL_NAME = 0,
  SYMBOLS_COL_VALUE = 1,
  SYMBOLS_COL_LOCATION = 2,
  SYMBOLS_COL_SIZE = 3,
  SYMBOLS_COL_REFRESH = 4,
  SYMBOLS_COL_TYPE = 5,
  SYMBOLS_COL_ACCESS = 6,
  SYMBOLS_COL_SCOPE = 7,
  SYMBOLS_COL_COUNT = 8,
};

class CSymbolsDataModel : public CTableModel {
 public:
  explicit CSymbolsDataModel(QObject* view);
  ~CSymbolsDataModel() override;

  // ---- Qt item-model operations ----
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // ---- CTableModel ----
  bool HasMemberDisplayLimit() override { return true; }
  void Clear() override;
  void ClearRequestStates() override;
  // Reads a row's value (or its text preview) from the target; the pointer ancestors first.
  void RequestRowData(const QModelIndex& index) override;
  // A value arrived (empty after a failed read).
  void OnRowDataReceived(void* context, const QModelIndex& index, const QByteArray& bytes) override;
  // A text preview arrived with the error flag of each byte.
  void OnRowDataReceived(void* context, const QModelIndex& index, const QByteArray& bytes,
                         const QByteArray& flags) override;
  const CSymbol* GetRowSymbol(const QModelIndex& index) const override { return NodeOf(index); }

  // ---- the top-level list ----
  const QList<CSymbol*>& GetSymbolList() const { return m_list; }
  // Replaces the list with a full model reset; the model owns the nodes afterwards.
  void SetSymbolList(const QList<CSymbol*>& list);
  // The node a row stands for, null for none.
  static CSymbol* NodeOf(const QModelIndex& index) { return static_cast<CSymbol*>(index.internalPointer()); }
  // Reads the values of the top-level rows not read yet in a few reads of the memory they span, without a
  // notice per row: a view sorted by value then moves its rows once, not once per value that arrives.
  // The number of rows it gave a value.
  int ReadTopLevelValues();
  // The pointer and reference ancestors of a row, nearest first.
  QList<QModelIndex> GetReferenceAncestors(const QModelIndex& index) const;
  // The node with this serial number in the list or its built children; null when none.
  CSymbol* FindBySerial(U32 serial) const;
  // The number of children a node shows (sub-arrays by the first dimension, a pointer's target's
  // members in place of the target).
  static int ShownChildCount(const CSymbol* node);
  // The row's display format: its own, else hexadecimal for pointers, references and arrays, else decimal.
  int GetDisplayFormat(const QModelIndex& index) const;

 private:
  // The node whose children a node shows: a pointer's or reference's target when that has children.
  static CSymbol* ChildHolder(CSymbol* node);
  QModelIndex IndexOfNode(CSymbol* node, int column) const;
  bool WriteText(const QModelIndex& index, CSymbol* node, QByteArray bytes);
  bool WriteValue(const QModelIndex& index, CSymbol* node, QByteArray bytes);
  QByteArray MemoryZone(const QModelIndex& index) const;
  void ReadText(const QModelIndex& index, CSymbol* node, U64 address, U32 size);
  CWindow* RequesterWindow() const;

  QList<CSymbol*> m_list;
  QHash<const CSymbol*, int> m_topRows;
};
