// Runs a committed node script over an input file; the tests use node as the independent source
// of ECMAScript semantics and skip the comparison when node is not installed.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryFile>

inline QString nodeProgram() { return QStandardPaths::findExecutable(QStringLiteral("node")); }

// The script's standard output, or a null string when node is missing or fails (error in *error).
inline QString runNodeScript(const QString& scriptName, const QByteArray& input, QString* error) {
  const QString node = nodeProgram();
  if (node.isEmpty()) {
    *error = QStringLiteral("node not installed");
    return QString();
  }
  QTemporaryFile in;
  if (!in.open()) {
    *error = QStringLiteral("cannot make a temporary file");
    return QString();
  }
  in.write(input);
  in.flush();
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("NODE_PATH"), QStringLiteral("/usr/share/nodejs:/usr/lib/nodejs"));
  p.setProcessEnvironment(env);
  p.start(node, {QStringLiteral(CORVANE_SOURCE_DIR "/tests/ecmascript/node/") + scriptName, in.fileName()});
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    *error = QString::fromUtf8(p.readAllStandardError());
    if (error->isEmpty()) *error = QStringLiteral("node failed");
    return QString();
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}
