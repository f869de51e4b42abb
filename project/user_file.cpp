/*
 * Loads the lines once in the constructor and answers queries from that copy. Write is static and
 * takes the caller's lines, so an object loaded earlier does not see what was written.
 */
#include "project/user_file.h"

#include <algorithm>
#include <vector>

#include "foundation/file.h"

namespace {

QStringView SortKey(const QString& line) {
  const qsizetype equals = line.indexOf(QLatin1Char('='));
  return equals < 0 ? QStringView(line) : QStringView(line).left(equals);
}

}  // namespace

CUserFile::CUserFile(const QString& path) : m_path(path) {
  const QString text = ZFile::ReadText(path);
  // Splitting an empty text would give one empty line instead of none.
  if (!text.isEmpty()) m_lines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
}

QStringList CUserFile::FindLines(const QString& prefix) const {
  if (prefix.isEmpty()) return m_lines;
  QStringList found;
  for (const QString& line : m_lines)
    if (line.startsWith(prefix, Qt::CaseSensitive)) found << line;
  return found;
}

QString CUserFile::GetLineValue(int lineNo, const QString& key) const {
  if (lineNo < 0 || lineNo >= m_lines.size()) return QString();
  const QStringList items = m_lines[lineNo].split(QLatin1Char(','), Qt::KeepEmptyParts);
  for (const QString& item : items) {
    const qsizetype equals = item.indexOf(QLatin1Char('='));
    const QString itemKey = (equals < 0 ? item : item.left(equals)).trimmed();
    if (itemKey != key) continue;
    // A match ends the search even without a value: "A,A=1" gives a null string for A, while
    // "A=1=2" gives "1".
    const QStringList pieces = item.split(QLatin1Char('='), Qt::KeepEmptyParts);
    return pieces.size() >= 2 ? pieces[1] : QString();
  }
  return QString();
}

void CUserFile::SortLines(QStringList& lines) {
  // Keys are taken once; the sort moves indexes, so 100,000 lines cost no string copies per comparison.
  std::vector<qsizetype> order(size_t(lines.size()));
  for (qsizetype i = 0; i < lines.size(); ++i) order[size_t(i)] = i;
  std::vector<QStringView> keys;
  keys.reserve(order.size());
  // The keys are views into the strings of lines, so lines must not change until the sort is done.
  for (const QString& line : lines) keys.push_back(SortKey(line));
  std::stable_sort(order.begin(), order.end(),
                   [&keys](qsizetype a, qsizetype b) { return keys[size_t(a)] < keys[size_t(b)]; });
  QStringList sorted;
  sorted.reserve(lines.size());
  for (qsizetype i : order) sorted << lines[i];
  lines = sorted;
}

// lines is a copy, so sorting leaves the caller's list in its order.
int CUserFile::Write(const QString& path, QStringList lines) {
  SortLines(lines);
  return ZFile::WriteText(path, lines.join(QLatin1Char('\n')), "UTF-8", true) == 0 ? 0 : -1;
}
