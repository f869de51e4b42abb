#include "plugins/javascript_manager.h"

CJavaScriptManager* CJavaScriptManager::GetInstance() {
  static CJavaScriptManager manager;
  return &manager;
}

void CJavaScriptManager::AddScript(const QString& path, int type) {
  for (SCRIPT& s : m_scripts)
    if (s.Path == path) {
      s.Type = type;
      return;
    }
  m_scripts.append({path, type});
}

bool CJavaScriptManager::RemoveScript(const QString& path) {
  for (qsizetype i = 0; i < m_scripts.size(); ++i)
    if (m_scripts[i].Path == path) {
      m_scripts.removeAt(i);
      return true;
    }
  return false;
}

void CJavaScriptManager::Clear() { m_scripts.clear(); }

bool CJavaScriptManager::IsTypeLoaded(int type) const {
  for (const SCRIPT& s : m_scripts)
    if (s.Type == type) return true;
  return false;
}
