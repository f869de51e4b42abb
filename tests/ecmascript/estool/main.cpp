// estool: the engine seen from outside, for tests and for looking at what it does.
//   estool tokens [FILE|-]         one token per line: line, newline-before, token, value
//   estool tonumber TEXT...        the number each text converts to, as the engine prints it
//   estool tostring NUMBER [RADIX] the engine's text of a number
//   estool list HEXBYTES...        the listing of a code block given as hexadecimal bytes
//   estool compile [FILE|-]        the byte-code listing of a script: every function, then the top level
//   estool run [FILE|-]            runs a script and prints its completion value
#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>

#include "../program_listing.h"
#include "ecmascript/atom.h"
#include "ecmascript/class.h"
#include "ecmascript/code.h"
#include "ecmascript/compiler.h"
#include "ecmascript/context.h"
#include "ecmascript/exception.h"
#include "ecmascript/object.h"

namespace {

// Gives exit status 2 for a wrong command line, apart from the 1 used when a file can't be read or
// a script fails.
int usage() {
  std::fputs(
      "usage: estool tokens [FILE|-]\n"
      "       estool tonumber TEXT...\n"
      "       estool tostring NUMBER [RADIX]\n"
      "       estool list HEXBYTES...\n"
      "       estool compile [FILE|-]\n"
      "       estool run [FILE|-]\n",
      stderr);
  return 2;
}

// Writes by byte count rather than as a C string, so a NUL character inside a script's text does
// not cut the output short.
void out(const QString& text) {
  const QByteArray b = text.toUtf8();
  std::fwrite(b.constData(), 1, static_cast<size_t>(b.size()), stdout);
}

QString property(ESContext& cx, ESObject* o, const char* name) {
  ESValue v;
  o->objectClass->get(v, &cx, o, ESAtom::intern(QString::fromLatin1(name)));
  return v.isUndefined() ? QString() : cx.toString(v);
}

// Fills source only on success. A false answer makes the callers return 1 without starting the
// engine's work.
bool readSource(const QString& path, QString* source) {
  QFile f;
  if (path == QLatin1String("-")) {
    if (!f.open(stdin, QIODevice::ReadOnly)) return false;
  } else {
    f.setFileName(path);
    if (!f.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "estool: cannot read %s\n", qPrintable(path));
      return false;
    }
  }
  *source = QString::fromUtf8(f.readAll());
  return true;
}

int compile(ESContext& cx, const QString& path) {
  QString source;
  if (!readSource(path, &source)) return 1;
  cx.sourceText = source;
  cx.fileName = path;
  // Must be taken before compiling: it is the index at which functions added by this script begin.
  // With 4 codes already in the context, the listing is given 4 as its start.
  const size_t first = cx.functionCodes.size();
  ESCompiler compiler(&cx);
  compiler.setSource(source);
  ESCode* top = compiler.compile();
  out(programListing(cx, *top, first));
  // The top-level code belongs to this function once compile returns it, and the listing needs it,
  // so it is deleted only after the listing is written.
  delete top;
  return 0;
}

int run(ESContext& cx, const QString& path) {
  QString source;
  if (!readSource(path, &source)) return 1;
  const ESCompletion c = cx.evaluate(path, source);
  // evaluate hands a script's exception back as a completion, so it is reported here and not by
  // the handlers in main.
  if (c.kind == ES_THROW) {
    // A thrown value need not be an object. For a primitive such as 5, o is null, the file and
    // line stay empty and the message is the value itself, printed as ':: 5'.
    ESObject* o = c.result.asObject();
    std::fprintf(stderr, "%s:%s: %s\n", qPrintable(o ? property(cx, o, "fileName") : QString()),
                 qPrintable(o ? property(cx, o, "lineNumber") : QString()),
                 qPrintable(o ? property(cx, o, "message") : cx.toString(c.result)));
    return 1;
  }
  out(cx.toString(c.result) + QLatin1Char('\n'));
  return 0;
}

int tokens(ESContext& cx, const QString& path) {
  QString source;
  if (!readSource(path, &source)) return 1;
  cx.sourceText = source;
  cx.fileName = path;
  ESCode code;
  ESCompiler compiler(&cx);
  // The scanner is used without compile, so it needs a code block set by hand; number tokens are
  // looked up in that block's constants below.
  compiler.currentCode = &code;
  compiler.setSource(source);
  for (;;) {
    const I32 t = compiler.nextToken();
    QString value;
    if (t == ES_TOK_IDENTIFIER || t == ES_TOK_STRING) {
      // For names and strings the token value is an atom index, whereas for numbers it is an index
      // into code.numbers.
      value = ESAtom::atIndex(compiler.tokenValue())->text();
    } else if (t == ES_TOK_NUMBER) {
      value = cx.toString(ESValue::number(code.numbers[static_cast<size_t>(compiler.tokenValue())]));
    }
    // The token name and value go in through one arg call, so a script string that contains %1 or
    // %4 is printed as it stands and not taken for a placeholder.
    out(QStringLiteral("%1\t%2\t%3\t%4\n")
            .arg(compiler.line())
            .arg(compiler.newlineBefore() ? 1 : 0)
            .arg(ESCompiler::tokenName(t), value));
    // Tested after printing, so the end token gets a line of its own too.
    if (t == ES_TOK_END) return 0;
  }
}

// Bytes may be split over several arguments or spaced within one: '0a 1b' becomes '0a1b' and gives
// the two bytes 0a and 1b. Pairs are never formed across arguments.
int list(const QStringList& hex) {
  ESCode code;
  for (const QString& h : hex) {
    const QString digits = QString(h).remove(QLatin1Char(' '));
    for (qsizetype i = 0; i + 1 < digits.size(); i += 2) {
      bool ok = false;
      const uint b = digits.mid(i, 2).toUInt(&ok, 16);
      if (!ok) {
        std::fprintf(stderr, "estool: bad byte '%s'\n", qPrintable(digits.mid(i, 2)));
        return 2;
      }
      code.emitByte(static_cast<U8>(b), 1);
    }
  }
  ESContext cx;
  out(code.listing(cx.globalObject));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const QString command = QString::fromLocal8Bit(argv[1]);
  QStringList args;
  for (int i = 2; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  // Declared outside the try block because the handlers still need the context to read properties
  // of the thrown value.
  ESContext cx;
  try {
    if (command == QLatin1String("tokens")) {
      return tokens(cx, args.value(0, QStringLiteral("-")));
    }
    if (command == QLatin1String("tonumber")) {
      for (const QString& a : args) {
        ESValue v = ESValue::heapString(a);
        // Converts v in place, so the next line prints the number and not the original text.
        cx.toNumber(v);
        out(cx.toString(v) + QLatin1Char('\n'));
      }
      return 0;
    }
    if (command == QLatin1String("tostring") && !args.isEmpty()) {
      bool ok = false;
      const double x = args[0].toDouble(&ok);
      // toInt gives 0 for text that is no number, so a radix such as 'ten' is turned down by the
      // range check below.
      const int radix = args.size() > 1 ? args[1].toInt() : 10;
      if (!ok || radix < 2 || radix > 36) return usage();
      out(cx.toString(ESValue::number(x), radix) + QLatin1Char('\n'));
      return 0;
    }
    if (command == QLatin1String("compile")) {
      return compile(cx, args.value(0, QStringLiteral("-")));
    }
    if (command == QLatin1String("run")) {
      return run(cx, args.value(0, QStringLiteral("-")));
    }
    if (command == QLatin1String("list")) {
      return list(args);
    }
  } catch (const ESException& e) {
    // Reached by exceptions thrown outside evaluate, for instance while converting a value for
    // tostring.
    ESObject* o = e.value.asObject();
    if (o) {
      std::fprintf(stderr, "%s:%s: %s\n", qPrintable(property(cx, o, "fileName")),
                   qPrintable(property(cx, o, "lineNumber")), qPrintable(property(cx, o, "message")));
    } else {
      std::fprintf(stderr, "uncaught: %s\n", qPrintable(cx.toString(e.value)));
    }
    return 1;
  } catch (const ESFatalError& e) {
    std::fprintf(stderr, "engine fault: %s\n", qPrintable(e.message));
    return 1;
  }
  // Unknown commands end here, and so does tostring without a number.
  return usage();
}
