// The instruction trace window's display model: the trace store seen as trace blocks (stretches between
// halts), each split into function blocks (runs of entries in one function) of instruction rows. It holds
// counts, function handles and pixel heights only; a row's address is read from the store when needed.
// Every list is newest first and every pixel offset counts upwards from the newest end.
//
// Instruction indexes, offsets and heights are 64-bit: the store may hold far more entries than 32-bit
// sums of rows and pixels can count. Widget-free; GUI thread only.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "debuginfo/elf.h"
#include "foundation/types.h"
#include "ui/widgets/trace_item_pos.h"

// The kind of a trace block that continues into the next older block: it has no status band.
constexpr I32 TRACE_BLOCK_CONTINUED = 11;
// A trace block is split once it holds this many function blocks.
constexpr I64 kTraceMaxFuncBlocksPerBlock = 10000;
// Store entries per rebuild slice.
constexpr I64 kTraceRebuildSlice = 200000;

struct FUNC_BLOCK {
  U8 Expanded = 1;
  I64 FirstInstOffset = 0;  // from the trace block's first instruction
  I64 Offset = 0;           // pixels from the trace block's newest edge
  ELF_SYM_HANDLE Function = 0;
};

struct TRACE_BLOCK {
  I32 Kind = 0;  // the halt reason that ended the block, or TRACE_BLOCK_CONTINUED
  I64 FirstInst = 0;
  I64 FirstFuncBlock = 0;
  I64 Offset = 0;
  I64 Height = 0;
  I64 InstCount = 0;
  std::deque<FUNC_BLOCK> FuncBlocks;
};

// How addresses map to functions: the innermost function at an address and a function's address range
// (start, size). Replaceable so that benchmarks need no program file.
struct TRACE_FUNC_LOOKUP {
  ELF_SYM_HANDLE (*FunctionAt)(U64 address);
  void (*Range)(ELF_SYM_HANDLE function, U64* start, U64* size);
};

class CInstTraceModel {
 public:
  CInstTraceModel();

  // R: height of an instruction row; H: height of a header row. Heights follow at the next update.
  void SetMetrics(I64 rowHeight, I64 headerHeight);
  I64 GetRowHeight() const { return m_rowHeight; }
  I64 GetHeaderHeight() const { return m_headerHeight; }
  // trunc(1.1 x H): the status band under a trace block.
  I64 GetBandHeight() const { return m_headerHeight * 11 / 10; }
  void SetFuncLookup(const TRACE_FUNC_LOOKUP& lookup) { m_lookup = lookup; }

  // ---- queries ----
  I64 GetBlockCount() const { return static_cast<I64>(m_blocks.size()); }
  const TRACE_BLOCK* GetBlock(I64 block) const;
  I64 GetInstCount() const;
  I64 GetFuncBlockCount() const;
  const FUNC_BLOCK* GetFuncBlockAt(I64 index) const;
  const FUNC_BLOCK* GetFuncBlockInBlock(I64 block, I64 local) const;
  const FUNC_BLOCK* GetLastFuncBlockInBlock(I64 block) const;
  I64 GetFuncBlockFirstInst(I64 index) const;
  I64 GetFuncBlockInstCount(I64 index) const;
  I64 GetFuncBlockInstCountInBlock(I64 block, I64 local) const;
  I64 GetFuncBlockOffset(I64 index) const;
  I64 GetFuncBlockHeight(I64 index) const;
  // Floor searches: the block holding a window instruction index or a global function block index; -1
  // when none.
  I64 FindBlockOfInst(I64 inst) const;
  I64 FindBlockOfFuncBlock(I64 index) const;
  // The block of a function block and its position there; false when out of range.
  bool Locate(I64 index, I64* block, I64* local) const;
  // Pixels from the newest end to the far edge of the oldest block.
  I64 GetContentHeight() const;

  // ---- changes ----
  TRACE_BLOCK* InsertTraceBlock(I64 index, I32 kind);
  void RemoveTraceBlock(I64 index);
  void ClearTraceBlocks();
  void RemoveFirstFuncBlock(I64 block);
  void TrimOldest(I64 count);
  void UpdateBlockHeight(I64 block);
  void UpdateAllBlockHeights();
  void UpdateBlockOffsets();
  // Adds count program counters (newest first) as in one read: newBlock starts a trace block at index 0
  // (kind 11 when continuation), dropHeadRow first removes block 0's current-PC row.
  void AppendTraceChunk(I64 count, const U64* pcs, bool newBlock, bool continuation, I32 kind,
                        bool dropHeadRow);
  // Expansion of one function block; false when out of range or unchanged. Expanding clears
  // collapse-new. Heights and offsets are updated.
  bool SetExpanded(I64 index, bool expanded);
  void ExpandAll();
  void CollapseAll();
  bool GetCollapseNew() const { return m_collapseNew; }

  // Rebuilds the model from the trace store, oldest store block first, in slices of at most
  // kTraceRebuildSlice entries. The newest block's first slice starts with the current-PC row. After
  // every slice afterSlice (may be empty) runs with the slice's entry count; it may let events through.
  void RebuildFromStore(U64 currentPC, const std::function<void(I64)>& afterSlice);
  // The lengths of the store's blocks, newest first, as the store's own block walk gives them.
  static std::vector<I64> CollectStoreBlockLengths();

  // Cursor and anchor of the selection; they count from the newest end and keep their numbers when data
  // arrives.
  TRIPLE m_cursor;
  TRIPLE m_anchor;

 private:
  TRACE_BLOCK* BlockAt(I64 block);
  I64 FuncBlockHeight(const TRACE_BLOCK& block, size_t local) const;
  I64 LocalInstCount(const TRACE_BLOCK& block, size_t local) const;

  std::deque<TRACE_BLOCK> m_blocks;
  I64 m_rowHeight = 16;
  I64 m_headerHeight = 19;
  I64 m_buildCursor = 0;
  bool m_collapseNew = false;
  TRACE_FUNC_LOOKUP m_lookup;
  std::vector<U64> m_pcBuffer;  // the largest slice plus the current-PC row
};
