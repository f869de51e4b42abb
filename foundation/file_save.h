// One file saved whole or not at all, for the writers that make their bytes piece by piece (the exports):
// the bytes go through ZFile::NewWriter, every write must go out whole (a short write, as on a full disk,
// fails the save), and Commit puts the new file in the old one's place only when all of it reached the disk.
// The first failure is logged once with the path and the system's reason; later writes do nothing and
// Commit returns false, the old file as it was. An empty path writes a new virtual file. GUI thread, or
// one thread per object.
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <memory>

class CFileSave {
 public:
  // Opens the writer (WriteOnly, with Text when asked for); IsOpen tells whether that worked, and an open
  // that failed is left to the caller to report, as it knows what the path was for.
  explicit CFileSave(const QString& path, bool text = false);
  ~CFileSave();
  CFileSave(const CFileSave&) = delete;
  CFileSave& operator=(const CFileSave&) = delete;

  bool IsOpen() const { return m_open; }
  // Whether every write so far went out whole.
  bool IsOk() const { return m_open && !m_failed; }
  bool Write(const char* data, qsizetype size);
  bool Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }
  // Replaces the target (or fills the virtual file); false after any failure, the target then unchanged.
  bool Commit();
  // The name written to: the path, or the virtual file's own name.
  QString FileName() const;

 private:
  void Fail();

  QString m_path;
  std::unique_ptr<QFileDevice> m_file;
  bool m_open = false;
  bool m_failed = false;
  bool m_done = false;
};
