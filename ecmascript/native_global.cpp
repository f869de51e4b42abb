/*
 * Fills the global object with its constants and functions and carries out those functions. Setup
 * gives each function an id from a table, and call switches on that id, reading its argument from
 * argv and leaving the result in argv[0]. Both eval and load run source through context->evaluate,
 * but they treat a failure differently: eval turns it into undefined, while load passes a thrown
 * value on to the calling script.
 */
#include "ecmascript/native_global.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "ecmascript/atom.h"
#include "ecmascript/context.h"
#include "ecmascript/exception.h"
#include "ecmascript/native_error.h"
#include "ecmascript/object.h"

namespace {

// Ids start at 1, so a function whose methodId is 0 ends in the default branch of call.
enum GlobalFunction : I32 { kEval = 1, kParseInt, kParseFloat, kIsNaN, kIsFinite, kLoad };

const struct {
  const char* name;
  I32 length;
  I32 id;
} kFunctions[] = {
    {"eval", 1, kEval},   {"parseInt", 2, kParseInt}, {"parseFloat", 1, kParseFloat},
    {"isNaN", 1, kIsNaN}, {"isFinite", 1, kIsFinite}, {"load", 1, kLoad},
};

// A missing argument reads as undefined, so the cases of call need not look at argc.
ESValue argument(I32 argc, const ESValue* argv, I32 i) { return i < argc ? argv[i] : ESValue(); }

// toNumber converts in place, so it works on a copy and the caller's value stays as it was.
double numberOf(ESContext* context, const ESValue& value) {
  ESValue v = value;
  context->toNumber(v);
  return v.asNumber();
}

}  // namespace

void ESNativeGlobal::initClass(ESContext* context) {
  // The global object must already have its class, as the constants are stored through that
  // class's put.
  ESObject* global = context->globalObject;
  global->objectClass->put(context, global, ESAtom::intern(QStringLiteral("NaN")), ESValue::number(ES_NaN));
  global->objectClass->put(context, global, ESAtom::intern(QStringLiteral("Infinity")),
                           ESValue::number(ES_Infinity));
  global->objectClass->put(context, global, ESAtom::intern(QStringLiteral("undefined")), ESValue());
  for (const auto& f : kFunctions) {
    ESNativeMethodDesc d;
    d.name = ESAtom::intern(QString::fromLatin1(f.name));
    d.qualifiedName = d.name;
    d.length = f.length;
    d.methodId = f.id;
    context->defineNativeMethod(global, d, context->functionPrototype, this);
  }
}

ESObject* ESNativeGlobal::construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) {
  context->throwError(context->errorClass->constructorObject(),
                      QStringLiteral("bad signature in builtin construct"));
}

bool ESNativeGlobal::loadFile(ESContext* context, const QString& name, ESCompletion& completion) {
  // Only regular files: a device such as /dev/zero would never end.
  auto open = [](QFile& file) {
    return QFileInfo(file.fileName()).isFile() && file.open(QIODevice::ReadOnly);
  };
  QFile file(name);
  bool opened = open(file);
  // The folders are tried only while nothing has been opened, and the first match wins: "a.js"
  // with the folder "lib" is looked for as "lib/a.js".
  for (qsizetype i = 0; !opened && i < loadFolders.size(); ++i) {
    file.setFileName(loadFolders[i] + QLatin1Char('/') + name);
    opened = open(file);
  }
  if (!opened) {
    return false;
  }
  // One byte per character: a file longer than a text may be is refused before it is read.
  context->checkTextLength(file.size());
  const QByteArray bytes = file.readAll();
  // Closed before evaluation, so the file is not held open while its script runs, which may itself
  // load more files.
  file.close();
  completion = context->evaluate(name, QString::fromLatin1(bytes));
  return true;
}

void ESNativeGlobal::call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc,
                          ESValue* argv) {
  // Copied before anything is written, because argv[0] is both the first argument and the place of
  // the result.
  const ESValue x = argument(argc, argv, 0);
  switch (function->methodId) {
    case kEval: {
      ESValue v = x;
      // String, Number and Boolean objects are unwrapped to the primitive they hold. Other objects
      // come back unchanged, as do primitives that are not text: eval(5) is 5.
      if (ESObject* o = v.asObject()) {
        if (o->objectClass != context->stringClass && o->objectClass != context->numberClass &&
            o->objectClass != context->booleanClass) {
          argv[0] = v;
          return;
        }
        v = o->value;
      }
      if (!v.isText()) {
        argv[0] = v;
        return;
      }
      // Every way the text can fail, syntax errors included, ends in undefined. The evaluated
      // text may run long: collections may happen in it, as nothing here holds a value unseen.
      const ESCompletion completion = context->evaluate(QString(), v.text());
      argv[0] = completion.kind == ES_NORMAL ? completion.result : ESValue();
      return;
    }
    case kParseInt: {
      bool ok = false;
      // Base 0 lets Qt choose the base from the prefix: "0x1F" gives 31, "010" is octal and gives
      // 8. The whole text must be a number, so "12px" gives undefined.
      const qulonglong value = context->toString(x).toULongLong(&ok, 0);
      argv[0] = ok ? ESValue::number(static_cast<double>(value)) : ESValue();
      return;
    }
    case kParseFloat: {
      bool ok = false;
      const double value = context->toString(x).toDouble(&ok);
      argv[0] = ok ? ESValue::number(value) : ESValue();
      return;
    }
    case kIsNaN:
      argv[0] = ESValue::boolean(std::isnan(numberOf(context, x)));
      return;
    case kIsFinite:
      argv[0] = ESValue::boolean(std::isfinite(numberOf(context, x)));
      return;
    case kLoad: {
      const QString name = context->toString(x);
      ESCompletion completion;
      if (!loadFile(context, name, completion)) {
        argv[0] = ESValue::boolean(false);
        return;
      }
      // False means only that no file could be opened. A script that was found but threw raises
      // its value again here, so the caller can catch it.
      if (completion.kind == ES_THROW) {
        throw ESException(completion.result);
      }
      argv[0] = ESValue::boolean(true);
      return;
    }
    default:
      context->throwError(context->errorClass->constructorObject(),
                          QStringLiteral("bad signature in builtin call"));
  }
}
