// Runs one of the Python checks committed beside these tests.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The exit code of tests/project/<script> with the arguments, -1 when python3 did not run; its standard
// output and error in *output.
inline int RunPythonCheck(const QString& script, const QStringList& args, QString* output) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("python3"),
          QStringList{QStringLiteral(CORVANE_SOURCE_DIR "/tests/project/") + script} + args);
  const bool finished = p.waitForFinished(-1);
  if (output) *output = QString::fromUtf8(p.readAll());
  if (!finished || p.exitStatus() != QProcess::NormalExit) return -1;
  return p.exitCode();
}
