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
// An exception return re-applies the interrupted instruction, which may itself be an exception return.
constexpr int kMaxReapply = 16;
// Addresses that may wait for older ones at most: a run that keeps returning past every batch (the long
// unwinding of deep recursion) would otherwise be analysed again with each batch.
constexpr U64 kMaxWaiting = 1000000;
const I64 kZeroBase = 0;

typedef std::deque<ITraceCallSegment> SEGMENT_LIST;

// How a frame was entered. A root frame is the first of a chunk, or a caller taken back past its start:
// what entered it is unknown.
enum FRAME_KIND : U8 { FRAME_ROOT, FRAME_CALL, FRAME_EXC };

struct ITraceWalkState {
  U64 CurrentAddr;
  U64 PrevAddr;  // the last address that was an address (the trace also carries markers)
  U64 Counter;
  U32 CurrentFunc;
  U8 Level;
  U8 Bottom;  // level of the lowest open frame
  bool Final;
  bool Underflow;
  ITraceCallSegment Levels[ITRACE_LEVEL_COUNT];
  U8 Kinds[ITRACE_LEVEL_COUNT];
  // A call frame's return address; an exception frame's interrupted instruction.
  U64 Addrs[ITRACE_LEVEL_COUNT];
};

// A frame open at a chunk's end once its segment is stored: the stored segment's index in the chunk list
// of its level, or -1 when it holds no instruction yet.
struct OPEN_FRAME {
  bool Present;
  U32 Function;
  I64 Index;
};

struct SPLIT_MARKER {
  U64 Position;
  U64 Zero;
  const I64* Base;
};

struct CALL_LEVELS {
  SEGMENT_LIST chunk[ITRACE_LEVEL_COUNT];
  SEGMENT_LIST acc[ITRACE_LEVEL_COUNT];
  SEGMENT_LIST fin[ITRACE_LEVEL_COUNT];
  OPEN_FRAME open[ITRACE_LEVEL_COUNT];
  ITraceWalkState walk;
  std::vector<U64> pending;
  U64 prevChunkOldest = kNoAddr;
  // The accumulated results: how many positions they hold and the level of the frame their oldest
  // position executes in, which the next older chunk's newest frame continues.
  U64 accLength = 0;
  int accStart = ITRACE_START_LEVEL;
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
  static CALL_LEVELS* m = new CALL_LEVELS;  // lives until exit; 30 KB of state plus the lists
  return *m;
}

ITraceWalkState& W() { return M().walk; }

// The probe marks gaps and overflows with values at the top of the 32-bit range; the analysis has no
// address for them either.
bool IsAddress(U64 a) { return a < 0xFFFFFFF0ull || (a > 0xFFFFFFFFull && a != kNoAddr); }

void ClearRecord(ITraceCallSegment* r) {
  r->Level = ITRACE_NO_LEVEL;
  r->Function = kNone;
  r->Start = r->End = 0;
  r->Base = nullptr;
}

void ClearWalk(ITraceWalkState* w) {
  w->CurrentAddr = w->PrevAddr = kNoAddr;
  w->Counter = 0;
  w->CurrentFunc = kNone;
  w->Level = w->Bottom = ITRACE_START_LEVEL;
  w->Final = w->Underflow = false;
  for (ITraceCallSegment& r : w->Levels) ClearRecord(&r);
  std::memset(w->Kinds, FRAME_ROOT, sizeof w->Kinds);
  std::memset(w->Addrs, 0xFF, sizeof w->Addrs);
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

// ---- the walk's frames ----------------------------------------------------------------------------

U32 TopFunction() { return W().Levels[W().Level].Function; }

void StoreSegment(const ITraceCallSegment& r, U64 end) {
  if (r.Level >= ITRACE_NO_LEVEL || r.Start >= end) return;  // empty segments are dropped
  ITraceCallSegment copy = r;
  copy.End = end;
  copy.Base = NewestBase();
  M().chunk[r.Level].push_back(copy);
}

void SetFrame(U8 level, U32 function, U64 start, FRAME_KIND kind, U64 addr) {
  ITraceWalkState& w = W();
  ITraceCallSegment& r = w.Levels[level];
  r.Level = level;
  r.Function = function;
  r.Start = start;
  r.End = 0;
  r.Base = nullptr;
  w.Kinds[level] = kind;
  w.Addrs[level] = addr;
}

// One level in; at the deepest level the open frame there gives way to the new one.
void OpenFrame(U32 function, FRAME_KIND kind, U64 addr) {
  ITraceWalkState& w = W();
  if (w.Level < kMaxLevel)
    ++w.Level;
  else
    StoreSegment(w.Levels[w.Level], w.Counter);
  SetFrame(w.Level, function, w.Counter, kind, addr);
}

// Stores the top frame's segment and goes one level out; the bottom frame stays (a caller past it is
// opened below by the return).
void CloseTop() {
  ITraceWalkState& w = W();
  StoreSegment(w.Levels[w.Level], w.Counter);
  ClearRecord(&w.Levels[w.Level]);
  if (w.Level > w.Bottom) --w.Level;
}

// A tail branch or a fall-through: the frame goes on in another function.
void ReplaceTop(U32 function) {
  ITraceWalkState& w = W();
  StoreSegment(w.Levels[w.Level], w.Counter);
  SetFrame(w.Level, function, w.Counter, static_cast<FRAME_KIND>(w.Kinds[w.Level]), w.Addrs[w.Level]);
}

// Closes the frames above `level`.
void PopAbove(int level) {
  ITraceWalkState& w = W();
  while (w.Level > level) CloseTop();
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

// Where exceptions come in: a handler's first instruction, or anywhere in a table of vector slots.
bool IsEntryPoint(U64 address, U32 function) {
  const ITraceFunctionRange* r = ITrace_GetFunctionRange(function);
  if (!r) return false;
  const U64 a = Core::GetInstAlignment();
  return r->Handler == 2 || (r->Handler == 1 && address - address % a == r->Start);
}

void Step(U64 prev, U64 cur, U32 f, int reapplied);

// A return from a frame that a call entered, or whose entry lies before the chunk.
void Return(U64 cur, U32 f) {
  ITraceWalkState& w = W();
  int to = -1;  // the frame the return lands in
  if (w.Kinds[w.Level] == FRAME_CALL && w.Addrs[w.Level] == cur) to = w.Level - 1;
  // Past frames a callee left without returning, to the caller whose call comes back here.
  for (int k = w.Level - 1; to < 0 && k > w.Bottom; --k)
    if (w.Kinds[k] == FRAME_CALL && w.Addrs[k] == cur) to = k - 1;
  // A longjmp: back into the nearest frame executing the function it lands in.
  for (int k = w.Level - 1; to < 0 && k >= w.Bottom; --k)
    if (w.Levels[k].Function == f) to = k;
  if (to >= w.Bottom) {
    PopAbove(to);
    if (TopFunction() != f) ReplaceTop(f);
    return;
  }
  // Past the chunk's start: older addresses tell which frame comes back, unless none will come.
  if (!w.Final) {
    w.Underflow = true;
    return;
  }
  PopAbove(w.Bottom);
  CloseTop();
  if (w.Bottom > 0) --w.Bottom;
  w.Level = w.Bottom;
  SetFrame(w.Level, f, 0, FRAME_ROOT, kNoAddr);
}

// The handler's frame goes; the instruction it interrupted then takes effect as if nothing had come
// between.
void ExceptionReturn(U64 cur, U32 f, int reapplied) {
  ITraceWalkState& w = W();
  const U64 interrupted = w.Addrs[w.Level];
  CloseTop();
  if (reapplied < kMaxReapply && IsAddress(interrupted)) {
    Step(interrupted, cur, f, reapplied + 1);
  } else if (TopFunction() != f) {
    ReplaceTop(f);
  }
}

// A change of function from the instruction at prev to the one at cur.
void Step(U64 prev, U64 cur, U32 f, int reapplied) {
  ITraceWalkState& w = W();
  if (f == TopFunction()) return;
  CORE_INST_INFO info;
  std::memset(&info, 0, sizeof info);
  U64 target = 0;
  bool known = false;
  if (InstInfoAt(prev, &info)) known = ITrace_GetBranchTarget(info, &target);
  const U32 fl = info.Flags;
  const bool call = fl & CORE_INST_FLAG_CALL, ret = fl & CORE_INST_FLAG_RETURN;
  const bool transfer =
      fl & (CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_JUMP | CORE_INST_FLAG_CALL | CORE_INST_FLAG_RETURN);
  const U64 a = Core::GetInstAlignment();
  const bool exact = known && transfer && target - target % a == cur - cur % a;
  const U64 distance = prev > cur ? prev - cur : cur - prev;
  const bool next = info.Size != 0 ? cur == prev + info.Size : distance <= Core::GetStaticInfo().MaxInstLen;

  if (ret && w.Kinds[w.Level] == FRAME_EXC) {
    ExceptionReturn(cur, f, reapplied);
  } else if (exact) {
    if (call)
      OpenFrame(f, FRAME_CALL, prev + info.Size);
    else if (ret)
      Return(cur, f);
    else
      ReplaceTop(f);
  } else if (next) {
    ReplaceTop(f);  // a call or branch not taken, or the code runs on into the next function
  } else if (IsEntryPoint(cur, f) || !transfer || (fl & CORE_INST_FLAG_EXC_ENTRY) || (known && !ret)) {
    // Somewhere the instruction does not go by itself: an exception came in after it.
    OpenFrame(f, FRAME_EXC, prev);
  } else if (call) {
    OpenFrame(f, FRAME_CALL, prev + info.Size);
  } else if (ret) {
    Return(cur, f);
  } else {
    ReplaceTop(f);
  }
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

// Stores the open frames up to the chunk's end and remembers them by level for the join.
void FlushSegments(U64 end) {
  CALL_LEVELS& m = M();
  ITraceWalkState& w = m.walk;
  for (OPEN_FRAME& o : m.open) o = {false, kNone, -1};
  for (int l = w.Level; l >= w.Bottom; --l) {
    const ITraceCallSegment& r = w.Levels[l];
    const bool stored = r.Start < end;
    StoreSegment(r, end);
    m.open[l] = {true, r.Function, stored ? static_cast<I64>(m.chunk[l].size()) - 1 : -1};
  }
  for (ITraceCallSegment& r : w.Levels) ClearRecord(&r);
}

// Joins the frames open at the chunk's end (already shifted by `shift`) with the newer results, whose
// oldest position follows the chunk's n positions.
void JoinChunkSegments(int shift, U64 n) {
  CALL_LEVELS& m = M();
  const ITraceWalkState& w = m.walk;
  const int top = w.Level + shift;
  int low = w.Bottom + shift;
  const int lowestNewer = LowestNonEmpty(m.acc);
  if (lowestNewer >= 0) low = std::min(low, lowestNewer);
  for (int l = std::min(top, static_cast<int>(kMaxLevel)); l >= std::max(low, 0); --l) {
    const int own = l - shift;
    const OPEN_FRAME* o = own >= w.Bottom && own <= w.Level && m.open[own].Present ? &m.open[own] : nullptr;
    SEGMENT_LIST& newer = m.acc[l];
    ITraceCallSegment* t = !newer.empty() && AbsStart(newer.front()) == 0 ? &newer.front() : nullptr;
    // The frame's stored segment; none when it holds no instruction yet (or its level was dropped).
    ITraceCallSegment* h = o && o->Index >= 0 && static_cast<U64>(o->Index) < m.chunk[l].size()
                               ? &m.chunk[l][static_cast<size_t>(o->Index)]
                               : nullptr;
    if (o && t) {
      // Without a segment of its own the frame's newer one starts right where it would.
      if (o->Function != t->Function || !h) continue;
      h->End += t->End - t->Start;
      newer.pop_front();
    } else if (o) {
      // The frame stays open until the newer results come to its level, or to their end.
      if (h) h->End += newer.empty() ? m.accLength : AbsStart(newer.front());
    } else if (t) {
      // A frame of the newer results that was open before the chunk began reaches back over all of it.
      ITraceCallSegment moved = *t;
      newer.pop_front();
      moved.End += n;
      moved.Base = NewestBase();
      m.chunk[l].push_back(moved);
    }
  }
}

// False, changing nothing, when the boundary to the newer results returns past the chunk's start: which
// frame it comes back to is known only with older addresses.
bool MergeChunk(U64 n) {
  CALL_LEVELS& m = M();
  ITraceWalkState& w = m.walk;
  const U8 base = m.baseLevel;
  const bool newer = m.accLength > 0;
  int shift = 0;
  if (newer) {
    // The newer results' oldest address is the next step of this walk.
    w.Counter = n;
    const U64 a0 = m.prevChunkOldest;
    if (IsAddress(a0) && IsAddress(w.PrevAddr)) {
      const U32 f = ITrace_FindFunctionIndex(a0);
      w.CurrentFunc = f;
      Step(w.PrevAddr, a0, f, 0);
      if (w.Underflow) return false;
    }
    shift = m.accStart - static_cast<int>(w.Level);
  }
  FlushSegments(n);
  ShiftLevels(m.chunk, shift);
  if (newer) JoinChunkSegments(shift, n);
  for (int l = 0; l < ITRACE_LEVEL_COUNT; ++l) {
    SEGMENT_LIST& c = m.chunk[l];
    if (c.empty()) continue;
    m.acc[l].insert(m.acc[l].begin(), c.begin(), c.end());
    c.clear();
  }
  int start = ITRACE_START_LEVEL + shift;
  const int lowest = LowestNonEmpty(m.acc);
  if (lowest >= 0) {
    ShiftLevels(m.acc, static_cast<int>(base) - lowest);
    start += static_cast<int>(base) - lowest;
  }
  m.accStart = start;
  m.accLength += n;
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
  m.accLength = 0;
  m.accStart = ITRACE_START_LEVEL;
  m.markers.push_front({0, 0, NewestBase()});
}

// ---- one chunk ----------------------------------------------------------------------------------

// Analyses n addresses (newest first) as one chunk. 0 when it was analysed and joined to the newer
// results. Otherwise, unless final, the number of its oldest addresses that wait for older ones: up to the
// first return past its start, or all n when the boundary to the newer results is such a return.
U64 AnalyseChunk(const U64* addresses, U64 n, bool split, bool final) {
  CALL_LEVELS& m = M();
  ITraceWalkState& w = m.walk;
  ClearWalk(&w);
  w.Final = final;
  for (SEGMENT_LIST& c : m.chunk) SEGMENT_LIST().swap(c);
  UpdateLevelRange(0);

  for (U64 c = 0; c < n; ++c) {
    const U64 address = addresses[n - 1 - c];
    w.Counter = c;
    w.CurrentAddr = address;
    if (!IsAddress(address)) {
      if (c == 0) SetFrame(w.Level, kOutside, 0, FRAME_ROOT, kNoAddr);
      continue;
    }
    const U32 f = ITrace_FindFunctionIndex(address);
    w.CurrentFunc = f;
    if (c == 0 || !IsAddress(w.PrevAddr)) {
      if (c == 0)
        SetFrame(w.Level, f, 0, FRAME_ROOT, kNoAddr);
      else if (f != TopFunction())
        ReplaceTop(f);
    } else if (f != TopFunction()) {
      Step(w.PrevAddr, address, f, 0);
      if (w.Underflow) return c;
    }
    w.PrevAddr = address;
  }
  if (!MergeChunk(n)) return n;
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

// Analyses the pending addresses chunk by chunk from the newest; with final the oldest of them are the
// oldest there are.
U32 AnalysePending(bool final) {
  CALL_LEVELS& m = M();
  const U64 count = m.pending.size();
  U64 d = 0;
  for (U64 i = 0; i < count; ++i) {
    const bool split = IsSplitAddr(m.pending[i]);
    if (!split && i != count - 1) continue;
    // Without room the chunk is analysed without a base of its own.
    const bool based = ChunkArray_PushU64(&m.bases, 0) == 0;
    U64 l = i - d + 1;
    while (l > 0) {
      const U64 h = AnalyseChunk(&m.pending[d], l, split, split || (final && i == count - 1));
      if (h == 0) break;
      l -= h;  // the oldest h wait; the newer ones are analysed now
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

void FreeLists() {
  CALL_LEVELS& m = M();
  for (int l = 0; l < ITRACE_LEVEL_COUNT; ++l) {
    SEGMENT_LIST().swap(m.chunk[l]);
    SEGMENT_LIST().swap(m.acc[l]);
    SEGMENT_LIST().swap(m.fin[l]);
  }
}

}  // namespace

void ITrace_SetSplitAddrCallback(ITRACE_SPLIT_ADDR_CALLBACK callback) { M().splitCallback = callback; }
ITRACE_SPLIT_ADDR_CALLBACK ITrace_GetSplitAddrCallback() { return M().splitCallback; }

U32 ITrace_UpdateCallLevels(U32 n, const U64* addresses) {
  CALL_LEVELS& m = M();
  if (n == 0 || !addresses) return 0;
  if (m.split.NumFunctionAddrs == 0 && m.split.NumOtherAddrs == 0 && m.splitCallback)
    m.splitCallback(&m.split);
  if (m.bases.ItemSize == 0) SetupBases();
  m.fed += n;
  const bool waitedLong = m.pending.size() > kMaxWaiting;
  m.pending.insert(m.pending.end(), addresses, addresses + n);
  return AnalysePending(waitedLong);
}

U32 ITrace_FlushCallLevels() {
  CALL_LEVELS& m = M();
  if (m.pending.empty()) return 0;
  if (m.bases.ItemSize == 0) SetupBases();
  return AnalysePending(true);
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
  m.accLength = 0;
  m.accStart = ITRACE_START_LEVEL;
  return 0;
}

int ITrace_FreeCallLevels() {
  CALL_LEVELS& m = M();
  ITrace_ResetCallLevels();
  ITrace_FreeFunctionRanges();
  ChunkArray_Free(&m.bases);
  std::memset(&m.bases, 0, sizeof m.bases);
  // The callback is the program's, installed once: the next feed asks it for the split addresses anew.
  m.split = {};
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
