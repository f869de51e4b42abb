// script_run FILE FUNCTION [ARG...]: loads a project-script file, calls one of its functions and prints
// the value it returns, or the error with its line and column. Arguments that read as integers (decimal,
// or hexadecimal with "0x") are passed as integers, all others as strings.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdio>
#include <vector>

#include "script/interp.h"
#include "script/script_host.h"

namespace {

int Usage() {
  fprintf(stderr, "usage: script_run FILE FUNCTION [ARG...]  (at most %u arguments)\n", SCRIPT_MAX_ARGS);
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  int count = argc - 3;
  if (count > int(SCRIPT_MAX_ARGS)) return Usage();
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::ReadOnly)) {
    fprintf(stderr, "error: cannot read %s\n", argv[1]);
    return 1;
  }
  QString text = QString::fromUtf8(file.readAll());
  if (Script_Load(text) != 0) {
    fprintf(stderr, "error: %s\n", Script_GetLastError().toUtf8().constData());
    return 1;
  }
  std::vector<I32> kinds(count + 1);
  std::vector<I64> values(count + 1);
  for (int i = 0; i < count; ++i) {
    QString arg = QString::fromLocal8Bit(argv[3 + i]);
    bool ok = false;
    qlonglong v = arg.startsWith("0x") ? qlonglong(arg.mid(2).toULongLong(&ok, 16)) : arg.toLongLong(&ok, 10);
    kinds[i] = ok ? 0 : 1;
    values[i] = ok ? I64(v) : I64(reinterpret_cast<intptr_t>(argv[3 + i]));
  }
  I64 result = 0;
  I32 status = Interp_CallFunctionByName(argv[2], count, kinds.data(), values.data(), &result);
  if (status == -2) {
    fprintf(stderr, "error: no script function named %s\n", argv[2]);
    return 2;
  }
  if (status != 0) {
    fprintf(stderr, "error: %s\n", Script_GetLastError().toUtf8().constData());
    return 2;
  }
  printf("%lld\n", static_cast<long long>(result));
  return 0;
}
