// The plug-in scripts: RTOS awareness, disassembly and SmartView scripts, each loaded with its type. So far
// the set of loaded scripts and their types, which the project-load diagnostics ask about. GUI thread only.
#pragma once

#include <QList>
#include <QString>

enum JAVASCRIPT_TYPES : int {
  JAVASCRIPT_TYPE_RTOS = 0,
  JAVASCRIPT_TYPE_DISASSEMBLY = 1,
  JAVASCRIPT_TYPE_SMARTVIEW = 2,
};

class CJavaScriptManager {
 public:
  static CJavaScriptManager* GetInstance();

  // Records a loaded script of the type; a path already listed takes the new type.
  void AddScript(const QString& path, int type);
  // Drops the script; false when it was not listed.
  bool RemoveScript(const QString& path);
  void Clear();
  bool IsTypeLoaded(int type) const;

 private:
  struct SCRIPT {
    QString Path;
    int Type;
  };
  QList<SCRIPT> m_scripts;
};
