// Disassembly-support scripts: the instruction bytes in "aInst", the calls of "printInstAsm" and
// "getInstInfo" with the judgement of their results, the override patterns a script registers, and the walk
// over the loaded scripts that the core layer's disassembly hooks run.
#include <cstring>

#include "core/core_plugin_host.h"
#include "ecmascript/atom.h"
#include "ecmascript/context.h"
#include "ecmascript/object.h"
#include "foundation/log.h"
#include "plugins/javascript_class.h"
#include "plugins/javascript_kinds.h"
#include "plugins/javascript_manager.h"

namespace {

// The callback's name follows the fixed text, so the log tells which script function threw.
QString ExceptionLine(I32 id) {
  return QStringLiteral("script error: exception while executing function ") +
         CJavaScript::GetCallbackName(id);
}

// The Array's first 128 elements as bytes (the low 8 bits of each number).
U32 ReadPatternBytes(ESContext* cx, ESObject* array, U8* out) {
  // The clamp keeps the writes inside the 128-byte Value and Mask arrays that enableOverrideInst
  // passes: an Array of 200 elements fills 128 bytes and returns 128.
  U32 count = cx->lengthOf(array);
  if (count > CJavaScriptDasmClass::MAX_PATTERN_LENGTH) count = CJavaScriptDasmClass::MAX_PATTERN_LENGTH;
  for (U32 i = 0; i < count; ++i) {
    ESValue v;
    cx->getIndex(v, array, i);
    // The element becomes a number in place before its low byte is taken, so 0x1F0 is stored as
    // 0xF0.
    cx->toNumber(v);
    out[i] = static_cast<U8>(cx->toUint32(v) & 0xFF);
  }
  return count;
}

// The class must be the Array class of this very context, and a value that holds no object is no
// Array.
bool IsArray(ESContext* cx, const ESValue& v) {
  const ESObject* o = v.asObject();
  return o && o->objectClass == cx->arrayClass;
}

// The UTF-8 form of the text into the buffer, NUL-ended, never cut inside a character.
void CopyText(const QString& text, char* buffer, U32 size) {
  const QByteArray bytes = text.toUtf8();
  qsizetype n = bytes.size();
  // One byte is kept for the NUL, so size must be at least 1; PrintInst calls only with size above
  // 0.
  if (n > static_cast<qsizetype>(size) - 1) {
    // With size 4 and the bytes 61 62 C3 A9, n starts at 3. Byte 3 (A9) continues a character, so
    // n drops to 2, where C3 starts one, and the buffer receives 61 62 00.
    n = static_cast<qsizetype>(size) - 1;
    while (n > 0 && (static_cast<U8>(bytes[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(buffer, bytes.constData(), static_cast<size_t>(n));
  buffer[n] = 0;
}

// A script function that, while it runs, makes the core decode again would re-enter its own context.
bool g_inScript = false;

// The flag is cleared however the scope is left, also by the return inside the walk's loop. Plain
// false is enough as the end state because WalkScripts refuses to nest.
struct ScriptCallScope {
  ScriptCallScope() { g_inScript = true; }
  ~ScriptCallScope() { g_inScript = false; }
};

// Null when the script has no disassembly host class; callers must test for it.
CJavaScriptDasmClass* DasmClassOf(CJavaScript* script) {
  return dynamic_cast<CJavaScriptDasmClass*>(script->GetHostClass(SCRIPT_CLASS_DASM));
}

}  // namespace

// ---- the host class ------------------------------------------------------------------------------------

ESObject* CJavaScriptDasmClass::install(ESContext* context) {
  // The Array starts empty and stays the same object: CallWithBytes refills it before each script
  // call.
  ESObject* bytes = context->newArray(0, nullptr);
  context->globalObject->objectClass->put(context, context->globalObject,
                                          ESAtom::internPermanent(QStringLiteral("aInst")),
                                          ESValue::object(bytes));
  return bytes;
}

// All or nothing: any non-zero answer of the host read gives an empty array. An empty array
// matches no pattern, but without override the script is still called, with an aInst of length 0.
QByteArray CJavaScriptDasmClass::ReadInstBytes(U64 address, U32 count) {
  if (count == 0) return QByteArray();
  const CORE_PLUGIN_HOST_API* host = CorePlugin_GetHostAPI();
  if (!host || !host->pfReadMem) return QByteArray();
  QByteArray bytes(static_cast<qsizetype>(count), '\0');
  if (host->pfReadMem(address, count, bytes.data()) != 0) return QByteArray();
  return bytes;
}

// Every check comes before the push, so a refused call leaves the registered patterns and
// m_longest as they were.
ESValue CJavaScriptDasmClass::enableOverrideInst(CJavaScript* script, I32 argc, const ESValue* argv) {
  ESContext* cx = script ? script->GetContext() : nullptr;
  if (!cx) return ESValue::number(-1);
  if (argc != 2) {
    ReportError(cx, QStringLiteral("invalid number of function arguments"));
    return ESValue::number(-1);
  }
  if (!IsArray(cx, argv[0])) {
    ReportError(cx, QStringLiteral("function argument 2 has invalid type"));
    return ESValue::number(-1);
  }
  if (!IsArray(cx, argv[1])) {
    ReportError(cx, QStringLiteral("function argument 3 has invalid type"));
    return ESValue::number(-1);
  }
  // Zeroed first, so the bytes past Length have a defined value.
  DASM_OVERRIDE_PATTERN pattern = {};
  const U32 countA = ReadPatternBytes(cx, argv[0].asObject(), pattern.Value);
  const U32 countB = ReadPatternBytes(cx, argv[1].asObject(), pattern.Mask);
  // Two empty Arrays are refused as well, which keeps the stored Length at 1 or more.
  if (countA != countB || countA == 0) {
    ReportError(cx, QStringLiteral("function argument 2 must have same length as function argument 3"));
    return ESValue::number(-1);
  }
  pattern.Length = countA;
  m_patterns.push_back(pattern);
  if (countA > m_longest) m_longest = countA;
  return ESValue::number(0);
}

// With value 12 34 and mask FF F0, the bytes 12 3A match, since 3A and 34 both give 30 under F0,
// while 12 4A gives 40 and fails. Three bytes never match this two-byte pattern, even when they
// begin alike.
bool CJavaScriptDasmClass::MatchOverridePattern(const QByteArray& bytes) const {
  if (m_longest == 0 || bytes.isEmpty() || m_patterns.empty()) return false;
  const U8* b = reinterpret_cast<const U8*>(bytes.constData());
  for (const DASM_OVERRIDE_PATTERN& p : m_patterns) {
    if (p.Length != static_cast<U32>(bytes.size())) continue;
    bool match = true;
    for (U32 i = 0; i < p.Length && match; ++i) match = (b[i] & p.Mask[i]) == (p.Value[i] & p.Mask[i]);
    if (match) return true;
  }
  return false;
}

// A negative result makes the walk try the next script. The bytes are read once and serve both the
// pattern test and the script call, and the buffer is written only after the script gave a text.
int CJavaScriptDasmClass::PrintInst(CJavaScriptDasm* script, U64 address, U32 count, U32 mode, bool override,
                                    char* buffer, U32 size) {
  if (!buffer || !script) return -1;
  const QByteArray bytes = ReadInstBytes(address, count);
  if (override && !MatchOverridePattern(bytes)) return -1;
  QString text;
  const int r = script->PrintInstAsm(address, bytes, mode, &text);
  if (r >= 0 && size > 0) CopyText(text, buffer, size);
  return r;
}

// ---- the script ------------------------------------------------------------------------------------------

int CJavaScriptDasm::CallWithBytes(I32 id, U64 address, const QByteArray& bytes, U32 mode, ESValue* result) {
  ESObject* aInst = GetInstalledObject(SCRIPT_CLASS_DASM);
  if (!m_context || !aInst) return -1;
  // Filling the Array runs engine code that can fail, so it is guarded, and the script function is
  // not called with half-filled bytes.
  if (!Guarded([&] {
        for (qsizetype i = 0; i < bytes.size(); ++i)
          m_context->putIndex(aInst, static_cast<U32>(i), ESValue::number(static_cast<U8>(bytes[i])));
        // The length is set after the elements because the Array is reused: after a 4-byte
        // instruction a 2-byte one overwrites elements 0 and 1, and length 2 drops the old
        // elements 2 and 3.
        aInst->objectClass->put(m_context, aInst, ESAtom::intern(QStringLiteral("length")),
                                ESValue::number(static_cast<double>(bytes.size())));
      }))
    return -1;
  // The arguments are source text, not values: address 0x800A goes in as the literal 0x800A, and
  // aInst names the global Array. Only the digits are made upper case, the prefix keeps its small
  // x.
  const QStringList args = {QStringLiteral("0x") + QString::number(address, 16).toUpper(),
                            QStringLiteral("aInst"), QString::number(mode)};
  ESCompletion c;
  const int r = CallFunctionSource(id, args, &c);
  // A throw is logged here with the function's name; any other failed call just returns -1.
  if (c.kind == ES_THROW) {
    Log_Error(ExceptionLine(id));
    return -1;
  }
  if (r < 0) return -1;
  *result = c.result;
  return 0;
}

// Undefined is the script's way to decline an instruction and passes silently as -1. Any other
// result that is not text is logged too.
int CJavaScriptDasm::PrintInstAsm(U64 address, const QByteArray& bytes, U32 mode, QString* text) {
  if (!text) return -1;
  ESValue result;
  if (CallWithBytes(SCRIPT_CB_DASM_PRINTINSTASM, address, bytes, mode, &result) < 0) return -1;
  if (result.isText()) {
    *text = result.text();
    return 0;
  }
  if (!result.isUndefined())
    Log_Error(QStringLiteral("script error: function printInstAsm must return a string or undefined"));
  return -1;
}

// The fields are collected in a local structure, so the caller's info changes only when every read
// and conversion went through.
int CJavaScriptDasm::GetInstInfo(U64 address, const QByteArray& bytes, U32 mode, CORE_INST_INFO* info) {
  if (!info) return -1;
  ESValue result;
  if (CallWithBytes(SCRIPT_CB_DASM_GETINSTINFO, address, bytes, mode, &result) < 0) return -1;
  if (result.isUndefined()) return -1;
  ESObject* o = result.asObject();
  if (!o) {
    Log_Error(QStringLiteral("script error: function getInstInfo must return object INST_INFO or undefined"));
    return -1;
  }
  CORE_INST_INFO filled;
  std::memset(&filled, 0, sizeof filled);
  ESContext* cx = m_context;
  // The property reads and conversions can run the script's own getters and throw, so they need
  // the guard just as a call does.
  const bool ok = Guarded([&] {
    auto get = [&](const char* name) {
      ESValue v;
      o->objectClass->get(v, cx, o, ESAtom::intern(QString::fromLatin1(name)));
      return v;
    };
    // Read in this order, as a script's own getters would see it.
    filled.AccessAddr = cx->toUint64(get("AccessAddr"));
    filled.Mode = static_cast<U32>(cx->toUint64(get("Mode")));
    filled.Size = static_cast<U32>(cx->toUint64(get("Size")));
    // A negative adjustment keeps its two's-complement form in the low 32 bits.
    filled.StackAdjust = static_cast<I32>(static_cast<U32>(cx->toUint64(get("StackAdjust"))));
    filled.Flags = cx->toUint32(get("Flags"));
  });
  if (!ok) return -1;
  *info = filled;
  return 0;
}

// With override set, the script is asked only for bytes that one of its own patterns matches;
// otherwise it is asked for any instruction.
int CJavaScriptDasm::QueryInstInfo(U64 address, U32 count, U32 mode, bool override, CORE_INST_INFO* info) {
  if (!m_context) return -1;
  CJavaScriptDasmClass* cls = DasmClassOf(this);
  if (!cls) {
    Log_Error(QStringLiteral("disassembly support plugin not loaded"));
    return -1;
  }
  if (!info) return -1;
  const QByteArray bytes = CJavaScriptDasmClass::ReadInstBytes(address, count);
  if (override && !cls->MatchOverridePattern(bytes)) return -1;
  return GetInstInfo(address, bytes, mode, info);
}

// ---- the walk --------------------------------------------------------------------------------------------

namespace {

// Each valid disassembly script with a context, with its host class; a script without one is reported
// and skipped. The first non-negative answer of ask ends the walk.
template <typename ASK>
int WalkScripts(ASK ask) {
  // A decode started from inside a running script gets -1 here, as if no script had answered.
  if (g_inScript) return -1;
  CJavaScriptManager* manager = CJavaScriptManager::Instance();
  for (CJavaScript* script : manager->GetScriptsOfType(SCRIPT_PLUGIN_DASM)) {
    auto* dasm = dynamic_cast<CJavaScriptDasm*>(script);
    if (!dasm || !dasm->IsValid() || !dasm->GetContext()) continue;
    CJavaScriptDasmClass* cls = DasmClassOf(dasm);
    if (!cls) {
      manager->ReportErrorForFile(dasm->GetFilePath(),
                                  QStringLiteral("disassembly support plugin not loaded"));
      continue;
    }
    // The flag covers just this one script's turn and is released before the next script is looked
    // at.
    ScriptCallScope scope;
    const int r = ask(dasm, cls);
    if (r >= 0) return r;
  }
  return -1;
}

}  // namespace

// Returns -1 when no script answered. Each script is tested against its own patterns, so with
// override set one may decline and a later one still answer.
int JS_PrintInstViaScripts(uint64_t address, uint32_t count, uint32_t mode, uint8_t override, char* text,
                           uint32_t textSize) {
  return WalkScripts([&](CJavaScriptDasm* script, CJavaScriptDasmClass* cls) {
    return cls->PrintInst(script, address, count, mode, override != 0, text, textSize);
  });
}

int JS_GetInstInfoViaScripts(uint64_t address, uint32_t count, uint32_t mode, uint8_t override,
                             CORE_INST_INFO* info) {
  return WalkScripts([&](CJavaScriptDasm* script, CJavaScriptDasmClass*) {
    return script->QueryInstInfo(address, count, mode, override != 0, info);
  });
}

int JS_AnyDasmScripts() { return CJavaScriptManager::Instance()->IsTypeLoaded(SCRIPT_PLUGIN_DASM) ? 1 : 0; }

// The table is static, so the returned pointer stays valid after the call.
const CORE_PLUGIN_DASM_HOOKS* JS_GetDasmScriptHooks() {
  static const CORE_PLUGIN_DASM_HOOKS hooks = {&JS_PrintInstViaScripts, &JS_GetInstInfoViaScripts};
  return &hooks;
}
