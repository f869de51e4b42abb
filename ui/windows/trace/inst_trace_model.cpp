/*
 * Keeps the trace as a list of blocks, newest first, each split into runs of rows that lie in the
 * same function, and answers where a row or function block sits by index and by height. Rows are
 * only counted here; their addresses are not stored. AppendTraceChunk turns program counters into
 * blocks, and RebuildFromStore feeds it from the trace store. Positions are running sums, so a
 * change must refresh the heights of the touched blocks first and then call UpdateBlockOffsets;
 * the queries rely on both. m_buildCursor marks the block that the next continuing chunk extends.
 */
#include "ui/windows/trace/inst_trace_model.h"

#include <algorithm>

#include "core/trace_store.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"

namespace {

ELF_SYM_HANDLE ElfFunctionAt(U64 address) { return ELFW_GetFunctionAt(address, false); }

void ElfRange(ELF_SYM_HANDLE function, U64* start, U64* size) {
  const ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(function);
  *start = range.first;
  *size = range.second;
}

// The last element whose key is at most the searched key; -1 when every key is larger.
template <typename Container, typename Key>
I64 FloorSearch(const Container& items, I64 key, Key keyOf) {
  // Needs ascending keys. With keys 0, 10, 25 a search for 12 stops at 25, index 2, and returns 1.
  // A key beyond the last item's range still returns the last item, so callers must check the
  // upper end.
  auto it = std::upper_bound(items.begin(), items.end(), key,
                             [&](I64 k, const auto& item) { return k < keyOf(item); });
  return static_cast<I64>(it - items.begin()) - 1;
}

}  // namespace

// Symbol access goes through two replaceable function pointers, preset to the ELF lookups.
CInstTraceModel::CInstTraceModel() : m_lookup{&ElfFunctionAt, &ElfRange} {}

// Values below 1 are raised to 1. Existing blocks keep their old heights until
// UpdateAllBlockHeights and UpdateBlockOffsets run.
void CInstTraceModel::SetMetrics(I64 rowHeight, I64 headerHeight) {
  m_rowHeight = std::max<I64>(rowHeight, 1);
  m_headerHeight = std::max<I64>(headerHeight, 1);
}

// ---- queries ----

const TRACE_BLOCK* CInstTraceModel::GetBlock(I64 block) const {
  if (block < 0 || block >= GetBlockCount()) return nullptr;
  return &m_blocks[static_cast<size_t>(block)];
}

// The const_cast is legal because this method is non-const, so the blocks are modifiable.
TRACE_BLOCK* CInstTraceModel::BlockAt(I64 block) { return const_cast<TRACE_BLOCK*>(GetBlock(block)); }

// The last block's start plus its length is the total, which holds only while UpdateBlockOffsets
// is up to date.
I64 CInstTraceModel::GetInstCount() const {
  if (m_blocks.empty()) return 0;
  return m_blocks.back().FirstInst + m_blocks.back().InstCount;
}

I64 CInstTraceModel::GetFuncBlockCount() const {
  if (m_blocks.empty()) return 0;
  return m_blocks.back().FirstFuncBlock + static_cast<I64>(m_blocks.back().FuncBlocks.size());
}

I64 CInstTraceModel::FindBlockOfInst(I64 inst) const {
  return FloorSearch(m_blocks, inst, [](const TRACE_BLOCK& b) { return b.FirstInst; });
}

I64 CInstTraceModel::FindBlockOfFuncBlock(I64 index) const {
  return FloorSearch(m_blocks, index, [](const TRACE_BLOCK& b) { return b.FirstFuncBlock; });
}

// Splits a global function block index into a block and a place within it. The outputs are written
// only on success.
bool CInstTraceModel::Locate(I64 index, I64* block, I64* local) const {
  if (index < 0) return false;
  const I64 b = FindBlockOfFuncBlock(index);
  if (b < 0) return false;
  const I64 l = index - m_blocks[static_cast<size_t>(b)].FirstFuncBlock;
  // FloorSearch returns the last block for an index past the end; this rejects it.
  if (l >= static_cast<I64>(m_blocks[static_cast<size_t>(b)].FuncBlocks.size())) return false;
  *block = b;
  *local = l;
  return true;
}

const FUNC_BLOCK* CInstTraceModel::GetFuncBlockAt(I64 index) const {
  I64 b = 0, l = 0;
  if (!Locate(index, &b, &l)) return nullptr;
  return &m_blocks[static_cast<size_t>(b)].FuncBlocks[static_cast<size_t>(l)];
}

const FUNC_BLOCK* CInstTraceModel::GetFuncBlockInBlock(I64 block, I64 local) const {
  const TRACE_BLOCK* b = GetBlock(block);
  if (!b || local < 0 || local >= static_cast<I64>(b->FuncBlocks.size())) return nullptr;
  return &b->FuncBlocks[static_cast<size_t>(local)];
}

const FUNC_BLOCK* CInstTraceModel::GetLastFuncBlockInBlock(I64 block) const {
  const TRACE_BLOCK* b = GetBlock(block);
  if (!b || b->FuncBlocks.empty()) return nullptr;
  return &b->FuncBlocks.back();
}

// A function block stores only its start, so its length is the distance to the next start or to
// the block's end. Starts 0, 4, 9 with 12 rows give lengths 4, 5 and 3.
I64 CInstTraceModel::LocalInstCount(const TRACE_BLOCK& block, size_t local) const {
  const I64 next =
      local + 1 < block.FuncBlocks.size() ? block.FuncBlocks[local + 1].FirstInstOffset : block.InstCount;
  return next - block.FuncBlocks[local].FirstInstOffset;
}

// With rows of 16 and a header of 20, three expanded rows take 3 * 16 + 20 + 2 = 70; collapsed,
// the block takes 20.
I64 CInstTraceModel::FuncBlockHeight(const TRACE_BLOCK& block, size_t local) const {
  if (!block.FuncBlocks[local].Expanded) return m_headerHeight;
  return LocalInstCount(block, local) * m_rowHeight + m_headerHeight + 2;
}

// An invalid index gives 0, which is also the true answer for the first function block, so callers
// must check the index themselves.
I64 CInstTraceModel::GetFuncBlockFirstInst(I64 index) const {
  I64 b = 0, l = 0;
  if (!Locate(index, &b, &l)) return 0;
  const TRACE_BLOCK& block = m_blocks[static_cast<size_t>(b)];
  return block.FirstInst + block.FuncBlocks[static_cast<size_t>(l)].FirstInstOffset;
}

I64 CInstTraceModel::GetFuncBlockInstCount(I64 index) const {
  I64 b = 0, l = 0;
  if (!Locate(index, &b, &l)) return 0;
  return LocalInstCount(m_blocks[static_cast<size_t>(b)], static_cast<size_t>(l));
}

I64 CInstTraceModel::GetFuncBlockInstCountInBlock(I64 block, I64 local) const {
  if (!GetFuncBlockInBlock(block, local)) return 0;
  return LocalInstCount(m_blocks[static_cast<size_t>(block)], static_cast<size_t>(local));
}

I64 CInstTraceModel::GetFuncBlockOffset(I64 index) const {
  I64 b = 0, l = 0;
  if (!Locate(index, &b, &l)) return 0;
  const TRACE_BLOCK& block = m_blocks[static_cast<size_t>(b)];
  return block.Offset + block.FuncBlocks[static_cast<size_t>(l)].Offset;
}

I64 CInstTraceModel::GetFuncBlockHeight(I64 index) const {
  I64 b = 0, l = 0;
  if (!Locate(index, &b, &l)) return 0;
  return FuncBlockHeight(m_blocks[static_cast<size_t>(b)], static_cast<size_t>(l));
}

I64 CInstTraceModel::GetContentHeight() const {
  if (m_blocks.empty()) return 0;
  return m_blocks.back().Offset + m_blocks.back().Height;
}

// ---- changes ----

TRACE_BLOCK* CInstTraceModel::InsertTraceBlock(I64 index, I32 kind) {
  if (index < 0 || index > GetBlockCount()) return nullptr;
  TRACE_BLOCK block;
  block.Kind = kind;
  // Inserting can invalidate pointers to other blocks, so they must be fetched again. The new
  // block's position fields are not valid until UpdateBlockOffsets.
  auto it = m_blocks.insert(m_blocks.begin() + index, std::move(block));
  return &*it;
}

void CInstTraceModel::RemoveTraceBlock(I64 index) {
  if (index < 0 || index >= GetBlockCount()) return;
  m_blocks.erase(m_blocks.begin() + index);
}

void CInstTraceModel::ClearTraceBlocks() {
  m_blocks.clear();
  m_buildCursor = 0;
}

// Leaves the positions of the following blocks stale; the caller must run UpdateBlockOffsets.
void CInstTraceModel::RemoveFirstFuncBlock(I64 block) {
  TRACE_BLOCK* b = BlockAt(block);
  if (!b) return;
  // Taking the only function block would leave an empty block, so the whole block goes.
  if (b->FuncBlocks.size() <= 1) {
    RemoveTraceBlock(block);
    return;
  }
  // Must be read before pop_front. Starts 0, 4, 9 with 12 rows become 0, 5 with 8 rows.
  const I64 m = LocalInstCount(*b, 0);
  b->FuncBlocks.pop_front();
  for (FUNC_BLOCK& f : b->FuncBlocks) f.FirstInstOffset -= m;
  b->InstCount -= m;
  UpdateBlockHeight(block);
}

// Cuts only at the old end, so the positions of the remaining blocks stay right without
// UpdateBlockOffsets.
void CInstTraceModel::TrimOldest(I64 count) {
  if (count <= 0) return;
  const I64 total = GetInstCount();
  if (count >= total) {
    ClearTraceBlocks();
    return;
  }
  // Finds the block of the oldest row that stays. With blocks of 10, 15 and 20 rows and count 30,
  // that is row 14 in block 1; dropping block 2 leaves 10 rows to cut, so block 1 keeps 5.
  const I64 k = FindBlockOfInst(total - count - 1);
  while (GetBlockCount() > k + 1) {
    count -= m_blocks.back().InstCount;
    m_blocks.pop_back();
  }
  TRACE_BLOCK* b = BlockAt(k);
  if (count > 0 && b) {
    const I64 n = b->InstCount;
    const I64 keepInst = n - count;  // rows kept, at least 1 since the block holds the new oldest row
    // Function blocks that start at or after the cut lose all their rows; the last one left is
    // shortened by the smaller InstCount.
    while (b->FuncBlocks.size() > 1 && b->FuncBlocks.back().FirstInstOffset >= keepInst)
      b->FuncBlocks.pop_back();
    b->InstCount = keepInst;
    UpdateBlockHeight(k);
  }
  // The block being extended may have been removed, so the cursor is pulled back to the last one.
  m_buildCursor = std::min(m_buildCursor, std::max<I64>(GetBlockCount() - 1, 0));
}

void CInstTraceModel::UpdateBlockHeight(I64 block) {
  TRACE_BLOCK* b = BlockAt(block);
  if (!b) return;
  I64 sum = 0;
  for (size_t i = 0; i < b->FuncBlocks.size(); ++i) {
    b->FuncBlocks[i].Offset = sum;
    sum += FuncBlockHeight(*b, i);
  }
  // The band's height comes after the function blocks, whose offsets start at 0. A continued block
  // has no band.
  b->Height = sum + (b->Kind == TRACE_BLOCK_CONTINUED ? 0 : GetBandHeight());
}

void CInstTraceModel::UpdateAllBlockHeights() {
  for (I64 i = 0; i < GetBlockCount(); ++i) UpdateBlockHeight(i);
}

// Relies on InstCount and Height being final, so it runs after the height updates.
void CInstTraceModel::UpdateBlockOffsets() {
  I64 inst = 0, funcs = 0, offset = 0;
  for (TRACE_BLOCK& b : m_blocks) {
    b.FirstInst = inst;
    b.FirstFuncBlock = funcs;
    b.Offset = offset;
    inst += b.InstCount;
    funcs += static_cast<I64>(b.FuncBlocks.size());
    offset += b.Height;
  }
}

// pcs runs from newest to oldest. A new block goes to the front; otherwise the rows extend the
// older end of the block at m_buildCursor. Each row is only counted, and a function block is
// opened where the function changes.
void CInstTraceModel::AppendTraceChunk(I64 count, const U64* pcs, bool newBlock, bool continuation, I32 kind,
                                       bool dropHeadRow) {
  // Removes the newest existing row before the new block goes in front of it. If its function
  // block has more rows, the later starts move down by one, for example from 5 to 4.
  if (newBlock && dropHeadRow && !m_blocks.empty() && !m_blocks.front().FuncBlocks.empty()) {
    TRACE_BLOCK& b0 = m_blocks.front();
    if (LocalInstCount(b0, 0) <= 1) {
      RemoveFirstFuncBlock(0);
    } else {
      for (size_t i = 1; i < b0.FuncBlocks.size(); ++i) b0.FuncBlocks[i].FirstInstOffset -= 1;
      b0.InstCount -= 1;
      UpdateBlockHeight(0);
    }
  }

  ELF_SYM_HANDLE function = ~0ull;  // no function yet: the first address always looks up
  U64 start = 0, end = 0;
  if (newBlock) {
    m_buildCursor = 0;
    if (continuation) kind = TRACE_BLOCK_CONTINUED;
    if (!InsertTraceBlock(0, kind)) {
      UpdateBlockOffsets();
      return;
    }
  } else {
    if (!GetBlock(m_buildCursor)) {
      // Nothing to continue: the data starts a block of its own.
      m_buildCursor = 0;
      if (!InsertTraceBlock(0, kind)) return;
    }
    // Picks up the function of the last chunk, so a run that crosses a chunk border stays one
    // function block.
    const FUNC_BLOCK* last = GetLastFuncBlockInBlock(m_buildCursor);
    if (last) {
      function = last->Function;
      U64 size = 0;
      if (function) m_lookup.Range(function, &start, &size);
      // A range that wraps past the top of the address space is cut off at the highest address.
      end = start + size < start ? ~0ull : start + size;
    }
  }

  TRACE_BLOCK* block = BlockAt(m_buildCursor);
  for (I64 i = 0; i < count; ++i) {
    const U64 pc = pcs[i];
    // Addresses within the current function's range skip the symbol lookup.
    if (pc < start || pc >= end) {
      const ELF_SYM_HANDLE next = m_lookup.FunctionAt(pc);
      U64 size = 0;
      // Without a function the range stays empty, so the next address is looked up again.
      // Neighbouring rows without a function still share one block, since the handle 0 does not
      // change.
      start = end = 0;
      if (next) {
        m_lookup.Range(next, &start, &size);
        end = start + size < start ? ~0ull : start + size;
      }
      if (next != function) {
        if (static_cast<I64>(block->FuncBlocks.size()) >= kTraceMaxFuncBlocksPerBlock) {
          const I32 oldKind = block->Kind;
          // The full block becomes the continued, newer part, and the rest goes into a block
          // behind it that takes over the old kind. The band thus stays at the older end of the
          // whole.
          block->Kind = TRACE_BLOCK_CONTINUED;
          UpdateBlockHeight(m_buildCursor);
          if (!InsertTraceBlock(m_buildCursor + 1, oldKind)) break;
          ++m_buildCursor;
          block = BlockAt(m_buildCursor);
        }
        FUNC_BLOCK f;
        f.Expanded = m_collapseNew ? 0 : 1;
        // The rows counted so far give the start: after 3 rows the new function block begins at 3.
        f.FirstInstOffset = block->InstCount;
        f.Function = next;
        block->FuncBlocks.push_back(f);
        function = next;
      }
    }
    block->InstCount += 1;
  }

  // If the older neighbour begins with the function this chunk ended in, both runs become one
  // function block, which keeps the newer one's expanded state.
  if (kind == TRACE_BLOCK_CONTINUED && count > 0) {
    TRACE_BLOCK* older = BlockAt(m_buildCursor + 1);
    if (older && !older->FuncBlocks.empty() && older->FuncBlocks.front().Function == function &&
        !block->FuncBlocks.empty()) {
      // The count must be taken before the older function block is removed.
      block->InstCount += LocalInstCount(*older, 0);
      RemoveFirstFuncBlock(m_buildCursor + 1);
    }
  }
  // A block that received no program counter would break the no-empty-block rule.
  if (block->FuncBlocks.empty()) {
    RemoveTraceBlock(m_buildCursor);
    m_buildCursor = std::max<I64>(std::min(m_buildCursor, GetBlockCount() - 1), 0);
  } else {
    UpdateBlockHeight(m_buildCursor);
  }
  UpdateBlockOffsets();
}

// Returns true only if the state changed, which is also the only case that recalculates positions.
bool CInstTraceModel::SetExpanded(I64 index, bool expanded) {
  // Expanding any one block, even with an invalid index, makes later function blocks start
  // expanded again.
  if (expanded) m_collapseNew = false;
  I64 b = 0, l = 0;
  if (!Locate(index, &b, &l)) return false;
  FUNC_BLOCK& f = m_blocks[static_cast<size_t>(b)].FuncBlocks[static_cast<size_t>(l)];
  if ((f.Expanded != 0) == expanded) return false;
  f.Expanded = expanded ? 1 : 0;
  UpdateBlockHeight(b);
  UpdateBlockOffsets();
  return true;
}

void CInstTraceModel::ExpandAll() {
  for (TRACE_BLOCK& b : m_blocks)
    for (FUNC_BLOCK& f : b.FuncBlocks) f.Expanded = 1;
  m_collapseNew = false;
  UpdateAllBlockHeights();
  UpdateBlockOffsets();
}

void CInstTraceModel::CollapseAll() {
  for (TRACE_BLOCK& b : m_blocks)
    for (FUNC_BLOCK& f : b.FuncBlocks) f.Expanded = 0;
  m_collapseNew = true;
  // The rows are now hidden, so the cursor leaves them, and the anchor follows so that no
  // selection spans hidden rows.
  if (!m_cursor.IsNone()) m_cursor.Row = -1;
  m_anchor = m_cursor;
  UpdateAllBlockHeights();
  UpdateBlockOffsets();
}

// ---- rebuild ----

std::vector<I64> CInstTraceModel::CollectStoreBlockLengths() {
  std::vector<I64> lengths;
  lengths.reserve(4);
  const I64 total = static_cast<I64>(ITrace_GetLength());
  const I64 blocks = static_cast<I64>(ITrace_GetBlockCount());
  I64 position = 0;
  while (position < total && static_cast<I64>(lengths.size()) < blocks) {
    const I64 length = std::min<I64>(
        static_cast<I64>(ITrace_GetInstCountToNextBlock(static_cast<U64>(position))), total - position);
    if (length <= 0) break;
    lengths.push_back(length);
    position += length;
  }
  return lengths;
}

// Goes from the oldest block to the newest, because each new block is inserted at the front.
// Existing blocks are not cleared here.
void CInstTraceModel::RebuildFromStore(U64 currentPC, const std::function<void(I64)>& afterSlice) {
  const std::vector<I64> lengths = CollectStoreBlockLengths();
  // One extra place is for the current PC in front of the newest slice. The buffer is never shrunk
  // here, so later rebuilds reuse it.
  if (m_pcBuffer.size() < static_cast<size_t>(kTraceRebuildSlice + 1))
    m_pcBuffer.resize(static_cast<size_t>(kTraceRebuildSlice + 1));
  // Block i starts at the store position of the newer blocks' lengths summed.
  for (I64 i = static_cast<I64>(lengths.size()) - 1; i >= 0; --i) {
    I64 start = 0;
    for (I64 j = 0; j < i; ++j) start += lengths[static_cast<size_t>(j)];
    const I32 kind = static_cast<I32>(ITrace_GetBlockHaltReason(static_cast<U64>(i)));
    for (I64 d = 0; d < lengths[static_cast<size_t>(i)]; d += kTraceRebuildSlice) {
      const I64 slice = std::min(kTraceRebuildSlice, lengths[static_cast<size_t>(i)] - d);
      // The store may have shrunk while events ran between slices.
      const I64 available = static_cast<I64>(ITrace_GetLength()) - (start + d);
      if (available < slice) continue;
      const bool headSlice = i == 0 && d == 0;
      // The newest slice is read from index 1, behind the current PC, and passed on as slice + 1
      // rows.
      U64* out = m_pcBuffer.data() + (headSlice ? 1 : 0);
      if (headSlice) m_pcBuffer[0] = currentPC;
      ChunkArray_Read(&ITraceEntries, start + d, slice, out);
      // Only a block's first slice opens a new block; later ones continue at m_buildCursor, so
      // afterSlice must not move it.
      AppendTraceChunk(slice + (headSlice ? 1 : 0), m_pcBuffer.data(), d == 0, false, kind, false);
      // Reports the rows read from the store, without the added current PC.
      if (afterSlice) afterSlice(slice);
    }
  }
}
