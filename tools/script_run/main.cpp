// script_run FILE FUNCTION [ARG...]: loads a project-script file, calls one of its functions and prints
// the value it returns, or the error with its line and column. Each argument is converted for the
// parameter it binds to: integer parameters take decimal or "0x" hexadecimal numbers, string parameters
// take the text as it stands; a function declared without parameter types takes numbers as integers and
// anything else as a string.
//
// Exit codes: 0 the call succeeded, 1 the file could not be read or loaded, 2 the call failed (no such
// function, wrong arguments, or an error while it ran), 3 usage.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstring>
#include <vector>

#include "script/interp.h"
#include "script/script_host.h"

namespace {

int Usage() {
  fprintf(stderr, "usage: script_run FILE FUNCTION [ARG...]  (at most %u arguments)\n", SCRIPT_MAX_ARGS);
  return 3;
}

int CallFailed(const QString& text) {
  fprintf(stderr, "error: %s\n", text.toUtf8().constData());
  return 2;
}

bool ParseInteger(const char* text, I64* value) {
  QString arg = QString::fromLocal8Bit(text).trimmed();
  bool ok = false;
  bool negative = arg.startsWith(u'-');
  QString digits = negative ? arg.mid(1) : arg;
  qlonglong v = 0;
  if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    // Hexadecimal texts name bit patterns: all 64 bits are accepted.
    v = qlonglong(digits.mid(2).toULongLong(&ok, 16));
    if (negative) v = qlonglong(0ULL - qulonglong(v));
  } else {
    v = arg.toLongLong(&ok, 10);
  }
  if (ok) *value = I64(v);
  return ok;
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
  const char* name = argv[2];
  SCRIPT_IDENT* fn = Script_Context ? Interp_Lookup(Script_Context, name, U32(strlen(name))) : nullptr;
  if (!fn || fn->Kind != IK_FUNCTION || Interp_IsApiFunction(fn) || !fn->Body) {
    fprintf(stderr, "error: no script function named %s\n", name);
    return 2;
  }

  // The interpreter binds whatever it is handed; a missing argument or a text for a number would
  // run the function on garbage, so the call is checked against the declaration first.
  std::vector<const SCRIPT_IDENT*> params;
  for (const SCRIPT_IDENT* p = fn->Params; p; p = p->Next) params.push_back(p);
  if (int(params.size()) != count)
    return CallFailed(QString("%1 takes %2 argument%3, %4 given")
                          .arg(QString::fromUtf8(name))
                          .arg(params.size())
                          .arg(params.size() == 1 ? "" : "s")
                          .arg(count));

  std::vector<I32> kinds(count + 1);
  std::vector<I64> values(count + 1);
  for (int i = 0; i < count; ++i) {
    const char* arg = argv[3 + i];
    const SCRIPT_IDENT* type = fn->UntypedArgs ? nullptr : params[i]->Type;
    I64 number = 0;
    bool isNumber = ParseInteger(arg, &number);
    bool wantsString = type && type->Kind != IK_BASE_TYPE;
    if (wantsString || (!type && !isNumber)) {
      kinds[i] = 1;
      values[i] = I64(reinterpret_cast<intptr_t>(arg));
    } else if (isNumber) {
      kinds[i] = 0;
      values[i] = number;
    } else {
      return CallFailed(QString("argument %1 (%2) of %3 must be an integer, not \"%4\"")
                            .arg(i + 1)
                            .arg(QString::fromUtf8(params[i]->Name))
                            .arg(QString::fromUtf8(name))
                            .arg(QString::fromLocal8Bit(arg)));
    }
  }

  I64 result = 0;
  I32 status = Interp_CallFunctionByName(name, count, kinds.data(), values.data(), &result);
  if (status == -2) {
    fprintf(stderr, "error: no script function named %s\n", name);
    return 2;
  }
  // An error inside a nested call is reported and the statement goes on, so the call itself may
  // still return a value: the failed flag tells.
  if (status != 0 || Script_IsFailed()) return CallFailed(Script_GetLastError());
  printf("%lld\n", static_cast<long long>(result));
  return 0;
}
