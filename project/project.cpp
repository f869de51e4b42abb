#include "project/project.h"

#include "foundation/file_finder.h"

CProject* CProject::Instance() {
  static CProject* project = new CProject();
  return project;
}

void CProject::Close() {
  m_filePath.clear();
  CFileFinder::Instance()->Reset();
}
