/*
 * Gives plug-in scripts host methods that read, write and search target memory, log text and
 * access CPU registers. install() registers the method table; call() then picks a handler by the
 * method id of the called function and hands its result back through argv[0]. The handlers check
 * argument count and types before they convert anything. The only state kept between calls is the
 * pinned array that peekBytes refills, so install() has to run first.
 */
#include "plugins/target_interface.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "commands/command_execution.h"
#include "core/core.h"
#include "ecmascript/atom.h"
#include "ecmascript/object.h"
#include "script/zapi.h"

namespace {

// The ids link the method table to the switch in call(); 0 is not among them, and call() uses it
// for a null function.
enum : I32 {
  kPeekWord = 3000,
  kPokeWord,
  kPeekBytes,
  kFindByte,
  kFindNotByte,
  kMessage,
  kGetRegister,
  kSetRegister,
};

// Every method takes its arguments as written: none is padded with undefined.
const JS_HOST_METHOD kMethods[] = {
    {"peekWord", kPeekWord, 0},       {"pokeWord", kPokeWord, 0},       {"peekBytes", kPeekBytes, 0},
    {"findByte", kFindByte, 0},       {"findNotByte", kFindNotByte, 0}, {"message", kMessage, 0},
    {"getRegister", kGetRegister, 0}, {"setRegister", kSetRegister, 0},
};

enum : int { kCmdUtilLog = 76, kCmdTargetGetReg = 224 };

const U64 kMaxByteCount = 0x7FFFFFFF;

QString CountError(I32 argc) {
  return QStringLiteral("Invalid number of function arguments: ") + QString::number(argc);
}

QString TypeError(int index, const ESValue& v) {
  return QStringLiteral("function argument ") + QString::number(index) +
         QStringLiteral(" has invalid type ") + QLatin1String(CJavaScriptClass::ValueTypeName(v.type));
}

bool AllNumbers(I32 argc, const ESValue* argv) {
  for (I32 i = 0; i < argc; ++i)
    if (!argv[i].isNumber()) return false;
  return true;
}

// The address size at an address: 1, 2 or 8 as the program image tells, otherwise 4.
U8 WidthAt(U64 address) {
  // PeekWord and PokeWord both take their width from here, so a word is written with the size it
  // is read with. No result exceeds the 8 bytes that PeekWord reserves.
  const U32 size = Core::GetAddrSizeAt(address);
  return size == 1 || size == 2 || size == 8 ? U8(size) : U8(4);
}

// The buffers come from malloc and calloc, so they must be released with free, not with the delete
// that unique_ptr uses by default.
struct FreeDeleter {
  void operator()(U8* p) const { std::free(p); }
};
typedef std::unique_ptr<U8, FreeDeleter> BUFFER;

// Checks the arguments shared by peekBytes, findByte and findNotByte; the count is argument 1.
bool CheckByteArgs(ESContext* cx, I32 argc, const ESValue* argv, I32 wanted, U64& address, U64& count) {
  if (argc != wanted || !AllNumbers(argc, argv)) {
    CJavaScriptClass::ReportError(
        cx, QStringLiteral("invalid function argument(s). All arguments must have numeric type"));
    return false;
  }
  address = cx->toUint64(argv[0]);
  count = cx->toUint64(argv[1]);
  // One unsigned comparison covers both ends: 0 - 1 wraps to the largest U64 and is refused,
  // 0x7FFFFFFF gives 0x7FFFFFFE and passes, 0x80000000 gives 0x7FFFFFFF and is refused. The
  // callers rely on this bound when they cast the count to U32.
  if (count - 1 >= kMaxByteCount) {
    CJavaScriptClass::ReportError(
        cx, QStringLiteral("expected a function argument at position 1 in range [1..0x7FFFFFFF]"));
    return false;
  }
  return true;
}

}  // namespace

CJavaScriptTargetInterfaceClass::CJavaScriptTargetInterfaceClass(SCRIPT_PLUGIN_TYPES type)
    : CJavaScriptClass("TargetInterface", type) {}

CJavaScriptTargetInterfaceClass::~CJavaScriptTargetInterfaceClass() = default;

ESObject* CJavaScriptTargetInterfaceClass::install(ESContext* context) {
  ESObject* object = InstallHostObject(context, kMethods, int(std::size(kMethods)));
  // One array serves all peekBytes calls, so a script that keeps an earlier result sees it change
  // with the next successful call.
  m_peekBytesArray = ESPinned(context, ESValue::object(context->newArray(0, nullptr)));
  context->globalObject->objectClass->put(context, context->globalObject,
                                          ESAtom::internPermanent(QStringLiteral("PeekBytesData")),
                                          ESValue::boolean(true));
  return object;
}

void CJavaScriptTargetInterfaceClass::call(ESContext* context, ESObject* function, ESObject*, I32 argc,
                                           ESValue* argv) {
  ESValue result;
  switch (function ? function->methodId : 0) {
    case kPeekWord:
      result = PeekWord(context, argc, argv);
      break;
    case kPokeWord:
      result = PokeWord(context, argc, argv);
      break;
    case kPeekBytes:
      result = PeekBytes(context, argc, argv);
      break;
    case kFindByte:
      result = FindByte(context, argc, argv, true);
      break;
    case kFindNotByte:
      result = FindByte(context, argc, argv, false);
      break;
    case kMessage:
      // A message sets no result: the call's value is the text.
      result = Message(context, argc, argv);
      if (result.isUndefined()) return;
      break;
    case kGetRegister:
      result = GetRegister(context, argc, argv);
      break;
    case kSetRegister:
      result = SetRegister(context, argc, argv);
      break;
    default:
      ReportError(context, QStringLiteral("Function not implemented ") + QualifiedName(function));
      break;
  }
  argv[0] = result;
}

ESValue CJavaScriptTargetInterfaceClass::PeekWord(ESContext* cx, I32 argc, const ESValue* argv) {
  if (argc != 1) {
    ReportError(cx, CountError(argc));
    return ESValue();
  }
  if (!argv[0].isNumber()) {
    ReportError(cx, TypeError(0, argv[0]));
    return ESValue();
  }
  const U64 address = cx->toUint64(argv[0]);
  const U8 width = WidthAt(address);
  U8 bytes[8] = {};
  // A short read counts as a failure: the script gets undefined, not a partly filled word.
  if (ZAPI::TargetReadBySize(address, width, bytes, true) != width) return ESValue();
  U64 value = 0;
  // The upper bytes of value stay zero for narrow words: on a little-endian host the two bytes 34
  // 12 become 0x1234, which the script sees as 4660.
  memcpy(&value, bytes, width);
  return ESValue::number(double(value));
}

ESValue CJavaScriptTargetInterfaceClass::PokeWord(ESContext* cx, I32 argc, const ESValue* argv) {
  if (argc != 2) {
    ReportError(cx, CountError(argc));
    return ESValue();
  }
  for (int i = 0; i < 2; ++i) {
    if (argv[i].isNumber()) continue;
    ReportError(cx, TypeError(i, argv[i]));
    return ESValue();
  }
  const U64 address = cx->toUint64(argv[0]);
  const U8 width = WidthAt(address);
  U64 value = cx->toUint64(argv[1]);
  // Keeps the low bytes that fit: for width 2 the mask is 0xFFFF and 0x12345 becomes 0x2345. Width
  // 8 must skip this, since shifting a U64 by 64 bits is undefined.
  if (width < 8) value &= (U64(1) << (8 * width)) - 1;
  if (ZAPI::TargetWriteBySize(address, width, value, true) < 0) return ESValue();
  return argv[1];
}

ESValue CJavaScriptTargetInterfaceClass::PeekBytes(ESContext* cx, I32 argc, const ESValue* argv) {
  U64 address = 0;
  U64 count = 0;
  if (!CheckByteArgs(cx, argc, argv, 2, address, count)) return ESValue();
  BUFFER buffer(static_cast<U8*>(std::malloc(count)));
  if (!buffer) {
    ReportError(cx, QStringLiteral("out of memory"));
    return ESValue();
  }
  const I64 n = ZAPI::ReadTargetMemoryToBuffer(address, U32(count), buffer.get(), true);
  // A partial read is accepted and gives n elements; a read that yields nothing returns undefined
  // and leaves the shared array as it was.
  if (n < 1) return ESValue();
  ESObject* array = m_peekBytesArray.object();
  if (!array) return ESValue();
  const U8* bytes = buffer.get();
  for (I64 i = 0; i < n; ++i) cx->putIndex(array, U32(i), ESValue::number(bytes[i]));
  // Setting the length drops leftovers of a longer earlier read: after 100 bytes and then 10,
  // elements 10 to 99 are gone.
  array->objectClass->put(cx, array, ES_lengthAtom, ESValue::number(double(n)));
  return ESValue::object(array);
}

// Returns an offset from the start address, not an address. In the bytes 00 00 FF a search for 0
// gives 0 with equal set and 2 without. Errors and a search without a hit both give -1.
ESValue CJavaScriptTargetInterfaceClass::FindByte(ESContext* cx, I32 argc, const ESValue* argv, bool equal) {
  U64 address = 0;
  U64 size = 0;
  if (!CheckByteArgs(cx, argc, argv, 3, address, size)) return ESValue::number(-1);
  // Zeroed lazily by the system: a large search does not touch pages the read never fills.
  BUFFER buffer(static_cast<U8*>(std::calloc(size, 1)));
  if (!buffer) {
    ReportError(cx, QStringLiteral("out of memory"));
    return ESValue::number(-1);
  }
  const U8 wanted = U8(cx->toUint64(argv[2]));
  const I64 n = ZAPI::ReadTargetMemoryToBuffer(address, U32(size), buffer.get(), true);
  const U8* bytes = buffer.get();
  for (I64 i = 0; i < n; ++i)
    if ((bytes[i] == wanted) == equal) return ESValue::number(double(i));
  return ESValue::number(-1);
}

ESValue CJavaScriptTargetInterfaceClass::Message(ESContext* cx, I32 argc, const ESValue* argv) {
  if (argc != 1 || !argv[0].isText()) {
    ReportError(cx, TypeError(0, argc > 0 ? argv[0] : ESValue()));
    return ESValue::number(0);
  }
  CmdTable_ExecuteCommand(kCmdUtilLog, argv[0].text());
  // Undefined tells call() to leave argv[0] alone; the error path above returns 0, which does
  // replace it.
  return ESValue();
}

ESValue CJavaScriptTargetInterfaceClass::GetRegister(ESContext* cx, I32 argc, const ESValue* argv) {
  if (argc != 1) {
    ReportError(cx, CountError(argc));
    return ESValue();
  }
  if (!argv[0].isText()) {
    ReportError(cx, TypeError(0, argv[0]));
    return ESValue();
  }
  // The command has to run before its result is fetched by id below. The Latin-1 temporary lives
  // to the end of this statement, so the pointer is good for this call only.
  ZAPI::TargetGetReg(argv[0].text().toLatin1().constData(), true);
  return ESValue::number(double(CmdTable_GetCommandResult(kCmdTargetGetReg)));
}

ESValue CJavaScriptTargetInterfaceClass::SetRegister(ESContext* cx, I32 argc, const ESValue* argv) {
  if (argc != 2) {
    ReportError(cx, CountError(argc));
    return ESValue();
  }
  if (!argv[0].isText()) {
    ReportError(cx, TypeError(0, argv[0]));
    return ESValue();
  }
  if (!argv[1].isNumber()) {
    ReportError(cx, TypeError(1, argv[1]));
    return ESValue();
  }
  // Waits for the register and memory writes, so that the windows show the value before the script goes on.
  ZAPI::TargetSetReg(argv[0].text().toLatin1().constData(), cx->toUint64(argv[1]), true);
  return argv[1];
}
