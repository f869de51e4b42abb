/*
 * Gives scripts the Threads object, whose methods fill the host's task window with pages, columns
 * and rows. InstallHostObject turns a table of names and ids into native functions; call then
 * dispatches on the id of the invoked function, checks the arguments and drives the window. Two
 * maps keyed by row link separate calls: Add records a register list or a handle for a row, and
 * SetActiveTask later uses that record to give the window its registers. Arguments that fail a
 * check are reported through the manager, and the script gets undefined back.
 */
#include "plugins/javascript_class.h"

#include "ecmascript/atom.h"
#include "ecmascript/context.h"
#include "ecmascript/object.h"
#include "plugins/javascript_kinds.h"
#include "plugins/javascript_manager.h"
#include "plugins/rtos_host.h"

#include <memory>

CJavaScriptClass::CJavaScriptClass(const char* className, SCRIPT_PLUGIN_TYPES type)
    : ESClass(className), m_pluginType(type) {}

CJavaScriptClass::~CJavaScriptClass() { m_pluginType = SCRIPT_PLUGIN_NONE; }

// Supplies the type word for argument reports. Both text representations give STRING, and a type
// without a case of its own gives UNDEF.
const char* CJavaScriptClass::ValueTypeName(ESValueType type) {
  switch (type) {
    case ES_NULL:
      return "NULL";
    case ES_BOOLEAN:
      return "BOOL";
    case ES_NUMBER:
      return "NUMBER";
    case ES_STRING:
    case ES_ATOM:
      return "STRING";
    case ES_OBJECT:
      return "OBJECT";
    default:
      return "UNDEF";
  }
}

void CJavaScriptClass::ReportError(ESContext* context, const QString& message) {
  CJavaScriptManager::Instance()->ReportError(context, message);
}

QString CJavaScriptClass::QualifiedName(const ESObject* function) {
  return function ? function->value.text() : QString();
}

// Shared by host classes that describe their methods in a table. The Id stored here is what call
// reads back from function->methodId, so ids must be unique within one table. The qualified name
// joins the class name, .prototype. and the method name.
ESObject* CJavaScriptClass::InstallHostObject(ESContext* context, const JS_HOST_METHOD* methods, int count) {
  ESObject* object = ESClass::install(context);
  const QString prefix = QString::fromLatin1(name) + QStringLiteral(".prototype.");
  for (int i = 0; i < count; ++i) {
    ESNativeMethodDesc d;
    // Kept by the function objects for the script's whole life: never swept.
    d.name = ESAtom::internPermanent(QString::fromLatin1(methods[i].Name));
    d.qualifiedName = ESAtom::internPermanent(prefix + QString::fromLatin1(methods[i].Name));
    d.length = methods[i].Length;
    d.methodId = methods[i].Id;
    context->defineNativeMethod(object, d, context->functionPrototype, this);
  }
  return object;
}

// ---- Threads ---------------------------------------------------------------------------------------------

namespace {

// The values count up from 1000 to 1010 and must equal the ids written as plain numbers in
// kThreadsMethods; inserting a name in the middle shifts those after it.
enum : I32 {
  kThreadsClear = 1000,
  kThreadsNewQueue,
  kThreadsNewQueue2,
  kThreadsAdd,
  kThreadsAdd2,
  kThreadsSetColumns,
  kThreadsSetColumns2,
  kThreadsSetSortByNumber,
  kThreadsSetColor,
  kThreadsShown,
  kThreadsSetActiveTask,
};

// A new method needs a row here, an enumerator with the same number and a case in call; without
// the case, the script's call ends in the "Function not implemented" report.
const JS_HOST_METHOD kThreadsMethods[] = {
    {"clear", 1000, 0},    {"newqueue", 1001, 1},   {"newqueue2", 1002, 1},     {"add", 1003, 1},
    {"add2", 1004, 1},     {"setColumns", 1005, 1}, {"setColumns2", 1006, 1},   {"setSortByNumber", 1007, 1},
    {"setColor", 1008, 1}, {"shown", 1009, 1},      {"setActiveTask", 1010, 1},
};

}  // namespace

ESObject* CJavaScriptThreadsClass::install(ESContext* context) {
  return InstallHostObject(context, kThreadsMethods, int(std::size(kThreadsMethods)));
}

// argv[0] is both the first argument and the slot for the return value. It is therefore written
// only after the arguments have been used, and the caller must provide that slot even when argc is
// 0.
void CJavaScriptThreadsClass::call(ESContext* context, ESObject* function, ESObject*, I32 argc,
                                   ESValue* argv) {
  const QString qualified = QualifiedName(function);
  const I32 id = function ? function->methodId : -1;
  ESValue result;
  // Only RTOS scripts may use these methods. Other kinds have the object too, so the refusal
  // happens at call time.
  if (m_pluginType != SCRIPT_PLUGIN_RTOS) {
    ReportError(context, QStringLiteral("Illegal function invoked: ") + qualified);
    argv[0] = result;
    return;
  }
  IRTOSHost* window = RTOSHost_Get();
  switch (id) {
    case kThreadsClear:
      // Both maps are keyed by row number. Left filled, they would attach an old task's handle or
      // registers to whatever new task lands on the same row.
      m_taskRegs.clear();
      m_taskHandles.clear();
      // The window can be absent. The maps are still emptied then, while the other methods do
      // nothing and return undefined.
      if (window) window->HostClear();
      break;
    case kThreadsNewQueue:
    case kThreadsNewQueue2:
      if (window && TakePageName(context, argc, argv)) {
        const QString name = argv[0].text();
        window->HostNewPage(name, true);
        window->HostSetPageVisible(name, true);
      }
      break;
    case kThreadsAdd:
      if (window) Add(context, window, argc, argv);
      break;
    case kThreadsAdd2:
      if (window) Add2(context, window, argc, argv);
      break;
    case kThreadsSetColumns:
      if (window) SetColumns(context, window, argc, argv);
      break;
    case kThreadsSetColumns2:
      if (window && TakePageName(context, argc, argv)) {
        window->HostNewPage(argv[0].text(), false);
        // The page name is skipped, so SetColumns sees only titles and its reports count from the
        // first title. With a page name alone it receives a count of 0 and reports that.
        SetColumns(context, window, argc - 1, argv + 1);
      }
      break;
    case kThreadsSetSortByNumber:
      if (!window) break;
      if (argc < 1 || !argv[0].isText())
        ReportError(context, QStringLiteral("invalid number of function argument(s)"));
      else
        window->HostSetSortByNumber(argv[0].text(), true);
      break;
    case kThreadsSetColor: {
      if (!window) break;
      if (argc < 2) {
        ReportError(context, QStringLiteral("invalid number of function argument(s)"));
        break;
      }
      QStringList patterns;
      for (I32 i = 0; i < argc; ++i) patterns.append(context->toString(argv[i]));
      window->HostSetStateColors(patterns);
      break;
    }
    case kThreadsShown:
      // Visibility is asked only for a page that exists. An unknown page gives false, whereas a
      // missing window or a bad argument leaves the result undefined.
      if (window && TakePageName(context, argc, argv, true))
        result = ESValue::boolean(window->HostHasPage(argv[0].text()) &&
                                  window->HostIsPageVisible(argv[0].text()));
      break;
    case kThreadsSetActiveTask:
      if (window) SetActiveTask(context, window, argc, argv);
      break;
    default:
      ReportError(context, QStringLiteral("Function not implemented: ") + qualified);
      break;
  }
  argv[0] = result;
}

// Changes nothing in the window, so callers can test it before their first host call. A first
// argument that is not text gets the same report as a wrong count; an empty name has its own.
bool CJavaScriptThreadsClass::TakePageName(ESContext* context, I32 argc, const ESValue* argv,
                                           bool exactlyOne) {
  if (argc < 1 || (exactlyOne && argc != 1) || !argv[0].isText()) {
    ReportError(context, QStringLiteral("invalid number of function argument(s)"));
    return false;
  }
  if (argv[0].text().isEmpty()) {
    ReportError(context, QStringLiteral("empty function argument"));
    return false;
  }
  return true;
}

// A cell is a number or a text; the report names the first argument that is neither.
bool CJavaScriptThreadsClass::CheckCells(ESContext* context, I32 first, I32 end, const ESValue* argv) {
  // The end is exclusive, and an empty range passes. The reported index is zero-based within argv,
  // so for Add2 the page name counts as argument 0.
  for (I32 i = first; i < end; ++i) {
    if (argv[i].isNumber() || argv[i].isText()) continue;
    ReportError(context, QStringLiteral("function argument %1 has invalid type %2")
                             .arg(i)
                             .arg(QLatin1String(ValueTypeName(argv[i].type))));
    return false;
  }
  return true;
}

// The last argument is the task's handle, those before it are the cells. With three rows present,
// add("main", 5, 4096) stores handle 4096 under row 3 and writes "main" and "5" to columns 0 and
// 1.
void CJavaScriptThreadsClass::Add(ESContext* context, IRTOSHost* window, I32 argc, const ESValue* argv) {
  window->HostSelectFirstPage();
  // Selected before counting, because the row number that keys the maps refers to the first page.
  const int row = window->HostGetNumRows();
  const I32 last = argc - 1;
  const ESValue& handle = argv[last];
  if (handle.isUndefined()) {
    // An undefined handle marks the running task. 0xFFFFFFFF here and -1 in the window are the
    // same 32 bits.
    m_taskHandles.insert(row, 0xFFFFFFFFu);
    window->HostSetTaskHandle(row, -1);
  } else if (handle.isNull()) {
    // A row without a handle: it cannot be activated.
  } else if (handle.isNumber()) {
    const U32 h = context->toUint32(handle);
    m_taskHandles.insert(row, h);
    window->HostSetTaskHandle(row, static_cast<int>(h));
  } else if (handle.isObject()) {
    I32 count = 0;
    // An array in place of a handle holds the register values themselves, so SetActiveTask can use
    // them without asking the script.
    std::unique_ptr<U32[]> raw(context->getUint32Array(handle, count));
    QList<U32> regs;
    regs.reserve(count);
    for (I32 i = 0; i < count; ++i) regs.append(raw[i]);
    m_taskRegs.insert(row, regs);
  } else {
    ReportError(context, QStringLiteral("function argument %1 has invalid type %2")
                             .arg(last)
                             .arg(QLatin1String(ValueTypeName(handle.type))));
    return;
  }
  // Checked before the row is added, so a bad cell does not leave a half-filled row in the window.
  if (!CheckCells(context, 0, last, argv)) return;
  window->HostAddRow();
  for (I32 i = 0; i < last; ++i) window->HostSetValue(row, i, context->toString(argv[i]));
}

// The page must already exist. Rows added here get no entry in the handle or register maps. Cells
// start at argument 1, hence the shift by one: add2("Q", "a", 7) puts "a" in column 0 and 7 in
// column 1.
void CJavaScriptThreadsClass::Add2(ESContext* context, IRTOSHost* window, I32 argc, const ESValue* argv) {
  if (argc < 1 || !argv[0].isText()) {
    ReportError(context, QStringLiteral("invalid number of function argument(s)"));
    return;
  }
  const QString page = argv[0].text();
  if (!window->HostHasPage(page)) {
    ReportError(context, QStringLiteral("invalid function argument ") + page);
    return;
  }
  window->HostSelectPage(page);
  const int row = window->HostGetNumRows();
  if (!CheckCells(context, 1, argc, argv)) return;
  window->HostAddRow();
  for (I32 i = 1; i < argc; ++i) window->HostSetValue(row, i - 1, context->toString(argv[i]));
}

void CJavaScriptThreadsClass::SetColumns(ESContext* context, IRTOSHost* window, I32 argc,
                                         const ESValue* argv) {
  if (argc < 1) {
    ReportError(context, QStringLiteral("invalid number of function argument(s)"));
    return;
  }
  window->HostRemoveAllColumns();
  // All titles are checked before the first is added, so a bad one never leads to a partial set of
  // columns.
  for (I32 i = 0; i < argc; ++i) {
    if (argv[i].isText()) continue;
    ReportError(context, QStringLiteral("function argument %1 has invalid type %2")
                             .arg(i)
                             .arg(QLatin1String(ValueTypeName(argv[i].type))));
    return;
  }
  for (I32 i = 0; i < argc; ++i) window->HostAddColumn(argv[i].text());
}

void CJavaScriptThreadsClass::SetActiveTask(ESContext* context, IRTOSHost* window, I32 argc,
                                            const ESValue* argv) {
  if (argc != 1 || !argv[0].isNumber()) {
    ReportError(context, QStringLiteral("invalid number of function argument(s)"));
    return;
  }
  const I32 row = context->toInt32(argv[0]);
  // Emptied first, so that each early return below leaves no registers from the previously active
  // task.
  window->HostSetActiveTaskRegs(QList<U32>());
  // A stored register list takes precedence over a handle for the same row.
  if (m_taskRegs.contains(row)) {
    window->HostSetActiveTaskRegs(m_taskRegs.value(row));
    return;
  }
  // Reached for rows added with a null handle and for row numbers that were never recorded.
  if (!m_taskHandles.contains(row)) {
    ReportError(context, QStringLiteral("cannot activate task with undefined handle"));
    return;
  }
  const U32 handle = m_taskHandles.value(row);
  // The running task (no handle of its own) has the CPU's registers: nothing to fetch.
  if (handle == 0 || handle == 0xFFFFFFFFu) return;
  // The script is found through the context making this call. If it is not an RTOS script, is no
  // longer valid or GetRegs returns nonzero, the register list stays empty.
  auto* script = dynamic_cast<CJavaScriptRTOS*>(CJavaScriptManager::Instance()->FindScriptByContext(context));
  QList<U32> regs;
  if (script && script->IsValid() && script->GetRegs(handle, regs) == 0) window->HostSetActiveTaskRegs(regs);
}
