#include "plugins/javascript_class.h"

#include "ecmascript/atom.h"
#include "ecmascript/context.h"
#include "ecmascript/object.h"
#include "plugins/javascript_manager.h"

CJavaScriptClass::CJavaScriptClass(const char* className, SCRIPT_PLUGIN_TYPES type)
    : ESClass(className), m_pluginType(type) {}

CJavaScriptClass::~CJavaScriptClass() { m_pluginType = SCRIPT_PLUGIN_NONE; }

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

const JS_HOST_METHOD kThreadsMethods[] = {
    {"clear", 1000, 0},    {"newqueue", 1001, 1},   {"newqueue2", 1002, 1},     {"add", 1003, 1},
    {"add2", 1004, 1},     {"setColumns", 1005, 1}, {"setColumns2", 1006, 1},   {"setSortByNumber", 1007, 1},
    {"setColor", 1008, 1}, {"shown", 1009, 1},      {"setActiveTask", 1010, 1},
};

}  // namespace

ESObject* CJavaScriptThreadsClass::install(ESContext* context) {
  return InstallHostObject(context, kThreadsMethods, int(std::size(kThreadsMethods)));
}

void CJavaScriptThreadsClass::call(ESContext* context, ESObject* function, ESObject*, I32, ESValue* argv) {
  const QString qualified = QualifiedName(function);
  if (m_pluginType != SCRIPT_PLUGIN_RTOS)
    ReportError(context, QStringLiteral("Illegal function invoked: ") + qualified);
  else
    ReportError(context, QStringLiteral("Function not implemented: ") + qualified);
  argv[0] = ESValue();
}
