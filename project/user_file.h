// The user file beside a project ("<project>.cvproj.user"): one record per line, each a list of
// comma-separated Key=Value items, holding one user's window state for the project. CUserFile is the file
// read into memory, handed by value to every window; the windows' lines are written back, ordered by
// record kind, by CUserFile::Write. GUI thread.
#pragma once

#include <QString>
#include <QStringList>

class CUserFile {
 public:
  CUserFile() = default;
  // Reads the file; a missing, unreadable or empty file gives no lines.
  explicit CUserFile(const QString& path);

  const QString& GetPath() const { return m_path; }
  const QStringList& GetLines() const { return m_lines; }

  // The lines that start with the prefix (case-sensitive), in file order; every line for an empty prefix.
  QStringList FindLines(const QString& prefix) const;
  // The value of the first item of line lineNo (counted over the whole file from 0) whose key, blanks
  // trimmed, equals key: the text between its first and second "="; a null string when there is none.
  QString GetLineValue(int lineNo, const QString& key) const;

  // Orders lines for writing: stably by the text before their first "=" (the whole line without one),
  // compared by UTF-16 code units.
  static void SortLines(QStringList& lines);
  // Sorts the lines, joins them with line breaks and writes them as UTF-8 with CR LF line ends: 0 or -1.
  static int Write(const QString& path, QStringList lines);

 private:
  QString m_path;
  QStringList m_lines;
};
