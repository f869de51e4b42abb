// Where a value node's data lives in a call frame, and reading, storing and viewing its bytes.
#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>

#include "core/call_stack.h"
#include "core/core.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/elfw.h"
#include "debuginfo/loc_expr.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "expr/value_extra.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "target/device.h"
#include "target/device_data_manager.h"

namespace {

constexpr int kMaxParentDepth = 1000;
constexpr I64 kDefaultStringLimit = 256;
constexpr I64 kMaxStringLimit = 100000;
// Read flags of a string preview: a code range; halting around the access when the probe cannot read a
// running target.
constexpr U32 kStringReadFlags = 0x10;
constexpr U32 kStringReadHaltFlag = 0x08;

ELF_SYM_LOC EmptyLocation() { return ELF_SYM_LOC{}; }

ELF_SYM_LOC AddressLocation(U64 address) {
  ELF_SYM_LOC loc = {};
  loc.count = 1;
  loc.pieces[0].kind = ELF_LOC_ADDR;
  loc.pieces[0].address = address;
  return loc;
}

bool IsFunctionHandle(ELF_SYM_HANDLE handle) { return handle != 0 && ELFW_IsFunction(handle); }

// Arm's D registers (DWARF numbers from 256 on) hold 64 bits; every other register of the cores the
// general registers' width.
U64 RegisterWidth(U32 dwarfReg) {
  const U32 general = Core::GetStaticInfo().RegSize;
  return dwarfReg >= 256 && dwarfReg < 1024 ? 8 : (general == 0 || general > 8 ? 4 : general);
}

// A value in one register that is wider than the register goes on in the next one (a double in r0 and r1):
// two pieces, so that each part is read from its own register, in the frame's place of that register.
ELF_SYM_LOC SpreadOverRegisters(const ELF_SYM_LOC& loc, U64 size) {
  if (loc.count != 1 || loc.pieces[0].kind != ELF_LOC_REG || loc.pieces[0].address != 0 ||
      loc.pieces[0].reg >= ELF_REG_UNDEFINED)
    return loc;
  // Arm's D0-D15 are pairs of S registers, the low word in the even one: the frames and the probe know the
  // S registers (DWARF numbers from 64 on), not the pairs.
  const U32 reg = loc.pieces[0].reg;
  if (reg >= 256 && reg < 272 && size <= 8) {
    ELF_SYM_LOC out = loc;
    out.pieces[0].reg = 64 + 2 * (reg - 256);
    if (size <= 4) return out;  // a float: the low word
    out.count = 2;
    out.pieces[0].size = 4;
    out.pieces[1] = out.pieces[0];
    out.pieces[1].reg = out.pieces[0].reg + 1;
    out.pieces[1].size = size - 4;
    return out;
  }
  const U64 width = RegisterWidth(loc.pieces[0].reg);
  if (size <= width || size > 2 * width) return loc;
  ELF_SYM_LOC out = loc;
  out.count = 2;
  out.pieces[0].size = width;
  out.pieces[1] = loc.pieces[0];
  out.pieces[1].reg = loc.pieces[0].reg + 1;
  out.pieces[1].size = size - width;
  return out;
}

// The part of a composite location (pieces side by side) that holds the bytes from an offset on: a member of
// a value the program keeps in two places lies in one of them. Empty when the offset falls in no piece.
ELF_SYM_LOC PieceAtOffset(const ELF_SYM_LOC& loc, I64 offset) {
  U64 start = 0;
  for (U32 i = 0; i < loc.count && i < 2 && offset >= 0; ++i) {
    ELF_SYM_LOC_PIECE p = loc.pieces[i];
    const bool last = i + 1 == loc.count;
    const U64 at = static_cast<U64>(offset);
    if (!last && p.size != 0 && at >= start + p.size) {
      start += p.size;
      continue;
    }
    const U64 within = at - start;
    switch (p.kind) {
      case ELF_LOC_ADDR:
      case ELF_LOC_ADDR_OFFSET:
        p.address += within;
        break;
      case ELF_LOC_REG:
        // The bytes of a register's value from that one on (the address field of a register piece).
        if (within >= RegisterWidth(p.reg)) return EmptyLocation();
        p.address += within;
        break;
      case ELF_LOC_CONST: {
        if (within >= 8) return EmptyLocation();
        U8 shifted[8] = {};
        std::memcpy(shifted, p.value + within, static_cast<size_t>(8 - within));
        std::memcpy(p.value, shifted, sizeof shifted);
        break;
      }
      default:
        // A register holds its piece from its first byte on.
        if (within != 0) return EmptyLocation();
        break;
    }
    p.size = p.size > within ? p.size - within : 0;
    ELF_SYM_LOC out = {};
    out.count = 1;
    out.pieces[0] = p;
    return out;
  }
  return EmptyLocation();
}

U64 LittleEndian(const QByteArray& bytes, int n) {
  U64 v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<U8>(bytes[i]);
  return v;
}

// The frame a local of function fn is read in.
CCallFrame FrameOfFunction(ELF_SYM_HANDLE fn) {
  const CCallStack* cs = CCallStack::GetInstance();
  I32 index = 0;
  if (fn) {
    // A frame names a function by the entry that holds its code; fn may be the declaration that entry
    // completes (a member or namespace function defined outside its class or namespace), with the same
    // name in the same scope.
    const QString name = ELFW_PlainSymbolName(fn);
    const QString qualified = ELFW_GetQualifiedSymbolName(fn, true);
    auto runs = [&](ELF_SYM_HANDLE function) {
      if (function == 0) return false;
      if (function == fn) return true;
      return !name.isEmpty() && ELFW_PlainSymbolName(function) == name &&
             ELFW_GetQualifiedSymbolName(function, true) == qualified;
    };
    const I32 selected = cs->GetSelectedIndex();
    if (selected >= 0 && selected < cs->GetFrameCount() && runs(cs->GetFrame(selected, 0).Function)) {
      index = selected;
    } else {
      const U64 pc = CDevice::GetInstance()->GetLastKnownPC();
      const ELF_SYM_HANDLE current = pc == ~0ull ? 0 : ELFW_GetFunctionAt(pc, false);
      if (!runs(current)) {
        I32 found = -1;
        for (I32 i = 0; i < cs->GetFrameCount() && found < 0; ++i)
          if (runs(cs->GetFrame(i, 0).Function)) found = i;
        index = found >= 0 ? found : 0;
      }
    }
  }
  if (index < 0 || index >= cs->GetFrameCount()) return CCallFrame::Invalid();
  return cs->GetFrame(index, 0);
}

}  // namespace

// ---- location ----

bool CSymbol::IsLocal() const {
  const CSymbol* root = GetRoot();
  if (!root) return false;
  if (root->m_Name == u"this") return true;
  return root->m_Handle != 0 && ELFW_IsInFunctionScope(root->m_Handle);
}

ELF_SYM_LOC CSymbol::EvaluateLocation() const {
  if (IsFunctionHandle(m_Handle)) {
    const ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(m_Handle);
    return range.first == ~0ull ? EmptyLocation() : AddressLocation(range.first);
  }
  if (IsLocal()) {
    const CSymbol* root = GetRoot();
    ELF_SYM_HANDLE fn = 0;
    if (root && root->m_Handle) fn = ELFW_GetEnclosingFunction(root->m_Handle);
    const CCallFrame frame = FrameOfFunction(fn);
    return EvaluateLocationInFrame(frame);
  }
  const CCallStack* cs = CCallStack::GetInstance();
  const CCallFrame frame = cs->GetFrameCount() > 0 ? cs->GetFrame(0, 0) : CCallFrame::Invalid();
  return EvaluateLocationInFrame(frame);
}

ELF_SYM_LOC CSymbol::EvaluateLocationInFrame(const CCallFrame& frame) const {
  // Parent chains are walked without recursion: each node's kind-13/14 piece is resolved against the
  // parent's result, innermost parent first.
  std::vector<const CSymbol*> chain;
  const CSymbol* node = this;
  for (int depth = 0; node && depth < kMaxParentDepth; ++depth) {
    chain.push_back(node);
    ELF_SYM_LOC own = node->m_Location;
    if (own.count == 0 || (own.pieces[0].kind != ELF_LOC_PARENT_LOC_OFFSET &&
                           own.pieces[0].kind != ELF_LOC_PARENT_VALUE_OFFSET))
      break;
    if (node->m_ContextParent && node->m_ContextParent.get() == node) break;
    node = node->m_ContextParent ? node->m_ContextParent.get() : node->m_Parent;
  }

  ELF_SYM_LOC result = {};
  bool haveParent = false;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const CSymbol* n = *it;
    ELF_SYM_LOC loc = n->m_Location;
    if (n->m_Handle != 0 && !n->m_LocationFixed && n->IsLocal()) {
      const ELF_SYM_LOC own = ELFW_GetSymbolLoc(n->m_Handle, frame.PC);
      if (own.count > 0 && own.pieces[0].kind == ELF_LOC_MEM_BP_OFFSET && frame.FrameBaseStatus != 0)
        qWarning() << "Data location of local symbol " << n->GetName()
                   << " depends on unsure frame base pointer";
      if (own.count > 0) loc = own;
    }
    loc = frame.EvalRegDataLocations(SpreadOverRegisters(loc, n->m_Size));
    if (loc.count == 0) {
      result = loc;
      haveParent = true;
      continue;
    }
    const U32 kind = loc.pieces[0].kind;
    const bool selfParent = n->m_ContextParent && n->m_ContextParent.get() == n;
    const bool hasParent = !selfParent && (n->m_ContextParent || n->m_Parent) && haveParent;
    if (kind == ELF_LOC_PARENT_LOC_OFFSET) {
      if (!hasParent) {
        result = loc;
      } else if (result.count == 1) {
        const I64 o = loc.pieces[0].offset;
        ELF_SYM_LOC_PIECE& p = result.pieces[0];
        switch (p.kind) {
          case ELF_LOC_ADDR:
          case ELF_LOC_ADDR_OFFSET:
            p.address += static_cast<U64>(o);
            break;
          case ELF_LOC_REG_OFFSET:
          case ELF_LOC_MEM_REG_OFFSET:
          case ELF_LOC_MEM_SP_OFFSET:
          case ELF_LOC_MEM_BP_OFFSET:
            p.offset += o;
            break;
          case ELF_LOC_REG:
            // A member of a value kept in a register: the register's bytes from the member's offset on.
            result = PieceAtOffset(result, o);
            break;
          case ELF_LOC_COMPOSITE: {
            // A member of a value the program keeps in many places lies in one of them: that part, read in
            // this frame.
            U64 start = 0;
            const ELF_SYM_LOC part =
                o < 0 ? ELF_SYM_LOC{} : ELFW_GetSymLocPartAt(p, static_cast<U64>(o), &start);
            result = part.count == 0
                         ? EmptyLocation()
                         : PieceAtOffset(frame.EvalRegDataLocations(part), o - static_cast<I64>(start));
            break;
          }
          default:
            break;
        }
      } else if (result.count == 2) {
        result = PieceAtOffset(result, loc.pieces[0].offset);
      }
    } else if (kind == ELF_LOC_PARENT_VALUE_OFFSET) {
      const CSymbol* parent = it == chain.rbegin() ? nullptr : *(it - 1);
      if (!hasParent || !parent) {
        result = EmptyLocation();
      } else {
        bool ok = false;
        const U64 v = parent->GetUIntValue(&ok, false);
        if (!ok || (v == 0 && !n->m_AllowNullTarget))
          result = EmptyLocation();
        else
          result = AddressLocation(v + static_cast<U64>(loc.pieces[0].offset));
      }
    } else {
      result = loc;
    }
    haveParent = true;
  }
  return result;
}

bool CSymbol::IsOptimizedOut(const ELF_SYM_LOC& location) {
  if (location.count == 0) return false;
  for (U32 i = 0; i < location.count && i < 2; ++i)
    if (location.pieces[i].kind != ELF_LOC_NONE) return false;
  return true;
}

U64 CSymbol::GetAddress() const {
  if (IsFunctionHandle(m_Handle)) return ELFW_GetSymbolAddr(m_Handle, false);
  const ELF_SYM_LOC loc = EvaluateLocation();
  if (ELF_IsSymLocInMemory(loc)) return loc.pieces[0].address;
  if (m_Kind == CSYMBOL_KIND_ELF_SYMBOL) {
    // An untyped ELF symbol is located as a constant holding its value: that value is the address.
    if (m_ConstBytes.size() >= 8) return LittleEndian(m_ConstBytes, 8);
    bool ok = false;
    const U64 v = QString::fromLatin1(m_ConstBytes).toULongLong(&ok, 10);
    return ok ? v : 0;
  }
  return ~0ull;
}

U64 CSymbol::GetMemoryAddress() const {
  if (m_TypeKind == CSYMBOL_KIND_POINTER) {
    bool ok = false;
    const U64 v = GetUIntValue(&ok, true);
    return ok ? v : ~0ull;
  }
  if (m_TypeKind == CSYMBOL_KIND_ARRAY || m_Size == 1) return GetAddress();
  return ~0ull;
}

// ---- arrays of variable length ----

void CSymbol::ReadVariableBounds() {
  if (m_TypeKind != CSYMBOL_KIND_ARRAY || m_Handle == 0 || ELF_IsElfSymbolHandle(m_Handle)) return;
  // The type gives such a dimension no count.
  const ELF_ARRAY_INFO& shape = m_Type.ArrayInfo;
  if (std::find(shape.dimensions, shape.dimensions + std::min<U64>(shape.dimensionCount, 10), 0) ==
      shape.dimensions + std::min<U64>(shape.dimensionCount, 10))
    return;
  ELF_VARIABLE_BOUND bounds[10];
  U32 n = 0;
  {
    QMutexLocker lock(&ELFW_Lock);
    const ELF_SYM_HANDLE resolved = ELF_GetResolvedType(m_Handle, true);
    Dwarf_Die array = nullptr;
    if (resolved && ELF_GetHandleDie(resolved, nullptr, &array)) n = ELF_GetVariableBounds(array, bounds, 10);
  }
  ELF_ARRAY_INFO info = m_Type.ArrayInfo;
  if (n == 0 || info.dimensionCount != n) return;
  const CSymbol* root = GetRoot();
  const ELF_SYM_HANDLE fn = ELFW_GetEnclosingFunction(root && root->m_Handle ? root->m_Handle : m_Handle);
  U64 elements = 1;
  bool known = true;
  for (U32 k = 0; k < n; ++k) {
    const ELF_VARIABLE_BOUND& b = bounds[k];
    if (b.Kind == ELF_BOUND_CONSTANT) {
      elements =
          info.dimensions[k] != 0 && elements <= ~0u / info.dimensions[k] ? elements * info.dimensions[k] : 0;
      continue;
    }
    U64 value = 0;
    U64 width = 0;  // bytes the value is counted in
    bool have = false;
    if (b.Kind == ELF_BOUND_VARIABLE) {
      CSymbol bound;
      bound.SetFromSymbolHandle(b.Variable, ~0ull, 0, nullptr);
      if (bound.m_TypeKind != CSYMBOL_KIND_ARRAY) {
        bound.UpdateValue(bound.ReadValue());
        value = bound.GetUIntValue(&have, false);
        width = bound.m_Size;
      }
    } else if (b.Kind == ELF_BOUND_EXPRESSION) {
      const CCallFrame frame = FrameOfFunction(fn);
      std::vector<ELF_EXPR_OP> ops;
      have = frame.IsValidFrame() && ELF_GetLocExprOps(b.Subrange, frame.PC, b.Attr, 0, &ops) &&
             frame.RunValueOps(ops, &value);
      width = Core::GetStaticInfo().PointerSize;
    }
    // An upper bound of an empty array is one below the lower bound: counted in the bound's width, its
    // count is 0.
    U64 count = b.Upper ? value - b.Lower + 1 : value;
    if (width > 0 && width < 8) count &= (1ull << (8 * width)) - 1;
    if (!have || count > ~0u) {
      known = false;
      count = 0;
    }
    info.dimensions[k] = count;
    elements = count != 0 && elements <= ~0u / count ? elements * count : 0;
  }
  info.elementCount = known ? elements : 0;
  // A count read before the program set it can be anything: no array is larger than the target's memory.
  const U32 pointer = Core::GetStaticInfo().PointerSize;
  const U64 memory = pointer == 0 || pointer >= 8 ? ~0ull : (1ull << (8 * pointer)) - 1;
  if (info.elementSize != 0 && info.elementCount > memory / info.elementSize) info.elementCount = 0;
  info.totalSize = info.elementCount * info.elementSize;
  m_Type.ArrayInfo = info;
  m_Type.ByteSize = info.totalSize;
  m_Size = info.totalSize;
  m_MemberCount = static_cast<U32>(info.elementCount);
}

// ---- typed views ----

U64 CSymbol::GetUIntValue(bool* ok, bool extractBits) const {
  bool dummy = false;
  bool& good = ok ? *ok : dummy;
  good = false;
  if (m_TypeKind == CSYMBOL_KIND_ARRAY) {
    good = true;
    return GetAddress();
  }
  const QByteArray& bytes = m_Value.isEmpty() ? m_ConstBytes : m_Value;
  const U64 n = IsFunctionHandle(m_Handle) ? 8 : m_Size;
  if ((n != 1 && n != 2 && n != 4 && n != 8) || static_cast<U64>(bytes.size()) < n) return 0;
  good = true;
  U64 v = LittleEndian(bytes, static_cast<int>(n));
  if (n == 1 && m_Type.BaseType == C_BASE_TYPE_BOOL && m_BitSize == 0 && m_Type.Declarators.isEmpty())
    v = v != 0 ? 1 : 0;
  if (extractBits && m_BitSize != 0 && v != 0) {
    const U64 width = m_BitSize % 64;
    const U64 mask = width == 0 ? ~0ull : (1ull << width) - 1;
    v = (v >> (m_BitOffset % 64)) & mask;
  }
  return v;
}

I64 CSymbol::GetIntValue(bool* ok, bool extractBits) const {
  bool dummy = false;
  bool& good = ok ? *ok : dummy;
  good = false;
  if (m_TypeKind == CSYMBOL_KIND_ARRAY) {
    good = true;
    return static_cast<I64>(GetAddress());
  }
  const QByteArray& bytes = m_Value.isEmpty() ? m_ConstBytes : m_Value;
  const U64 n = IsFunctionHandle(m_Handle) ? 8 : m_Size;
  if ((n != 1 && n != 2 && n != 4 && n != 8) || static_cast<U64>(bytes.size()) < n) return 0;
  if (extractBits && m_BitSize != 0) {
    // A signed field's sign bit is the top bit of the field, not of the word.
    const U64 raw = GetUIntValue(ok, true);
    const U64 width = m_BitSize % 64;
    if (m_Type.IsSigned && width != 0 && (raw >> (width - 1)) & 1)
      return static_cast<I64>(raw | ~((1ull << width) - 1));
    return static_cast<I64>(raw);
  }
  good = true;
  const U64 v = LittleEndian(bytes, static_cast<int>(n));
  switch (n) {
    case 1:
      if (m_Type.BaseType == C_BASE_TYPE_BOOL && m_Type.Declarators.isEmpty()) return v != 0 ? 1 : 0;
      return static_cast<I8>(v);
    case 2:
      return m_Type.IsSigned ? static_cast<I16>(v) : static_cast<I64>(v);
    case 4:
      return m_Type.IsSigned ? static_cast<I32>(v) : static_cast<I64>(v);
    default:
      return static_cast<I64>(v);
  }
}

double CSymbol::GetFloatValue(bool* ok) const {
  bool dummy = false;
  bool& good = ok ? *ok : dummy;
  good = false;
  if (m_TypeKind == CSYMBOL_KIND_ARRAY) {
    good = true;
    return static_cast<double>(GetAddress());
  }
  const QByteArray& bytes = m_Value.isEmpty() ? m_ConstBytes : m_Value;
  if (static_cast<U64>(bytes.size()) < m_Size) return 0;
  if (m_Size >= 8) {
    double d;
    std::memcpy(&d, bytes.constData(), 8);
    good = true;
    return d;
  }
  if (m_Size >= 4) {
    float f;
    std::memcpy(&f, bytes.constData(), 4);
    good = true;
    return f;
  }
  return 0;
}

// ---- storing ----

bool CSymbol::UpdateValue(const QByteArray& bytes) {
  if (m_TypeKind == CSYMBOL_KIND_ARRAY || m_TypeKind == CSYMBOL_KIND_STRUCT ||
      m_TypeKind == CSYMBOL_KIND_UNION) {
    const bool changed = bytes != m_Value;
    m_Value = bytes;
    return changed;
  }
  if (bytes.size() > 8) return false;
  QByteArray v = bytes;
  if (!IsFunctionHandle(m_Handle) && !v.isEmpty() && static_cast<U64>(v.size()) != m_Size && m_Size <= 8)
    v.resize(static_cast<qsizetype>(m_Size), '\0');
  const bool changed = v != m_Value;
  m_Value = v;
  if (changed) m_StringPreview.clear();
  return changed;
}

void CSymbol::ClearValues() {
  std::vector<CSymbol*> todo{this};
  while (!todo.empty()) {
    CSymbol* n = todo.back();
    todo.pop_back();
    n->UpdateValue(QByteArray());
    n->SetStringPreview(QByteArray());
    for (auto& [index, child] : n->m_Children) todo.push_back(child.get());
    for (auto& [index, child] : n->m_SubArrays) todo.push_back(child.get());
  }
}

void CSymbol::SetStringPreview(const QByteArray& raw) {
  if (raw.isEmpty()) {
    m_StringPreview.clear();
    return;
  }
  QString text = Util_EscapeBytes(raw);
  text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
  if (!raw.contains('\0')) text += QLatin1String("...");
  m_StringPreview = text.toUtf8();
}

// ---- reading ----

QByteArray CSymbol::ReadValue() const {
  if (IsConstant()) return m_ConstBytes;
  if (m_TypeKind == CSYMBOL_KIND_ARRAY) {
    if (!m_Value.isEmpty()) return QByteArray();
    const U64 address = GetAddress();
    return QByteArray(reinterpret_cast<const char*>(&address), 8);
  }
  if (m_Size > 8 || m_Size == 0 || m_TypeKind == CSYMBOL_KIND_CLASS || m_TypeKind == CSYMBOL_KIND_STRUCT)
    return QByteArray();
  const ELF_SYM_LOC loc = EvaluateLocation();
  if (loc.count == 0 || !ELF_IsSymLocFrameIndependent(loc)) return QByteArray();
  U8 buffer[8] = {};
  const int rc = CDeviceDataManager::GetInstance()->ReadSymData(loc, static_cast<U32>(m_Size),
                                                                CExprMemZoneScope::Current(), buffer);
  // Without a connection the caches answer; what they cannot supply reads as 0. Connected, a failed read
  // is no value at all: never the bytes of an earlier read.
  if (rc != 0 && CDevice::GetInstance()->IsConnected()) return QByteArray();
  return QByteArray(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(m_Size));
}

QByteArray CSymbol::ReadTargetValue(U64 address, U64 length, const ExprValueExtra& image) const {
  if (IsConstant()) return m_ConstBytes;
  if (m_TypeKind == CSYMBOL_KIND_ARRAY) {
    if (!m_Value.isEmpty()) return QByteArray();
    const U64 a = GetAddress();
    return QByteArray(reinterpret_cast<const char*>(&a), 8);
  }
  if (length > 8 || m_TypeKind == CSYMBOL_KIND_CLASS || m_TypeKind == CSYMBOL_KIND_STRUCT)
    return QByteArray();
  if (address == ~0ull || image.Ranges.isEmpty()) return ReadValue();
  if (!image.Bytes) return QByteArray();
  const U64 n = length < image.Limit ? length : image.Limit;
  U64 sum = 0;
  for (const EXPR_RANGE& r : image.Ranges) {
    const U64 end = r.Start + r.Size < r.Start ? ~0ull : r.Start + r.Size;
    if (r.Start <= address && address + n >= address && address + n <= end)
      return QByteArray(reinterpret_cast<const char*>(image.Bytes + sum + (address - r.Start)),
                        static_cast<qsizetype>(n));
    sum += r.Size;
  }
  return QByteArray();
}

QByteArray CSymbol::ReadStringBytes() const {
  U64 start = ~0ull;
  if (m_TypeKind == CSYMBOL_KIND_POINTER) {
    bool ok = false;
    const U64 v = GetUIntValue(&ok, true);
    if (ok) start = v;
  } else if (m_TypeKind == CSYMBOL_KIND_ARRAY || m_Size == 1) {
    start = GetAddress();
  }
  if (start == ~0ull) return QByteArray();
  I64 limit = App_GetSysVarValue(PREF_MAX_STRING_LEN, kDefaultStringLimit);
  if (limit < 0) limit = 0;
  if (limit > kMaxStringLimit) limit = kMaxStringLimit;
  // An array's text ends with the array: the bytes behind it belong to other objects.
  if (m_TypeKind == CSYMBOL_KIND_ARRAY && m_Size > 0 && static_cast<U64>(limit) > m_Size)
    limit = static_cast<I64>(m_Size);
  QByteArray buffer(static_cast<qsizetype>(limit), '\0');
  if (limit == 0) return buffer;
  CDevice* dev = CDevice::GetInstance();
  U32 flags = kStringReadFlags;
  if (dev->GetHWCapabilityFlag(0) != 1) flags |= kStringReadHaltFlag;
  CDeviceDataManager::GetInstance()->ReadMemData(start, CExprMemZoneScope::Current(), static_cast<U32>(limit),
                                                 0, 0, flags, reinterpret_cast<U8*>(buffer.data()), nullptr);
  return buffer;
}
