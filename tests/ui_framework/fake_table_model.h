// A small tree model over the table model base, as the concrete windows' models are built: each row a
// node with its cell texts, optional sort values, entry-row and group marks and an optional value node.
#pragma once

#include <QList>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <ostream>
#include <vector>

#include "ui/framework/table_model.h"

// Serves an in-memory tree of rows through the Qt model interface and counts how often cell data
// is asked for. Each index carries a raw pointer to its row node, so finding a cell or a parent
// needs no search. Nodes are owned from the root down and keep their addresses while rows are
// added. Adding a row announces nothing: a test fills the tree through the root and then signals a
// reset, or hands in a whole new tree. Indexes taken before a reset must not be used after it.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

struct FakeRow {
  QStringList Cells;
  QList<QVariant> SortValues;  // per column; invalid where the cell has none
  bool Entry = false;
  bool Group = false;
  const CSymbol* Symbol = nullptr;
  TABLE_FUNCTION_INFO Function{0, false};
  bool HasFunction = false;
  FakeRow* Parent = nullptr;
  int Row = 0;
  std::vector<std::unique_ptr<FakeRow>> Children;

  // Row is the child count before the push, so the first child gets 0. The returned pointer stays
  // owned by this row and serves to set marks or add children below it.
  FakeRow* Add(QStringList cells, QList<QVariant> sortValues = {}) {
    auto child = std::make_unique<FakeRow>();
    child->Cells = std::move(cells);
    child->SortValues = std::move(sortValues);
    child->Parent = this;
    child->Row = static_cast<int>(Children.size());
    Children.push_back(std::move(child));
    return Children.back().get();
  }
};

class FakeTableModel : public CTableModel {
 public:
  FakeTableModel(QObject* view, QStringList headers, QList<int> columnFlags)
      : CTableModel(view), m_headers(std::move(headers)), m_flags(std::move(columnFlags)) {
    m_root = std::make_unique<FakeRow>();
  }

  FakeRow* Root() { return m_root.get(); }
  // Replaces every row, as a window re-populates its model.
  void Reset(std::unique_ptr<FakeRow> root) {
    // Indexes hold raw pointers into the old tree, which the assignment below destroys, so the
    // swap has to lie between the two reset calls.
    BeginResetModel();
    m_root = std::move(root);
    EndResetModel();
  }
  // Announces rows added through Root() since the last reset.
  void Refresh() {
    BeginResetModel();
    EndResetModel();
  }
  void SetColumnFlags(QList<int> flags) { m_flags = std::move(flags); }
  // Cell texts asked for, as a window's model computes them (a source location, a formatted value).
  mutable int DisplayReads = 0;
  mutable int SortValueReads = 0;
  // Entry-row and group marks asked for.
  mutable int MarkReads = 0;

  static FakeRow* Node(const QModelIndex& index) { return static_cast<FakeRow*>(index.internalPointer()); }

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override {
    const FakeRow* p = parent.isValid() ? Node(parent) : m_root.get();
    if (row < 0 || column < 0 || column >= columnCount() || row >= static_cast<int>(p->Children.size()))
      return QModelIndex();
    return createIndex(row, column, p->Children[static_cast<size_t>(row)].get());
  }
  QModelIndex parent(const QModelIndex& child) const override {
    if (!child.isValid()) return QModelIndex();
    FakeRow* p = Node(child)->Parent;
    // Top-level rows have the hidden root as their parent, which Qt expects as an invalid index.
    // Reset moves only the owning pointer, so a new root keeps the address its children stored.
    if (!p || p == m_root.get()) return QModelIndex();
    return createIndex(p->Row, 0, p);
  }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    const FakeRow* p = parent.isValid() ? Node(parent) : m_root.get();
    return static_cast<int>(p->Children.size());
  }
  int columnCount(const QModelIndex& = QModelIndex()) const override {
    return static_cast<int>(m_headers.size());
  }
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
    if (!index.isValid()) return QVariant();
    const FakeRow* n = Node(index);
    switch (role) {
      case Qt::DisplayRole:
        ++DisplayReads;
        // A row may have fewer cells than there are headers: with one cell under four headers,
        // columns 1 to 3 answer empty text. Missing sort values below answer an invalid QVariant.
        return index.column() < n->Cells.size() ? n->Cells[index.column()] : QString();
      case ROLE_SORT_VALUE:
        ++SortValueReads;
        return index.column() < n->SortValues.size() ? n->SortValues[index.column()] : QVariant();
      case ROLE_ENTRY_ROW:
        ++MarkReads;
        return n->Entry ? QVariant(true) : QVariant();
      case ROLE_SORT_GROUP:
        ++MarkReads;
        return n->Group;
      default:
        return CTableModel::data(index, role);
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override {
    if (orientation == Qt::Horizontal && section >= 0 && section < m_headers.size()) {
      if (role == ROLE_COLUMN_FLAGS) return section < m_flags.size() ? m_flags[section] : 0;
      if (role == Qt::DisplayRole) return m_headers[section];
    }
    return CTableModel::headerData(section, orientation, role);
  }
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override {
    // Accepts only the removal of all top-level rows at once. With three rows, (0, 3) succeeds,
    // while (0, 2) changes nothing and returns false.
    if (parent.isValid() || row != 0 || count != rowCount()) return false;
    m_root->Children.clear();
    return true;
  }
  const CSymbol* GetRowSymbol(const QModelIndex& index) const override {
    return index.isValid() ? Node(index)->Symbol : nullptr;
  }
  bool GetRowFunction(const QModelIndex& index, TABLE_FUNCTION_INFO* info) const override {
    if (!index.isValid() || !Node(index)->HasFunction) return false;
    *info = Node(index)->Function;
    return true;
  }

 private:
  QStringList m_headers;
  QList<int> m_flags;
  std::unique_ptr<FakeRow> m_root;
};
