// Shared pieces of the data-file readers: piecewise reading of a file or a virtual file, and the
// progress reports.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include "foundation/types.h"

namespace DataFileDetail {

// Files are read in pieces of 1,000,000 bytes.
constexpr qsizetype kPieceSize = 1000000;

class CPieceReader {
 public:
  bool Open(const QString& path);
  qint64 Size() const { return m_size; }
  // Up to kPieceSize bytes from offset; shorter at the end of the file.
  QByteArray Read(qint64 offset);
  void Close();

 private:
  QFile m_file;
  bool m_virtual = false;
  QByteArray m_virtualData;
  qint64 m_size = 0;
};

I32 ProgressValue(qint64 bytes);
void ProgressStart(qint64 total);
void ProgressValueAt(qint64 bytes);
void ProgressEnd(qint64 total);

}  // namespace DataFileDetail
