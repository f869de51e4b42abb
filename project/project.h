// The project document: the open project's file path. Closing a project forgets the file finder's
// project-specific paths.
#pragma once

#include <QString>

class CProject {
 public:
  // Created on first use; never null. GUI thread.
  static CProject* Instance();

  // Empty while no project is open.
  QString GetFilePath() const { return m_filePath; }
  void SetFilePath(const QString& path) { m_filePath = path; }
  void Close();

 private:
  CProject() = default;
  QString m_filePath;
};
