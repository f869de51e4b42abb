/*
 * Builds and links the nodes of the code profile tree, gives them ids and names, and fills their
 * statistics records from the model's flat arrays. Reading a record after a new computation leads
 * to Refill, which checks that the node still has its place in the layout and lets Fill convert
 * the raw counts into totals and percentages. Names and ids are computed on first use and then
 * kept in the node. Changes to the child lists raise a shared structure version, by which a layout
 * can tell that it is out of date. The exclusion functions at the end work on ids alone, so the id
 * must be stable once it has been used.
 */
#include "ui/windows/profile/code_profile_node.h"

#include "core/core.h"
#include "core/dasm_cache.h"
#include "core/inst_walk.h"
#include "debuginfo/line_table.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/format.h"
#include "foundation/path.h"
#include "foundation/sys_var_ids.h"
#include "ui/windows/source/source_window.h"

namespace {

constexpr U64 kAllOnes = ~0ull;

// The innermost living memo of this thread, or null. The static lookups of CCodeProfileNameMemo go
// through it, so callers need not pass a memo along.
thread_local CCodeProfileNameMemo* g_nameMemo = nullptr;

// Two hexadecimal digits per address byte: 4-byte addresses give 8.
int AddrDigits() { return static_cast<int>(2 * Core::GetStaticInfo().AddrSize); }

QString FixedName(U32 kind) {
  switch (kind) {
    case CPN_UNACCOUNTED:
      return QStringLiteral("[Unaccounted]");
    case CPN_NO_SOURCE:
      return QStringLiteral("[NoSource]");
    case CPN_NO_FUNCTION:
      return QStringLiteral("[NoFunction]");
    case CPN_NO_LINE:
      return QStringLiteral("[NoLine]");
    default:
      return QString();
  }
}

// An empty result means there is no text to show, and GetDisplayName then falls back to the file
// and line.
QString SrcLineName(const CSrcLoc& loc) {
  QString text = CSourceWindow::GetFileTextLine(loc);
  text.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
  text = text.trimmed();
  if (text.isEmpty()) return QString();
  if (App_GetSysVarValue(PREF_CP_SHOW_LINE_NUMBERS, 0) != 0)
    return Util_FormatUIntGrouped(loc.Line, true, false) + QStringLiteral(": ") + text;
  return text;
}

QString InstName(U64 address) {
  QString text = Core::GetCachedDisasmText(address);
  if (text.isEmpty()) {
    // Disassembling the whole function is tried first, which also helps the neighbouring rows. The
    // single instruction is the fallback where that fails. Both are expected to leave their text
    // in the cache, which is read again.
    if (Core::DisassembleFunctionAt(address) < 0) Core::DisassembleInst(address);
    text = Core::GetCachedDisasmText(address);
  }
  if (text.isEmpty()) return QString();
  // Longest runs go first: six blanks become two in the first pass and one in the last.
  for (const char* blanks : {"     ", "    ", "   ", "  "})
    text.replace(QLatin1String(blanks), QStringLiteral(" "));
  const bool group = App_GetSysVarValue(PREF_HEX_BLOCK_SEPARATOR, 0) != 0;
  return Util_FormatHex(address, AddrDigits(), false, group, true) + QStringLiteral("  ") + text;
}

}  // namespace

CCodeProfileNode::CCodeProfileNode(const CCodeProfileNode& other) {
  CopyFields(other);
  // The copied children still carry the parent links of the source tree until this runs.
  Relink();
}

CCodeProfileNode& CCodeProfileNode::operator=(const CCodeProfileNode& other) {
  if (this == &other) return *this;
  // The copy is complete before this node changes, so a node can be assigned from one of its own
  // descendants, which the move then destroys.
  CCodeProfileNode copy(other);
  *this = std::move(copy);
  return *this;
}

CCodeProfileNode::CCodeProfileNode(CCodeProfileNode&& other) noexcept { *this = std::move(other); }

CCodeProfileNode& CCodeProfileNode::operator=(CCodeProfileNode&& other) noexcept {
  if (this == &other) return *this;
  // A node of a laid-out tree changes, or children come or go (not for the placeholder's resets).
  if (Stats.IsAttached() || !m_children.empty() || !other.m_children.empty()) ++s_structureVersion;
  // This assignment brings the source's values up to date and detaches the record, so the node
  // keeps these values until a layout attaches it again.
  Stats = other.Stats;
  DataRanges = std::move(other.DataRanges);
  AddrRanges = std::move(other.AddrRanges);
  Start = other.Start;
  Size = other.Size;
  Loc = other.Loc;
  Kind = other.Kind;
  SymHandle = other.SymHandle;
  FileNo = other.FileNo;
  Id = other.Id;
  Row = other.Row;
  Name = std::move(other.Name);
  Parent = other.Parent;
  ShowFullPath = other.ShowFullPath;
  m_children = std::move(other.m_children);
  other.m_children.clear();
  // The grandchildren point at the children, whose heap places stay: one level to relink.
  for (size_t i = 0; i < m_children.size(); ++i) {
    m_children[i]->Parent = this;
    m_children[i]->Row = static_cast<I32>(i);
  }
  return *this;
}

void CCodeProfileNode::CopyFields(const CCodeProfileNode& other) {
  Stats = other.Stats;
  DataRanges = other.DataRanges;
  AddrRanges = other.AddrRanges;
  Start = other.Start;
  Size = other.Size;
  Loc = other.Loc;
  Kind = other.Kind;
  SymHandle = other.SymHandle;
  FileNo = other.FileNo;
  // The id can depend on the parent, so the copy computes its own when asked.
  Id = 0;
  Row = other.Row;
  Name = other.Name;
  Parent = other.Parent;
  ShowFullPath = other.ShowFullPath;
  m_children.clear();
  m_children.reserve(other.m_children.size());
  // Recursion through the copy constructor: each child copies its own subtree.
  for (const auto& c : other.m_children) m_children.push_back(std::make_unique<CCodeProfileNode>(*c));
}

void CODE_PROFILE_FLAT_STATS::Fill(U32 flat, CODE_PROFILE_STATS* out) const {
  const CODE_PROFILE_FLAT_NODE& n = Layout[flat];
  for (int record = 0; record < 2; ++record) {
    // Without exclusions the filtered record is a copy of the unfiltered one, counts included.
    const int from = SameRecords ? 0 : record;
    CODE_PROFILE_FLAT_RECORD r;
    U64 runs = 0;
    if (SameRecords && (Bits[flat] & BIT_DERIVED)) {
      // As its parent computed it; the conditional flag of a one-way instruction was looked at then.
      const LEAF_COUNTS& counts = LeafCounts[flat];
      // With 10 fetches and 3 not executed this gives 7 executions and one covered instruction.
      // With 10 and 0, a conditional instruction is partial instead of covered.
      r = CodeProfile_InstRecord(counts.Fetched, counts.NotExecuted,
                                 [&] { return (Bits[flat] & BIT_CONDITIONAL) != 0; });
      runs = AnyTotal ? r.ExecCount : 0;
    } else {
      r = Records[from][flat];
      runs = RunCounts[flat];
    }
    CODE_PROFILE_STATS s;
    s.InstCount = n.InstCount[from];
    s.LineCount = n.LineCount[from];
    s.FetchCount = r.FetchCount;
    s.ExecCount = r.ExecCount;
    s.CoveredInstCount = r.CoveredInstCount;
    s.PartialInstCount = r.PartialInstCount;
    s.CoveredLineCount = r.CoveredLineCount;
    s.PartialLineCount = r.PartialLineCount;
    s.RunCount = runs;
    // Without counters the percentages keep their default of 0. The checks below do the same for
    // nodes without instructions or lines, which would divide by zero.
    if (!CountersEmpty) {
      const auto percent = [](U64 part, U64 whole) {
        return static_cast<float>(part) * 100.0f / static_cast<float>(whole);
      };
      if (s.InstCount != 0) {
        s.InstCoverage = percent(s.CoveredInstCount, s.InstCount);
        s.PartialInstCoverage = percent(s.PartialInstCount, s.InstCount);
      }
      if (s.LineCount != 0) {
        s.SrcCoverage = percent(s.CoveredLineCount, s.LineCount);
        s.PartialSrcCoverage = percent(s.PartialLineCount, s.LineCount);
      }
    }
    out[record] = s;
  }
}

void CODE_PROFILE_RECORDS::Refill() const {
  const CODE_PROFILE_FLAT_STATS* store = m_store;
  // A node that left the layout (or a layout that was replaced) keeps what it holds.
  if (m_flat >= store->Nodes.size() || &store->Nodes[m_flat]->Stats != this ||
      store->Records[0].size() != store->Nodes.size()) {
    // Detached, so later reads return the held values without coming here again.
    m_store = nullptr;
    return;
  }
  store->Fill(m_flat, m_records);
  m_stamp = store->Generation;
}

// There is one shared object, so a reference from an earlier call is reset too. It must not be
// kept across calls.
CCodeProfileNode& CCodeProfileNode::Placeholder() {
  static CCodeProfileNode placeholder;
  // Callers may have written into it; it must read as "no node" again.
  placeholder = CCodeProfileNode();
  return placeholder;
}

CCodeProfileNode& CCodeProfileNode::AppendChild(CCodeProfileNode child) {
  ++s_structureVersion;
  m_children.push_back(std::make_unique<CCodeProfileNode>(std::move(child)));
  CCodeProfileNode& c = *m_children.back();
  c.Row = static_cast<I32>(m_children.size() - 1);
  // The move brought along the child's old row and parent, so both are set after it.
  c.Parent = this;
  return c;
}

// The order must name each child exactly once: a repeated index would yield a null pointer, which
// the renumbering dereferences. {2, 0, 1} puts old child 2 first. The structure version stays, as
// the nodes keep their heap places and no child comes or goes.
void CCodeProfileNode::ReorderChildren(const std::vector<int>& order) {
  std::vector<std::unique_ptr<CCodeProfileNode>> reordered;
  reordered.reserve(order.size());
  for (int i : order) reordered.push_back(std::move(m_children[static_cast<size_t>(i)]));
  m_children = std::move(reordered);
  for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->Row = static_cast<I32>(i);
}

// The children this node had are destroyed, and the other node is left without any.
void CCodeProfileNode::TakeChildren(CCodeProfileNode& other) {
  ++s_structureVersion;
  m_children = std::move(other.m_children);
  other.m_children.clear();
  for (size_t i = 0; i < m_children.size(); ++i) {
    m_children[i]->Parent = this;
    m_children[i]->Row = static_cast<I32>(i);
  }
}

void CCodeProfileNode::Relink() {
  for (size_t i = 0; i < m_children.size(); ++i) {
    m_children[i]->Row = static_cast<I32>(i);
    m_children[i]->Parent = this;
    m_children[i]->Relink();
  }
}

bool CCodeProfileNode::HasValidFirstChild() const {
  if (m_children.empty()) return false;
  const CCodeProfileNode& first = *m_children.front();
  if (first.Kind == CPN_PLACEHOLDER) return false;
  // These groups may be created before their content, so the question passes down to their own
  // first child. A [NoLine] group that holds just a placeholder counts as not built.
  if (first.Kind == CPN_NO_FUNCTION || first.Kind == CPN_NO_LINE) return first.HasValidFirstChild();
  return true;
}

bool CCodeProfileNode::IsValid() const {
  if (Kind == CPN_PLACEHOLDER) return false;
  if (Kind == CPN_NO_FUNCTION || Kind == CPN_NO_LINE) return HasValidFirstChild();
  return true;
}

// Uses the first identity the node has: symbol, own range, list of ranges, then kind and parent.
// The result is kept, so a node identified through its parent must be linked before the first
// call. Start 0x100 with size 0x10 gives 256 * 31 + 272 + 22103 = 30311.
U32 CCodeProfileNode::GetId() {
  if (Id != 0) return Id;
  U32 id;
  if (SymHandle != 0) {
    id = static_cast<U32>(SymHandle ^ (SymHandle >> 31));
  } else if (Size != 0) {
    id = CodeProfile_RangeId(Start, Size);
  } else if (!AddrRanges.isEmpty()) {
    id = 23;
    for (const ELFW_ADDR_RANGE& r : AddrRanges)
      id = id * 961u + static_cast<U32>(r.first) * 31u +
           static_cast<U32>(CodeProfile_RangeEnd(r.first, r.second));
  } else if (Parent) {
    // Mixing in the parent's id keeps equal pseudo groups under different parents apart, so
    // excluding one does not exclude the others.
    id = Kind + Parent->GetId() * 31u + 22103u;
  } else {
    id = Kind;
  }
  Id = id;
  return id;
}

U64 CCodeProfileNode::GetAddress() const {
  // Zero start with zero size means unset, while a node at address 0 with a size is real. Without
  // a start of its own the node takes its first range, and all ones means no address.
  if (Start != kAllOnes && !(Start == 0 && Size == 0)) return Start;
  return AddrRanges.isEmpty() ? kAllOnes : AddrRanges.first().first;
}

CSrcLoc CCodeProfileNode::GetSrcLocAtAddress() const {
  if (Loc.Line == 0 || Loc.FileNo == 0 || Loc.FileNo == 0xFFFFFFFFu) return CSrcLoc();
  return ELFW_GetSrcLocAt(GetAddress());
}

// The bare file name is used when no other source file shares it. Two files called main.c both
// show their paths.
QString CCodeProfileNode::GetSrcFileDisplayName() {
  QString path = ELFW_GetSrcFilePath(FileNo);
  if (!ShowFullPath) {
    const QString bare = Util_FileNameOfPath(path);
    int same = CCodeProfileNameMemo::BareFileNameCount(bare);
    // No memo is alive, so the files are counted here, at the cost of a pass over all paths for
    // each name.
    if (same < 0) {
      same = 0;
      for (const QString& p : ELFW_GetSrcFilePaths())
        if (Util_FileNameOfPath(p) == bare) ++same;
    }
    if (same < 2) path = bare;
  }
  Name = path;
  return Name;
}

// Memos nest: the newest one is used and its destructor brings back the outer one, so they must
// end in reverse order of creation.
CCodeProfileNameMemo::CCodeProfileNameMemo() : outer_(g_nameMemo) { g_nameMemo = this; }

CCodeProfileNameMemo::~CCodeProfileNameMemo() { g_nameMemo = outer_; }

QString CCodeProfileNameMemo::FunctionName(ELF_SYM_HANDLE handle) {
  if (!handle) return QString();
  if (!g_nameMemo) return ELFW_GetSymbolDisplayName(handle);
  auto it = g_nameMemo->names_.constFind(handle);
  if (it == g_nameMemo->names_.constEnd())
    it = g_nameMemo->names_.insert(handle, ELFW_GetSymbolDisplayName(handle));
  return it.value();
}

int CCodeProfileNameMemo::BareFileNameCount(const QString& bare) {
  if (!g_nameMemo) return -1;
  if (!g_nameMemo->bareFileNamesCounted_) {
    for (const QString& p : ELFW_GetSrcFilePaths()) ++g_nameMemo->bareFileNames_[Util_FileNameOfPath(p)];
    g_nameMemo->bareFileNamesCounted_ = true;
  }
  return g_nameMemo->bareFileNames_.value(bare, 0);
}

// Function names are not kept in Name but asked for on each call. The fallbacks for lines and
// instructions are not kept either, so the real text appears as soon as it can be had.
QString CCodeProfileNode::GetDisplayName() {
  if (Name.isEmpty()) {
    switch (Kind) {
      case CPN_SRC_FILE:
        GetSrcFileDisplayName();
        break;
      case CPN_SRC_LINE:
        Name = SrcLineName(Loc);
        break;
      case CPN_INST:
        Name = InstName(Start);
        break;
      default:
        Name = FixedName(Kind);
        break;
    }
  }
  switch (Kind) {
    case CPN_FUNCTION:
      return CCodeProfileNameMemo::FunctionName(SymHandle);
    case CPN_FUNCTION_NO_RANGE:
      return CCodeProfileNameMemo::FunctionName(SymHandle) + QStringLiteral(" (always inlined)");
    case CPN_SRC_LINE:
      return Name.isEmpty() ? Loc.ToDisplayString() : Name;
    case CPN_INST:
      return Name.isEmpty() ? Util_FormatHex(Start, AddrDigits(), true, false, false) : Name;
    default:
      return Name;
  }
}

QString CCodeProfileNode::GetFilterText() {
  switch (Kind) {
    case CPN_FUNCTION:
    case CPN_FUNCTION_NO_RANGE:
      return SymHandle ? ELFW_GetQualifiedSymbolName(SymHandle, false) : QString();
    case CPN_SRC_LINE:
      return Loc.ToDisplayString();
    case CPN_INST: {
      const U64 a = GetAddress();
      // If the address size is unknown (0), the width follows from the value itself.
      const int digits = AddrDigits() ? AddrDigits() : Util_HexDigitCount(a);
      return Util_FormatHex(a, digits, false, false, false).toUpper();
    }
    default:
      return GetDisplayName();
  }
}

// The next GetDisplayName builds the names again and so picks up changed settings, such as line
// numbers or the hexadecimal separator.
void CCodeProfileNode::ClearNameCache() {
  Name.clear();
  if (!HasBuiltChildren()) return;
  for (auto& c : m_children) c->ClearNameCache();
}

bool CCodeProfileNode::NeedsRuntimeCodeWarning() const {
  switch (Kind) {
    case CPN_PLACEHOLDER:
    case CPN_FUNCTION_NO_RANGE:
    case CPN_UNACCOUNTED:
      return false;
    case CPN_NO_FUNCTION:
    case CPN_NO_LINE:
      if (!HasBuiltChildren()) return false;
      break;
    default:
      break;
  }
  if (Stats[0].InstCount != 0) return false;
  // The node has no known instructions. The warning is still withheld if the core has decoded an
  // instruction at its address.
  return !(Core::IsInitialized() && Core::GetDecodedInstSize(GetAddress()) != 0);
}

void CCodeProfileNode::AddSubtreeToSet(CODE_PROFILE_FILTER_SET& set, U64 depth) {
  if (depth > kCodeProfileMaxDepth) return;
  set.ExcludedIds.insert(GetId(), 1);
  for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->AddSubtreeToSet(set, depth + i + 1);
}

void CCodeProfileNode::RemoveSubtreeFromSet(CODE_PROFILE_FILTER_SET& set, U64 depth) {
  if (depth > kCodeProfileMaxDepth) return;
  set.ExcludedIds.remove(GetId());
  // A parent with an included child can no longer count as excluded itself. For the node the call
  // starts from, this reaches one level up.
  if (Parent) set.ExcludedIds.remove(Parent->GetId());
  for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->RemoveSubtreeFromSet(set, depth + i + 1);
}

// Inner nodes are not tested themselves: a function whose own id is excluded still gives true
// while none of its leaves is in the set.
bool CCodeProfileNode::AreNoLeavesInSet(const CODE_PROFILE_FILTER_SET& set) {
  if (m_children.empty()) return !set.ExcludedIds.contains(GetId());
  for (auto& c : m_children)
    if (!c->AreNoLeavesInSet(set)) return false;
  return true;
}
