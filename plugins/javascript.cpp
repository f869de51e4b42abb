/*
 * Loads a plug-in script file into a context of its own and lets the host call the functions found
 * in it. Load creates the context, installs the host objects, runs the file once and then probes
 * for the known names; CallFunction later accepts just the ids recorded by that probe. Calls go
 * through Execute, which restarts the clock, evaluates source text and turns engine faults,
 * timeouts and thrown values into a report and -1. Results become Qt values afterwards, under
 * Guarded, because reading them can run script again. Unload clears the path and the type along
 * with the context, so the object cannot be loaded again.
 */
#include "plugins/javascript.h"

#include <functional>
#include <memory>
#include <new>

#include "ecmascript/atom.h"
#include "ecmascript/class.h"
#include "ecmascript/exception.h"
#include "ecmascript/native_error.h"
#include "ecmascript/object.h"
#include "foundation/clock.h"
#include "foundation/file.h"
#include "foundation/sys_var_ids.h"
#include "plugins/javascript_class.h"
#include "plugins/javascript_manager.h"
#include "plugins/target_interface.h"
#include "project/sys_var.h"

namespace {

// Indexed by callback id, so the order and the filler slots at the range bounds must match
// SCRIPT_CALLBACK_IDS: entry 12 is printInstAsm, the id SCRIPT_CB_DASM_PRINTINSTASM. A dotted
// entry such as Threads.setActiveTask works because names are evaluated as script expressions.
const char* const kCallbackNames[] = {
    "",
    "init",
    "update",
    "getregs",
    "gettls",
    "getname",
    "getOSName",
    "getContextSwitchAddrs",
    "Threads.setActiveTask",
    "",
    "",
    "init",
    "printInstAsm",
    "getInstInfo",
    "",
    "",
    "init",
    "getName",
    "getPages",
    "getColHeaders",
    "getFirstRow",
    "getNextRow",
    "onTargetChanged",
};

void Report(const QString& path, const QString& message) {
  CJavaScriptManager::Instance()->ReportErrorForFile(path, message);
}

}  // namespace

// ---- CAbortableJSContext ---------------------------------------------------------------------------------

CAbortableJSContext::CAbortableJSContext() { setHookInterval(0); }

I64 CAbortableJSContext::Now() { return static_cast<I64>(Clock_Milliseconds()); }

void CAbortableJSContext::StartCall() {
  m_startTime = Now();
  // The preference runs up to 0xFFFFFFFF: read as unsigned, a large limit is a long one, not a negative one
  // that stops every run at its first check.
  I64 limit = 0;
  // A preference that cannot be read counts as no limit. It is read anew for each call, so a
  // changed setting takes effect from the next one.
  m_limit = SysVar_GetIntValue(PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT, &limit) ? U32(limit) : 0;
  setHookInterval(m_limit == 0 ? 0 : kStepsPerClockRead);
}

// Time equal to the limit still continues: with a limit of 100, 100 ms goes on and 101 ms stops.
// The clock is read once per kStepsPerClockRead steps, so a run can overshoot slightly.
bool CAbortableJSContext::continueExecution() {
  if (m_limit == 0) return true;
  return Now() - m_startTime <= I64(m_limit);
}

// ---- CJavaScript -----------------------------------------------------------------------------------------

CJavaScript::CJavaScript(SCRIPT_PLUGIN_TYPES type, const QString& path) : m_type(type), m_filePath(path) {}

// Virtual dispatch ends at this class during destruction, so cleanup that a subclass adds by
// overriding Unload does not run from here.
CJavaScript::~CJavaScript() { CJavaScript::Unload(); }

bool CJavaScript::Load() { return DoLoad(); }

// The unsigned cast folds two range checks into one: SCRIPT_PLUGIN_NONE, -1, becomes 0xFFFFFFFF
// and fails against 2.
bool CJavaScript::IsValid() const { return U32(m_type) <= U32(SCRIPT_PLUGIN_SMARTVIEW); }

int CJavaScript::Refresh() { return 0; }

// A second pass, such as the destructor's after an explicit call, finds empty containers and a
// null context and frees nothing twice.
int CJavaScript::Unload() {
  // The classes hold pinned values of the context: they go first.
  qDeleteAll(m_classes);
  m_classes.clear();
  delete m_context;
  m_context = nullptr;
  m_objects.clear();
  m_displayName.clear();
  m_filePath.clear();
  m_callbacks.clear();
  m_type = SCRIPT_PLUGIN_NONE;
  return 0;
}

void CJavaScript::GetCallbackRange(I32& lo, I32& hi) const {
  lo = -1;
  hi = -1;
}

I32 CJavaScript::GetInitCallbackId() const { return -1; }

QString CJavaScript::GetCallbackName(I32 id) {
  if (id < 0 || id >= I32(sizeof(kCallbackNames) / sizeof(kCallbackNames[0]))) return QString();
  return QString::fromLatin1(kCallbackNames[id]);
}

bool CJavaScript::DoLoad() {
  // A path the manager already knows is refused without a report, unlike the failures further
  // down.
  if (CJavaScriptManager::Instance()->FindScript(m_filePath)) return false;
  try {
    m_context = new CAbortableJSContext;
  } catch (...) {
    m_context = nullptr;
  }
  if (!m_context) {
    Report(m_filePath, QStringLiteral("failed to create script context"));
    return false;
  }
  // The host objects must exist before the file runs, since its top-level code may already use
  // them. On failure the context and the classes made so far stay until Unload frees them.
  if (!InstallClasses()) return false;
  QString text = ZFile::ReadText(m_filePath);
  if (text.isEmpty()) {
    Report(m_filePath, QStringLiteral("failed to read script file contents or script file is empty"));
    return false;
  }
  // Added after the emptiness test; the other way round an empty file would pass it.
  text += QLatin1Char('\n');
  if (Execute(text, nullptr) < 0) return false;
  DetectCallbacks();
  AfterLoad();
  return true;
}

bool CJavaScript::InstallClasses() {
  if (!m_context) {
    Report(m_filePath, QStringLiteral("script not loaded"));
    return false;
  }
  for (I32 key = SCRIPT_CLASS_THREADS; key <= SCRIPT_CLASS_DASM; ++key) {
    CJavaScriptClass* cls = nullptr;
    ESObject* object = nullptr;
    try {
      switch (key) {
        case SCRIPT_CLASS_THREADS:
          cls = new CJavaScriptThreadsClass(m_type);
          break;
        case SCRIPT_CLASS_DEBUG:
          cls = new CJavaScriptDebugClass(m_type);
          break;
        case SCRIPT_CLASS_TARGET_INTERFACE:
          cls = new CJavaScriptTargetInterfaceClass(m_type);
          break;
        default:
          cls = new CJavaScriptDasmClass(m_type);
          break;
      }
      // The map takes ownership before install runs. If install throws, cls is set to null to
      // signal the failure, yet Unload still finds the class here and deletes it.
      m_classes.insert(key, cls);
      object = cls->install(m_context);
    } catch (...) {
      // An engine fault while installing counts as a class that could not be made.
      cls = nullptr;
    }
    if (!cls) {
      Report(m_filePath, QStringLiteral("failed to install script class"));
      return false;
    }
    if (object) m_objects.insert(key, object);
  }
  return true;
}

bool CJavaScript::DetectCallbacks() {
  I32 lo = -1;
  I32 hi = -1;
  GetCallbackRange(lo, hi);
  if (!m_context || lo == -1 || hi == -1) return false;
  // Both bounds are exclusive: a range of 0 and 9 probes ids 1 to 8. Each probe evaluates the bare
  // name without parentheses, so the function itself is not called, and each gets a fresh time
  // budget.
  for (I32 id = lo + 1; id < hi; ++id) {
    m_context->StartCall();
    try {
      const ESCompletion c = m_context->evaluate(QString(), GetCallbackName(id) + QLatin1Char('\n'));
      if (!c.result.isUndefined()) m_callbacks.append(id);
    } catch (...) {
      // A name whose mere lookup faults the engine is no callback.
    }
  }
  return true;
}

void CJavaScript::AfterLoad() { m_displayName = m_filePath; }

int CJavaScript::CallInit() {
  const I32 id = GetInitCallbackId();
  // A kind without an init function has id -1, which is never among the detected ids, so it ends
  // here too.
  if (!HasCallback(id)) return -1;
  return CallFunction(id, QStringList(), nullptr) < 0 ? -1 : 0;
}

int CJavaScript::CallFunction(I32 id, const QStringList& args, QVariant* result) {
  if (!HasCallback(id)) return -2;
  // With -2 the caller's value stays untouched; from here on a failure leaves it invalid, never
  // holding an older result.
  if (result) *result = QVariant();
  ESCompletion c;
  const int r = CallFunctionSource(id, args, &c);
  if (r < 0) return r;
  if (c.kind == ES_THROW) return -1;
  if (result && !ConvertResult(c.result, result)) return -1;
  return 0;
}

int CJavaScript::CallFunctionSource(I32 id, const QStringList& args, ESCompletion* completion) {
  I32 lo = -1;
  I32 hi = -1;
  GetCallbackRange(lo, hi);
  if (!(lo < id && id < hi)) return -2;
  return Execute(MakeCallSource(id, args), completion);
}

// The arguments are pasted in as source text, so each must already be a valid script expression,
// with strings passed through QuoteArgument. Id 12 with the arguments 16 and "a" gives
// printInstAsm(16,"a") and a newline.
QString CJavaScript::MakeCallSource(I32 id, const QStringList& args) const {
  return GetCallbackName(id) + QLatin1Char('(') + args.join(QLatin1Char(',')) + QStringLiteral(")\n");
}

QString CJavaScript::QuoteArgument(const QString& text) {
  QString out;
  out.reserve(text.size() + 2);
  out += QLatin1Char('"');
  for (const QChar ch : text) {
    const char16_t u = ch.unicode();
    switch (u) {
      case '"':
        out += QStringLiteral("\\\"");
        break;
      case '\\':
        out += QStringLiteral("\\\\");
        break;
      case '\n':
        out += QStringLiteral("\\n");
        break;
      case '\r':
        out += QStringLiteral("\\r");
        break;
      case '\t':
        out += QStringLiteral("\\t");
        break;
      default:
        // Control characters and the two line separators would end or break the literal.
        if (u < 0x20 || u == 0x7F || u == 0x2028 || u == 0x2029)
          out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
        else
          out += ch;
    }
  }
  out += QLatin1Char('"');
  return out;
}

namespace {

// The text a thrown value reports: an error's message, else the value as text.
QString ThrownMessage(ESContext* cx, const ESValue& thrown) {
  try {
    if (ESObject* o = thrown.asObject()) {
      const ESObject* errorPrototype = cx->errorClass ? cx->errorClass->prototypeObject() : nullptr;
      // Walks up the prototype chain, so derived errors match as well: a TypeError reaches the
      // Error prototype on the second step. Objects that never reach it, and plain values, fall
      // through to the general text conversion.
      for (const ESObject* p = o->prototype; p && errorPrototype; p = p->prototype) {
        if (p != errorPrototype) continue;
        ESValue message;
        o->objectClass->get(message, cx, o, ESAtom::intern(QStringLiteral("message")));
        return cx->toString(message, 10);
      }
    }
    return cx->toString(thrown, 10);
  } catch (...) {
    // Its toString threw or ran out of time: the value cannot be told.
    return QStringLiteral("uncaught exception");
  }
}

}  // namespace

// The completion tells the failures apart: an engine fault leaves ES_THROW without a value, a
// timeout leaves a default completion, and a script's throw leaves the thrown value. Without a
// context it is not written at all.
int CJavaScript::Execute(const QString& source, ESCompletion* completion) {
  if (!m_context) return -1;
  m_context->StartCall();
  ESCompletion c;
  QString fault;
  try {
    c = m_context->evaluate(m_filePath, source);
  } catch (const ESFatalError& e) {
    fault = QStringLiteral("script engine error: ") + e.message;
  } catch (const std::bad_alloc&) {
    fault = QStringLiteral("out of memory");
  } catch (...) {
    fault = QStringLiteral("script engine error");
  }
  if (!fault.isEmpty()) {
    // The engine gave up half-way: the call failed, and the script stays usable for the next one.
    if (completion) {
      *completion = ESCompletion();
      completion->kind = ES_THROW;
    }
    Report(m_filePath, fault);
    return -1;
  }
  if (completion) *completion = c;
  // Tested before the completion kind, so that a stopped run is reported as a timeout whatever
  // kind it ended with.
  if (m_context->wasAborted()) {
    // Whatever the stopped run left behind is no result.
    if (completion) *completion = ESCompletion();
    Report(m_filePath, QStringLiteral("execution time limit of %1 ms reached").arg(m_context->GetLimit()));
    return -1;
  }
  if (c.kind != ES_THROW) return 0;
  Report(m_filePath, ThrownMessage(m_context, c.result));
  return -1;
}

// Does not restart the clock: script run by a conversion draws on the time of the call that
// produced the value. The hold also spans the handlers, where ThrownMessage may run script while
// the thrown value is held only by the C++ exception.
bool CJavaScript::Guarded(const std::function<void()>& conversion) {
  // The conversions may run script (an element's toString) outside any evaluation, and refuse what is no
  // Array: either way the failure ends here, as a failed call.
  ESContext::NoCollection hold(m_context);
  try {
    conversion();
    return true;
  } catch (const ESException& e) {
    Report(m_filePath, ThrownMessage(m_context, e.value));
  } catch (const ESFatalError& e) {
    Report(m_filePath, QStringLiteral("script engine error: ") + e.message);
  } catch (const ESAbort&) {
    Report(m_filePath, QStringLiteral("execution time limit of %1 ms reached").arg(m_context->GetLimit()));
  } catch (const std::bad_alloc&) {
    Report(m_filePath, QStringLiteral("out of memory"));
  }
  return false;
}

bool CJavaScript::ToUint32List(const ESValue& value, QList<U32>& numbers) {
  return Guarded([&] {
    I32 count = 0;
    std::unique_ptr<U32[]> raw(m_context->getUint32Array(value, count));
    // Cleared only once the array has been read, so a refused value leaves the caller's list as it
    // was.
    numbers.clear();
    numbers.reserve(count);
    for (I32 i = 0; i < count; ++i) numbers.append(raw[i]);
  });
}

bool CJavaScript::ConvertResult(const ESValue& value, QVariant* result) {
  *result = QVariant();
  if (value.isText()) {
    *result = value.text();
    return true;
  }
  if (value.isNumber()) {
    *result = value.asNumber();
    return true;
  }
  ESObject* o = value.asObject();
  if (!o) return true;
  bool texts = false;
  if (!Guarded([&] {
        ESValue first;
        // The first element decides for the whole array: text there selects the string list,
        // anything else the number list. An empty array therefore yields an empty list, and an
        // object that is no Array goes on to ToUint32List, which refuses it.
        if (o->objectClass == m_context->arrayClass) m_context->getIndex(first, o, 0);
        texts = first.isText();
        if (texts) *result = m_context->getStringArray(value);
      }))
    return false;
  if (texts) return true;
  QList<U32> numbers;
  if (!ToUint32List(value, numbers)) return false;
  QVariantList list;
  list.reserve(numbers.size());
  for (U32 n : numbers) list.append(QVariant::fromValue<uint>(n));
  *result = list;
  return true;
}
