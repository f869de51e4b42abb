// The operators that navigate the program's data rather than compute a number: pointer offsets,
// subscripts, address and target of a pointer, members, casts, sizes and scopes; and the message a
// failed operator leaves in its expression.
#include <QMutexLocker>

#include <cstring>
#include <vector>

#include "core/core.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/type_desc.h"
#include "expr/expr_eval.h"
#include "expr/expr_operand.h"
#include "expr/expr_operators.h"
#include "expr/expr_token.h"
#include "expr/symbol.h"

namespace {

const I32 kScopeTags[] = {11, 46, 2, 19, 57, 17};
constexpr int kMaxChain = 1000;

bool NeedsRead(const CSymbol& value) { return value.GetValue().isEmpty() && value.GetConstValue().isEmpty(); }

// A constant made of literals alone; a value computed from target data is none.
bool IsFixedConstant(const CSymbol& v) {
  return v.IsConstant() && (v.GetFlags() & CSYMBOL_FLAG_FROM_TARGET) == 0;
}

ELF_SYM_LOC ConstPiece(const void* bytes, size_t size) {
  ELF_SYM_LOC loc = {};
  loc.count = 1;
  loc.pieces[0].kind = ELF_LOC_CONST;
  std::memcpy(loc.pieces[0].value, bytes, size < 8 ? size : 8);
  return loc;
}

ELF_SYM_LOC MemoryPiece(U64 address) {
  ELF_SYM_LOC loc = {};
  loc.count = 1;
  loc.pieces[0].kind = ELF_LOC_ADDR;
  loc.pieces[0].address = address;
  return loc;
}

bool IsPointer(const CSymbol& v) {
  return v.GetTypeKind() == CSYMBOL_KIND_POINTER || v.GetType().IsPointer();
}
bool IsArray(const CSymbol& v) { return v.GetTypeKind() == CSYMBOL_KIND_ARRAY || v.GetType().IsArray(); }

// Bytes one step of pointer arithmetic moves: the size of what the pointer points to, or of one
// element of the array's first dimension. A target of no size (void) counts bytes.
U64 StepOf(CSymbol& left) {
  U64 step = 0;
  if (IsArray(left)) {
    const ELF_ARRAY_INFO& info = left.GetType().ArrayInfo;
    if (info.dimensionCount > 1 && info.dimensions[0] != 0 && info.totalSize != 0)
      step = info.totalSize / info.dimensions[0];
    else if (info.elementSize != 0)
      step = info.elementSize;
    if (step == 0) step = left.GetChild(0, true).GetSize();
  } else {
    step = left.GetChild(0, true).GetSize();
  }
  return step == 0 ? 1 : step;
}

}  // namespace

// ---- pointer offsets and subscripts ----

int Expr_EvalPointerAdd(CExprToken& token, CSymbol& left, CSymbol& right, CSymbol& result) {
  if (!token.CheckLeftOperand(OP_ADD, left) || !token.CheckRightOperand(OP_ADD, right)) return -2;
  const bool array = IsArray(left);
  if (!array && NeedsRead(left)) {
    const int rc = token.ReadOperand(left, 0);
    if (rc != 0) return rc;
  }
  if (NeedsRead(right)) {
    const int rc = token.ReadOperand(right, 1);
    if (rc != 0) return rc;
  }
  bool ok = false;
  token.FailingOperand = 0;
  I64 base = 0;
  if (array) {
    const U64 a = left.GetAddress();
    ok = a != ~0ull;
    base = static_cast<I64>(a);
  } else {
    bool good = false;
    base = static_cast<I64>(left.GetUIntValue(&good, false));
    ok = good;
  }
  if (!ok || base < 0) return -3;
  token.FailingOperand = 1;
  const I64 n = right.GetIntValue(&ok, true);
  if (!ok || n < 0) return -3;
  token.FailingOperand = 0;
  const U64 address = static_cast<U64>(base) + static_cast<U64>(n) * StepOf(left);
  if (!IsFixedConstant(right)) token.FixedLocation = 0;

  const QString name = QLatin1Char('(') + left.GetCachedExpression() + QLatin1Char('+') + QString::number(n) +
                       QLatin1Char(')');
  result = left;
  result.SetParent(CSymbol());
  result.ClearValues();
  // A copy of a local keeps its symbol: the new location must not give way to the local's own.
  result.SetLocationFixed(true);
  result.SetConstantLocation(array ? MemoryPiece(address) : ConstPiece(&address, 8));
  result.SetName(name);
  result.UpdateValue(QByteArray(reinterpret_cast<const char*>(&address), 8));
  if (!array || !IsFixedConstant(right)) result.SetFlags(result.GetFlags() | CSYMBOL_FLAG_FROM_TARGET);
  return 0;
}

int Expr_EvalSubscript(CExprToken& token, CSymbol& left, CSymbol& right, CSymbol& result) {
  if (!token.CheckLeftOperand(OP_SUBSCRIPT, left) || !token.CheckRightOperand(OP_SUBSCRIPT, right)) return -2;
  if (!IsFixedConstant(right)) token.FixedLocation = 0;
  if (NeedsRead(right)) token.ReadOperand(right, 1);
  bool ok = false;
  const U64 index = right.GetUIntValue(&ok, true);
  if (!ok) {
    token.FailingOperand = 1;
    return -3;
  }
  if (IsPointer(left)) {
    if (NeedsRead(left)) {
      const int rc = token.ReadOperand(left, 0);
      if (rc != 0) {
        token.FailingOperand = 0;
        return rc;
      }
    }
    const U64 v = left.GetUIntValue(&ok, false);
    if (!ok || v == 0) {
      token.FailingOperand = 0;
      return -3;
    }
  }
  // An index that does not fit the child numbering names no element.
  CSymbol& child =
      index > 0xFFFFFFFFull ? *CSymbol::GetEmptySymbol() : left.GetChild(static_cast<U32>(index), false);
  if (!child.IsValid()) {
    result = CSymbol();
    token.FailingOperand = 1;
    return -3;
  }
  result = child;
  result.SetParent(left);
  return 0;
}

// ---- address and target ----

int Expr_EvalAddressOf(CExprToken& token, CSymbol& operand, CSymbol& result) {
  if (!token.CheckRightOperand(OP_ADDR_OF, operand)) return -2;
  const U64 address = operand.GetAddress();
  if (address == ~0ull) return -3;
  const U32 fileClass = operand.GetAddressClass() ? operand.GetAddressClass() : 1;
  const CTypeDesc type(fileClass, operand.GetTypeText() + QLatin1Char('*'));
  const U32 size = Core::GetAddrSizeAt(address) == 8 ? 8 : 4;
  const ELF_SYM_LOC loc = ConstPiece(&address, 8);
  result.SetFromType(QLatin1Char('@') + operand.GetCachedExpression(), type, loc);
  result.SetConstantLocation(loc);
  CSymbol target = operand;
  ELF_SYM_LOC relative = {};
  relative.count = 1;
  relative.pieces[0].kind = ELF_LOC_PARENT_VALUE_OFFSET;
  target.SetLocation(relative);
  target.SetLocationFixed(true);
  result.SetCachedChild(0, target);
  result.UpdateValue(QByteArray(reinterpret_cast<const char*>(&address), size));
  return 0;
}

int Expr_EvalDeref(CExprToken& token, CSymbol& operand, CSymbol& result) {
  if (!token.CheckRightOperand(OP_DEREF, operand)) return -2;
  if (IsPointer(operand) && NeedsRead(operand)) {
    const int rc = token.ReadOperand(operand, 0);
    if (rc != 0) {
      token.FailingOperand = 0;
      return rc;
    }
  }
  CSymbol& child = operand.GetChild(0, !IsArray(operand));
  result = child;
  if (result.IsValid()) result.SetParent(operand);
  return 0;
}

// ---- members ----

int Expr_RelinkMember(const CSymbol& member, const CSymbol& left, CSymbol& result) {
  // The chain from the member up to left, innermost first; each is rebuilt as a copy whose parent is
  // the copy above it.
  std::vector<const CSymbol*> chain;
  const CSymbol* node = &member;
  bool reached = false;
  for (int guard = 0; node && guard < kMaxChain; ++guard) {
    if (node->GetSerial() == left.GetSerial()) {
      reached = true;
      break;
    }
    chain.push_back(node);
    node = node->GetParent(true);
  }
  if (!reached) return -1;
  CSymbol parent = left;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    CSymbol copy = **it;
    copy.SetParent(parent);
    parent = copy;
  }
  result = parent;
  return 0;
}

int Expr_EvalArrow(CExprToken& token, CSymbol& left, CSymbol& right, CSymbol& result) {
  if (!token.CheckLeftOperand(OP_ARROW, left) || !token.CheckRightOperand(OP_ARROW, right)) return -2;
  if (NeedsRead(left) && token.ReadOperand(left, 0) != 0) left.UpdateValue(QByteArray());
  CSymbol& pointee = left.GetChild(0, true);
  if (!pointee.IsValid()) {
    result = CSymbol();
    token.FailingOperand = 1;
    return -3;
  }
  CSymbol& member = pointee.GetMember(right.GetName());
  if (!member.IsValid()) {
    result = CSymbol();
    token.FailingOperand = 1;
    return -3;
  }
  if (Expr_RelinkMember(member, left, result) != 0) {
    CSymbol target = pointee;
    target.SetParent(left);
    result = member;
    result.SetParent(target);
  }
  return 0;
}

int Expr_EvalDot(CExprToken& token, CSymbol& left, CSymbol& right, CSymbol& result) {
  if (!token.CheckLeftOperand(OP_DOT, left) || !token.CheckRightOperand(OP_DOT, right)) return -2;
  const CSymbol* parent = left.GetParent(false);
  if ((left.GetTypeKind() == CSYMBOL_KIND_REFERENCE ||
       (parent && parent->GetTypeKind() == CSYMBOL_KIND_POINTER)) &&
      NeedsRead(left) && token.ReadOperand(left, 0) != 0)
    left.UpdateValue(QByteArray());
  CSymbol& member = left.GetMember(right.GetName());
  if (!member.IsValid()) {
    result = CSymbol();
    token.FailingOperand = 1;
    return -3;
  }
  if (Expr_RelinkMember(member, left, result) != 0) {
    result = member;
    result.SetParent(left);
  }
  return 0;
}

// ---- casts and sizes ----

int Expr_EvalCast(CExprToken& token, CSymbol& type, CSymbol& value, CSymbol& result) {
  if (!token.CheckLeftOperand(OP_CAST, type) || !token.CheckRightOperand(OP_CAST, value)) return -2;
  const CTypeDesc& to = type.GetType();
  const QString name = QLatin1Char('(') + to.TypeText + QLatin1Char(')') + value.GetCachedExpression();
  result = type;
  result.SetParent(CSymbol());
  result.ClearValues();
  result.SetName(name);
  result.SetLocationFixed(true);

  // A cast between number types converts the value as C does when the kind of number or its width
  // changes; reinterpreting the storage would read past a narrower object or show an integer's bits as
  // a float. Casts of the same width and kind, and all pointer and array casts, keep the storage.
  EXPR_ARITH_TYPE fromType, toType;
  const bool numberCast = to.BaseType != 0 && to.Declarators.isEmpty() && !IsPointer(value) &&
                          !IsArray(value) && Expr_GetArithType(value, &fromType) &&
                          Expr_GetArithType(type, &toType);
  const U64 toSize = to.ByteSize != 0 ? to.ByteSize : type.GetSize();
  const U64 fromSize = value.GetBitSize() != 0 ? 0 : value.GetSize();
  const bool fromFloat = fromType.isFloat;
  if (numberCast && (fromFloat != toType.isFloat || fromSize != toSize)) {
    if (NeedsRead(value)) token.ReadOperand(value, 1);
    bool ok = false;
    QByteArray bytes(8, '\0');
    if (fromFloat) {
      const double d = value.GetFloatValue(&ok);
      if (toType.isFloat) {
        if (toSize == 4) {
          const float f = static_cast<float>(d);
          std::memcpy(bytes.data(), &f, 4);
        } else {
          std::memcpy(bytes.data(), &d, 8);
        }
      } else {
        // Out-of-range values saturate instead of trapping.
        U64 bits = 0;
        if (d != d)
          bits = 0;
        else if (d <= -9223372036854775808.0)
          bits = 0x8000000000000000ull;
        else if (d >= 18446744073709551616.0)
          bits = ~0ull;
        else if (d >= 9223372036854775808.0)
          bits = static_cast<U64>(d);
        else
          bits = static_cast<U64>(static_cast<I64>(d));
        std::memcpy(bytes.data(), &bits, 8);
      }
    } else {
      // The value as its own type reads it: promotion never changes it.
      const bool isSigned = value.GetType().IsSigned != 0 && !fromType.isUnsigned;
      const U64 u = isSigned ? static_cast<U64>(value.GetIntValue(&ok, true)) : value.GetUIntValue(&ok, true);
      if (toType.isFloat) {
        const double d = isSigned ? static_cast<double>(static_cast<I64>(u)) : static_cast<double>(u);
        if (toSize == 4) {
          const float f = static_cast<float>(d);
          std::memcpy(bytes.data(), &f, 4);
        } else {
          std::memcpy(bytes.data(), &d, 8);
        }
      } else {
        std::memcpy(bytes.data(), &u, 8);
      }
    }
    if (!ok) {
      token.FailingOperand = 1;
      return -3;
    }
    result.SetConstantLocation(ConstPiece(bytes.constData(), 8));
    result.UpdateValue(bytes.left(static_cast<qsizetype>(toSize)));
    if (!IsFixedConstant(value)) result.SetFlags(result.GetFlags() | CSYMBOL_FLAG_FROM_TARGET);
    return 0;
  }

  const bool toArray = to.IsArray();
  const bool pointerArray = (IsPointer(value) && toArray) || (IsArray(value) && to.IsPointer());
  const U64 address = value.GetAddress();
  if (pointerArray || address == ~0ull) {
    if (NeedsRead(value)) token.ReadOperand(value, 1);
    bool ok = false;
    const U64 v = value.GetUIntValue(&ok, true);
    if (!ok) {
      token.FailingOperand = 1;
      return -3;
    }
    result.SetConstantLocation(toArray ? MemoryPiece(v) : ConstPiece(&v, 8));
    if (!toArray) result.UpdateValue(QByteArray(reinterpret_cast<const char*>(&v), 8));
    if (!IsFixedConstant(value)) result.SetFlags(result.GetFlags() | CSYMBOL_FLAG_FROM_TARGET);
  } else {
    result.SetConstantLocation(MemoryPiece(address));
  }
  return 0;
}

int Expr_EvalSizeof(CExprToken& token, CSymbol& operand, CSymbol& result) {
  if (!token.CheckRightOperand(OP_SIZEOF, operand)) return -2;
  const CTypeDesc& t = operand.GetType();
  // A name no resolver knew ("struct nosuch") has no size, not a size of 0.
  if (operand.GetHandle() == 0 && t.TypeText.isEmpty()) return -2;
  // The node's own size comes from the debug information: the descriptor parsed from the type text
  // knows neither short enumerations nor arrays of named types.
  U64 size = operand.GetSize();
  if (size == 0 || operand.GetBitSize() != 0) size = t.ByteSize;
  // sizeof gives a size_t: an unsigned integer as wide as the target's long.
  const U32 fileClass = operand.GetAddressClass() ? operand.GetAddressClass() : 1;
  const CTypeDesc type(fileClass, static_cast<int>(C_BASE_TYPE_ULONG));
  const ELF_SYM_LOC loc = ConstPiece(&size, 8);
  result.SetFromType(QStringLiteral("sizeof(") + operand.GetCachedExpression() + QLatin1Char(')'), type, loc);
  result.SetConstantLocation(loc);
  result.UpdateValue(QByteArray(reinterpret_cast<const char*>(&size), 8));
  return 0;
}

// ---- scopes ----

ELF_SYM_HANDLE CSymbol::GetScopeHandle() const {
  if (m_Flags == CSYMBOL_FLAGS_RESOLVED_BY_HANDLE) return m_Handle;
  QList<ELF_SYM_HANDLE> found = ELFW_FindSymbolsByName(m_Name, true, false, true, false, true);
  if (found.isEmpty()) return m_Handle;
  if (found.size() == 1) return found.first();
  found = ELFW_FilterSymbolsByTag(found, static_cast<int>(sizeof(kScopeTags) / sizeof(kScopeTags[0])),
                                  kScopeTags);
  if (found.isEmpty()) return m_Handle;
  QMutexLocker lock(&ELFW_Lock);
  ELF_SYM_HANDLE choice = found.last();
  const U16 tag = ELFW_GetSymbolTag(choice);
  qsizetype depth = ELFW_GetScopeAncestors(choice).size();
  for (qsizetype i = found.size() - 1; i >= 0; --i) {
    if (ELFW_GetSymbolTag(found[i]) != tag) continue;
    const qsizetype d = ELFW_GetScopeAncestors(found[i]).size();
    if (d < depth) {
      choice = found[i];
      depth = d;
    }
  }
  return choice;
}

int Expr_EvalScope(CExprToken& token, CSymbol& left, CSymbol& right, CSymbol& result) {
  if (!token.CheckLeftOperand(OP_SCOPE, left) || !token.CheckRightOperand(OP_SCOPE, right)) return -2;
  // "struct dev::io::Temp" arrives as ((struct dev)::io)::Temp: the tag and the names so far travel as
  // the unresolved left's text until together they name a type of the tag's kind.
  const QString leftText = left.GetName();
  if (left.GetHandle() == 0 && left.GetType().TypeText.isEmpty()) {
    for (const char* keyword : {"struct ", "class ", "union ", "enum "}) {
      if (!leftText.startsWith(QLatin1String(keyword))) continue;
      CExprOperand tagged(leftText + QLatin1String("::") + right.GetName());
      result = CSymbol();
      if (Expr_ResolveTypeName(tagged, true, CSrcLoc()) == 0)
        result = tagged.Value;
      else
        result.SetFromType(tagged.Text, CTypeDesc(), ELF_SYM_LOC{});
      return 0;
    }
  }
  const ELF_SYM_HANDLE scope = left.GetScopeHandle();
  const QString scopeText = scope ? Expr_GetScopeFunctionName(scope) : left.GetName();
  const QString name = right.GetName();
  const QString wanted = scopeText.isEmpty() ? name : scopeText + QLatin1String("::") + name;
  QList<ELF_SYM_HANDLE> candidates = ELFW_FindSymbolsByName(name, true, true, true, true, true);
  // The locals of a named function are candidates too, wherever the program stands.
  if (scope != 0 && ELFW_IsFunction(scope)) {
    QList<U64> locals;
    QMutexLocker lock(&ELFW_Lock);
    ELFW_BuildLocalsList(locals, scope);
    for (U64 local : locals)
      if (!candidates.contains(local) && ELFW_GetSymbolName(local) == name) candidates.append(local);
  }
  result = CSymbol();
  // Every candidate is compared by its scope-qualified name, also where its plain name is unique. An
  // exact match wins; else the scope may leave out the outer scopes (clamp::value for a local of clamp
  // in compute.c).
  ELF_SYM_HANDLE match = 0;
  const QString suffix = QLatin1String("::") + wanted;
  for (int pass = 0; pass < 2 && match == 0; ++pass)
    for (ELF_SYM_HANDLE c : candidates) {
      const QString qualified = ELFW_GetQualifiedSymbolName(c, true);
      if (pass == 0 ? qualified == wanted : qualified.endsWith(suffix)) {
        match = c;
        break;
      }
    }
  if (match != 0) result.SetFromSymbolHandle(match, ~0ull, -1, nullptr);
  result.SetFlags(CSYMBOL_FLAGS_RESOLVED_BY_HANDLE);
  return 0;
}

// ---- messages ----

QString CExprToken::GetErrorText(int code, const CSymbol& left, const CSymbol& right) const {
  QString text = QStringLiteral("Error evaluating operator ") + Text + QStringLiteral(" : ");
  if (code < -5 || code > -2) return text + QStringLiteral("unknown error");
  if (FailingOperand != 0 && FailingOperand != 1) return text;
  const CSymbol& operand = FailingOperand == 0 ? left : right;
  const QString side = FailingOperand == 0 ? QStringLiteral("left") : QStringLiteral("right");
  switch (code) {
    case -2:
      return text + side + QStringLiteral(" operand has invalid type \"") + operand.GetType().TypeText +
             QLatin1Char('"');
    case -3:
      return text + side + QStringLiteral(" operand has invalid value ") +
             operand.FormatValue(10, false, false, false, false) + QStringLiteral(" (") +
             operand.FormatValue(16, true, false, false, false) + QLatin1Char(')');
    case -4:
      return text + side + QStringLiteral(" operand has invalid data location");
    default:
      return text + side + QStringLiteral(" operand value could not be read from target hardware");
  }
}
