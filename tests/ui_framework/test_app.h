// The application object and settings folder every test of this directory shares.
#pragma once

#include <QString>

// The INI file the settings store writes for the program, inside a temporary folder of this run.
QString TestSettingsStorePath();
// Runs tests/ui_framework/<script> with python3; its exit code (-1 when it did not run), output in *output.
int RunPythonCheck(const QString& script, const QStringList& args, QString* output);
