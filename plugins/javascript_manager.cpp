/*
 * Holds the loaded scripts in a map keyed by file path and turns script failures into error lines
 * of the log. A script enters the map after its own load has succeeded and leaves it when it is
 * unloaded, which also deletes it. Lookups by type or context walk the map, so they meet the
 * scripts in path order. The reporters look up the owning script first and use a general form when
 * none is registered.
 */
#include "plugins/javascript_manager.h"

#include "foundation/log.h"
#include "foundation/path.h"
#include "plugins/javascript_kinds.h"

CJavaScriptManager* CJavaScriptManager::Instance() {
  static CJavaScriptManager* manager = new CJavaScriptManager;
  return manager;
}

int CJavaScriptManager::LoadScript(SCRIPT_PLUGIN_TYPES type, const QString& path) {
  CJavaScript* script = nullptr;
  switch (type) {
    case SCRIPT_PLUGIN_RTOS:
      script = new CJavaScriptRTOS(path);
      break;
    case SCRIPT_PLUGIN_DASM:
      script = new CJavaScriptDasm(path);
      break;
    case SCRIPT_PLUGIN_SMARTVIEW:
      script = new CJavaScriptSmartView(path);
      break;
    default:
      return -1;
  }
  // Registration waits for a successful Load, so an error reported during the load finds no script
  // here and takes the "script error:" form.
  if (!script->Load()) {
    delete script;
    return -1;
  }
  m_scripts.insert(path, script);
  return 0;
}

int CJavaScriptManager::UnloadScript(CJavaScript* script) {
  if (!script) return -1;
  // The path is copied first because it is the map key and is still needed once the object is
  // gone.
  const QString path = script->GetFilePath();
  delete script;
  m_scripts.remove(path);
  return 0;
}

CJavaScript* CJavaScriptManager::FindScript(const QString& path) const {
  return m_scripts.value(path, nullptr);
}

QList<CJavaScript*> CJavaScriptManager::GetScriptsOfType(SCRIPT_PLUGIN_TYPES type) const {
  QList<CJavaScript*> scripts;
  for (CJavaScript* s : m_scripts)
    if (s->GetType() == type) scripts.append(s);
  return scripts;
}

bool CJavaScriptManager::IsTypeLoaded(SCRIPT_PLUGIN_TYPES type) const {
  return !GetScriptsOfType(type).isEmpty();
}

CJavaScript* CJavaScriptManager::GetRTOSScript() const {
  const QList<CJavaScript*> scripts = GetScriptsOfType(SCRIPT_PLUGIN_RTOS);
  // Two registered RTOS scripts give null just as none does, so callers never get an arbitrary one
  // of them.
  return scripts.size() == 1 ? scripts.first() : nullptr;
}

CJavaScript* CJavaScriptManager::FindScriptByContext(const ESContext* context) const {
  if (!context) return nullptr;
  for (CJavaScript* s : m_scripts)
    if (s->GetContext() == context) return s;
  return nullptr;
}

void CJavaScriptManager::PrintScriptError(const CJavaScript* script, const QString& message) {
  QString name = Util_FileNameOfPath(script->GetFilePath());
  // The file name is preferred, then the display name; with neither, the message goes out under a
  // bare prefix.
  if (name.isEmpty()) name = script->GetDisplayName();
  if (name.isEmpty()) {
    Log_Error(QStringLiteral("Script Error:") + message);
    return;
  }
  const ESContext* context = script->GetContext();
  if (context && context->currentLine > 0)
    Log_Error(name + QLatin1Char(':') + QString::number(context->currentLine) + QLatin1Char(':') + message);
  else
    Log_Error(name + QLatin1Char(':') + message);
}

void CJavaScriptManager::ReportError(ESContext* context, const QString& message) {
  if (const CJavaScript* script = FindScriptByContext(context)) {
    PrintScriptError(script, message);
    return;
  }
  if (context && !context->fileName.isEmpty())
    Log_Error(QStringLiteral("script error:") + context->fileName + QLatin1Char(':') + message);
  else
    Log_Error(QStringLiteral("script error:") + message);
}

void CJavaScriptManager::ReportErrorForFile(const QString& path, const QString& message) {
  if (const CJavaScript* script = FindScript(path)) {
    PrintScriptError(script, message);
    return;
  }
  if (!path.isEmpty())
    Log_Error(QStringLiteral("script error: ") + path + QLatin1Char(':') + message);
  else
    Log_Error(QStringLiteral("script error: ") + message);
}
