/*
 * Turns text into a location, an address or a type test, and formats sample numbers for display.
 * Expr_GetLocation does the central work: it tries the text as an address range, an expression, a
 * register, a hexadecimal number and a source position, and the first reading that succeeds
 * decides. Expr_EvaluateAddress goes one step further and reduces the location to a number,
 * reading a register if needed. The register reading takes part only after a resolver has been
 * installed.
 */
#include "expr/expr_services.h"

#include <QMutexLocker>
#include <QRegularExpression>

#include <cmath>
#include <cstring>

#include "core/core.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/expr_eval.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/conversions.h"
#include "foundation/ctype_info.h"
#include "target/device_data_manager.h"

namespace {

EXPR_REGISTER_RESOLVER g_registerResolver = nullptr;

ELF_SYM_LOC MemoryAt(U64 address) {
  ELF_SYM_LOC loc = {};
  loc.count = 1;
  loc.pieces[0].kind = ELF_LOC_ADDR;
  loc.pieces[0].address = address;
  return loc;
}

// The text as a hexadecimal number ("0x" optional).
bool HexNumber(const QString& text, U64* value) {
  // The digits are hexadecimal even without a prefix, so "10" is 16 and "add" is a number too.
  // More than 64 bits fail.
  static const QRegularExpression hex(QStringLiteral("^(0[xX])?([0-9a-fA-F]+)$"));
  const QRegularExpressionMatch m = hex.match(text.trimmed());
  if (!m.hasMatch()) return false;
  bool ok = false;
  *value = m.captured(2).toULongLong(&ok, 16);
  return ok;
}

U32 AddressSize() {
  const CORE_STATIC_INFO& info = Core::GetStaticInfo();
  const U32 size = info.AddrSize ? info.AddrSize : info.PointerSize;
  return size == 0 ? 4 : size;
}

// Capped at 8 because Expr_EvaluateAddress reads a register into an 8-byte buffer; 0 or a larger
// size becomes 4.
U32 RegisterSize() {
  const U32 size = Core::GetStaticInfo().RegSize;
  return size == 0 || size > 8 ? 4 : size;
}

bool IsRegisterPiece(const ELF_SYM_LOC_PIECE& p) {
  return p.kind == ELF_LOC_REG || p.kind == ELF_LOC_REG_OFFSET;
}

}  // namespace

void Expr_SetRegisterResolver(EXPR_REGISTER_RESOLVER resolver) { g_registerResolver = resolver; }
EXPR_REGISTER_RESOLVER Expr_GetRegisterResolver() { return g_registerResolver; }

QString Expr_QualifySymbolName(const QString& name, const CSrcLoc& context) {
  // A name found once or not at all needs no prefix. Otherwise the symbols are ordered for the
  // context, and the first one supplies the scope.
  QList<ELF_SYM_HANDLE> found = ELFW_FindSymbolsByName(name, true, false, false, false, false);
  if (found.size() <= 1) return name;
  found = Expr_OrderByScope(found, Expr_GetScopeAtSrcLoc(context));
  QString scope;
  {
    QMutexLocker lock(&ELFW_Lock);
    scope = ELFW_GetScopeName(found.first());
  }
  // If that symbol has no scope name, the context's source file name serves as the prefix,
  // provided its line and file number are usable.
  if (scope.isEmpty() && context.Line != 0 && context.FileNo >= 1 && context.FileNo <= 0xFFFFFFFEu)
    scope = ELFW_GetFileNameOfPath(ELFW_GetSrcFilePath(context.FileNo));
  return scope.isEmpty() ? name : scope + QLatin1String("::") + name;
}

// The outputs are reset first, so a failure leaves an empty location and size 0. The symbol may be
// null and is filled only by the expression reading; Expr_IsPointerOrUntyped depends on it staying
// blank otherwise.
bool Expr_GetLocation(const QString& text, ELF_SYM_LOC* location, U64* size, CSymbol* symbol) {
  *location = ELF_SYM_LOC{};
  *size = 0;
  if (symbol) *symbol = CSymbol();
  if (text.trimmed().isEmpty()) return false;
  U64 start = 0, end = 0;
  if (Util_ParseAddrRange(text, &start, &end)) {
    *location = MemoryAt(start);
    *size = end - start;
    return true;
  }
  U64 number = 0;
  const bool isNumber = HexNumber(text, &number);
  CExpression x(text);
  if (x.GetStatus() == 0 && x.Evaluate(CSrcLoc()) >= 0) {
    CSymbol& value = x.GetResultSymbol();
    const ELF_SYM_LOC loc = value.EvaluateLocation();
    if (loc.count > 0) {
      // The hexadecimal reading supplies the address, not the evaluated constant: "10" evaluates
      // to 10 but stands for the memory at 0x10. The size stays 0.
      if (isNumber && loc.count == 1 && loc.pieces[0].kind == ELF_LOC_CONST && !ELF_IsSymLocMixed(loc)) {
        // A number stands for the memory at that address.
        *location = MemoryAt(number);
        return true;
      }
      *location = loc;
      *size = value.GetSize();
      if (symbol) *symbol = value;
      return true;
    }
  }
  if (g_registerResolver) {
    ELF_SYM_LOC reg = {};
    if (g_registerResolver(text.trimmed(), &reg) && reg.count > 0) {
      *location = reg;
      U64 total = 0;
      // Two 4-byte pieces give a size of 8; pieces after the second are not counted.
      for (U32 i = 0; i < reg.count && i < 2; ++i) total += reg.pieces[i].size;
      *size = total;
      return true;
    }
  }
  if (isNumber) {
    *location = MemoryAt(number);
    return true;
  }
  const CSrcLoc loc = CSrcLoc::FromText(text, false);
  if (loc.IsValid()) {
    const U64 address = ELFW_GetSrcLocAddr(loc);
    if (address != ~0ull) {
      *location = MemoryAt(address);
      *size = AddressSize();
      return true;
    }
  }
  return false;
}

bool Expr_IsPointerOrUntyped(const QString& text) {
  if (text.trimmed().isEmpty()) return false;
  ELF_SYM_LOC loc;
  U64 size = 0;
  CSymbol value;
  if (!Expr_GetLocation(text, &loc, &size, &value)) return false;
  // Blank name and type text mean that a reading other than the expression found the location, or
  // that the result has no type.
  if (value.GetRawName().isEmpty() && value.GetType().TypeText.isEmpty()) return true;
  return value.GetTypeKind() == CSYMBOL_KIND_POINTER;
}

bool Expr_IsFunctionOrUntyped(const QString& text) {
  if (text.trimmed().isEmpty()) return false;
  CExpression expression;
  // Asks the evaluator alone, without the range, register and source position readings of
  // Expr_GetLocation.
  if (expression.Parse(text) != 0 || expression.Evaluate(CSrcLoc()) < 0) return false;
  const CSymbol& value = expression.GetResultSymbol();
  if (value.GetKind() == CSYMBOL_KIND_FUNCTION) return true;
  return value.GetRawName().isEmpty() && value.GetType().TypeText.isEmpty();
}

// The address is written only on success, but the size may be set even when false is returned.
bool Expr_EvaluateAddress(const QString& text, U64* address, U64* size) {
  ELF_SYM_LOC loc;
  if (!Expr_GetLocation(text, &loc, size)) return false;
  if (ELF_IsSymLocInMemory(loc)) {
    *address = loc.pieces[0].address;
    return true;
  }
  const ELF_SYM_LOC_PIECE& first = loc.pieces[0];
  if (loc.count > 0 && IsRegisterPiece(first) && (loc.count == 1 || !ELF_IsSymLocMixed(loc)) &&
      first.reg != ~0u) {
    U8 bytes[8] = {};
    const U32 n = RegisterSize();
    if (CDeviceDataManager::GetInstance()->ReadSymData(loc, n, CExprMemZoneScope::Current(), bytes) != 0)
      return false;
    // Starting from 0 leaves a short register zero-extended: on a little-endian host, 4 bytes of
    // 0xFFFFFFF0 give 0x00000000FFFFFFF0.
    U64 v = 0;
    std::memcpy(&v, bytes, n);
    *address = v;
    return true;
  }
  if (loc.count == 1 && first.kind == ELF_LOC_CONST) {
    std::memcpy(address, first.value, 8);
    return true;
  }
  return false;
}

QString Expr_FormatSampleValue(U32 baseType, U32 size, bool isSigned, U32 fileClass, int format, int option,
                               double value) {
  const bool prefix = option != 0;
  if (baseType == C_BASE_TYPE_FLOAT) {
    const float f = static_cast<float>(value);
    U8 bytes[8] = {};
    std::memcpy(bytes, &f, 4);
    return Util_ValueToText(bytes, fileClass, C_BASE_TYPE_FLOAT, format, 0, prefix, false);
  }
  if (baseType == C_BASE_TYPE_DOUBLE)
    return Util_ValueToText(&value, fileClass, C_BASE_TYPE_DOUBLE, format, 0, prefix, false);
  // Conversions of out-of-range doubles are undefined in C++: clamp them first.
  auto toI64 = [](double d) -> I64 {
    if (std::isnan(d)) return 0;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    if (d >= 9223372036854775807.0) return INT64_MAX;
    return static_cast<I64>(d);
  };
  auto toU64 = [&](double d) -> U64 {
    // A negative number goes through the signed conversion to keep its two's complement bits, so
    // -1.0 gives 0xFFFFFFFFFFFFFFFF. NaN is not below 0 and gives 0.
    if (std::isnan(d) || d <= 0) return d < 0 ? static_cast<U64>(toI64(d)) : 0;
    if (d >= 18446744073709551615.0) return ~0ull;
    return static_cast<U64>(d);
  };
  if (baseType == C_BASE_TYPE_ULONGLONG) {
    const U64 v = toU64(value);
    return Util_ValueToText(&v, fileClass, C_BASE_TYPE_ULONGLONG, format, 0, prefix, false);
  }
  if (baseType == 0) {
    // Types by size and signedness, from the core support plug-in's answers for the integer types.
    static int table[2][16] = {};
    static bool built = false;
    if (!built) {
      for (U32 t = C_BASE_TYPE_CHAR; t <= C_BASE_TYPE_ULONGLONG; ++t) {
        CORE_CTYPE_INFO info = {};
        if (Core::GetCTypeInfo(0, t, &info) != 0 || info.ByteSize == 0 || info.ByteSize >= 16) continue;
        // Base types come in ascending order, so of several with the same size and signedness the
        // last one stays.
        table[info.IsSigned ? 1 : 0][info.ByteSize] = static_cast<int>(t);
      }
      // Until the query is available the table is filled again on each such call, so an early call
      // cannot freeze an empty table.
      built = Core::CTypeInfoQuery != nullptr;
    }
    const int chosen = size < 16 ? table[isSigned ? 1 : 0][size] : 0;
    const I64 v = isSigned ? toI64(value) : static_cast<I64>(toU64(value));
    return Util_ValueToText(&v, fileClass, chosen, format, 0, prefix, false);
  }
  const I64 v = toI64(value);
  return Util_ValueToText(&v, fileClass, static_cast<int>(baseType), format, 0, prefix, false);
}
