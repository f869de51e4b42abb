// The registry of loaded plug-in scripts by file path, and the single reporter of script errors: the host
// classes, the script base and the plug-in windows report here, and every report becomes an error line of
// the log. Created on first use; lives until exit. GUI thread only.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include "plugins/javascript.h"

class ESContext;

class CJavaScriptManager : public QObject {
 public:
  static CJavaScriptManager* Instance();

  // Loads the file as a script of the type (0 RTOS, 1 disassembly, 2 SmartView) and registers it: 0, or -1
  // when the load failed (the reason was reported) or the type is none of these.
  int LoadScript(SCRIPT_PLUGIN_TYPES type, const QString& path);
  // Deletes the script and drops it from the registry: 0, -1 for null.
  int UnloadScript(CJavaScript* script);
  // The script registered under exactly that path, or null.
  CJavaScript* FindScript(const QString& path) const;
  // Registered scripts whose current type is the type, in path order.
  QList<CJavaScript*> GetScriptsOfType(SCRIPT_PLUGIN_TYPES type) const;
  bool IsTypeLoaded(SCRIPT_PLUGIN_TYPES type) const;
  // The RTOS script when exactly one is registered, else null.
  CJavaScript* GetRTOSScript() const;
  // The first script in path order whose context it is, or null.
  CJavaScript* FindScriptByContext(const ESContext* context) const;

  // "<file>:<line>:<message>" for the script that owns the context; otherwise "script error:" with the
  // context's last file name, when it has one, and the message.
  void ReportError(ESContext* context, const QString& message);
  // "<file>:<line>:<message>" for the script registered under the path; otherwise "script error: ", the
  // path, ":" and the message (the form of errors while loading).
  void ReportErrorForFile(const QString& path, const QString& message);
  void PrintScriptError(const CJavaScript* script, const QString& message);

 private:
  CJavaScriptManager() = default;

  QMap<QString, CJavaScript*> m_scripts;
};
