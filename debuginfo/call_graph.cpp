// The static call-graph engine: edges from scanning every function's code through the installed
// callbacks, roots by a memoised walk up the callers, and per node the worst stack use, depth and path
// flags by a memoised walk down the callees.
#include "debuginfo/call_graph.h"

#include <QMutexLocker>
#include <cstdlib>
#include <cstring>

#include "debuginfo/cfa.h"
#include "debuginfo/elfw.h"

// Keeps one module-wide graph in which a node is addressed by its row, while the edge lists name
// functions by ELF symbol index; the symbol map links the two. The passes build on each other:
// allocate the tables, fill the map, initialise the nodes, add the edges, find the roots, then
// measure rows. Root finding and measuring share the measured mark, so root finding has to come
// first and resets it. The path queries at the end read the totals and edges that these passes
// leave in the nodes. CallGraph_Clear drops the tables and the scan callbacks, so both must be set
// up again afterwards.
ELF_FILE* CallGraph_File = nullptr;
CALLGRAPH_NODE* CallGraph_Nodes = nullptr;
U32 CallGraph_RowCount = 0;
U32* CallGraph_SymbolRows = nullptr;
U32 CallGraph_SymbolCount = 0;
CALLGRAPH_INST_FILTER CallGraph_InstFilter = nullptr;
CALLGRAPH_CALL_TARGET CallGraph_CallTarget = nullptr;
CALLGRAPH_UNRESOLVED_TEST CallGraph_UnresolvedTest = nullptr;
CALLGRAPH_STACK_ESTIMATE CallGraph_StackEstimate = nullptr;
CALLGRAPH_CALLEE_EXPANSION CallGraph_CalleeExpansion = nullptr;
CALLGRAPH_MESSAGE CallGraph_Message = nullptr;
// Caps the recursion of both walks, up the callers and down the callees. CallGraph_Clear leaves
// this and the message callback as they are.
U32 CallGraph_DepthLimit = 30;
I32 CallGraph_LastMeasuredRow = -1;
U32 CallGraph_MaxDepth = 0;
U32 CallGraph_RootCount = 0;

namespace {

constexpr U64 kAllOnes = ~0ull;
constexpr U64 kMaxFunctionSize = 100000000;
// Also the number of entries a path buffer for CallGraph_FindWorstStackPath needs, since it writes
// at most index 31.
constexpr U32 kWorstPathDepth = 32;
constexpr U32 kFindPathDepth = 31;
// Shared by a whole path search through its step counter, because the number of distinct paths can
// grow exponentially with depth.
constexpr U64 kStepBudget = 10000000;

bool ListInit(CALLGRAPH_LIST* list) {
  *list = {};
  list->items = static_cast<U64*>(std::calloc(4, sizeof(U64)));
  if (!list->items) return false;
  list->capacity = 4;
  return true;
}

void ListFree(CALLGRAPH_LIST* list) {
  std::free(list->items);
  *list = {};
}

// Drops the value when the list was never initialised or cannot grow, so count never passes
// capacity.
void ListAppend(CALLGRAPH_LIST* list, U64 value) {
  if (!list->items) return;
  if (list->count == list->capacity) {
    // Keeps the doubled capacity within 32 bits.
    if (list->capacity > 0x7FFFFFFFu / sizeof(U64)) return;
    U32 grown = list->capacity * 2;
    // The result goes to a separate pointer first: a failed realloc leaves the old block valid and
    // still owned by the list.
    U64* items = static_cast<U64*>(std::realloc(list->items, grown * sizeof(U64)));
    if (!items) return;
    list->items = items;
    list->capacity = grown;
  }
  list->items[list->count++] = value;
}

bool ValidRow(I32 row) { return row >= 0 && static_cast<U32>(row) < CallGraph_RowCount && CallGraph_Nodes; }

// A symbol that has no row in the table is treated like an unresolved call from here on.
U64 RowOfSymbolOrUnknown(U64 symbol) {
  I32 row = symbol > 0xFFFFFFFFull ? -1 : CallGraph_GetRowOfSymbol(static_cast<U32>(symbol));
  return row < 0 ? CALLGRAPH_UNKNOWN_CALLEE : static_cast<U64>(row);
}

}  // namespace

void CallGraph_Clear() {
  if (CallGraph_Nodes) {
    // The lists belong to the nodes, so they go before the node table, while the row count still
    // holds. Nodes never initialised are zero-filled, and freeing their null items does nothing.
    for (U32 i = 0; i < CallGraph_RowCount; ++i) {
      CALLGRAPH_NODE& n = CallGraph_Nodes[i];
      ListFree(&n.callees);
      ListFree(&n.callSites);
      ListFree(&n.callers);
      ListFree(&n.rootCallers);
    }
  }
  std::free(CallGraph_Nodes);
  std::free(CallGraph_SymbolRows);
  CallGraph_Nodes = nullptr;
  CallGraph_SymbolRows = nullptr;
  CallGraph_File = nullptr;
  CallGraph_InstFilter = nullptr;
  CallGraph_CallTarget = nullptr;
  CallGraph_UnresolvedTest = nullptr;
  CallGraph_StackEstimate = nullptr;
  CallGraph_CalleeExpansion = nullptr;
  CallGraph_RowCount = 0;
  CallGraph_SymbolCount = 0;
  CallGraph_MaxDepth = 0;
  CallGraph_RootCount = 0;
  CallGraph_LastMeasuredRow = -1;
}

// Overwrites the table pointers without freeing them, so CallGraph_Clear has to run before a
// second allocation. The zero-filled map sends each symbol to row 0, a real row; symbols without a
// node need an entry of rowCount or more before any lookup.
I32 CallGraph_Allocate(U32 rowCount, U32 symbolCount) {
  CallGraph_Nodes =
      rowCount ? static_cast<CALLGRAPH_NODE*>(std::calloc(rowCount, sizeof(CALLGRAPH_NODE))) : nullptr;
  CallGraph_SymbolRows = symbolCount ? static_cast<U32*>(std::calloc(symbolCount, sizeof(U32))) : nullptr;
  if ((rowCount && !CallGraph_Nodes) || (symbolCount && !CallGraph_SymbolRows)) {
    std::free(CallGraph_Nodes);
    std::free(CallGraph_SymbolRows);
    CallGraph_Nodes = nullptr;
    CallGraph_SymbolRows = nullptr;
    CallGraph_RowCount = CallGraph_SymbolCount = 0;
    return -1;
  }
  CallGraph_RowCount = rowCount;
  CallGraph_SymbolCount = symbolCount;
  return 0;
}

I32 CallGraph_GetRowOfSymbol(U32 symbol) {
  if (symbol >= CallGraph_SymbolCount || !CallGraph_SymbolRows) return -1;
  U32 row = CallGraph_SymbolRows[symbol];
  // An entry at or above the row count is how the map says that a symbol has no node.
  return row < CallGraph_RowCount ? static_cast<I32>(row) : -1;
}

I32 CallGraph_InitFunctionNode(CALLGRAPH_NODE* node, U32 symbol) {
  if (!node) return -1;
  // The ELF module and libdwarf are shared with the probe thread's queries.
  QMutexLocker<QRecursiveMutex> lock(&ELFW_Lock);
  ELF_FILE* file = CallGraph_File;
  const ELF_SYM_HANDLE handle = ELF_GetElfSymbolHandleInSlot(file, symbol);
  // All ones marks a bound that was not filled in. Once relocation ranges exist the node holds
  // relocated addresses, which are the ones the code scan walks.
  U64 range[2] = {kAllOnes, kAllOnes};
  if (ELF_GetRelocRangeCount() != 0)
    ELF_GetRelocatedAddrRanges(handle, 1, range);
  else
    ELF_GetSymbolAddrRanges(handle, 1, range);
  if (range[0] == kAllOnes) return -1;
  if (!ListInit(&node->callees) || !ListInit(&node->callSites) || !ListInit(&node->callers) ||
      !ListInit(&node->rootCallers)) {
    // Lists that ListInit did not reach are freed too, which relies on the node having been
    // zero-filled beforehand.
    ListFree(&node->callees);
    ListFree(&node->callSites);
    ListFree(&node->callers);
    ListFree(&node->rootCallers);
    return -1;
  }
  node->symbol = symbol;
  const U64 alignment = ELFW_GetInstAlignment();
  // Rounds down to an instruction boundary: with an alignment of 2, 0x8001 becomes 0x8000. An
  // unknown end stays all ones, so the size test below rejects it.
  node->start = range[0] - range[0] % alignment;
  node->end = range[1] == kAllOnes ? kAllOnes : range[1] - range[1] % alignment;
  I32 frame = -1;
  if (ELF_IsFileReady(file)) {
    // The frame lookup takes the address as linked, so the relocation is undone first.
    U64 pc = ELF_GetRelocRangeCount() != 0 ? ELF_UnrelocateAddr(node->start, 0) : node->start;
    frame = ELF_GetMaxFrameSize(file, pc);
  }
  I32 estimate = CallGraph_StackEstimate ? CallGraph_StackEstimate(static_cast<I32>(symbol)) : 0;
  // The larger figure wins. A frame size of -1, meaning no frame entry was found, loses to the
  // default estimate of 0.
  node->ownStack = frame > estimate ? frame : estimate;
  // A function at address 0 is accepted but gets an empty range, so its code is not scanned for
  // calls.
  if (node->start == 0) {
    node->end = 0;
    return 0;
  }
  if (node->start < node->end && node->end - node->start <= kMaxFunctionSize) return 0;
  if (node->start < node->end && CallGraph_Message)
    CallGraph_Message("function size invalid or exceeding limit for call graph analysis");
  // The node keeps its symbol, lists and stack figure despite the failure; the empty range only
  // keeps the edge scan away from it.
  node->start = node->end = 0;
  return -1;
}

// Each side is recorded only if it has a row. CALLGRAPH_UNKNOWN_CALLEE is no valid symbol index,
// so an unresolved call lands in the caller's lists alone. Callee and call site are appended
// together to keep the two lists parallel.
void CallGraph_AddCall(U32 callerSymbol, U32 calleeSymbol, U64 callSite) {
  I32 callerRow = CallGraph_GetRowOfSymbol(callerSymbol);
  I32 calleeRow = CallGraph_GetRowOfSymbol(calleeSymbol);
  if (callerRow >= 0) {
    ListAppend(&CallGraph_Nodes[callerRow].callees, calleeSymbol);
    ListAppend(&CallGraph_Nodes[callerRow].callSites, callSite);
  }
  // A call of a function to itself is kept as an edge (the window shows it as a recursion) but does
  // not make the function called from elsewhere: a function that only calls itself stays a root.
  if (calleeRow >= 0 && callerSymbol != calleeSymbol)
    ListAppend(&CallGraph_Nodes[calleeRow].callers, callerSymbol);
}

void CallGraph_BuildEdges() { CallGraph_BuildEdgesOfRows(0, CallGraph_RowCount); }

// Appends without looking for duplicates, so a row scanned twice gets its calls twice.
void CallGraph_BuildEdgesOfRows(U32 first, U32 end) {
  const U64 alignment = ELFW_GetInstAlignment();
  if (end > CallGraph_RowCount) end = CallGraph_RowCount;
  for (U32 row = first; row < end; ++row) {
    const CALLGRAPH_NODE& node = CallGraph_Nodes[row];
    if (node.start >= node.end) continue;
    // Steps by the instruction alignment, not by instruction length. With an alignment of 2, the
    // middle of a 4-byte instruction is visited as well, and it is up to the filter to reject it.
    for (U64 a = node.start; a < node.end; a += alignment) {
      if (CallGraph_InstFilter && !CallGraph_InstFilter(a)) continue;
      U64 target = kAllOnes;
      // A missing callback, a non-zero result and a target left at all ones all count as no known
      // target; only the unresolved test can then still record an edge.
      if (!CallGraph_CallTarget || CallGraph_CallTarget(a, &target) != 0 || target == kAllOnes) {
        if (CallGraph_UnresolvedTest && CallGraph_UnresolvedTest(a))
          CallGraph_AddCall(node.symbol, static_cast<U32>(CALLGRAPH_UNKNOWN_CALLEE), a);
        continue;
      }
      const U64 t = target - target % alignment;
      // Taken per resolved call, not for the whole scan, so other threads' queries can run in
      // between.
      QMutexLocker<QRecursiveMutex> lock(&ELFW_Lock);
      const U64 unrelocated = ELF_UnrelocateAddr(t, 0);
      I32 callee = ELF_FindElfSymbolByAddr(CallGraph_File, unrelocated, false);
      if (callee < 0) continue;
      const ELF_SYMBOL* symbol = ELF_GetElfSymbol(CallGraph_File, static_cast<U32>(callee));
      const U32 type = symbol ? symbol->st_info & 0xF : 0;
      // The low four bits of st_info are the ELF symbol type: 2 is STT_FUNC, and 13 is the
      // processor-specific type that ARM uses for Thumb functions.
      if (type != 2 && type != 13) continue;
      const ELF_SYM_HANDLE handle = ELF_GetElfSymbolHandleInSlot(CallGraph_File, static_cast<U32>(callee));
      // Only a target at the symbol's own address counts as a call. A branch into the middle of a
      // function adds no edge, not even an unknown one.
      if (ELF_RelocateAddr(ELF_GetElfSymbolValue(handle), 0, 0) != t) continue;
      CallGraph_AddCall(node.symbol, static_cast<U32>(callee), a);
    }
  }
}

// The values are rows, unlike the symbol indexes in the other edge lists.
void CallGraph_AddUnique(CALLGRAPH_NODE* node, U64 value) {
  for (U32 i = 0; i < node->rootCallers.count; ++i)
    if (node->rootCallers.items[i] == value) return;
  ListAppend(&node->rootCallers, value);
}

// Returns 1 if the row is itself a root, 0 if its rootCallers list is filled, and -1, -2 or -3 for
// the depth limit, an invalid row or a row already on the path. With main calling a and a calling
// b, asking for b first gives a the list {main}, and b then copies it. Callers with a negative
// result contribute nothing.
I32 CallGraph_CollectRoots(U32 depth, I32 row, U8* pathBuffer) {
  if (depth > CallGraph_DepthLimit) return -1;
  if (!ValidRow(row)) return -2;
  // Tested before the measured mark, so a cycle ends here instead of recursing.
  if (pathBuffer[row]) return -3;
  CALLGRAPH_NODE& node = CallGraph_Nodes[row];
  if (node.measured) return 0;
  if (node.callers.count == 0) return 1;
  pathBuffer[row] = 1;
  for (U32 i = 0; i < node.callers.count; ++i) {
    I32 r = CallGraph_GetRowOfSymbol(static_cast<U32>(node.callers.items[i]));
    I32 c = CallGraph_CollectRoots(depth + 1, r, pathBuffer);
    if (c == 1) {
      CallGraph_AddUnique(&node, static_cast<U64>(r));
    } else if (c == 0) {
      // r cannot be the row itself, whose path mark would have given -3, so the list being read is
      // not the one growing.
      const CALLGRAPH_LIST& roots = CallGraph_Nodes[r].rootCallers;
      for (U32 k = 0; k < roots.count; ++k) CallGraph_AddUnique(&node, roots.items[k]);
    }
  }
  node.measured = 1;
  pathBuffer[row] = 0;
  return 0;
}

// Runs after all edges are in and before any measuring: a row already marked measured would be
// skipped.
void CallGraph_FindRoots() {
  if (CallGraph_SymbolCount == 0 || !CallGraph_Nodes) return;
  // The walk clears every mark it sets before it returns: one buffer serves every row (one per row made
  // the pass quadratic in the number of functions).
  U8* path = static_cast<U8*>(std::calloc(CallGraph_RowCount, 1));
  if (path)
    for (U32 row = 0; row < CallGraph_RowCount; ++row) CallGraph_CollectRoots(0, static_cast<I32>(row), path);
  std::free(path);
  CallGraph_RootCount = 0;
  for (U32 row = 0; row < CallGraph_RowCount; ++row) {
    CALLGRAPH_NODE& node = CallGraph_Nodes[row];
    // Hands the mark back cleared, as CallGraph_MeasureDepth uses it for its own results.
    node.measured = 0;
    for (U32 i = 0; i < node.callees.count; ++i)
      if ((node.callees.items[i] & 0xFFFFFFFFull) == CALLGRAPH_UNKNOWN_CALLEE) node.unresolvedCalls = 1;
    if (node.callers.count == 0) {
      node.root = 1;
      ++CallGraph_RootCount;
    }
  }
}

// Works in two passes, counting the rows and then filling them. Callees are translated from
// symbols to rows, and duplicates are kept.
U32 CallGraph_GetCallees(I32 row, U64** out) {
  if (out) *out = nullptr;
  if (!ValidRow(row) || !out) return 0;
  const CALLGRAPH_NODE& node = CallGraph_Nodes[row];
  if (node.callees.count == 0) return 0;
  // Unknown callees may expand to several rows through the expansion callback.
  U64 total = 0;
  for (U32 i = 0; i < node.callees.count; ++i) {
    // With no buffer the callback only reports how many rows it would write; 0 means no expansion,
    // and the call stays a single unknown entry.
    U32 extra = node.callees.items[i] == CALLGRAPH_UNKNOWN_CALLEE && CallGraph_CalleeExpansion
                    ? CallGraph_CalleeExpansion(static_cast<U32>(row), i, 0, nullptr)
                    : 0;
    total += extra ? extra : 1;
  }
  if (total > 0xFFFFFFFFull) return 0;
  U64* rows = static_cast<U64*>(std::calloc(total, sizeof(U64)));
  if (!rows) return 0;
  U64 n = 0;
  for (U32 i = 0; i < node.callees.count && n < total; ++i) {
    const U64 callee = node.callees.items[i];
    if (callee == CALLGRAPH_UNKNOWN_CALLEE && CallGraph_CalleeExpansion) {
      U32 want = CallGraph_CalleeExpansion(static_cast<U32>(row), i, 0, nullptr);
      if (want) {
        // The callback is asked again and could answer differently, so the room left decides: with
        // 3 entries in total, 1 used and 5 wanted, it may write 2.
        const U32 capacity = static_cast<U32>(total - n < want ? total - n : want);
        const U32 written = CallGraph_CalleeExpansion(static_cast<U32>(row), i, capacity, rows + n);
        n += written < capacity ? written : capacity;
        continue;
      }
    }
    rows[n++] = callee == CALLGRAPH_UNKNOWN_CALLEE ? CALLGRAPH_UNKNOWN_CALLEE : RowOfSymbolOrUnknown(callee);
  }
  *out = rows;
  return static_cast<U32>(n);
}

// Measures the callees first and then derives the row's figures from theirs, storing them in the
// node. The result only tells whether the node can be read: 0 for yes, -1 for the depth limit, -2
// for an invalid row, -3 for a row already on the path.
I32 CallGraph_MeasureDepth(U32 depth, I32 row, U64* stepCounter, U32* maxDepth, U8* pathBuffer) {
  U64* callees = nullptr;
  const U32 calleeCount = CallGraph_GetCallees(row, &callees);
  // Raised before the limit is tested, so with a limit of 30 it can reach 31.
  if (depth > *maxDepth) *maxDepth = depth;
  ++*stepCounter;
  I32 result = 0;
  if (depth > CallGraph_DepthLimit) {
    result = -1;
  } else if (!ValidRow(row)) {
    result = -2;
  } else if (pathBuffer[row]) {
    // Marks only the row where the cycle closes: measuring a, with a calling b and b calling a,
    // marks a and not b.
    CallGraph_Nodes[row].recursive = 1;
    result = -3;
  } else if (!CallGraph_Nodes[row].measured) {
    pathBuffer[row] = 1;
    // Known paths end in a leaf, open ones at a call that could not be followed. The minimum value
    // stands for no such path and lies below any real size.
    I32 knownMax = CALLGRAPH_MIN_STACK, openMax = CALLGRAPH_MIN_STACK;
    U64 codeMax = 0;
    U32 flagsOr = 0, pathBits = 0;
    for (U32 i = 0; i < calleeCount; ++i) {
      // The unknown marker does not fit a row number, so it becomes -1 and comes back as -2.
      const I32 callee = callees[i] > 0x7FFFFFFFull ? -1 : static_cast<I32>(callees[i]);
      const I32 c = CallGraph_MeasureDepth(depth + 1, callee, stepCounter, maxDepth, pathBuffer);
      I32 known = CALLGRAPH_MIN_STACK, open = 0;
      U64 code = 0;
      U32 flags = 0;
      if (c == -1 || c == -2 || c == -3) {
        flags = c == -1   ? CALLGRAPH_PATH_DEPTH_LIMIT
                : c == -2 ? CALLGRAPH_PATH_UNRESOLVED
                          : CALLGRAPH_PATH_RECURSION;
        // A callee that cannot be followed counts as an open path of 0 bytes. It supplies the open
        // bits only while no open path has been found; later ones cannot beat 0.
        if (openMax < 0)
          pathBits = c == -1   ? CALLGRAPH_OPEN_DEPTH_LIMIT
                     : c == -2 ? CALLGRAPH_OPEN_UNRESOLVED
                               : CALLGRAPH_OPEN_RECURSION;
      } else {
        const CALLGRAPH_NODE& n = CallGraph_Nodes[callee];
        known = n.knownPathStack;
        open = n.openPathStack;
        code = n.pathCodeSize;
        flags = n.pathFlags;
        if (open > openMax)
          pathBits = n.pathFlags &
                     (CALLGRAPH_OPEN_RECURSION | CALLGRAPH_OPEN_UNRESOLVED | CALLGRAPH_OPEN_DEPTH_LIMIT);
      }
      if (known > knownMax) knownMax = known;
      if (open > openMax) openMax = open;
      if (code > codeMax) codeMax = code;
      flagsOr |= flags;
    }
    CALLGRAPH_NODE& node = CallGraph_Nodes[row];
    if (calleeCount == 0) knownMax = 0;
    const I64 own = node.ownStack > 0 ? node.ownStack : 0;
    // Adds in 64 bits and clamps. An absent path stays hugely negative: 64 plus the minimum is
    // -2147483583, which still loses to any real path in the caller.
    auto add = [own](I32 v) {
      I64 sum = own + v;
      return static_cast<I32>(sum < CALLGRAPH_MIN_STACK ? CALLGRAPH_MIN_STACK
                              : sum > 0x7FFFFFFF        ? 0x7FFFFFFF
                                                        : sum);
    };
    // With 16 bytes of its own, a leaf callee of 32 and one unresolved call, the known path is 48,
    // the open path 16 and the total 48.
    node.totalStack = calleeCount == 0 ? static_cast<I32>(own) : add(knownMax > openMax ? knownMax : openMax);
    node.knownPathStack = add(knownMax);
    node.openPathStack = add(openMax);
    node.pathCodeSize = node.end - node.start + codeMax;
    // The path bits gather from all callees, while the open bits describe only the largest open
    // path, so the callees' own open bits are masked out first.
    node.pathFlags =
        (flagsOr & ~(CALLGRAPH_OPEN_RECURSION | CALLGRAPH_OPEN_UNRESOLVED | CALLGRAPH_OPEN_DEPTH_LIMIT)) |
        pathBits;
    node.depth = static_cast<I32>(*maxDepth - depth);
    node.measured = 1;
    pathBuffer[row] = 0;
  }
  std::free(callees);
  return result;
}

// Returns -1 if the row is the one measured last, otherwise 0, even when nothing could be
// measured. CallGraph_MaxDepth only grows until the next clear.
I32 CallGraph_UpdateMaxDepth(I32 row) {
  if (row == CallGraph_LastMeasuredRow) return -1;
  if (CallGraph_RowCount == 0) return 0;
  CallGraph_LastMeasuredRow = row;
  U8* path = static_cast<U8*>(std::calloc(CallGraph_RowCount, 1));
  if (!path) return 0;
  U64 steps = 0;
  U32 maxDepth = 0;
  CallGraph_MeasureDepth(0, row, &steps, &maxDepth, path);
  std::free(path);
  if (maxDepth > CallGraph_MaxDepth) CallGraph_MaxDepth = maxDepth;
  return 0;
}

I32 CallGraph_GetStackTotal(I32 row) { return ValidRow(row) ? CallGraph_Nodes[row].totalStack : -1; }

// Follows the callee with the largest total at each level, so the rows must have been measured. It
// writes the rows below the start, not the start itself, and returns their number; call it with
// depth 0.
U32 CallGraph_FindWorstStackPath(I32 row, U32 depth, U64* stepCounter, I32* path) {
  if (!ValidRow(row) || depth >= kWorstPathDepth || *stepCounter > kStepBudget) return 0;
  U64* callees = nullptr;
  const U32 count = CallGraph_GetCallees(row, &callees);
  if (count == 0) return 0;
  I32 picked = -1, best = -1;
  for (U32 i = 0; i < count; ++i) {
    const I32 callee = callees[i] > 0x7FFFFFFFull ? -1 : static_cast<I32>(callees[i]);
    const I32 total = CallGraph_GetStackTotal(callee);
    // Unknown callees have a total of -1 and drop out here; of equal totals the first one stays.
    if (callee == row || total < 0 || total <= best) continue;
    bool onPath = false;
    for (U32 k = 0; k < depth && !onPath; ++k) onPath = path[k] == callee;
    if (onPath) continue;
    best = total;
    picked = callee;
  }
  std::free(callees);
  if (picked < 0) return 0;
  path[depth] = picked;
  ++*stepCounter;
  return 1 + CallGraph_FindWorstStackPath(picked, depth + 1, stepCounter, path);
}

// Depth-first search that returns the number of rows from start to target, both included. The path
// is filled from the back as the recursion unwinds: for a calling b calling c, c finds itself at
// depth 2 and returns 3, then path[2], path[1] and path[0] are set. A 0 can also mean that the
// depth or step limit was hit.
U32 CallGraph_FindPath(I32 row, I32 targetRow, U32 depth, U64* stepCounter, I32* path) {
  if (!ValidRow(row) || depth >= kFindPathDepth || *stepCounter > kStepBudget) return 0;
  if (row == targetRow) {
    if (depth == 0) path[0] = row;
    return depth + 1;
  }
  U64* callees = nullptr;
  const U32 count = CallGraph_GetCallees(row, &callees);
  U32 found = 0;
  for (U32 i = 0; i < count && !found; ++i) {
    const I32 callee = callees[i] > 0x7FFFFFFFull ? -1 : static_cast<I32>(callees[i]);
    if (callee == row) continue;
    ++*stepCounter;
    found = CallGraph_FindPath(callee, targetRow, depth + 1, stepCounter, path);
    if (found) path[depth + 1] = callee;
  }
  std::free(callees);
  if (found && depth == 0) path[0] = row;
  return found;
}
