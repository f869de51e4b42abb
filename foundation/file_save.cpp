#include "foundation/file_save.h"

#include <algorithm>

#include "foundation/file.h"
#include "foundation/log.h"

CFileSave::CFileSave(const QString& path, bool text) : m_path(path), m_file(ZFile::NewWriter(path)) {
  m_open = ZFile::Open(text ? QIODevice::WriteOnly | QIODevice::Text : QIODevice::WriteOnly, m_file.get());
}

// Dropped without Commit, the writer leaves the old file and nothing beside it.
CFileSave::~CFileSave() = default;

bool CFileSave::Write(const char* data, qsizetype size) {
  if (!IsOk() || m_done) return false;
  for (qsizetype done = 0; done < size;) {
    // The file layer takes at most a 32-bit count at a time.
    const qsizetype part = std::min<qsizetype>(size - done, qsizetype(1) << 30);
    if (ZFile::WriteData(data + done, static_cast<U32>(part), m_file.get()) != static_cast<I32>(part)) {
      Fail();
      return false;
    }
    done += part;
  }
  return true;
}

bool CFileSave::Commit() {
  if (!m_open || m_done) return false;
  m_done = true;
  // A flush that fails tells its reason here: the close's own handling of the failure would replace it.
  if (!m_failed && !ZFile::IsVirtualFile(m_file->fileName()) && !m_file->flush()) Fail();
  if (ZFile::Close(m_file.get()) && !m_failed) return true;
  if (!m_failed) Fail();
  return false;
}

QString CFileSave::FileName() const { return m_file->fileName(); }

void CFileSave::Fail() {
  m_failed = true;
  Log_Error(QStringLiteral("Could not save ") + m_path + QStringLiteral(": ") + m_file->errorString() +
            QStringLiteral(". The file was left as it was."));
}
