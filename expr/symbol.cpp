/*
 * Turns a symbol handle, or a type with a location, into a value node, and keeps a copy of each
 * built node in one process-wide map. Both setters check the load clock, hash their inputs and
 * compare the entry found; a match is copied into the node, otherwise the node is reset, built and
 * a copy stored. The builders fill handle, location, constant bytes and type details in an order
 * that later steps rely on. Nodes own their cached children, so copying or assigning one copies
 * the subtree and points the direct children back at their new owner.
 */
#include "expr/symbol.h"

#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

#include "core/core.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/elfw.h"
#include "debuginfo/type_text.h"
#include "expr/expr_hash.h"

namespace {

// Takes the place of the load clock while no current file is ready, so going from a ready file to
// none is compared just like a new load.
constexpr U64 kNoFileClock = 0x10000;
// Keys include parent addresses, which change with every evaluation; a cache that only a program load
// empties would grow for as long as a watch refreshes. Past this many entries it starts afresh.
constexpr size_t kCacheLimit = 1u << 16;

// Compared field by field, since a memcmp of the whole struct would also see any padding. The
// inline value is compared over its full width, even where the piece uses fewer bytes.
bool SamePiece(const ELF_SYM_LOC_PIECE& a, const ELF_SYM_LOC_PIECE& b) {
  return a.kind == b.kind && a.address == b.address && a.size == b.size && a.reg == b.reg &&
         a.offset == b.offset && std::memcmp(a.value, b.value, sizeof(a.value)) == 0 &&
         a.nestedKind == b.nestedKind && a.nestedAddress == b.nestedAddress && a.nestedReg == b.nestedReg &&
         a.nestedOffset == b.nestedOffset;
}

bool SameLocation(const ELF_SYM_LOC& a, const ELF_SYM_LOC& b) {
  if (a.count != b.count) return false;
  // Two pieces at most are looked at, whatever count says; the same bound is used when the key is
  // hashed.
  for (U32 i = 0; i < a.count && i < 2; ++i)
    if (!SamePiece(a.pieces[i], b.pieces[i])) return false;
  return true;
}

// One cached node with what it was built from: a key match alone is a hash match, so the inputs are
// compared before a node is handed out.
struct NODE_CACHE_ENTRY {
  bool byHandle = false;
  ELF_SYM_HANDLE handle = 0;
  U64 pc = 0;
  int childIndex = 0;
  // Part of the identity only: it is compared as an address, and the entry does not own it.
  const CSymbol* parent = nullptr;
  QString name;
  QString typeText;
  U32 typeContext = 0;
  ELF_SYM_LOC location = {};
  // Owned by the entry. The setters copy from it and never hand it out for changing.
  std::unique_ptr<CSymbol> node;
};

struct NODE_CACHE {
  U64 loadClock = ~0ull;  // no clock yet: the first look-up empties the cache
  std::unordered_map<U64, NODE_CACHE_ENTRY> entries;
  U64 builds = 0;
};

// Function-local, so the map is constructed at first use and not during static initialisation.
NODE_CACHE& Cache() {
  static NODE_CACHE cache;
  return cache;
}

U64 CurrentLoadClock() {
  const ELF_FILE* file = ELF_GetCurrentFile();
  // The step through U32 keeps the result below 2^32. A clock of -1 becomes 0xFFFFFFFF and so
  // cannot equal the ~0ull the cache starts with, which would skip the first emptying.
  return (file && ELF_IsFileReady(file)) ? static_cast<U64>(static_cast<U32>(file->loadClock)) : kNoFileClock;
}

// Empties the cache when another program file was loaded since the last look-up.
NODE_CACHE& CheckedCache() {
  NODE_CACHE& c = Cache();
  const U64 clock = CurrentLoadClock();
  // Tested for difference, not order, so a return to an older clock empties the cache too.
  if (clock != c.loadClock) {
    c.loadClock = clock;
    c.entries.clear();
  }
  return c;
}

void Store(U64 key, NODE_CACHE_ENTRY entry) {
  NODE_CACHE& c = Cache();
  // Tested before the insert: with 65536 entries held, the map is emptied and the new entry is the
  // only one left. This frees the nodes that earlier LookupCache pointers refer to.
  if (c.entries.size() >= kCacheLimit) c.entries.clear();
  // An entry under the same key is replaced, so of two inputs with colliding hashes only the later
  // one stays cached.
  c.entries[key] = std::move(entry);
}

// The slot bit inside the handle picks one of two file slots; an empty slot gives class 0.
U32 FileClassOf(ELF_SYM_HANDLE handle) {
  const ELF_FILE* file = ELF_GetFileInSlot((handle & ELF_HANDLE_SLOT_BIT) ? 1 : 0);
  return (file && ELF_IsFileInSlot(file)) ? ELF_GetFileClass(file) : 0;
}

// Two answers mean there is no usable symbol: 0 for a null handle and 0xFFFF for an invalid one.
// BuildFromHandle tests for both.
U16 TagOf(ELF_SYM_HANDLE handle) { return handle ? ELF_GetSymbolTag(handle) : 0; }

// The tag as a node keeps it: 0 for none instead of the module's invalid-handle answer.
I32 KindOf(ELF_SYM_HANDLE handle) {
  const U16 tag = TagOf(handle);
  return tag == 0xFFFF ? 0 : tag;
}

QString DemangledName(ELF_SYM_HANDLE handle) {
  const char* name = ELF_GetSymbolDemangledName(handle);
  return name ? QString::fromUtf8(name) : QString();
}

QString TypeTextOf(ELF_SYM_HANDLE handle) {
  const char* text = ELF_GetTypeName(handle);
  return text ? QString::fromUtf8(text) : QString();
}

// 0 means "not a bit field": it covers ELF table symbols, handles without a DIE and DIEs without
// the attribute.
U64 BitSizeOf(ELF_SYM_HANDLE handle) {
  Dwarf_Die die = nullptr;
  if (ELF_IsElfSymbolHandle(handle) || !ELF_GetHandleDie(handle, nullptr, &die)) return 0;
  bool found = false;
  const U64 bits = ELF_GetAttrInt(die, DW_AT_bit_size, &found);
  return found ? bits : 0;
}

}  // namespace

U32 CSymbol::NextSerial() {
  static std::atomic<U64> counter{1};
  // Relaxed order is enough, as only the distinctness of the numbers matters. The 64-bit counter
  // is cut to 32 bits, so serials repeat after 2^32 nodes.
  return static_cast<U32>(counter.fetch_add(1, std::memory_order_relaxed));
}

CSymbol::CSymbol() : QObject(nullptr), m_Serial(NextSerial()) {}

// A copy keeps the serial of its source, so both answer to the same number; the setters draw a new
// one where a separate node is meant. QObject cannot be copied, so the base starts fresh without a
// Qt parent. A new field has to be added here and in operator= alike.
CSymbol::CSymbol(const CSymbol& other)
    : QObject(nullptr),
      m_Serial(other.m_Serial),
      m_Handle(other.m_Handle),
      m_Name(other.m_Name),
      m_ExpressionText(other.m_ExpressionText),
      m_LocationFixed(other.m_LocationFixed),
      m_AllowNullTarget(other.m_AllowNullTarget),
      m_Kind(other.m_Kind),
      m_TypeKind(other.m_TypeKind),
      m_Type(other.m_Type),
      m_AddressClass(other.m_AddressClass),
      m_Size(other.m_Size),
      m_BitSize(other.m_BitSize),
      m_BitOffset(other.m_BitOffset),
      m_ChildIndex(other.m_ChildIndex),
      m_MemberCount(other.m_MemberCount),
      m_BaseCount(other.m_BaseCount),
      m_BaseClassesText(other.m_BaseClassesText),
      m_ContextParent(other.m_ContextParent),
      m_Parent(other.m_Parent),
      m_Value(other.m_Value),
      m_ConstBytes(other.m_ConstBytes),
      m_StringPreview(other.m_StringPreview),
      m_EnumNames(other.m_EnumNames),
      m_Flags(other.m_Flags),
      m_Location(other.m_Location) {
  CopyChildrenFrom(other);
}

CSymbol& CSymbol::operator=(const CSymbol& other) {
  if (this == &other) return *this;
  // other may live in this node's own child cache: copy it out before anything here is released.
  CSymbol copy(other);
  m_Serial = copy.m_Serial;
  m_Handle = copy.m_Handle;
  m_Name = std::move(copy.m_Name);
  m_ExpressionText = std::move(copy.m_ExpressionText);
  m_LocationFixed = copy.m_LocationFixed;
  m_AllowNullTarget = copy.m_AllowNullTarget;
  m_Kind = copy.m_Kind;
  m_TypeKind = copy.m_TypeKind;
  m_Type = std::move(copy.m_Type);
  m_AddressClass = copy.m_AddressClass;
  m_Size = copy.m_Size;
  m_BitSize = copy.m_BitSize;
  m_BitOffset = copy.m_BitOffset;
  m_ChildIndex = copy.m_ChildIndex;
  m_MemberCount = copy.m_MemberCount;
  m_BaseCount = copy.m_BaseCount;
  m_BaseClassesText = std::move(copy.m_BaseClassesText);
  m_Children = std::move(copy.m_Children);
  m_SubArrays = std::move(copy.m_SubArrays);
  // The moved maps bring the child objects over at their old addresses, but their parent links
  // still point at the local copy, which is about to be destroyed.
  AdoptChildren();
  m_ContextParent = std::move(copy.m_ContextParent);
  m_Parent = copy.m_Parent;
  m_Value = std::move(copy.m_Value);
  m_ConstBytes = std::move(copy.m_ConstBytes);
  m_StringPreview = std::move(copy.m_StringPreview);
  m_EnumNames = std::move(copy.m_EnumNames);
  m_Flags = copy.m_Flags;
  m_Location = copy.m_Location;
  return *this;
}

CSymbol::~CSymbol() = default;

// Each child goes through the copy constructor, which calls this again, so the whole subtree is
// duplicated. Both maps are cleared first, so other must not be one of this node's own
// descendants.
void CSymbol::CopyChildrenFrom(const CSymbol& other) {
  m_Children.clear();
  m_SubArrays.clear();
  for (const auto& [index, child] : other.m_Children)
    m_Children.emplace(index, std::make_unique<CSymbol>(*child));
  for (const auto& [index, child] : other.m_SubArrays)
    m_SubArrays.emplace(index, std::make_unique<CSymbol>(*child));
  AdoptChildren();
}

// Direct children suffice: deeper nodes point at parents that have not moved.
void CSymbol::AdoptChildren() {
  for (auto& [index, child] : m_Children) child->m_Parent = this;
  for (auto& [index, child] : m_SubArrays) child->m_Parent = this;
}

void CSymbol::Reset() {
  // The fresh node's serial is assigned along with its defaults, so a reset node also counts as a
  // new one.
  CSymbol fresh;
  *this = fresh;
}

// ---- the node cache ----

U64 CSymbol::MakeHandleKey(ELF_SYM_HANDLE handle, U64 pc, int childIndex, const CSymbol* parent) {
  // The two key makers start from different seeds because their keys share one map; the byHandle
  // test in the setters settles any collision that remains.
  U64 h = Expr_HashCombine64(0x2C9, handle);
  h = Expr_HashCombine64(h, pc);
  // Widened with its sign: -1 is hashed as 64 one bits.
  h = Expr_HashCombine64(h, static_cast<U64>(static_cast<I64>(childIndex)));
  return Expr_HashCombine64(h, static_cast<U64>(reinterpret_cast<uintptr_t>(parent)));
}

U64 CSymbol::MakeTypeKey(const QString& name, const CTypeDesc& type, const ELF_SYM_LOC& location) {
  U64 h = Expr_HashCombine64(0x5657, Expr_HashText64(name));
  h = Expr_HashCombine64(h, Expr_HashText64(type.TypeText));
  h = Expr_HashCombine64(h, type.TypeContext);
  h = Expr_HashCombine64(h, location.count);
  for (U32 i = 0; i < location.count && i < 2; ++i) {
    const ELF_SYM_LOC_PIECE& p = location.pieces[i];
    U64 value = 0;
    std::memcpy(&value, p.value, sizeof(value));
    // The piece size is not hashed. Two locations that differ only there get the same key, and
    // SameLocation tells them apart in SetFromType.
    for (U64 field :
         {p.address, static_cast<U64>(p.kind), static_cast<U64>(p.reg), static_cast<U64>(p.offset), value,
          static_cast<U64>(p.nestedKind), p.nestedAddress, static_cast<U64>(p.nestedOffset), p.nestedReg})
      h = Expr_HashCombine64(h, field);
  }
  return h;
}

// Matches on the key alone, without the comparison of inputs the setters make. The pointer stays
// owned by the cache and dies when its entry is replaced or the map emptied.
const CSymbol* CSymbol::LookupCache(U64 key) {
  NODE_CACHE& c = CheckedCache();
  auto it = c.entries.find(key);
  return it == c.entries.end() ? nullptr : it->second.node.get();
}

// Goes through the clock check, so asking for the size can itself empty the cache.
U64 CSymbol::GetCacheSize() { return CheckedCache().entries.size(); }

// Not reset when the entries are cleared, hence no clock check is needed.
U64 CSymbol::GetBuildCount() { return Cache().builds; }

void CSymbol::SetFromSymbolHandle(ELF_SYM_HANDLE handle, U64 pc, int childIndex, CSymbol* parent) {
  NODE_CACHE& c = CheckedCache();
  const U64 key = MakeHandleKey(handle, pc, childIndex, parent);
  auto it = c.entries.find(key);
  if (it != c.entries.end()) {
    const NODE_CACHE_ENTRY& e = it->second;
    // All inputs have to agree; on a mere hash collision control falls through to a build, whose
    // entry then replaces this one.
    if (e.byHandle && e.handle == handle && e.pc == pc && e.childIndex == childIndex && e.parent == parent) {
      *this = *e.node;
      // The stored node carries the serial of the node it was first built for; kept, it would give
      // two separate nodes the same number.
      m_Serial = NextSerial();
      // Needed on a hit as well, because the stored copy was taken before the bounds were read.
      ReadVariableBounds();
      return;
    }
  }
  Reset();
  BuildFromHandle(handle, pc, childIndex, parent);
  ++c.builds;
  NODE_CACHE_ENTRY entry;
  entry.byHandle = true;
  entry.handle = handle;
  entry.pc = pc;
  entry.childIndex = childIndex;
  entry.parent = parent;
  entry.node = std::make_unique<CSymbol>(*this);
  Store(key, std::move(entry));
  // The counts belong to the frame, not to the node kept for the next look-up.
  ReadVariableBounds();
}

void CSymbol::SetFromType(const QString& name, const CTypeDesc& type, const ELF_SYM_LOC& location) {
  NODE_CACHE& c = CheckedCache();
  const U64 key = MakeTypeKey(name, type, location);
  auto it = c.entries.find(key);
  if (it != c.entries.end()) {
    const NODE_CACHE_ENTRY& e = it->second;
    if (!e.byHandle && e.name == name && e.typeText == type.TypeText && e.typeContext == type.TypeContext &&
        SameLocation(e.location, location)) {
      *this = *e.node;
      m_Serial = NextSerial();
      return;
    }
  }
  Reset();
  BuildFromType(name, type, location);
  ++c.builds;
  NODE_CACHE_ENTRY entry;
  // byHandle stays false, which keeps this entry from ever matching a look-up by handle.
  entry.name = name;
  entry.typeText = type.TypeText;
  entry.typeContext = type.TypeContext;
  entry.location = location;
  entry.node = std::make_unique<CSymbol>(*this);
  Store(key, std::move(entry));
}

void CSymbol::BuildFromHandle(ELF_SYM_HANDLE handle, U64 pc, int childIndex, CSymbol* parent) {
  // GetConstBytes and SetTypeDetails take the same lock again while it is held here, so it has to
  // be a recursive one. Fields that do not apply are left alone, which is why the caller resets
  // the node first.
  QMutexLocker lock(&ELFW_Lock);
  // A handle that names nothing (its file closed, an index out of range) gives the empty node.
  if (TagOf(handle) == 0xFFFF || TagOf(handle) == 0) return;
  m_Parent = parent;
  m_ChildIndex = childIndex;
  m_AddressClass = FileClassOf(handle);
  if (ELF_IsElfSymbolHandle(handle)) {
    m_Type = CTypeDesc(m_AddressClass, static_cast<int>(C_BASE_TYPE_UINT));
    m_Handle = handle;
    m_Kind = CSYMBOL_KIND_ELF_SYMBOL;
    m_TypeKind = CSYMBOL_KIND_BASE_TYPE;
    m_Name = DemangledName(handle);
    m_Size = ELF_GetSymbolSize(handle);
    // Has to come before the constant bytes: GetConstBytes looks at m_Location first and asks the
    // symbol only when that is not constant.
    m_Location = ELF_GetSymLoc(handle, pc);
    m_ConstBytes = GetConstBytes(handle);
  } else {
    const ELF_SYM_HANDLE resolved = ELF_GetResolvedType(handle, true);
    // The type text comes from the handle as given, so it is read before a typedef is swapped for
    // its target.
    m_Type = CTypeDesc(m_AddressClass, TypeTextOf(handle));
    // A typedef stands for the type behind it.
    const ELF_SYM_HANDLE stored = TagOf(handle) == CSYMBOL_KIND_TYPEDEF ? resolved : handle;
    // Set before SetTypeDetails, which reads m_Handle for the size of a function.
    m_Handle = stored;
    m_Kind = KindOf(stored);
    // Kind describes the symbol, type kind what lies behind its type: a variable of a struct type
    // has 52 and 19, while a typedef of that struct has 19 for both.
    m_TypeKind = KindOf(resolved);
    m_Name = DemangledName(stored);
    m_Size = ELF_GetSymbolSize(stored);
    m_BitOffset = static_cast<U64>(ELF_GetBitOffset(stored));
    m_BitSize = BitSizeOf(stored);
    m_Location = ELF_GetSymLoc(stored, pc);
    m_ConstBytes = GetConstBytes(stored);
    if (resolved) SetTypeDetails(resolved, m_TypeKind);
  }

  if (m_Kind == CSYMBOL_KIND_ENUMERATOR) {
    // An enumerator has the type of its enumeration; DWARF gives it no type of its own.
    ELF_SYM_HANDLE typeOf = ELF_GetTypeDie(m_Handle);
    // Without a type DIE the parent serves, since in DWARF an enumerator is a child of its
    // enumeration.
    if (!typeOf) typeOf = ELF_GetParent(m_Handle);
    const QString name = typeOf ? ELFW_GetSymbolName(typeOf) : QString();
    m_Type =
        CTypeDesc(m_AddressClass, name.isEmpty() ? QStringLiteral("enum") : QStringLiteral("enum ") + name);
    m_TypeKind = KindOf(typeOf);
    // Done before SetEnumDetails, which replaces a size outside 1 to 8 with the pointer size; a
    // one-byte enumeration would otherwise end up with pointer width.
    if (m_Size == 0 && typeOf) m_Size = ELF_GetSymbolSize(typeOf);
    // Its enumeration's enumerators tell whether the value is signed: -2 of one byte is not 254.
    if (typeOf && m_TypeKind == CSYMBOL_KIND_ENUM) SetEnumDetails(typeOf);
    // Its value is its constant: a location of its own, so that an expression of it alone has a value.
    if (m_Location.count == 0 && !m_ConstBytes.isEmpty()) {
      // At most eight bytes fit into the piece; m_ConstBytes keeps its own length.
      m_Location.count = 1;
      m_Location.pieces[0].kind = ELF_LOC_CONST;
      std::memcpy(m_Location.pieces[0].value, m_ConstBytes.constData(),
                  static_cast<size_t>(std::min<qsizetype>(m_ConstBytes.size(), 8)));
    }
  }
  if (m_Kind == CSYMBOL_KIND_MEMBER && m_BitSize != 0 && m_Location.count == 0) {
    // The bits of such a field are counted from the start of the enclosing object.
    m_Location = {};
    m_Location.count = 1;
    m_Location.pieces[0].kind = ELF_LOC_PARENT_LOC_OFFSET;
    // The size covers the whole parent, to match offsets counted from its start: a field at bit 35
    // of an 8-byte struct lies beyond the first four bytes but within these eight. Without a
    // parent the size stays as found.
    if (parent) m_Size = parent->m_Size;
  }
  // Fallbacks in order: the symbol's own size, then the type's, then the number of constant bytes.
  if (m_Size == 0) m_Size = m_Type.ByteSize;
  if (m_Size == 0) m_Size = static_cast<U64>(m_ConstBytes.size());
}

void CSymbol::BuildFromType(const QString& name, const CTypeDesc& type, const ELF_SYM_LOC& location) {
  m_Handle = 0;
  m_Parent = nullptr;
  m_Name = name;
  // The name doubles as the expression; nodes built from a handle start with this text empty.
  m_ExpressionText = name;
  m_Type = type;
  m_AddressClass = type.TypeContext;
  m_Kind = m_TypeKind = static_cast<I32>(type.GetDwarfTag());
  m_Size = type.ByteSize;
  m_Location = location;
  // With a null handle only the location can supply bytes, so m_Location must already be set.
  m_ConstBytes = GetConstBytes(0);
  if (type.IsPointer() || type.IsReference())
    m_MemberCount = 1;
  else if (type.IsArray())
    m_MemberCount = static_cast<U32>(type.ArrayInfo.elementCount);
}

// ---- state and small accessors ----

bool CSymbol::IsValid() const { return !m_Name.isEmpty() || !m_Type.TypeText.isEmpty(); }

// One shared, writable object: a change made through this pointer would show in every later failed
// look-up.
CSymbol* CSymbol::GetEmptySymbol() {
  static CSymbol empty;
  return &empty;
}

// The order decides: pointers, references and arrays are all treated as pointers, before the base
// type is considered. What fits no case, such as a structure, gives 0.
int CSymbol::GetValueType() const {
  if (m_Type.IsPointer() || m_Type.IsReference() || m_Type.IsArray()) return C_BASE_TYPE_POINTER;
  if (m_Type.IsEnum()) return C_BASE_TYPE_ENUM;
  if (m_Type.BaseType != 0 && m_Type.Declarators.isEmpty()) return static_cast<int>(m_Type.BaseType);
  return 0;
}

namespace {

// A location made of constants only: a value the program keeps nowhere.
bool IsConstantLocation(const ELF_SYM_LOC& loc) {
  // An empty location is not constant. Refusing more than two pieces also bounds the loop in
  // ConstantLocationBytes, which is called only after this test.
  if (loc.count == 0 || loc.count > 2) return false;
  for (U32 i = 0; i < loc.count; ++i)
    if (loc.pieces[i].kind != ELF_LOC_CONST) return false;
  return true;
}

// The bytes of such a location: each piece as many bytes as it says (the last one all of its eight).
QByteArray ConstantLocationBytes(const ELF_SYM_LOC& loc) {
  QByteArray bytes;
  for (U32 i = 0; i < loc.count; ++i) {
    const ELF_SYM_LOC_PIECE& p = loc.pieces[i];
    const bool last = i + 1 == loc.count;
    // A sole piece gives eight bytes whatever its size, so one piece of size 4 yields 8 bytes.
    // With two pieces each gives its own size: 8 and 4 yield 12. A size of 0 or above 8 counts as
    // 8.
    const qsizetype n = p.size == 0 || p.size > 8 || (last && i == 0) ? 8 : static_cast<qsizetype>(p.size);
    bytes.append(reinterpret_cast<const char*>(p.value), n);
  }
  return bytes;
}

}  // namespace

bool CSymbol::IsConstant() const {
  if (m_Kind == CSYMBOL_KIND_CONSTANT) return true;
  if (IsConstantLocation(m_Location)) return true;
  // Also true for a node that has a location in memory, if its symbol carries a constant value.
  return !m_ConstBytes.isEmpty();
}

QByteArray CSymbol::GetConstBytes(ELF_SYM_HANDLE handle) const {
  if (IsConstantLocation(m_Location)) return ConstantLocationBytes(m_Location);
  if (handle == 0) return QByteArray();
  QMutexLocker lock(&ELFW_Lock);
  U64 size = 0;
  const void* bytes = ELF_GetConstValue(handle, &size);
  // The upper limit keeps the length within a signed 32-bit count.
  if (!bytes || size == 0 || size > 0x7FFFFFFF) return QByteArray();
  // This constructor copies the bytes, so the result stays valid after the lock is released.
  return QByteArray(static_cast<const char*>(bytes), static_cast<qsizetype>(size));
}

void CSymbol::SetName(const QString& name) {
  m_Name = name;
  // The stored text was made for the old name.
  m_ExpressionText.clear();
}

void CSymbol::SetLocation(const ELF_SYM_LOC& location) {
  m_Location = location;
  // Constant bytes already present win over those of the new location; SetConstantLocation is the
  // way to replace them.
  if (m_ConstBytes.isEmpty() && IsConstantLocation(location)) m_ConstBytes = ConstantLocationBytes(location);
}

void CSymbol::SetConstantLocation(const ELF_SYM_LOC& location) {
  // Clearing first lets SetLocation take the new bytes. If the location is not constant, the node
  // is left with none.
  m_ConstBytes.clear();
  SetLocation(location);
}

void CSymbol::SetCachedChild(U32 index, const CSymbol& node) {
  // Copied before the map changes, so node may be the very child now stored at this index. That
  // old child is destroyed below, along with any references to it.
  auto stored = std::make_unique<CSymbol>(node);
  stored->m_Parent = this;
  // The plain parent link set above is to be the child's only one.
  stored->m_ContextParent.reset();
  m_Children[index] = std::move(stored);
}

void CSymbol::SetParent(const CSymbol& node) {
  m_Parent = nullptr;
  m_ContextParent.reset();
  // An invalid node leaves both links empty, which detaches this node from any parent.
  if (node.IsValid()) m_ContextParent = std::make_shared<CSymbol>(node);
  m_ExpressionText.clear();
}

void CSymbol::SetRootFlag() { m_Flags |= CSYMBOL_FLAG_ROOT; }

int CSymbol::SetTypeDetails(ELF_SYM_HANDLE resolved, I32 typeKind) {
  switch (typeKind) {
    case CSYMBOL_KIND_ARRAY: {
      ELF_ARRAY_INFO info;
      {
        QMutexLocker lock(&ELFW_Lock);
        info = ELF_GetSymbolArrayInfo(resolved);
      }
      // Without a single known dimension, the array data already in the type descriptor is kept
      // and used below.
      if (info.dimensionCount >= 1) m_Type.ArrayInfo = info;
      m_Size = m_Type.ArrayInfo.totalSize;
      m_MemberCount = static_cast<U32>(m_Type.ArrayInfo.elementCount);
      return 0;
    }
    case CSYMBOL_KIND_CLASS:
    case CSYMBOL_KIND_STRUCT:
      SetClassDetails(resolved);
      return 0;
    case CSYMBOL_KIND_ENUM:
      SetEnumDetails(resolved);
      return 0;
    case CSYMBOL_KIND_POINTER:
    case CSYMBOL_KIND_REFERENCE:
      // The one child is the target.
      m_MemberCount = 1;
      return 0;
    case CSYMBOL_KIND_UNION:
      m_MemberCount = static_cast<U32>(ELFW_GetMemberCount(resolved));
      return 0;
    case CSYMBOL_KIND_FUNCTION:
      // Taken from the node's own symbol, not from the resolved type, as the address range belongs
      // to the function itself.
      m_Size = ELFW_GetSymbolAddrRange(m_Handle).second;
      return 0;
    case CSYMBOL_KIND_BASE_TYPE:
      return 0;
    default:
      // Other tags leave the node unchanged; BuildFromHandle does not look at the result.
      return -1;
  }
}

void CSymbol::SetClassDetails(ELF_SYM_HANDLE resolved) {
  m_MemberCount = static_cast<U32>(ELFW_GetMemberCount(resolved));
  {
    QMutexLocker lock(&ELFW_Lock);
    const U64 bases = ELF_GetBaseClassCount(resolved);
    // A count above 0xFFFF is taken as no bases at all, so it cannot inflate GetChildCount.
    m_BaseCount = bases > 0xFFFF ? 0 : static_cast<U32>(bases);
  }
  m_BaseClassesText = ELFW_GetBaseClassText(resolved);
}

void CSymbol::SetEnumDetails(ELF_SYM_HANDLE resolved) {
  // Callers set m_Size beforehand; only a size no integer of up to eight bytes can have is
  // replaced.
  if (m_Size < 1 || m_Size > 8) m_Size = Core::GetStaticInfo().PointerSize;
  QMutexLocker lock(&ELFW_Lock);
  const int count = ELFW_GetMemberCount(resolved);
  for (int i = 0; i < count; ++i) {
    const ELF_SYM_HANDLE member = ELF_GetTypeMember(resolved, static_cast<U64>(i));
    if (!member) continue;
    const QString name = ELFW_GetSymbolName(member);
    U64 size = 0;
    const void* bytes = ELF_GetConstValue(member, &size);
    if (name.isEmpty() || !bytes || size == 0) continue;
    U64 value = 0;
    // Bytes the constant does not supply stay zero, and anything past eight is cut off. On a
    // little-endian host the two bytes 05 00 give 5.
    std::memcpy(&value, bytes, size < 8 ? size : 8);
    // QMap::insert replaces an existing key, so of two enumerators with the same value the later
    // name is kept.
    m_EnumNames.insert(static_cast<I64>(value), name);
  }
}
