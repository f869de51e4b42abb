// One node of the code profile tree (source file, function, source line, instruction or a pseudo group)
// with its two statistics records, and the filter records that exclude nodes from the filtered record.
//
// A node is a value: a copy carries its whole subtree. Nodes are pointed at (parent links, model indexes,
// the model's node index), so children live on the heap, one allocation each, and never move when the
// child list grows; a copy or move relinks the children to their new parent. GUI thread only.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

#include "debuginfo/elfw.h"
#include "foundation/types.h"

// The end of [start, start + size), all ones when it passes the address space's end.
inline U64 CodeProfile_RangeEnd(U64 start, U64 size) { return size > ~0ull - start ? ~0ull : start + size; }
// The id of a node that covers [start, start + size) and has no symbol.
inline U32 CodeProfile_RangeId(U64 start, U64 size) {
  return static_cast<U32>(start) * 31u + static_cast<U32>(CodeProfile_RangeEnd(start, size)) + 22103u;
}

struct CODE_PROFILE_STATS {
  U32 InstCount = 0;
  U32 LineCount = 0;
  U64 FetchCount = 0;
  U64 ExecCount = 0;
  U64 CoveredInstCount = 0;
  U64 PartialInstCount = 0;
  U64 CoveredLineCount = 0;
  U64 PartialLineCount = 0;
  U64 RunCount = 0;
  // The load is derived from the fetch counts when asked for (CCodeProfileDataModel::GetLoad): it follows
  // the root's count, which every refresh changes, and storing it would mean a pass over the whole tree.
  float SrcCoverage = 0;
  float PartialSrcCoverage = 0;
  float InstCoverage = 0;
  float PartialInstCoverage = 0;
};

// The largest values of the filtered record in a subtree, among the nodes not excluded from load (the
// fetch count, the parent-relative load) or from coverage: the bars' references are the root's.
struct CODE_PROFILE_MAXIMA {
  U64 FetchCount = 0;
  float RelativeLoad = 0;
  float InstCoverage = 0;
  float SrcCoverage = 0;
};

class CCodeProfileNode;

// A node's own statistics in the flat arrays: the counts it sums for its parent.
struct CODE_PROFILE_FLAT_RECORD {
  U64 FetchCount = 0;
  U64 ExecCount = 0;
  U32 CoveredInstCount = 0;
  U32 PartialInstCount = 0;
  U32 CoveredLineCount = 0;
  U32 PartialLineCount = 0;
};

// A node's place in the flat arrays and what its statistics read besides its children.
struct CODE_PROFILE_FLAT_NODE {
  U32 FirstChild = 0;
  U32 ChildCount = 0;
  U32 Parent = 0;
  U32 InstCount[2] = {0, 0};
  U32 LineCount[2] = {0, 0};
  U8 Kind = 0;
  U8 Flags = 0;
};

// An instruction's own record from its counts F and N, by the counter store's rules
// (CodeProfile_IsInstCovered); the conditional flag is asked for only when one outcome alone was seen.
template <typename IS_CONDITIONAL>
inline CODE_PROFILE_FLAT_RECORD CodeProfile_InstRecord(U64 fetched, U64 n, IS_CONDITIONAL isConditional) {
  CODE_PROFILE_FLAT_RECORD s;
  s.FetchCount = fetched;
  s.ExecCount = n > fetched ? 0 : fetched - n;
  const bool oneWay = fetched != 0 && (n == 0 || n >= fetched);
  const bool conditional = oneWay && isConditional();
  s.CoveredInstCount = (n > 0 && n < fetched) || (fetched > 0 && n == 0 && !conditional) ? 1 : 0;
  s.PartialInstCount = conditional ? 1 : 0;
  return s;
}

// The statistics of a model's tree as flat arrays indexed by node, in breadth-first order (children
// contiguous, every child after its parent), which the model computes without reaching the nodes: a tree
// of millions of nodes scattered on the heap costs several cache misses per node. A node's records are
// filled from them when read after a computation (CODE_PROFILE_RECORDS).
struct CODE_PROFILE_FLAT_STATS {
  enum : U8 {
    FLAG_BUILT_CHILDREN = 0x1,
    FLAG_DATA_RANGES = 0x2,
    FLAG_DEFERRED = 0x4,   // [Unaccounted] without children: computed after all its siblings
    FLAG_LEAF_INST = 0x8,  // an instruction without children
  };
  // Per node in Bits.
  enum : U8 {
    // An instruction without children below a node other than the root, counting one instruction and no
    // line: without exclusions its parent computes it from its counts, which are all it stores (LeafCounts).
    BIT_DERIVED = 0x1,
    BIT_CONDITIONAL_KNOWN = 0x2,  // of an instruction: looked at once per layout
    BIT_CONDITIONAL = 0x4,
  };
  struct LEAF_COUNTS {
    U64 Fetched = 0;
    U64 NotExecuted = 0;
  };
  // A node's data ranges: DataRanges[First, First + Count), the lowest address Start.
  struct DATA_RANGE_SPAN {
    U64 Start;
    U32 Flat;
    U32 First;
    U32 Count;
    U8 Fetched;  // in the current computation: 0 not looked at yet, 1 nothing fetched, 2 maybe
  };
  U64 Generation = 1;  // grows with every computation
  bool CountersEmpty = true;
  bool AnyTotal = false;    // a fetch total was not 0: the run counts are read
  bool SameRecords = true;  // the filtered record is the unfiltered one (no exclusions)
  std::vector<CCodeProfileNode*> Nodes;
  std::vector<CODE_PROFILE_FLAT_NODE> Layout;
  std::vector<U64> Addresses;  // of the node's own counts: instruction, function entry, line start
  std::vector<U8> Bits;
  // The nodes that are not BIT_DERIVED, but the root, last first: the order of the computation without
  // exclusions, which reads the millions of instructions' counts but not their entries.
  std::vector<U32> Stored;
  // The counts a BIT_DERIVED instruction's records come from without exclusions; with exclusions every
  // node's records are stored.
  std::vector<LEAF_COUNTS> LeafCounts;
  std::vector<ELFW_ADDR_RANGE> DataRanges;
  std::vector<DATA_RANGE_SPAN> DataRangeSpans;  // by node
  std::vector<U32> DataRangeOrder;              // the spans by Start
  std::vector<CODE_PROFILE_FLAT_RECORD> Records[2];
  std::vector<U64> RunCounts;
  std::vector<CODE_PROFILE_MAXIMA> Maxima;
  void Fill(U32 flat, CODE_PROFILE_STATS* out) const;
};

// A node's two records (0 unfiltered, 1 filtered). Attached to a model's flat statistics, they are
// refreshed from them when read after the model computed; written, they hold the written values until
// the next computation. A copy is detached and holds the values read.
class CODE_PROFILE_RECORDS {
 public:
  CODE_PROFILE_RECORDS() = default;
  CODE_PROFILE_RECORDS(const CODE_PROFILE_RECORDS& other) { *this = other; }
  CODE_PROFILE_RECORDS& operator=(const CODE_PROFILE_RECORDS& other) {
    other.Sync();
    if (this != &other) {
      m_records[0] = other.m_records[0];
      m_records[1] = other.m_records[1];
    }
    m_store = nullptr;
    return *this;
  }
  CODE_PROFILE_STATS& operator[](int record) {
    Sync();
    return m_records[record];
  }
  const CODE_PROFILE_STATS& operator[](int record) const {
    Sync();
    return m_records[record];
  }
  // Both records, for a range-for.
  CODE_PROFILE_STATS* begin() {
    Sync();
    return m_records;
  }
  CODE_PROFILE_STATS* end() { return m_records + 2; }
  const CODE_PROFILE_STATS* begin() const {
    Sync();
    return m_records;
  }
  const CODE_PROFILE_STATS* end() const { return m_records + 2; }
  bool IsAttached() const { return m_store != nullptr; }
  // Keeps the current values until the store's next computation.
  void Attach(const CODE_PROFILE_FLAT_STATS* store, U32 flat) {
    Sync();
    m_store = store;
    m_flat = flat;
    m_stamp = store ? store->Generation : 0;
  }

 private:
  void Sync() const {
    if (m_store && m_stamp != m_store->Generation) Refill();
  }
  void Refill() const;
  mutable CODE_PROFILE_STATS m_records[2];
  mutable const CODE_PROFILE_FLAT_STATS* m_store = nullptr;
  mutable U64 m_stamp = 0;
  U32 m_flat = 0;
};

enum CODE_PROFILE_NODE_KIND : U32 {
  CPN_PLACEHOLDER = 0,
  CPN_FUNCTION = 1,
  CPN_FUNCTION_NO_RANGE = 2,
  CPN_SRC_FILE = 3,
  CPN_SRC_LINE = 4,
  CPN_INST = 5,
  CPN_UNACCOUNTED = 6,
  CPN_NO_SOURCE = 7,
  CPN_NO_FUNCTION = 8,
  CPN_NO_LINE = 9,
  CPN_ROOT = 10,
};

struct CODE_PROFILE_FILTER {
  QString Text;
  U64 Address = ~0ull;  // resolved each time the filter is applied; all ones: none
  U8 Include = 0;
  // The resolved address confines the walk to the function that contains it. A bare hexadecimal text
  // ("add", "dead") may as well be a name and does not confine it.
  U8 ScopedByAddress = 0;
};

// Assignment shares both members until one side changes (Qt's implicit sharing).
struct CODE_PROFILE_FILTER_SET {
  QList<CODE_PROFILE_FILTER> Filters;
  QHash<U32, U8> ExcludedIds;  // node id -> 1
};

// While one lives (on the thread that made it), a function's display name is asked of the symbol store once
// per symbol: an export's outline and its rows ask every function's name, and the answer does not change
// within one export.
class CCodeProfileNameMemo {
 public:
  CCodeProfileNameMemo();
  ~CCodeProfileNameMemo();
  CCodeProfileNameMemo(const CCodeProfileNameMemo&) = delete;
  CCodeProfileNameMemo& operator=(const CCodeProfileNameMemo&) = delete;
  // ELFW_GetSymbolDisplayName(handle), kept while a memo lives.
  static QString FunctionName(ELF_SYM_HANDLE handle);
  // How many source files have this bare file name, -1 without a memo (the files are counted once per memo).
  static int BareFileNameCount(const QString& bare);

 private:
  QHash<ELF_SYM_HANDLE, QString> names_;
  QHash<QString, int> bareFileNames_;
  bool bareFileNamesCounted_ = false;
  CCodeProfileNameMemo* outer_;
};

class CCodeProfileNode {
 public:
  CCodeProfileNode() = default;
  // Copies every field but the id, and the whole subtree; the copy's children point to the copy.
  CCodeProfileNode(const CCodeProfileNode& other);
  CCodeProfileNode& operator=(const CCodeProfileNode& other);
  CCodeProfileNode(CCodeProfileNode&& other) noexcept;
  CCodeProfileNode& operator=(CCodeProfileNode&& other) noexcept;
  ~CCodeProfileNode() = default;

  // The node that stands for "no node" where a node must be returned.
  static CCodeProfileNode& Placeholder();

  // ---- children ----
  int ChildCount() const { return static_cast<int>(m_children.size()); }
  CCodeProfileNode& Child(int i) { return *m_children[static_cast<size_t>(i)]; }
  const CCodeProfileNode& Child(int i) const { return *m_children[static_cast<size_t>(i)]; }
  // Appends the child with its row and parent link set.
  CCodeProfileNode& AppendChild(CCodeProfileNode child);
  void ClearChildren() {
    m_children.clear();
    ++s_structureVersion;
  }
  // Reorders the children by the permutation (new position i holds old child order[i]) and renumbers them.
  void ReorderChildren(const std::vector<int>& order);
  // Takes the other node's children (they keep their heap places) and links them here.
  void TakeChildren(CCodeProfileNode& other);
  // Row = index and parent = this node for every child, down the whole subtree.
  void Relink();
  // Grows whenever a node anywhere gains or loses children: a model's flat layout of its tree is current
  // while this has not changed.
  static U64 StructureVersion() { return s_structureVersion; }

  // ---- validity ----
  bool IsValid() const;
  bool HasValidFirstChild() const;
  // The children are built: a valid first child exists.
  bool HasBuiltChildren() const { return HasValidFirstChild(); }

  // ---- identity and names ----
  U32 GetId();
  U64 GetAddress() const;
  CSrcLoc GetSrcLocAtAddress() const;
  QString GetDisplayName();
  QString GetSrcFileDisplayName();
  QString GetFilterText();
  void ClearNameCache();
  bool NeedsRuntimeCodeWarning() const;

  // ---- filter sets ----
  bool IsInSet(const CODE_PROFILE_FILTER_SET& set) { return set.ExcludedIds.contains(GetId()); }
  void AddSubtreeToSet(CODE_PROFILE_FILTER_SET& set, U64 depth);
  void RemoveSubtreeFromSet(CODE_PROFILE_FILTER_SET& set, U64 depth);
  bool AreNoLeavesInSet(const CODE_PROFILE_FILTER_SET& set);

  U32 Kind = CPN_PLACEHOLDER;
  U8 ShowFullPath = 0;
  U64 Start = 0;
  CCodeProfileNode* Parent = nullptr;
  CODE_PROFILE_RECORDS Stats;  // [0] unfiltered, [1] filtered
  QList<ELFW_ADDR_RANGE> DataRanges;
  QList<ELFW_ADDR_RANGE> AddrRanges;
  U64 Size = 0;
  CSrcLoc Loc;
  ELF_SYM_HANDLE SymHandle = 0;
  U32 FileNo = 0;
  U32 Id = 0;
  I32 Row = 0;
  QString Name;

 private:
  void CopyFields(const CCodeProfileNode& other);
  std::vector<std::unique_ptr<CCodeProfileNode>> m_children;
  static inline U64 s_structureVersion = 0;
};

// Walks deeper than this stop (the depth counter grows by the child's index + 1 per level).
constexpr U64 kCodeProfileMaxDepth = 100000000ull;
