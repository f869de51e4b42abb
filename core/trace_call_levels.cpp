#include "core/trace_call_levels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <vector>

#include "core/core.h"
#include "core/func_ranges.h"
#include "foundation/chunk_array.h"

bool ITrace_GetBranchTarget(const CORE_INST_INFO& info, U64* target);  // core/func_ranges.cpp

namespace {

constexpr U64 kNoAddr = ~0ull;
constexpr U32 kOutside = ITRACE_NO_FUNCTION;
constexpr U32 kNone = ITRACE_FUNCTION_NONE;
constexpr U8 kMaxLevel = ITRACE_LEVEL_COUNT - 1;
const I64 kZeroBase = 0;

typedef std::deque<ITraceCallSegment> SEGMENT_LIST;

struct ITraceWalkState {
  U64 CurrentAddr;
  U64 PrevAddr;
  U64 Counter;
  U32 CurrentFunc;
  U32 PrevFunc;
  U32 ExpectedFunc;
  I8 SavedDepth;
  U8 Level;
  U8 LowestLevel;
  U8 HighestLevel;
  ITraceCallSegment Levels[ITRACE_LEVEL_COUNT];
};
constexpr size_t kHeaderBytes = offsetof(ITraceWalkState, Levels);

struct SPLIT_MARKER {
  U64 Position;
  U64 Zero;
  const I64* Base;
};

struct CALL_LEVELS {
  SEGMENT_LIST chunk[ITRACE_LEVEL_COUNT];
  SEGMENT_LIST acc[ITRACE_LEVEL_COUNT];
  SEGMENT_LIST fin[ITRACE_LEVEL_COUNT];
  ITraceWalkState walk;
  // The state before the newest address that lay outside every function or in a handler. Its level
  // records are copied only when the walk is about to change its own (they are equal until then).
  ITraceWalkState preEntry;
  bool preEntryLevelsPending = false;
  ITraceWalkState saved[ITRACE_MAX_SAVED_STATES];
  std::vector<U64> pending;
  U64 prevChunkOldest = kNoAddr;
  U8 underflow = 0;
  ITraceSplitAddrs split = {};
  ITRACE_SPLIT_ADDR_CALLBACK splitCallback = nullptr;
  std::deque<SPLIT_MARKER> markers;
  CHUNK_ARRAY bases = {};
  U64 fed = 0;
  U64 analysed = 0;
  U8 baseLevel = ITRACE_START_LEVEL;
  U8 topLevel = ITRACE_START_LEVEL;
  U8 hasSplits = 0;
};

CALL_LEVELS& M() {
  static CALL_LEVELS* m = new CALL_LEVELS;  // lives until exit; 24 KB of state plus the lists
  return *m;
}

ITraceWalkState& W() { return M().walk; }

void ClearRecord(ITraceCallSegment* r) {
  r->Level = ITRACE_NO_LEVEL;
  r->Function = kNone;
  r->Start = r->End = 0;
  r->Base = nullptr;
}

void ClearWalk(ITraceWalkState* w) {
  w->CurrentAddr = w->PrevAddr = kNoAddr;
  w->Counter = 0;
  w->CurrentFunc = w->PrevFunc = w->ExpectedFunc = kNone;
  w->SavedDepth = 0;
  w->Level = ITRACE_START_LEVEL;
  w->LowestLevel = ITRACE_NO_LEVEL;
  w->HighestLevel = 0;
  for (ITraceCallSegment& r : w->Levels) ClearRecord(&r);
}

void SetupBases() {
  CHUNK_ARRAY& b = M().bases;
  ChunkArray_Free(&b);
  std::memset(&b, 0, sizeof b);
  b.ItemSize = 8;
  b.ChunkBytes = 1000;
  b.pfCompare = &ChunkArray_CmpI64;
  b.ppLastLess = ChunkArray_LastLess();
}

const I64* NewestBase() {
  const CHUNK_ARRAY& b = M().bases;
  if (b.NumItems <= 0) return &kZeroBase;
  const I64* p = static_cast<const I64*>(ChunkArray_At(&b, b.NumItems - 1));
  return p ? p : &kZeroBase;
}

U64 AbsStart(const ITraceCallSegment& s) { return s.Start + static_cast<U64>(s.Base ? *s.Base : 0); }
U64 AbsEnd(const ITraceCallSegment& s) { return s.End + static_cast<U64>(s.Base ? *s.Base : 0); }

bool IsHandler(U32 f) {
  const ITraceFunctionRange* r = ITrace_GetFunctionRange(f);
  return r && r->Handler;
}

// ---- the walk's level records -------------------------------------------------------------------

void BeforeLevelWrite() {
  CALL_LEVELS& m = M();
  if (!m.preEntryLevelsPending) return;
  std::memcpy(m.preEntry.Levels, m.walk.Levels, sizeof m.walk.Levels);
  m.preEntryLevelsPending = false;
}

void SnapshotPreEntry() {
  CALL_LEVELS& m = M();
  std::memcpy(static_cast<void*>(&m.preEntry), &m.walk, kHeaderBytes);
  m.preEntryLevelsPending = true;
}

void LevelOut() {
  if (W().Level > 0) --W().Level;
}

void OpenSegment(U32 function, U64 start) {
  BeforeLevelWrite();
  ITraceWalkState& w = W();
  if (w.Level < kMaxLevel) ++w.Level;
  ITraceCallSegment& r = w.Levels[w.Level];
  r.Level = w.Level;
  r.Function = function;
  r.Start = start;
  r.End = 0;
  r.Base = nullptr;
}

// Stores the open segment of the current level (unless it is empty) and goes one level out.
void CloseSegment() {
  BeforeLevelWrite();
  ITraceWalkState& w = W();
  ITraceCallSegment& r = w.Levels[w.Level];
  r.End = w.Counter;
  if (r.Level < ITRACE_NO_LEVEL && r.Start < w.Counter) {
    ITraceCallSegment copy = r;
    copy.Base = NewestBase();
    M().chunk[r.Level].push_back(copy);
  }
  LevelOut();
}

U32 OuterFunction() {
  const ITraceWalkState& w = W();
  return w.Level > 0 ? w.Levels[w.Level - 1].Function : kNone;
}

void FlushSegments() {
  ITraceWalkState& w = W();
  while (w.Level > 0 && w.Level >= w.LowestLevel) CloseSegment();
  BeforeLevelWrite();
  for (ITraceCallSegment& r : w.Levels) ClearRecord(&r);
  w.ExpectedFunc = kNone;
}

// ---- classification -----------------------------------------------------------------------------

bool InstInfoAt(U64 address, CORE_INST_INFO* info) {
  const INST_STORE_OPS* store = Core::GetInstStore();
  if (Core::IsInitialized() && store && store->Lookup && store->Lookup(info, address) >= 0 && info->Size != 0)
    return true;
  if (Core::GetInstInfo(Core::GetImageModeAt(address), address, info) >= 0) return true;
  std::memset(info, 0, sizeof *info);
  return false;
}

// ---- lists --------------------------------------------------------------------------------------

void ShiftLevels(SEGMENT_LIST* lists, int shift) {
  if (shift == 0) return;
  std::vector<SEGMENT_LIST> moved(ITRACE_LEVEL_COUNT);
  for (int l = 0; l < ITRACE_LEVEL_COUNT; ++l) {
    const int to = l + shift;
    if (to < 0 || to > kMaxLevel) continue;  // past level 0 or 254: dropped
    moved[to] = std::move(lists[l]);
    for (ITraceCallSegment& s : moved[to]) s.Level = static_cast<U8>(to);
  }
  for (int l = 0; l < ITRACE_LEVEL_COUNT; ++l) lists[l] = std::move(moved[l]);
}

int LowestNonEmpty(const SEGMENT_LIST* lists) {
  for (int l = 0; l < ITRACE_LEVEL_COUNT; ++l)
    if (!lists[l].empty()) return l;
  return -1;
}

void UpdateLevelRange(U64 analysed) {
  CALL_LEVELS& m = M();
  m.analysed += analysed;
  m.hasSplits = m.markers.empty() ? 0 : 1;
  int low = -1, high = -1;
  for (int l = 0; l < ITRACE_LEVEL_COUNT; ++l) {
    if (m.acc[l].empty() && m.fin[l].empty()) continue;
    if (low < 0) low = l;
    high = l;
  }
  m.baseLevel = low < 0 ? ITRACE_START_LEVEL : static_cast<U8>(low);
  m.topLevel = high < 0 ? ITRACE_START_LEVEL : static_cast<U8>(high);
}

void ApplyBoundaryKind(int kind, int* shift, int* join) {
  if (kind == TRANSITION_CALL || kind == TRANSITION_EXC_ENTRY || kind == TRANSITION_UNKNOWN_ENTRY) {
    --*shift;
    --*join;
  } else if (kind == TRANSITION_RETURN || kind == TRANSITION_EXC_RETURN ||
             kind == TRANSITION_UNKNOWN_RETURN) {
    ++*shift;
  }
}

// Joins the segments at the chunk's end with those at the start of the newer results, level by level
// from the join level outwards.
void JoinChunkSegments(int join, U64 chunkLength) {
  CALL_LEVELS& m = M();
  U64 span = 0;
  const int lowest = LowestNonEmpty(m.acc);
  if (lowest >= 0) span = AbsEnd(m.acc[lowest].back()) - AbsStart(m.acc[lowest].front());
  for (int l = std::min(join, static_cast<int>(kMaxLevel)); l >= 0; --l) {
    ITraceCallSegment* h = m.chunk[l].empty() ? nullptr : &m.chunk[l].back();
    ITraceCallSegment* t = m.acc[l].empty() ? nullptr : &m.acc[l].front();
    if (h && !t) {
      h->End += span;
    } else if (h && t) {
      if (h->Function == t->Function) {
        h->End += t->End - t->Start;
        m.acc[l].pop_front();
      }
    } else if (!h && !t) {
      break;
    } else {
      ITraceCallSegment moved = *t;
      m.acc[l].pop_front();
      moved.End += chunkLength;
      moved.Base = NewestBase();
      m.chunk[l].push_back(moved);
    }
  }
}

// False, changing nothing, when the boundary is an exception return whose entry lies before the chunk
// (the walk saved no state for it): which code the handler interrupted is known only with older addresses.
bool AlignChunkLevels(U64 chunkNewest, U64 newerOldest, U64 chunkLength, bool split) {
  CALL_LEVELS& m = M();
  const ITraceCallSegment* q = nullptr;
  for (int l = 0; l < ITRACE_LEVEL_COUNT; ++l) {
    if (m.chunk[l].empty()) {
      if (q) break;
      continue;
    }
    const ITraceCallSegment* c = &m.chunk[l].back();
    if (q && c->End < q->End) break;
    q = c;
  }
  const ITraceCallSegment* s = nullptr;
  for (int l = 0; l < ITRACE_LEVEL_COUNT; ++l) {
    if (m.acc[l].empty()) {
      if (s) break;
      continue;
    }
    const ITraceCallSegment* c = &m.acc[l].front();
    if (s && AbsStart(*c) > AbsStart(*s)) break;
    s = c;
  }
  if (!q || !s) return true;
  const auto below = [&](const ITraceCallSegment* x) -> const ITraceCallSegment* {
    return x->Level > 0 && !m.chunk[x->Level - 1].empty() ? &m.chunk[x->Level - 1].back() : nullptr;
  };
  const ITraceCallSegment* r = below(q);
  int shift = static_cast<int>(s->Level) - static_cast<int>(q->Level);
  int join = s->Level;
  if (q->Function != s->Function) {
    U64 prev = chunkNewest;
    int kind =
        ITrace_ClassifyTransition(prev, newerOldest, s->Function, q->Function, r ? r->Function : kNone);
    ITraceWalkState& w = W();
    if (!split && (kind == TRANSITION_EXC_RETURN || kind == TRANSITION_UNKNOWN_RETURN) && w.SavedDepth == 0)
      return false;
    ApplyBoundaryKind(kind, &shift, &join);
    while ((kind == TRANSITION_EXC_RETURN || kind == TRANSITION_UNKNOWN_RETURN) && r) {
      q = r;
      r = below(q);
      if (--w.SavedDepth < 0) break;
      prev = m.saved[w.SavedDepth].CurrentAddr;
      kind = ITrace_ClassifyTransition(prev, newerOldest, s->Function, q->Function, r ? r->Function : kNone);
      ApplyBoundaryKind(kind, &shift, &join);
    }
  }
  ShiftLevels(m.chunk, shift);
  JoinChunkSegments(join, chunkLength);
  return true;
}

// False, changing nothing, when the chunk cannot be joined to the newer results yet (see above).
bool MergeChunk(U64 chunkNewest, U64 newerOldest, U64 chunkLength, bool split) {
  CALL_LEVELS& m = M();
  const U8 base = m.baseLevel;
  if (!m.acc[base].empty() && !AlignChunkLevels(chunkNewest, newerOldest, chunkLength, split)) return false;
  for (int l = 0; l < ITRACE_LEVEL_COUNT; ++l) {
    SEGMENT_LIST& c = m.chunk[l];
    if (c.empty()) continue;
    m.acc[l].insert(m.acc[l].begin(), c.begin(), c.end());
    c.clear();
  }
  const int lowest = LowestNonEmpty(m.acc);
  if (lowest >= 0) ShiftLevels(m.acc, static_cast<int>(base) - lowest);
  return true;
}

void FinishSplit() {
  CALL_LEVELS& m = M();
  for (int l = 0; l < ITRACE_LEVEL_COUNT; ++l) {
    SEGMENT_LIST& a = m.acc[l];
    if (a.empty()) continue;
    m.fin[l].insert(m.fin[l].begin(), a.begin(), a.end());
    a.clear();
  }
  m.markers.push_front({0, 0, NewestBase()});
}

// ---- one step -----------------------------------------------------------------------------------

void ReturnHandling(int kind, U32 expected) {
  ITraceWalkState& w = W();
  if (w.Level < w.LowestLevel) {
    // A return past the chunk's start: the caller's segment runs from the start of the chunk.
    LevelOut();
    OpenSegment(w.CurrentFunc, 0);
    if (kind != TRANSITION_RETURN) M().underflow = 1;
  } else if (kind == TRANSITION_RETURN && expected != w.CurrentFunc) {
    CloseSegment();
    OpenSegment(w.CurrentFunc, w.Counter);
  }
}

void StepCallLevel() {
  CALL_LEVELS& m = M();
  ITraceWalkState& w = m.walk;
  const U32 f = w.CurrentFunc, p = w.PrevFunc, e = w.ExpectedFunc;
  if (w.PrevAddr == kNoAddr) {
    LevelOut();
    OpenSegment(f, w.Counter);
    return;
  }
  if (f == p) return;
  const int kind = ITrace_ClassifyTransition(w.PrevAddr, w.CurrentAddr, f, p, e);
  switch (kind) {
    case TRANSITION_CALL:
      w.ExpectedFunc = p;
      OpenSegment(f, w.Counter);
      break;
    case TRANSITION_SAME_LEVEL:
      CloseSegment();
      OpenSegment(f, w.Counter);
      break;
    case TRANSITION_RETURN:
      CloseSegment();
      ReturnHandling(kind, e);
      w.ExpectedFunc = OuterFunction();
      break;
    case TRANSITION_EXC_ENTRY:
    case TRANSITION_UNKNOWN_ENTRY:
      if (w.SavedDepth < ITRACE_MAX_SAVED_STATES) {
        BeforeLevelWrite();
        m.saved[w.SavedDepth] = m.preEntry;
        ++w.SavedDepth;
      }
      w.ExpectedFunc = p;
      OpenSegment(f, w.Counter);
      break;
    case TRANSITION_EXC_RETURN:
    case TRANSITION_UNKNOWN_RETURN:
      CloseSegment();
      ReturnHandling(kind, e);
      if (w.SavedDepth > 0) {
        // Back to the interrupted code: the return target is analysed again from the restored state.
        const U64 c = w.Counter;
        const I8 depth = static_cast<I8>(w.SavedDepth - 1);
        BeforeLevelWrite();
        w = m.saved[depth];
        w.Counter = c - 1;
        w.SavedDepth = depth;
        ClearWalk(&m.saved[depth]);
      }
      w.ExpectedFunc = OuterFunction();
      break;
    default:
      break;
  }
}

void NoteLevel() {
  ITraceWalkState& w = W();
  if (w.Level > w.HighestLevel) w.HighestLevel = w.Level;
  if (w.LowestLevel == ITRACE_NO_LEVEL || w.Level < w.LowestLevel) w.LowestLevel = w.Level;
}

// Analyses n addresses (newest first) as one chunk. 0 when the chunk was analysed to its end; otherwise
// the number of its oldest addresses analysed before an exception return past its start stopped it, all n
// when that return is its newest address or lies on the boundary to the newer results: an interrupt
// may come right after a return or a branch, and only the handler's entry tells which frame it
// interrupted, so the handler's tail waits for the older addresses.
U64 AnalyseChunk(const U64* addresses, U64 n, bool split) {
  CALL_LEVELS& m = M();
  ITraceWalkState& w = m.walk;
  m.underflow = 0;
  for (ITraceWalkState& s : m.saved) ClearWalk(&s);
  ClearWalk(&m.preEntry);
  m.preEntryLevelsPending = false;
  ClearWalk(&w);
  for (SEGMENT_LIST& c : m.chunk) SEGMENT_LIST().swap(c);
  UpdateLevelRange(0);

  for (w.Counter = 0; w.Counter < n; ++w.Counter) {
    if (m.underflow && !split) return w.Counter;
    const U64 address = addresses[n - 1 - w.Counter];
    const U32 f = ITrace_FindFunctionIndex(address);
    if (f == kOutside || IsHandler(f)) SnapshotPreEntry();
    w.PrevAddr = w.CurrentAddr;
    w.PrevFunc = w.CurrentFunc;
    w.CurrentFunc = f;
    w.CurrentAddr = address;
    NoteLevel();
    StepCallLevel();
  }
  if (m.underflow && !split) return n;
  NoteLevel();  // a return at the last address can lower the lowest level
  FlushSegments();
  if (!MergeChunk(w.CurrentAddr, m.prevChunkOldest, n, split)) return n;
  m.prevChunkOldest = addresses[n - 1];
  if (split) FinishSplit();
  UpdateLevelRange(n);
  return 0;
}

bool IsSplitAddr(U64 address) {
  const ITraceSplitAddrs& s = M().split;
  const U32 nf = std::min<U32>(s.NumFunctionAddrs, ITRACE_MAX_SPLIT_ADDRS);
  const U32 no = std::min<U32>(s.NumOtherAddrs, ITRACE_MAX_SPLIT_ADDRS);
  for (U32 i = 0; i < nf; ++i)
    if (s.FunctionAddrs[i] == address) return true;
  for (U32 i = 0; i < no; ++i)
    if (s.OtherAddrs[i] == address) return true;
  return false;
}

void FreeLists() {
  CALL_LEVELS& m = M();
  for (int l = 0; l < ITRACE_LEVEL_COUNT; ++l) {
    SEGMENT_LIST().swap(m.chunk[l]);
    SEGMENT_LIST().swap(m.acc[l]);
    SEGMENT_LIST().swap(m.fin[l]);
  }
}

}  // namespace

int ITrace_ClassifyTransition(U64 prevAddr, U64 currAddr, U32 f, U32 p, U32 e) {
  CORE_INST_INFO info;
  std::memset(&info, 0, sizeof info);
  U64 t = 0;
  bool known = false;
  if (InstInfoAt(prevAddr, &info)) known = ITrace_GetBranchTarget(info, &t);
  const U32 fl = info.Flags;
  const CORE_STATIC_INFO& core = Core::GetStaticInfo();
  const U64 a = Core::GetInstAlignment();
  const U64 maxLen = core.MaxInstLen;
  const bool call = fl & CORE_INST_FLAG_CALL, ret = fl & CORE_INST_FLAG_RETURN;
  const bool jump = fl & CORE_INST_FLAG_JUMP, branch = fl & CORE_INST_FLAG_BRANCH;

  if (currAddr != kNoAddr && known && t - t % a == currAddr - currAddr % a) {
    if (call) return TRANSITION_CALL;
    if (ret) return TRANSITION_RETURN;
    if (jump || branch) return TRANSITION_SAME_LEVEL;
  }
  if (f == e && !call) {
    if (p == kOutside) return TRANSITION_UNKNOWN_RETURN;
    return IsHandler(p) ? TRANSITION_EXC_RETURN : TRANSITION_RETURN;
  }
  const U64 distance = prevAddr > currAddr ? prevAddr - currAddr : currAddr - prevAddr;
  if (distance <= maxLen && !IsHandler(f) && !call && !ret) return TRANSITION_SAME_LEVEL;
  if ((fl & CORE_INST_FLAG_EXC_ENTRY) || !(branch || jump || call || ret) || known)
    return f == kOutside ? TRANSITION_UNKNOWN_ENTRY : TRANSITION_EXC_ENTRY;
  if (IsHandler(p) && ret) return TRANSITION_EXC_RETURN;
  if (p == kOutside) {
    if (ret) return TRANSITION_UNKNOWN_RETURN;
    if (IsHandler(f) && jump) return TRANSITION_SAME_LEVEL;
  }
  if (IsHandler(f)) {
    if (!ret) return TRANSITION_EXC_ENTRY;
    const ITraceFunctionRange* r = ITrace_GetFunctionRange(f);
    if (!ITrace_IsHandlerCallee(f, p) && r && currAddr == r->Start) return TRANSITION_EXC_ENTRY;
  }
  if (f == kOutside) return TRANSITION_UNKNOWN_ENTRY;
  if (ret) return TRANSITION_RETURN;
  if (call) return TRANSITION_CALL;
  return TRANSITION_SAME_LEVEL;
}

void ITrace_SetSplitAddrCallback(ITRACE_SPLIT_ADDR_CALLBACK callback) { M().splitCallback = callback; }
ITRACE_SPLIT_ADDR_CALLBACK ITrace_GetSplitAddrCallback() { return M().splitCallback; }

U32 ITrace_UpdateCallLevels(U32 n, const U64* addresses) {
  CALL_LEVELS& m = M();
  if (n == 0 || !addresses) return 0;
  if (m.split.NumFunctionAddrs == 0 && m.split.NumOtherAddrs == 0 && m.splitCallback)
    m.splitCallback(&m.split);
  if (m.bases.ItemSize == 0) SetupBases();
  m.fed += n;
  m.pending.insert(m.pending.end(), addresses, addresses + n);

  const U64 count = m.pending.size();
  U64 d = 0;
  for (U64 i = 0; i < count; ++i) {
    const bool split = IsSplitAddr(m.pending[i]);
    if (!split && i != count - 1) continue;
    // Without room the chunk is analysed without a base of its own.
    const bool based = ChunkArray_PushU64(&m.bases, 0) == 0;
    U64 l = i - d + 1;
    while (l > 0) {
      const U64 h = AnalyseChunk(&m.pending[d], l, split);
      if (h == 0) break;
      l -= h;
    }
    if (l == 0) {
      if (based) --m.bases.NumItems;  // nothing analysed: the chunk waits whole for older addresses
      break;
    }
    // The newer chunks move back behind the older one just analysed.
    for (I64 k = 0; k + 1 < m.bases.NumItems; ++k)
      if (I64* b = static_cast<I64*>(ChunkArray_At(&m.bases, k))) *b += static_cast<I64>(l);
    d += l;
    if (i + 1 != d) break;  // stopped early: the older addresses wait for the next batch
  }
  m.pending.erase(m.pending.begin(), m.pending.begin() + static_cast<std::ptrdiff_t>(d));
  return static_cast<U32>(d);
}

int ITrace_ResetCallLevels() {
  CALL_LEVELS& m = M();
  FreeLists();
  m.fed = m.analysed = 0;
  m.baseLevel = m.topLevel = 0;
  m.hasSplits = 0;
  ClearWalk(&m.walk);
  m.markers.clear();
  std::vector<U64>().swap(m.pending);
  SetupBases();
  m.prevChunkOldest = kNoAddr;
  return 0;
}

int ITrace_FreeCallLevels() {
  CALL_LEVELS& m = M();
  ITrace_ResetCallLevels();
  ITrace_FreeFunctionRanges();
  ChunkArray_Free(&m.bases);
  std::memset(&m.bases, 0, sizeof m.bases);
  m.splitCallback = nullptr;
  m.split = {};
  ClearWalk(&m.preEntry);
  m.preEntryLevelsPending = false;
  for (ITraceWalkState& s : m.saved) ClearWalk(&s);
  m.underflow = 0;
  return 0;
}

const ITraceCallSegment* ITrace_GetCallLevelEntry(U8 level, I64 index) {
  if (level >= ITRACE_NO_LEVEL || index < 0) return nullptr;
  const CALL_LEVELS& m = M();
  const SEGMENT_LIST& a = m.acc[level];
  const SEGMENT_LIST& f = m.fin[level];
  const U64 i = static_cast<U64>(index);
  if (i < a.size()) return &a[i];
  if (i - a.size() < f.size()) return &f[i - a.size()];
  return nullptr;
}

I64 ITrace_GetCallLevelEntryCount(U8 level) {
  if (level >= ITRACE_NO_LEVEL) return 0;
  return static_cast<I64>(M().acc[level].size() + M().fin[level].size());
}

I64 ITrace_FindCallLevelEntry(U8 level, U64 position) {
  if (level >= ITRACE_NO_LEVEL) return -1;
  const CALL_LEVELS& m = M();
  const auto floor = [position](const SEGMENT_LIST& list) -> I64 {
    const auto it = std::upper_bound(list.begin(), list.end(), position,
                                     [](U64 p, const ITraceCallSegment& s) { return p < AbsStart(s); });
    return it == list.begin() ? -1 : static_cast<I64>(it - list.begin()) - 1;
  };
  const I64 j = floor(m.fin[level]);
  if (j >= 0) return j + static_cast<I64>(m.acc[level].size());
  return floor(m.acc[level]);
}

int ITrace_GetRelCallLevelEntry(int relLevel, I64 index, ITraceCallSegment* out) {
  const int level = static_cast<int>(M().baseLevel) + relLevel;
  if (!out || level < 0 || level >= ITRACE_NO_LEVEL) return -1;
  const ITraceCallSegment* s = ITrace_GetCallLevelEntry(static_cast<U8>(level), index);
  if (!s) return -1;
  *out = *s;
  out->Level = static_cast<U8>(s->Level - M().baseLevel);
  out->Start = AbsStart(*s);
  out->End = AbsEnd(*s);
  return 0;
}

U64 ITrace_GetFedCount() { return M().fed; }
U64 ITrace_GetAnalysedCount() { return M().analysed; }
U8 ITrace_GetBaseLevel() { return M().baseLevel; }
U8 ITrace_GetTopLevel() { return M().topLevel; }
U8 ITrace_HasSplits() { return M().hasSplits; }
U64 ITrace_GetSplitMarkerCount() { return M().markers.size(); }
U64 ITrace_GetSplitMarkerPos(U64 index) {
  const CALL_LEVELS& m = M();
  if (index >= m.markers.size()) return kNoAddr;
  const SPLIT_MARKER& s = m.markers[index];
  return s.Position + static_cast<U64>(s.Base ? *s.Base : 0);
}
U64 ITrace_GetPendingCount() { return M().pending.size(); }
U32 ITrace_GetWalkFunction() { return M().walk.CurrentFunc; }
