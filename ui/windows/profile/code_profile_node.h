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
  void ClearChildren() { m_children.clear(); }
  // Reorders the children by the permutation (new position i holds old child order[i]) and renumbers them.
  void ReorderChildren(const std::vector<int>& order);
  // Takes the other node's children (they keep their heap places) and links them here.
  void TakeChildren(CCodeProfileNode& other);
  // Row = index and parent = this node for every child, down the whole subtree.
  void Relink();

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

  // The fields the statistics walks read for every node come first, beside the child list, so that a
  // node of a tree far larger than the processor's caches costs as few cache lines as can be.
 private:
  std::vector<std::unique_ptr<CCodeProfileNode>> m_children;

 public:
  U32 Kind = CPN_PLACEHOLDER;
  // Marked during a refresh of the statistics: the counts it reads, or those of a descendant, changed.
  U8 StatsDirty = 0;
  U8 ShowFullPath = 0;
  U64 Start = 0;
  CCodeProfileNode* Parent = nullptr;
  CODE_PROFILE_STATS Stats[2];  // 0 unfiltered, 1 filtered
  CODE_PROFILE_MAXIMA Maxima;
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
};

// Walks deeper than this stop (the depth counter grows by the child's index + 1 per level).
constexpr U64 kCodeProfileMaxDepth = 100000000ull;
