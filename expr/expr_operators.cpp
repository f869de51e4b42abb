// Operator evaluation: the dispatch by operator id, the operand type checks and reads, and the operators
// that compute a new number. Integer operands take part with their C types after the integer
// promotions and the usual arithmetic conversions, so that a result has the value and the type the
// program itself would compute: (x & 0x80000000) == 0x80000000 holds for an unsigned x with bit 31 set.
#include "expr/expr_operators.h"

#include <QRegularExpression>

#include <cmath>
#include <cstring>

#include "core/core.h"
#include "debuginfo/elfw.h"
#include "debuginfo/type_desc.h"
#include "expr/expr_token.h"
#include "expr/symbol.h"

namespace {

// Class 1 stands in when there is no current file or its class reads as 0, so callers get a
// nonzero class.
U32 CurrentFileClass() {
  const ELF_FILE* file = ELF_GetCurrentFile();
  const U8 c = file ? ELF_GetFileClass(file) : 0;
  return c == 0 ? 1 : c;
}

// The ELF file class results are made for: the left operand's program, else the right's.
U32 ResultFileClass(const CSymbol& left, const CSymbol& right) {
  if (left.GetAddressClass() != 0) return left.GetAddressClass();
  if (right.GetAddressClass() != 0) return right.GetAddressClass();
  return CurrentFileClass();
}

// A size other than 8, an unset 0 included, counts as 4, because integers here are computed in
// these two widths only.
U32 PointerWidth() {
  const U32 size = Core::GetStaticInfo().PointerSize;
  return size == 8 ? 8 : 4;
}

// An operand that already has value bytes or constant bytes is used as it stands. The result of an
// inner operator has its bytes from SetNumberResult, so it is not read from the target a second
// time.
bool NeedsRead(const CSymbol& value) { return value.GetValue().isEmpty() && value.GetConstValue().isEmpty(); }

// A 4-byte integer is kept zero-extended in 64 bits, so an int of -1 is stored as
// 0x00000000FFFFFFFF. Code that computes on bits must bring its result back to this form, or later
// comparisons and conversions see stray high bits.
U64 Mask(U64 bits, int width) { return width >= 8 ? bits : (bits & 0xFFFFFFFFull); }
// The counterpart of Mask: at width 4 the low 32 bits are sign-extended, so 0xFFFFFFFF becomes -1,
// and at width 8 the bits are only reinterpreted.
I64 AsSigned(U64 bits, int width) {
  return width >= 8 ? static_cast<I64>(bits) : static_cast<I64>(static_cast<I32>(static_cast<U32>(bits)));
}

// One operand taken as a number of its arithmetic type.
struct NUMBER {
  // Decides which of the two value fields counts: d when isFloat is set, bits otherwise.
  EXPR_ARITH_TYPE type;
  U64 bits = 0;  // integers: the value in the type's width
  double d = 0;  // floating operands
};

// Signedness of the operand's own type before promotion, which picks the signed or the unsigned
// read in TakeNumber. Pointers and arrays are unsigned, and an enumeration is signed only if one
// of its enumerators is negative.
bool IsSignedValue(const CSymbol& value) {
  const CTypeDesc& t = value.GetType();
  const I32 kind = value.GetTypeKind();
  if (kind == CSYMBOL_KIND_POINTER || kind == CSYMBOL_KIND_ARRAY || t.IsPointer() || t.IsArray())
    return false;
  if (t.IsEnum() || kind == CSYMBOL_KIND_ENUM) {
    for (auto it = value.GetEnumNames().constBegin(); it != value.GetEnumNames().constEnd(); ++it)
      if (it.key() < 0) return true;
    return false;
  }
  // A constant without a symbol handle may be a literal typed into the expression. Then its text
  // decides, whatever type the symbol carries; a constant whose name is no integer literal falls
  // through to its type.
  if (value.GetHandle() == 0 && value.IsConstant()) {
    EXPR_ARITH_TYPE literal;
    if (Expr_GetLiteralType(value.GetRawName(), 1, &literal)) return !literal.isUnsigned;
  }
  return t.IsSigned != 0;
}

// Settles the arithmetic type first, because the mask needs its width, then reads the value. A
// signed char of -1 becomes the int 0xFFFFFFFF. Returns -3 if the operand has no arithmetic type
// or its value cannot be read.
int TakeNumber(const CSymbol& value, NUMBER* out) {
  if (!Expr_GetArithType(value, &out->type)) return -3;
  bool ok = false;
  if (out->type.isFloat) {
    out->d = value.GetFloatValue(&ok);
  } else {
    // The value as its own type reads it, before the promotion: an unsigned char of 0x93 is 147.
    const U64 v =
        IsSignedValue(value) ? static_cast<U64>(value.GetIntValue(&ok, true)) : value.GetUIntValue(&ok, true);
    out->bits = Mask(v, out->type.width);
  }
  return ok ? 0 : -3;
}

// Stored bits are zero-extended, so a signed number has to pass through AsSigned: 0xFFFFFFFF is
// -1.0 as an int and 4294967295.0 as an unsigned int.
double AsDouble(const NUMBER& n) {
  if (n.type.isFloat) return n.d;
  return n.type.isUnsigned ? static_cast<double>(n.bits)
                           : static_cast<double>(AsSigned(n.bits, n.type.width));
}

// The number converted to a type.
NUMBER Convert(const NUMBER& n, const EXPR_ARITH_TYPE& to) {
  NUMBER out;
  out.type = to;
  if (to.isFloat) {
    out.d = AsDouble(n);
    // The field is a double, so float precision has to be forced: 16777217 turns into 16777216
    // here, as it would in a float variable.
    if (to.width == 4) out.d = static_cast<float>(out.d);
    return out;
  }
  U64 bits = 0;
  if (n.type.isFloat) {
    // Out-of-range conversions are undefined in C; here they saturate instead of trapping.
    const double d = std::trunc(n.d);
    // NaN fails each comparison below and would reach the last cast, which is undefined for it, so
    // it is caught first and gives 0.
    if (std::isnan(d))
      bits = 0;
    else if (d <= -9223372036854775808.0)
      bits = 0x8000000000000000ull;
    else if (d >= 18446744073709551616.0)
      bits = ~0ull;
    else if (d < 0)
      bits = static_cast<U64>(static_cast<I64>(d));
    else if (d >= 9223372036854775808.0)
      bits = static_cast<U64>(d);
    else
      bits = static_cast<U64>(static_cast<I64>(d));
  } else {
    // Widening follows the source type, not the target: an int of -1 converted to an 8-byte
    // unsigned type gives 0xFFFFFFFFFFFFFFFF, while an unsigned 0xFFFFFFFF stays
    // 0x00000000FFFFFFFF.
    bits = n.type.isUnsigned ? n.bits : static_cast<U64>(AsSigned(n.bits, n.type.width));
  }
  out.bits = Mask(bits, to.width);
  return out;
}

// Integers have 4 or 8 bytes by the time they get here. The 8-byte ones are named long long and
// not long, because long can be 4 bytes wide, depending on the file class.
int BaseTypeOf(const EXPR_ARITH_TYPE& t) {
  if (t.isFloat) return t.width == 4 ? C_BASE_TYPE_FLOAT : C_BASE_TYPE_DOUBLE;
  if (t.width == 4) return t.isUnsigned ? C_BASE_TYPE_UINT : C_BASE_TYPE_INT;
  return t.isUnsigned ? C_BASE_TYPE_ULONGLONG : C_BASE_TYPE_LONGLONG;
}

// A constant result of a number type: the value bytes in the location and as the value.
void SetNumberResult(CSymbol& result, const QString& name, const NUMBER& n, U32 fileClass) {
  QByteArray bytes;
  if (n.type.isFloat && n.type.width == 4) {
    const float f = static_cast<float>(n.d);
    bytes = QByteArray(reinterpret_cast<const char*>(&f), 4);
  } else if (n.type.isFloat) {
    bytes = QByteArray(reinterpret_cast<const char*>(&n.d), 8);
  } else {
    // Integers are widened to 8 bytes by their own signedness, so the constant piece holds a full
    // 64-bit number: an int of -1 fills it with eight 0xFF bytes.
    const U64 v = n.type.isUnsigned ? n.bits : static_cast<U64>(AsSigned(n.bits, n.type.width));
    bytes = QByteArray(reinterpret_cast<const char*>(&v), 8);
  }
  ELF_SYM_LOC loc = {};
  loc.count = 1;
  loc.pieces[0].kind = ELF_LOC_CONST;
  // A float fills only 4 bytes of the piece. The others are still zero from the initialization
  // above, which matters to a reader that copies 8 bytes, as Expr_EvaluateAddress does.
  std::memcpy(loc.pieces[0].value, bytes.constData(), static_cast<size_t>(bytes.size()));
  const CTypeDesc type(fileClass, BaseTypeOf(n.type));
  // The type goes in first, because the size asked for below is that of the finished result.
  result.SetFromType(name, type, loc);
  result.SetConstantLocation(loc);
  // Only as many leading bytes as the type has become the value, so an int keeps 4 of the 8, the
  // low ones on a little-endian host. If the size is 0, the whole buffer is passed.
  result.UpdateValue(bytes.left(static_cast<qsizetype>(result.GetSize() ? result.GetSize() : bytes.size())));
}

// A constant counts as read from the target only if it carries the flag. This passes the mark up
// through nested operators: in (x + 1) * 2 the flagged sum makes the product flagged as well.
bool FromTarget(const CSymbol& v) {
  return !v.IsConstant() || (v.GetFlags() & CSYMBOL_FLAG_FROM_TARGET) != 0;
}

// Marks a computed result whose operands were read from the target.
void MarkSource(CSymbol& result, const CSymbol& left, const CSymbol& right) {
  if (FromTarget(left) || FromTarget(right)) result.SetFlags(result.GetFlags() | CSYMBOL_FLAG_FROM_TARGET);
}

// The mask lets callers pass raw 64-bit results: the complement of a 4-byte 0xFF arrives as
// 0xFFFFFFFFFFFFFF00 and is stored as 0xFFFFFF00.
NUMBER IntNumber(U64 bits, const EXPR_ARITH_TYPE& type) {
  NUMBER n;
  n.type = type;
  n.bits = Mask(bits, type.width);
  return n;
}

// The type of comparison and logical results, and the one that narrower integers promote to.
const EXPR_ARITH_TYPE kInt{false, false, 4};

QString BinaryName(CSymbol& left, const CExprToken& token, CSymbol& right) {
  return left.GetCachedExpression() + token.Text + right.GetCachedExpression();
}

// Reads what has no bytes yet, left then right.
int ReadBoth(CExprToken& token, CSymbol& left, CSymbol& right) {
  // If the left read fails, its code is returned unchanged and the right operand is not tried.
  if (NeedsRead(left)) {
    const int rc = token.ReadOperand(left, 0);
    if (rc != 0) return rc;
  }
  if (NeedsRead(right)) {
    const int rc = token.ReadOperand(right, 1);
    if (rc != 0) return rc;
  }
  return 0;
}

// Both operands as numbers: the failing side set when one cannot be taken.
int TakeBoth(CExprToken& token, const CSymbol& left, const CSymbol& right, NUMBER* a, NUMBER* b) {
  // The side is set ahead of each attempt because TakeNumber does not know the token. On success
  // it is back at 0.
  token.FailingOperand = 0;
  if (TakeNumber(left, a) != 0) return -3;
  token.FailingOperand = 1;
  if (TakeNumber(right, b) != 0) return -3;
  token.FailingOperand = 0;
  return 0;
}

// A structure passes, but a pointer to it or an array of it does not, since either adds a
// declarator.
bool IsNamedAggregate(const CTypeDesc& t) {
  return t.BaseType == 0 && !t.TypeName.isEmpty() && t.Declarators.isEmpty();
}
bool IsPlainBaseType(const CTypeDesc& t) { return t.BaseType != 0 && t.Declarators.isEmpty(); }
// The last declarator is taken as the outermost level, so an array of pointers matches "[" and not
// "*".
bool OutermostIs(const CTypeDesc& t, const char* d) {
  return !t.Declarators.isEmpty() && t.Declarators.last() == QLatin1String(d);
}

}  // namespace

// ---- arithmetic types ----

bool Expr_GetLiteralType(const QString& text, U32 fileClass, EXPR_ARITH_TYPE* type) {
  // Hexadecimal, octal and decimal digits are captured apart, and a lone 0 is octal. "08" matches
  // none of them. The suffix may have u before or after the l's, but both l's must share their
  // case, so "1lL" is refused.
  static const QRegularExpression literal(QStringLiteral(
      "^(?:(0[xX][0-9a-fA-F]+)|(0[0-7]*)|([1-9][0-9]*))((?:[uU](?:ll|LL|[lL])?)|(?:(?:ll|LL|[lL])[uU]?))?$"));
  const QRegularExpressionMatch m = literal.match(text);
  if (!m.hasMatch()) return false;
  bool ok = false;
  U64 value = 0;
  const bool decimal = !m.captured(3).isEmpty();
  if (!m.captured(1).isEmpty())
    value = m.captured(1).mid(2).toULongLong(&ok, 16);
  else if (!m.captured(2).isEmpty())
    value = m.captured(2).toULongLong(&ok, 8);
  else
    value = m.captured(3).toULongLong(&ok, 10);
  // A number that needs more than 64 bits fails the conversion and is treated as no literal at
  // all.
  if (!ok) return false;
  const QString suffix = m.captured(4).toLower();
  const bool u = suffix.contains(u'u');
  const int longs = static_cast<int>(suffix.count(u'l'));
  const CTypeDesc longType(fileClass, static_cast<int>(C_BASE_TYPE_LONG));
  // The width of long depends on the file class, so one text can have two types: 1ul is 8 bytes
  // wide where long is, and 4 bytes elsewhere.
  const int longWidth = longType.ByteSize == 8 ? 8 : 4;
  // The candidates of C in order; a decimal literal without "u" stays signed as long as it fits.
  struct CANDIDATE {
    int width;
    bool isUnsigned;
    int minLongs;
  };
  // The first candidate that passes the filters and can hold the value wins. 0x80000000 is too
  // large for int and becomes unsigned int, while decimal 2147483648 skips the unsigned entry and
  // ends as a signed 8-byte number.
  const CANDIDATE all[] = {{4, false, 0},        {4, true, 0},  {longWidth, false, 1},
                           {longWidth, true, 1}, {8, false, 2}, {8, true, 2}};
  for (const CANDIDATE& c : all) {
    if (c.minLongs < longs) continue;
    if (u && !c.isUnsigned) continue;
    // The last candidate stays open to a decimal without "u": 18446744073709551615 fits no signed
    // type and becomes an unsigned 8-byte number instead of failing.
    if (decimal && !u && c.isUnsigned && !(c.width == 8 && c.minLongs == 2)) continue;
    const U64 max = c.width == 8 ? (c.isUnsigned ? ~0ull : 0x7FFFFFFFFFFFFFFFull)
                                 : (c.isUnsigned ? 0xFFFFFFFFull : 0x7FFFFFFFull);
    if (value <= max) {
      *type = {false, c.isUnsigned, c.width};
      return true;
    }
  }
  return false;
}

// Looks at names, types and sizes but not at value bytes, so it can be asked before the operand is
// read. Literal text goes first, then pointers and arrays, then enumerations, and base types come
// last.
bool Expr_GetArithType(const CSymbol& value, EXPR_ARITH_TYPE* type) {
  const CTypeDesc& t = value.GetType();
  if (value.GetHandle() == 0 && value.IsConstant() &&
      Expr_GetLiteralType(value.GetRawName(), ResultFileClass(value, value), type))
    return true;
  const I32 kind = value.GetTypeKind();
  if (t.IsPointer() || t.IsArray() || kind == CSYMBOL_KIND_POINTER || kind == CSYMBOL_KIND_ARRAY) {
    // An array takes part as an address, so its own size says nothing about the width: one of 40
    // bytes counts as 4 or 8 bytes wide, like a pointer of the target.
    const U64 size = value.GetSize();
    *type = {false, true,
             kind == CSYMBOL_KIND_ARRAY ? static_cast<int>(PointerWidth()) : (size == 8 ? 8 : 4)};
    return true;
  }
  if (!t.Declarators.isEmpty()) return false;
  if (t.IsEnum() || kind == CSYMBOL_KIND_ENUM) {
    // A short enumeration promotes to int; a full-width one without negative enumerators has an
    // unsigned underlying type.
    const U64 size = value.GetSize();
    if (size < 4) {
      *type = kInt;
      return true;
    }
    bool negative = false;
    for (auto it = value.GetEnumNames().constBegin(); it != value.GetEnumNames().constEnd(); ++it)
      if (it.key() < 0) negative = true;
    *type = {false, !negative, size == 8 ? 8 : 4};
    return true;
  }
  const U32 base = t.BaseType;
  // A named type that is not an enumeration, such as a structure, ends here, and TakeNumber turns
  // that into -3.
  if (base == 0) return false;
  const U64 size = t.ByteSize != 0 ? t.ByteSize : value.GetSize();
  // A long double larger than 8 bytes is computed as an 8-byte double.
  if (base == C_BASE_TYPE_FLOAT || base == C_BASE_TYPE_DOUBLE || base == C_BASE_TYPE_LONGDOUBLE) {
    *type = {true, false, size >= 8 ? 8 : 4};
    return true;
  }
  if (value.GetBitSize() != 0) {
    // A bit field narrower than int promotes to int.
    const U64 bits = value.GetBitSize();
    // A 5-bit unsigned field fits in int and so becomes signed, while a field of 32 bits or more
    // keeps the signedness of its declared type.
    if (bits < 32)
      *type = kInt;
    else
      *type = {false, t.IsSigned == 0, bits > 32 ? 8 : 4};
    return true;
  }
  // Unsigned char and unsigned short turn into signed int here, so an unsigned short of 1 minus 2
  // gives -1 and not 65535.
  if (size < 4)
    *type = kInt;
  else
    *type = {false, t.IsSigned == 0, size >= 8 ? 8 : 4};
  return true;
}

EXPR_ARITH_TYPE Expr_CommonType(const EXPR_ARITH_TYPE& a, const EXPR_ARITH_TYPE& b) {
  // Integers do not widen the result: a float with an 8-byte integer stays float, and only an
  // 8-byte floating operand makes it double.
  if (a.isFloat || b.isFloat) {
    int width = 4;
    if ((a.isFloat && a.width == 8) || (b.isFloat && b.width == 8)) width = 8;
    return {true, false, width};
  }
  if (a.isUnsigned == b.isUnsigned) return {false, a.isUnsigned, a.width > b.width ? a.width : b.width};
  // With mixed signedness the unsigned type wins unless the signed one is wider. Int with unsigned
  // int gives unsigned int, so -1 < 1u compares 4294967295 with 1 and is false; unsigned int with
  // long long gives long long.
  const EXPR_ARITH_TYPE& u = a.isUnsigned ? a : b;
  const EXPR_ARITH_TYPE& s = a.isUnsigned ? b : a;
  if (u.width >= s.width) return u;
  return s;
}

// ---- checks and reads ----

bool CExprToken::CheckLeftOperand(U32 id, const CSymbol& value) {
  // Set ahead of the checks, so a refusal already names its side. Once both checks pass the field
  // is left at 1, which is why the two-operand evaluators below put it back to 0.
  FailingOperand = 0;
  if (!value.IsValid()) return false;
  const CTypeDesc& t = value.GetType();
  switch (id) {
    case OP_POST_INC:
    case OP_POST_DEC:
    case OP_SUB:
    case OP_MOD:
    case OP_LOG_AND:
    case OP_LOG_OR:
    case OP_EQ:
    case OP_NE:
    case OP_LT:
    case OP_GT:
    case OP_LE:
    case OP_GE:
      return t.IsScalar();
    case OP_ADD:
      // Arrays are let in for addition but not for subtraction, since Evaluate sends an array on
      // the left of a plus to Expr_EvalPointerAdd.
      return t.IsScalar() || OutermostIs(t, "[");
    case OP_MUL:
    case OP_DIV:
      // Any declarator rules the operand out, so a pointer can be neither multiplied nor divided.
      return IsPlainBaseType(t);
    case OP_BIT_AND:
    case OP_BIT_OR:
    case OP_BIT_XOR:
    case OP_SHL:
    case OP_SHR:
      return t.IsIntegerOrPointer();
    case OP_SUBSCRIPT:
      return OutermostIs(t, "*") || OutermostIs(t, "[");
    case OP_ARROW:
      // The base type must be 0, because a pointer to a plain number has no members to reach.
      return t.BaseType == 0 && t.IsSinglePointer();
    case OP_DOT:
      return IsNamedAggregate(t);
    case OP_CAST:
      // For a cast the left operand is the type to convert to: a pointer, an array or a base type,
      // but not a bare structure.
      return OutermostIs(t, "*") || OutermostIs(t, "[") || IsPlainBaseType(t);
    case OP_SCOPE:
      return true;
    default:
      return false;
  }
}

bool CExprToken::CheckRightOperand(U32 id, const CSymbol& value) {
  // The prefix operators with one operand have their cases on this side and none on the left, so
  // their failures are reported for operand 1.
  FailingOperand = 1;
  if (!value.IsValid()) return false;
  const CTypeDesc& t = value.GetType();
  switch (id) {
    case OP_PRE_INC:
    case OP_PRE_DEC:
    case OP_UNARY_PLUS:
    case OP_UNARY_MINUS:
    case OP_ADD:
    case OP_SUB:
    case OP_LOG_AND:
    case OP_LOG_OR:
    case OP_LOG_NOT:
    case OP_EQ:
    case OP_NE:
    case OP_LT:
    case OP_GT:
    case OP_LE:
    case OP_GE:
      return t.IsScalar();
    case OP_MUL:
    case OP_DIV:
      return IsPlainBaseType(t);
    case OP_MOD:
    case OP_BIT_NOT:
    case OP_BIT_AND:
    case OP_BIT_OR:
    case OP_BIT_XOR:
    case OP_SHL:
    case OP_SHR:
    case OP_SUBSCRIPT:
      return t.IsIntegerOrPointer();
    case OP_ADDR_OF:
    case OP_ARROW:
    case OP_DOT:
    case OP_SIZEOF:
    case OP_SCOPE:
      return true;
    case OP_DEREF:
      return OutermostIs(t, "*") || OutermostIs(t, "[");
    case OP_CAST:
      // Floating values are cast too: a cast between number types converts the value.
      return t.IsScalar() || IsNamedAggregate(t) || OutermostIs(t, "[");
    default:
      return false;
  }
}

int CExprToken::ReadOperand(CSymbol& value, int side) {
  if (!value.IsValid()) {
    FailingOperand = side;
    return -1;
  }
  const ELF_SYM_LOC loc = value.EvaluateLocation();
  // Returns success with the value untouched, so a 0 from here does not prove that the operand has
  // bytes.
  if (loc.count == 0) return 0;
  const U64 address = value.GetAddress();
  const U64 size = value.GetSize();
  // Recorded ahead of the read, so the range is listed whatever the read yields. A range that
  // wraps gets size 0: 0xFFFFFFFFFFFFFFF0 with a size of 0x20 would end at 0x10.
  if (size != 0 && address != ~0ull) ReadRanges.append({address, address + size < address ? 0 : size});
  value.UpdateValue(value.ReadTargetValue(address, size, Extra));
  return 0;
}

// ---- dispatch ----

int CExprToken::Evaluate(CSymbol& left, CSymbol& right, CSymbol& result) {
  // Ranges from an earlier evaluation of the same token must not mix with those of this one.
  // Operands are changed in place from here on, since reads store their bytes in them.
  ReadRanges.clear();
  FixedLocation = 1;
  if (TwoOperands) {
    FailingOperand = 0;
  } else if (Id != OP_NONE) {
    // The only operand arrives as the left one but is checked and reported as the right one: both
    // hold it, so that a message shows the operand whichever side it names.
    if (!left.IsValid() && right.IsValid()) left = right;
    right = left;
  }
  switch (Id) {
    case OP_ADD: {
      // Kind and type are both asked, and either one is enough to choose pointer addition.
      const I32 kind = left.GetTypeKind();
      if (kind == CSYMBOL_KIND_POINTER || kind == CSYMBOL_KIND_ARRAY || left.GetType().IsPointer() ||
          left.GetType().IsArray())
        return Expr_EvalPointerAdd(*this, left, right, result);
      return Expr_EvalArithmetic(*this, left, right, result);
    }
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD:
      return Expr_EvalArithmetic(*this, left, right, result);
    case OP_UNARY_PLUS:
    case OP_UNARY_MINUS:
      return Expr_EvalUnarySign(*this, right, result);
    case OP_BIT_AND:
    case OP_BIT_OR:
    case OP_BIT_XOR:
    case OP_SHL:
    case OP_SHR:
      return Expr_EvalBitwise(*this, left, right, result);
    case OP_LOG_AND:
    case OP_LOG_OR:
    case OP_EQ:
    case OP_NE:
    case OP_LT:
    case OP_GT:
    case OP_LE:
    case OP_GE:
      return Expr_EvalCompare(*this, left, right, result);
    case OP_BIT_NOT:
    case OP_LOG_NOT:
      return Expr_EvalNot(*this, right, result);
    case OP_SUBSCRIPT:
      return Expr_EvalSubscript(*this, left, right, result);
    case OP_ADDR_OF:
      return Expr_EvalAddressOf(*this, right, result);
    // The evaluator works on left and may store read bytes in it. Copying it back afterwards keeps
    // both sides alike for messages, after a failure too.
    case OP_DEREF: {
      const int rc = Expr_EvalDeref(*this, left, result);
      right = left;
      return rc;
    }
    case OP_ARROW:
      return Expr_EvalArrow(*this, left, right, result);
    case OP_DOT:
      return Expr_EvalDot(*this, left, right, result);
    case OP_CAST:
      return Expr_EvalCast(*this, left, right, result);
    case OP_SIZEOF:
      return Expr_EvalSizeof(*this, right, result);
    case OP_SCOPE:
      return Expr_EvalScope(*this, left, right, result);
    default:
      return -1;
  }
}

// ---- value operators ----

int Expr_EvalArithmetic(CExprToken& token, CSymbol& left, CSymbol& right, CSymbol& result) {
  // Both types are checked before anything is read, so a wrong operand type costs no access to the
  // target.
  if (!token.CheckLeftOperand(token.Id, left) || !token.CheckRightOperand(token.Id, right)) return -2;
  token.FailingOperand = 0;
  const int read = ReadBoth(token, left, right);
  if (read != 0) return read;
  NUMBER a, b;
  if (TakeBoth(token, left, right, &a, &b) != 0) return -3;
  const EXPR_ARITH_TYPE common = Expr_CommonType(a.type, b.type);
  // Converting first gives the operation its C meaning: an int of -1 plus an unsigned 1 is
  // computed as 0xFFFFFFFF + 1 and wraps to 0.
  const NUMBER x = Convert(a, common), y = Convert(b, common);
  NUMBER r;
  r.type = common;
  if (common.isFloat) {
    switch (token.Id) {
      case OP_ADD:
        r.d = x.d + y.d;
        break;
      case OP_SUB:
        r.d = x.d - y.d;
        break;
      case OP_MUL:
        r.d = x.d * y.d;
        break;
      case OP_DIV:
        // As with integers, a zero divisor gives 0, not an infinity or NaN.
        r.d = y.d == 0 ? 0 : x.d / y.d;
        break;
      default: {
        // The remainder of floating operands, with both truncations to 64-bit integers.
        if (y.d == 0) {
          r.d = 0;
          break;
        }
        // The quotient uses the divisor before its truncation. For 7.5 % 2.5 the quotient is 3 and
        // the divisor is cut to 2, so the result is 7.5 - 6 = 1.5.
        const NUMBER ti = Convert(y, {false, false, 8}),
                     qi = Convert(NUMBER{common, 0, x.d / y.d}, {false, false, 8});
        r.d = x.d -
              static_cast<double>(static_cast<I64>(ti.bits)) * static_cast<double>(static_cast<I64>(qi.bits));
        break;
      }
    }
    if (common.width == 4) r.d = static_cast<float>(r.d);
  } else {
    const int w = common.width;
    // Sums, differences and products have the same low bits for signed and unsigned numbers, so
    // they run unsigned, where overflow wraps instead of being undefined. An int of 0x7FFFFFFF
    // plus 1 is masked to 0x80000000 and reads as -2147483648.
    const U64 ux = x.bits, uy = y.bits;
    U64 bits = 0;
    switch (token.Id) {
      case OP_ADD:
        bits = ux + uy;
        break;
      case OP_SUB:
        bits = ux - uy;
        break;
      case OP_MUL:
        bits = ux * uy;
        break;
      default: {
        // A zero divisor gives 0, not an error.
        if (uy == 0) break;
        const bool div = token.Id == OP_DIV;
        if (common.isUnsigned) {
          bits = div ? ux / uy : ux % uy;
        } else {
          const I64 sx = AsSigned(ux, w), sy = AsSigned(uy, w);
          // The smallest 64-bit number divided by -1 is undefined in C++, and so is its remainder.
          // A divisor of -1 is therefore handled without dividing.
          if (sy == -1)
            bits = div ? 0 - static_cast<U64>(sx) : 0;  // wraps where the quotient overflows
          else
            bits = static_cast<U64>(div ? sx / sy : sx % sy);
        }
        break;
      }
    }
    r.bits = Mask(bits, w);
  }
  SetNumberResult(result, BinaryName(left, token, right), r, ResultFileClass(left, right));
  MarkSource(result, left, right);
  return 0;
}

// Promotion alone can change the type: plus on an unsigned char yields an int. The check uses the
// id of minus for both signs, which accept the same operands.
int Expr_EvalUnarySign(CExprToken& token, CSymbol& operand, CSymbol& result) {
  if (!token.CheckRightOperand(OP_UNARY_MINUS, operand)) return -2;
  if (NeedsRead(operand)) {
    const int rc = token.ReadOperand(operand, 1);
    if (rc != 0) return rc;
  }
  NUMBER n;
  token.FailingOperand = 1;
  if (TakeNumber(operand, &n) != 0) return -3;
  // Negation wraps within the promoted type, so an unsigned int of 1 becomes 4294967295 and an
  // unsigned char of 1 becomes the int -1.
  if (token.Id == OP_UNARY_MINUS) {
    if (n.type.isFloat)
      n.d = -n.d;
    else
      n.bits = Mask(0 - n.bits, n.type.width);
  }
  SetNumberResult(result, token.Text + operand.GetCachedExpression(), n, ResultFileClass(operand, operand));
  MarkSource(result, operand, operand);
  return 0;
}

// The operand checks admit only integers and pointers, so the bits field is the one that counts
// throughout.
int Expr_EvalBitwise(CExprToken& token, CSymbol& left, CSymbol& right, CSymbol& result) {
  if (!token.CheckLeftOperand(token.Id, left) || !token.CheckRightOperand(token.Id, right)) return -2;
  token.FailingOperand = 0;
  const int read = ReadBoth(token, left, right);
  if (read != 0) return read;
  NUMBER a, b;
  if (TakeBoth(token, left, right, &a, &b) != 0) return -3;
  NUMBER r;
  if (token.Id == OP_SHL || token.Id == OP_SHR) {
    // A shift has the promoted type of its left operand; a count outside the width is refused.
    const I64 count = b.type.isUnsigned ? static_cast<I64>(b.bits) : AsSigned(b.bits, b.type.width);
    // The limit follows the left operand: 1 << 32 is refused, but 1ll << 32 is accepted. Without
    // the test, a count of 64 or more would reach a C++ shift that is undefined.
    if (count < 0 || count >= a.type.width * 8 || (b.type.isUnsigned && b.bits >= 64)) {
      token.FailingOperand = 1;
      return -3;
    }
    // A signed left operand is sign-extended before a right shift so that the sign moves in: an
    // int of -8, stored as 0xFFFFFFF8, shifted by 1 gives -4, stored as 0xFFFFFFFC.
    r.type = a.type;
    if (token.Id == OP_SHL)
      r.bits = Mask(a.bits << count, a.type.width);
    else if (a.type.isUnsigned)
      r.bits = a.bits >> count;
    else
      r.bits = Mask(static_cast<U64>(AsSigned(a.bits, a.type.width) >> count), a.type.width);
  } else {
    const EXPR_ARITH_TYPE common = Expr_CommonType(a.type, b.type);
    // A signed operand is sign-extended into the wider type, so an int of -1 combined by & with an
    // 8-byte unsigned mask leaves all 64 bits of the mask.
    const NUMBER x = Convert(a, common), y = Convert(b, common);
    r.type = common;
    if (token.Id == OP_BIT_AND)
      r.bits = x.bits & y.bits;
    else if (token.Id == OP_BIT_OR)
      r.bits = x.bits | y.bits;
    else
      r.bits = x.bits ^ y.bits;
  }
  SetNumberResult(result, BinaryName(left, token, right), r, ResultFileClass(left, right));
  MarkSource(result, left, right);
  return 0;
}

// Yields an int of 0 or 1. The comparisons first reduce both operands to one order code, from
// which each operator picks the codes it accepts.
int Expr_EvalCompare(CExprToken& token, CSymbol& left, CSymbol& right, CSymbol& result) {
  if (!token.CheckLeftOperand(token.Id, left) || !token.CheckRightOperand(token.Id, right)) return -2;
  token.FailingOperand = 0;
  // Both operands are read: the tree is evaluated before its operators, so there is no short circuit.
  const int read = ReadBoth(token, left, right);
  if (read != 0) return read;
  NUMBER a, b;
  if (TakeBoth(token, left, right, &a, &b) != 0) return -3;
  bool truth = false;
  if (token.Id == OP_LOG_AND || token.Id == OP_LOG_OR) {
    // Logical operators test each operand against zero in its own type, without a common type. A
    // NaN is unequal to 0 and so counts as true.
    const bool x = a.type.isFloat ? a.d != 0 : a.bits != 0;
    const bool y = b.type.isFloat ? b.d != 0 : b.bits != 0;
    truth = token.Id == OP_LOG_AND ? (x && y) : (x || y);
  } else {
    const EXPR_ARITH_TYPE common = Expr_CommonType(a.type, b.type);
    const NUMBER x = Convert(a, common), y = Convert(b, common);
    int order = 0;  // -1 less, 0 equal, 1 greater, 2 unordered
    if (common.isFloat) {
      // A NaN on either side fails all three tests and gives 2, a code that only != accepts.
      order = x.d < y.d ? -1 : x.d > y.d ? 1 : x.d == y.d ? 0 : 2;
    } else if (common.isUnsigned) {
      order = x.bits < y.bits ? -1 : x.bits > y.bits ? 1 : 0;
    } else {
      const I64 sx = AsSigned(x.bits, common.width), sy = AsSigned(y.bits, common.width);
      order = sx < sy ? -1 : sx > sy ? 1 : 0;
    }
    switch (token.Id) {
      case OP_EQ:
        truth = order == 0;
        break;
      case OP_NE:
        truth = order != 0;
        break;
      case OP_LT:
        truth = order == -1;
        break;
      case OP_GT:
        truth = order == 1;
        break;
      case OP_LE:
        truth = order == -1 || order == 0;
        break;
      // OP_GE is the one id left for this branch.
      default:
        truth = order == 1 || order == 0;
        break;
    }
  }
  SetNumberResult(result, BinaryName(left, token, right), IntNumber(truth ? 1 : 0, kInt),
                  ResultFileClass(left, right));
  MarkSource(result, left, right);
  return 0;
}

// The complement keeps the promoted type of the operand, while the logical not gives an int of 0
// or 1, also for floating operands.
int Expr_EvalNot(CExprToken& token, CSymbol& operand, CSymbol& result) {
  if (!token.CheckRightOperand(token.Id, operand)) return -2;
  if (NeedsRead(operand)) {
    const int rc = token.ReadOperand(operand, 1);
    if (rc != 0) return rc;
  }
  NUMBER n;
  token.FailingOperand = 1;
  if (TakeNumber(operand, &n) != 0) return -3;
  NUMBER r;
  if (token.Id == OP_BIT_NOT) {
    // The complement works after promotion: an unsigned char of 0x0F gives the int 0xFFFFFFF0,
    // which is -16.
    r = IntNumber(~n.bits, n.type);
  } else {
    const bool zero = n.type.isFloat ? n.d == 0 : n.bits == 0;
    r = IntNumber(zero ? 1 : 0, kInt);
  }
  SetNumberResult(result, token.Text + operand.GetCachedExpression(), r, ResultFileClass(operand, operand));
  MarkSource(result, operand, operand);
  return 0;
}
