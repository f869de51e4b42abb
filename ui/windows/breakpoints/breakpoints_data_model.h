// The model behind the main view of the break and tracepoints window: the GUI's store of code breakpoint
// records and copies of the probe thread's data breakpoints and tracepoints, shown as one tree of four
// columns (check box, type, location, extras): source breakpoints with their derived address breakpoints as
// children, address breakpoints, data breakpoints, tracepoints. The rows are always rebuilt from the probe
// thread's tables; a check box click runs the matching enable or disable command. GUI thread only.
#pragma once

#include <QIcon>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <vector>

#include "target/breakpoint.h"
#include "target/device_bp.h"
#include "target/device_tracepoint.h"
#include "ui/framework/table_model.h"
#include "ui/windows/breakpoints/watchpoint.h"

enum BP_ITEM_KINDS : U32 {
  BPI_SOURCE = 1,
  BPI_ADDRESS = 2,
  BPI_DATA = 3,
  BPI_TRACE_START = 4,
  BPI_TRACE_STOP = 5,
};

struct BP_DESCRIPTION_SPAN {
  I32 Start;
  I32 Length;
  U32 Color;  // RGB
};

// One row. Its identity is its kind with its key, and for a data row the data breakpoint's six identity
// fields: rows of different kinds never stand for each other, nor data breakpoints the probe keeps apart.
class CBreakpointItem {
 public:
  bool SameIdentity(const CBreakpointItem& other) const;
  // The row id of the window framework's per-row state (role 38), mixed from the identity.
  U64 RowId() const;

  U64 Key = 0;
  U32 Kind = 0;   // BP_ITEM_KINDS
  U32 State = 0;  // BP_STATES
  QIcon Icon;
  QString LocationText;
  QString LocationPathText;
  QString KindText;
  QString Description;
  QList<BP_DESCRIPTION_SPAN> Spans;
  CWatchpoint Data;  // a data row's record, whose identity fields tell it apart
  I32 Row = 0;
  std::vector<std::unique_ptr<CBreakpointItem>> Children;
  CBreakpointItem* Parent = nullptr;
};

class CBreakpointsDataModel : public CTableModel {
 public:
  // view: the window's tree view (also the parent).
  explicit CBreakpointsDataModel(QObject* view);
  ~CBreakpointsDataModel() override;

  // Rebuilds everything from the probe thread's tables inside a model reset.
  void Rebuild();
  void Clear() override;

  void SetSourceBreakpoint(const CSrcLoc& loc, BP_STATES state, BP_TYPES type);
  void RemoveSourceBreakpoint(const CSrcLoc& loc);
  void RemoveAllSourceBreakpoints();
  void UpdateSourceBreakpoint(const CBreakpoint& bp);
  void UpdateAddressBreakpoint(const CBreakpoint& bp);
  // Stores a record with all its settings ahead of the probe: a source record as it is, an address record
  // also for the rebuild that first finds its address in the probe's table.
  void StoreSourceBreakpoint(const CBreakpoint& bp);
  void StoreAddressBreakpoint(const CBreakpoint& bp);
  // Whether a hit of the record needs the window's judgement (condition, task filter, skip count).
  static bool NeedsEvaluation(const CBreakpoint& bp);
  // The source breakpoints in key order, then the address breakpoints in address order.
  QList<CBreakpoint> GetAllBreakpoints() const;
  // Source breakpoints and address breakpoints that belong to none (Derived 0), in order.
  static QList<CBreakpoint> FilterAddressOnly(const QList<CBreakpoint>& list);
  // The records behind a row: the default (or empty) record when the row is of another kind or gone.
  CBreakpoint GetBreakpointAt(const QModelIndex& index) const;
  CWatchpoint GetDataBreakpointAt(const QModelIndex& index) const;
  TP GetTracepointAt(const QModelIndex& index) const;
  QWatchpoints FindMatchingDataBreakpoints(const QStringList& args) const;
  // The breakpoint a location text names: a whole hexadecimal text is an address of the address map (a
  // function named "add" reads as one), anything else a source line resolved by the owning window.
  CBreakpoint FindBreakpoint(const QString& text) const;
  TP FindTracepoint(const QString& text) const;
  // The source-map record of a location's line, the address-map record of an address; the default record
  // when there is none.
  CBreakpoint GetSourceBreakpoint(const CSrcLoc& loc) const;
  CBreakpoint GetAddressBreakpoint(U64 address) const;
  bool HasCodeBreakpoints() const { return !m_sourceMap.empty() || !m_addressMap.empty(); }
  // The address breakpoints of a location's breakable addresses, in their order; addresses without one are
  // left out.
  QList<CBreakpoint> GetDerivedBreakpoints(const CSrcLoc& loc) const;

  const QList<TP>& GetTracepoints() const { return m_tracepoints; }
  const QWatchpoints& GetDataBreakpoints() const { return m_dataBreakpoints; }
  // The key of a source location in the source map: file number and line (the column takes no part).
  static U64 SourceKey(const CSrcLoc& loc);

  // ---- item model ----
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 private:
  static CBreakpointItem* Item(const QModelIndex& index) {
    return static_cast<CBreakpointItem*>(index.internalPointer());
  }
  void RebuildAddressMap(const std::vector<BP>& table);
  void PrimeDisasmCache(const std::vector<BP>& table);
  void RefreshSourceBreakpoints();
  CBreakpoint RefreshSourceBreakpoint(const CBreakpoint& bp);
  void RebuildDataBreakpointList();
  void RebuildTracepointList();
  void RebuildRows();
  std::unique_ptr<CBreakpointItem> MakeCodeRow(const CBreakpoint& bp, BP_ITEM_KINDS kind) const;
  std::unique_ptr<CBreakpointItem> MakeDataRow(const CWatchpoint& wp) const;
  std::unique_ptr<CBreakpointItem> MakeTraceRow(const TP& tp) const;
  void MergeRows(std::vector<std::unique_ptr<CBreakpointItem>>* fresh);
  void IndexRows();
  void RegisterSpans();
  void RunCommand(const char* name, const QStringList& args, bool trigger);

  std::map<U64, CBreakpoint> m_addressMap;
  std::map<U64, CBreakpoint> m_sourceMap;
  std::map<U64, CBreakpoint> m_pendingAddress;
  QList<TP> m_tracepoints;
  QWatchpoints m_dataBreakpoints;
  std::vector<std::unique_ptr<CBreakpointItem>> m_rows;
};
