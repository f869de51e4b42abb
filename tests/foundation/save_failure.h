// Runs a save in a child process whose files may grow to a few bytes only (RLIMIT_FSIZE), as on a full
// disk: either the write fails with EFBIG and the save must report it, or the kernel kills the child with
// SIGXFSZ in the middle of the write, as a kill -9 during a save would. Afterwards the folder must hold
// the old file, byte for byte, and nothing else.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>

namespace savefailure {

enum class Stop {
  Refused,  // the write fails; the save returns its failure
  Killed,   // the process dies in the write
};

// What the child's save did: its exit code (0 the save said it succeeded, 1 it reported a failure) or the
// signal that ended it.
struct Outcome {
  bool exited = false;
  int code = -1;
  int signal = 0;
};

// save returns true when it reports success.
inline Outcome RunLimited(const std::function<bool()>& save, Stop stop, rlim_t limit = 64) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(SIGXFSZ, stop == Stop::Killed ? SIG_DFL : SIG_IGN);
    const rlimit size{limit, limit};
    setrlimit(RLIMIT_FSIZE, &size);
    _exit(save() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome o;
  o.exited = WIFEXITED(status);
  o.code = o.exited ? WEXITSTATUS(status) : -1;
  o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return o;
}

inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

// Checks both ways of a failed save of target, whose new contents must be larger than limit.
inline void ExpectOldFileKept(const char* what, const QString& target, const std::function<bool()>& save,
                              rlim_t limit = 64) {
  const QByteArray old = ReadAll(target);
  const QString folder = QFileInfo(target).absolutePath();
  const QStringList before = Entries(folder);
  for (Stop stop : {Stop::Refused, Stop::Killed}) {
    const char* how = stop == Stop::Refused ? "refused" : "killed";
    const Outcome o = RunLimited(save, stop, limit);
    if (stop == Stop::Refused)
      EXPECT_TRUE(o.exited && o.code == 1) << what << ": the failed save was not reported (" << o.code << ")";
    else
      EXPECT_EQ(o.signal, SIGXFSZ) << what << ": the save was not killed in a write";
    EXPECT_TRUE(ReadAll(target) == old) << what << " " << how << ": the old file changed";
    EXPECT_EQ(Entries(folder), before) << what << " " << how << ": a file was left beside the target";
  }
}

// A full disk as a user meets it: a tmpfs of the size mounted on a temporary folder for the object's life.
// Mounting needs the right to (root, or a namespace that grants it); without it IsMounted is false and Why
// says why, for the test's skip message.
class SmallDisk {
 public:
  explicit SmallDisk(size_t bytes) {
    const QByteArray options = "size=" + QByteArray::number(static_cast<qulonglong>(bytes));
    if (!m_dir.isValid()) {
      m_why = "no temporary folder";
    } else if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                       options.constData()) != 0) {
      m_why = std::string("a tmpfs cannot be mounted here (") + std::strerror(errno) +
              "): the full-disk case is left out";
    } else {
      m_mounted = true;
    }
  }
  ~SmallDisk() {
    if (m_mounted) ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool IsMounted() const { return m_mounted; }
  QString Path() const { return m_dir.path(); }
  const std::string& Why() const { return m_why; }

 private:
  QTemporaryDir m_dir;
  bool m_mounted = false;
  std::string m_why;
};

}  // namespace savefailure
