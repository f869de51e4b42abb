// "Debug": C expressions of the debugged program evaluated into script values, and the function and symbol
// at an address.
#include <QMap>

#include "core/core.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "ecmascript/atom.h"
#include "ecmascript/context.h"
#include "ecmascript/object.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/app.h"
#include "foundation/ctype_info.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "plugins/javascript_class.h"
#include "plugins/javascript_manager.h"
#include "target/device.h"
#include "target/device_data_manager.h"

namespace {

// install() ties these ids to the method names and call() switches on them, so a new method needs
// an id here, a row in kDebugMethods and a case in call().
enum : I32 { kEvaluate = 2000, kGetFunction, kGetSymbol, kEnableOverrideInst };

const JS_HOST_METHOD kDebugMethods[] = {
    {"evaluate", kEvaluate, 1},
    {"getfunction", kGetFunction, 1},
    {"getSymbol", kGetSymbol, 1},
    {"enableOverrideInst", kEnableOverrideInst, 1},
};

// Values nest at most this many levels below the expression's result.
constexpr U32 kMaxDepth = 100;
// A char* is read as text of at most 63 characters.
constexpr U32 kStringBytes = 64;

QString TypeError(const ESValue& v) {
  return QStringLiteral("function argument 0 has invalid type ") +
         QLatin1String(CJavaScriptClass::ValueTypeName(v.type));
}

// Exactly one pointer level to plain char counts. A pointer with more declarators, or one to
// unsigned char, is given to the script as an address instead of text.
bool IsCharPointer(const CSymbol& node) {
  const CTypeDesc& t = node.GetType();
  return t.Declarators.size() == 1 && t.Declarators.first() == QLatin1String("*") &&
         t.BaseType == C_BASE_TYPE_CHAR;
}

// The text at the pointer: up to the first zero byte of 64 read, empty when the read failed.
QString ReadCString(U64 address) {
  U8 bytes[kStringBytes] = {};
  U8 statuses[kStringBytes] = {};
  const QByteArray zone = CDeviceDataManager::ResolveMemZone(nullptr);
  const I8 width = static_cast<I8>(App_GetSysVarValue(VAR_ACCESS_WIDTH, 0));
  const U32 flags = CDevice::GetInstance()->GetRangeAccessFlags(address);
  // Anything less than the full 64 bytes counts as a failed read, even when a zero byte lies in
  // the part that was read.
  if (CDeviceDataManager::GetInstance()->ReadMemData(address, zone.isEmpty() ? nullptr : zone.constData(),
                                                     kStringBytes, 0, width, flags, bytes,
                                                     statuses) != kStringBytes)
    return QString();
  // The scan stops at index 63 at the latest, so text without a zero byte is cut to 63 bytes
  // before it is decoded as UTF-8.
  U32 n = 0;
  while (n < kStringBytes - 1 && bytes[n] != 0) ++n;
  return QString::fromUtf8(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(n));
}

bool IsFunctionOrLabel(const CSymbol& node) {
  return node.GetKind() == CSYMBOL_KIND_FUNCTION || node.GetKind() == CSYMBOL_KIND_ELF_SYMBOL ||
         ELFW_IsFunction(node.GetHandle());
}

// The lookup answers the nearest symbol below the address; a function or data object counts only when its
// size reaches the address (a symbol without size, such as a mapping symbol, covers up to the next one).
bool Covers(const ELF_FILE* file, U32 index, U64 address, I32 type) {
  // Without a symbol the answer is false. A symbol of size 0, or a lookup of type 0, is accepted
  // without a range test.
  const ELF_SYMBOL* sym = ELF_GetElfSymbol(file, index);
  if (!sym || sym->st_size == 0 || type == 0) return sym != nullptr;
  U64 start = ELF_RelocateAddr(sym->st_value, 1, 0);
  if (type == 2) {
    // The Thumb bit and similar low bits are no part of the function's address.
    const U32 alignment = Core::GetInstAlignment();
    if (alignment > 1) start -= start % alignment;
  }
  // A function at 0x1001 of size 0x10, with alignment 2, starts at 0x1000 and covers 0x1000 to
  // 0x100F. Comparing the distance instead of start plus size avoids an overflow near the top of
  // the address range.
  return address >= start && address - start < sym->st_size;
}

// The prototype must be set here: BuildJavaScriptObjectRec compares it to tell an object from an
// Array when it stores members. The object's own value is its address, so a script can use the
// object as a number.
ESObject* NewPlainObject(ESContext* cx, U64 address) {
  ESObject* o = cx->allocObject();
  o->prototype = cx->objectPrototype;
  o->objectClass = cx->objectClass;
  o->value = ESValue::number(static_cast<double>(address));
  return o;
}

void PutNamed(ESContext* cx, ESObject* o, const QString& name, const ESValue& v) {
  o->objectClass->put(cx, o, ESAtom::intern(name), v);
}

}  // namespace

// ---- values ----------------------------------------------------------------------------------------------

ESValue CJavaScriptClass::BuildJavaScriptObject(ESContext* cx, CSymbol* node, bool readStrings) {
  if (!cx || !node) return ESValue();
  // A function is answered by its address before any value is read, since it has no value of its
  // own to fetch.
  if (ELFW_IsFunction(node->GetHandle())) return ESValue::number(static_cast<double>(node->GetAddress()));
  // The value is refreshed before the getters below take it apart. Where a getter then clears ok,
  // the script mostly receives the number 0.
  node->UpdateValue(node->ReadValue());
  bool ok = false;
  switch (node->GetTypeKind()) {
    case CSYMBOL_KIND_BASE_TYPE:
      switch (node->GetType().BaseType) {
        case C_BASE_TYPE_VOID:
          return ESValue();
        case C_BASE_TYPE_CHAR:
        case C_BASE_TYPE_SHORT:
        case C_BASE_TYPE_INT:
        case C_BASE_TYPE_LONG:
        case C_BASE_TYPE_LONGLONG: {
          // Script numbers are doubles, so a 64-bit integer is exact only up to 2^53:
          // 9007199254740993 arrives as 9007199254740992.
          const I64 v = node->GetIntValue(&ok, true);
          return ESValue::number(ok ? static_cast<double>(v) : 0);
        }
        case C_BASE_TYPE_UCHAR:
        case C_BASE_TYPE_USHORT:
        case C_BASE_TYPE_UINT:
        case C_BASE_TYPE_ULONG:
        case C_BASE_TYPE_ULONGLONG: {
          const U64 v = node->GetUIntValue(&ok, true);
          return ESValue::number(ok ? static_cast<double>(v) : 0);
        }
        case C_BASE_TYPE_FLOAT: {
          const double v = node->GetFloatValue(&ok);
          // Narrowed to float first, so the script sees the precision the variable really has: 0.1
          // arrives as about 0.10000000149.
          return ESValue::number(ok ? static_cast<double>(static_cast<float>(v)) : 0);
        }
        case C_BASE_TYPE_DOUBLE: {
          const double v = node->GetFloatValue(&ok);
          return ESValue::number(ok ? v : 0);
        }
        case C_BASE_TYPE_BOOL: {
          const U64 v = node->GetUIntValue(&ok, true);
          // A boolean that could not be read becomes the number 0, not false, so the two cases
          // differ in type.
          return ok ? ESValue::boolean(v != 0) : ESValue::number(0);
        }
        default:
          return ESValue::number(0);
      }
    case CSYMBOL_KIND_ENUM: {
      const U64 v = node->GetUIntValue(&ok, true);
      if (!ok) return ESValue::number(0);
      // Enumerators are looked up by the low 32 bits taken as signed: a raw 0xFFFFFFFF finds the
      // enumerator of value -1. A value without a name is returned as the unsigned number.
      const QString name = node->GetEnumNames().value(static_cast<I64>(static_cast<I32>(v)));
      if (!name.isEmpty()) return ESValue::heapString(name);
      return ESValue::number(static_cast<double>(v));
    }
    case CSYMBOL_KIND_POINTER:
    case CSYMBOL_KIND_ARRAY:
    case CSYMBOL_KIND_REFERENCE: {
      const U64 v = node->GetUIntValue(&ok, true);
      if (IsCharPointer(*node)) {
        // The target is read only when the caller asks for text and the pointer is not null;
        // otherwise a char* gives the empty text, never its address.
        if (!readStrings || !ok || v == 0) return cx->emptyText();
        return ESValue::heapString(ReadCString(v));
      }
      return ESValue::number(ok ? static_cast<double>(v) : 0);
    }
    default:
      return ESValue::number(0);
  }
}

// Works in three steps: make the node's value, store it into the parent, then fill in the children
// by recursion. Storing an aggregate before it is filled is fine, because the parent refers to the
// same object.
ESValue CJavaScriptClass::BuildJavaScriptObjectRec(ESContext* cx, ESObject* parent, CSymbol* node, U32 index,
                                                   U32 depth) {
  if (!cx || !node) return ESValue();
  ESValue value;
  ESObject* aggregate = nullptr;
  U32 n = 0;
  switch (node->GetTypeKind()) {
    case CSYMBOL_KIND_STRUCT:
    case CSYMBOL_KIND_CLASS:
    case CSYMBOL_KIND_UNION:
      aggregate = NewPlainObject(cx, node->GetAddress());
      n = node->GetChildCount();
      break;
    case CSYMBOL_KIND_ARRAY: {
      aggregate = cx->newArray(0, nullptr);
      aggregate->value = ESValue::number(static_cast<double>(node->GetAddress()));
      // A many-dimensional array holds its sub-arrays, counted by the first dimension.
      const ELF_ARRAY_INFO& dims = node->GetType().ArrayInfo;
      // For int a[3][4] this takes 3, and each child is in turn an array of 4. The member limit,
      // 512 by default, then caps arrays only; structures keep all their members.
      n = dims.dimensionCount > 1 ? dims.dimensions[0] : node->GetChildCount();
      const U64 limit = static_cast<U64>(App_GetSysVarValue(PREF_MAX_SYMBOL_MEMBERS, 512));
      if (n > limit) n = static_cast<U32>(limit);
      break;
    }
    case CSYMBOL_KIND_ENUM:
    case CSYMBOL_KIND_POINTER:
    case CSYMBOL_KIND_BASE_TYPE:
      // Only the expression's own result reads char* text. A char* member of a structure sits at
      // depth 1 or more and gives the empty text.
      value = BuildJavaScriptObject(cx, node, depth == 0);
      break;
    default:
      // Both returns leave before the store below, so a member of such a kind gets no entry in its
      // parent.
      if (IsFunctionOrLabel(*node)) return ESValue::number(static_cast<double>(node->GetAddress()));
      return ESValue();
  }
  if (aggregate) value = ESValue::object(aggregate);

  if (parent) {
    // The prototype tells how to store: an Array takes the value at its index, a plain object
    // under the node's name.
    if (parent->prototype == cx->arrayPrototype)
      cx->putIndex(parent, index, value);
    else if (parent->prototype == cx->objectPrototype)
      PutNamed(cx, parent, node->GetName(), value);
  }

  if (aggregate && n > 0) {
    // At depth 100 an aggregate is still stored in its parent, but stays without members and
    // without the length set below.
    if (depth >= kMaxDepth) {
      Log_Error(QStringLiteral("in function BuildJavaScriptObjectRec: recursion limit reached"));
      return value;
    }
    for (U32 i = 0; i < n; ++i) {
      CSymbol& child = node->GetChild(i, false);
      BuildJavaScriptObjectRec(cx, aggregate, &child, i, depth + 1);
    }
    // Structures get a length as well as Arrays: one with 3 members has length 3. An aggregate
    // without children skips this block.
    PutNamed(cx, aggregate, QStringLiteral("length"), ESValue::number(n));
  }
  return value;
}

// ---- Debug -----------------------------------------------------------------------------------------------

ESObject* CJavaScriptDebugClass::install(ESContext* context) {
  return InstallHostObject(context, kDebugMethods, int(std::size(kDebugMethods)));
}

// The result goes back through argv[0], so the slot must exist even when argc is 0, and the
// arguments must be used before it is written. A null function gets id -1 and ends in the default
// case.
void CJavaScriptDebugClass::call(ESContext* context, ESObject* function, ESObject*, I32 argc, ESValue* argv) {
  const QString qualified = QualifiedName(function);
  const I32 id = function ? function->methodId : -1;
  ESValue result;
  // Every Debug object carries this method, whatever the script's kind, so the kind is checked at
  // the call.
  if (id == kEnableOverrideInst && m_pluginType != SCRIPT_PLUGIN_DASM) {
    ReportError(context, QStringLiteral("Illegal function invoked: ") + qualified);
    argv[0] = result;
    return;
  }
  switch (id) {
    case kEvaluate:
      result = Evaluate(context, argc, argv);
      break;
    case kGetFunction:
      result = GetFunction(context, argc, argv);
      break;
    case kGetSymbol:
      result = GetSymbol(context, argc, argv);
      break;
    case kEnableOverrideInst: {
      CJavaScript* script = CJavaScriptManager::Instance()->FindScriptByContext(context);
      auto* dasm =
          script ? dynamic_cast<CJavaScriptDasmClass*>(script->GetHostClass(SCRIPT_CLASS_DASM)) : nullptr;
      // The patterns belong to the script whose context made the call. Without its disassembly
      // class the result stays undefined.
      if (dasm) result = dasm->enableOverrideInst(script, argc, argv);
      break;
    }
    default:
      ReportError(context, QStringLiteral("Function not implemented ") + qualified);
      break;
  }
  argv[0] = result;
}

ESValue CJavaScriptDebugClass::Evaluate(ESContext* cx, I32 argc, const ESValue* argv) {
  if (argc > 1) {
    ReportError(cx, QStringLiteral("invalid number of function argument(s)"));
    return ESValue();
  }
  const QString text = cx->toString(argc > 0 ? argv[0] : ESValue());
  CExpression expression(text);
  CSymbol node;
  // A failed parse or evaluation leaves node as constructed. Success is judged further down by the
  // value alone, and undefined goes to the log file instead of being reported as a script error.
  if (expression.GetStatus() == 0 && expression.Evaluate(CSrcLoc()) >= 0) node = expression.GetResultSymbol();
  const ESValue value = BuildJavaScriptObjectRec(cx, nullptr, &node, 0, 0);
  if (value.isUndefined())
    Log_InfoToFile(QStringLiteral("could not evaluate expression: ") + Util_QuoteString(text));
  return value;
}

ESValue CJavaScriptDebugClass::GetFunction(ESContext* cx, I32 argc, const ESValue* argv) {
  // The two failures stay distinguishable: a wrong argument is reported and gives "?", an address
  // without a function gives the empty text.
  if (argc != 1 || !argv[0].isNumber()) {
    ReportError(cx, TypeError(argc > 0 ? argv[0] : ESValue()));
    return ESValue::heapString(QStringLiteral("?"));
  }
  const ELF_SYM_HANDLE function = ELFW_GetFunctionAt(cx->toUint64(argv[0]), false);
  return function ? ESValue::heapString(ELFW_GetSymbolName(function)) : cx->emptyText();
}

ESValue CJavaScriptDebugClass::GetSymbol(ESContext* cx, I32 argc, const ESValue* argv) {
  if (argc > 1) {
    ReportError(cx, QStringLiteral("invalid number of function arguments"));
    return ESValue::number(-1);
  }
  if (argc < 1 || !argv[0].isNumber()) {
    ReportError(cx, TypeError(argc > 0 ? argv[0] : ESValue()));
    return ESValue::heapString(QStringLiteral("?"));
  }
  const U64 address = cx->toUint64(argv[0]);
  // The program file comes first, the current ELF file stands in when there is none, and without a
  // ready file the answer is the empty text.
  ELF_FILE* file = Core::GetProgramFile();
  if (!file) file = ELF_GetCurrentFile();
  if (!ELF_IsFileReady(file)) return cx->emptyText();
  // Functions are tried first, then data objects, then symbols of no type. A candidate that ends
  // before the address is passed over for the next type: an address behind a function's last byte
  // can still find a data object or a label.
  for (I32 type : {2, 1, 0}) {
    const I32 index = Core::FindElfSymbolAt(address, 0, type);
    if (index < 0 || !Covers(file, static_cast<U32>(index), address, type)) continue;
    // The first symbol that covers the address decides: when its name is refused below, the
    // remaining types are not tried.
    const char* name = ELF_GetSymbolDemangledName(ELF_GetElfSymbolHandle(file, static_cast<U32>(index)));
    // Mapping symbols and local labels name no place a script asks for.
    if (!name || !*name || *name == '$' || *name == '.' || *name == '?') return cx->emptyText();
    return ESValue::heapString(QString::fromUtf8(name));
  }
  return cx->emptyText();
}
