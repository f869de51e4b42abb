/*
 * Makes functions from source text at run time: the arguments of Function become a parameter list
 * and a body, which the compiler turns into a function object. Setup hangs the constructor and
 * toString on context->functionPrototype, which must therefore exist beforehand, and call tells
 * the two apart by methodId.
 */
#include "ecmascript/native_function.h"

#include <memory>

#include "ecmascript/atom.h"
#include "ecmascript/compiler.h"
#include "ecmascript/context.h"
#include "ecmascript/native_number.h"
#include "ecmascript/native_object.h"
#include "ecmascript/object.h"

namespace {

enum : I32 { kFunction = 0, kToString = 1 };

}  // namespace

void ESNativeFunction::initClass(ESContext* context) {
  ES_defineConstructor(context, this, "Function", 1, context->functionPrototype);
  static const ESMethodEntry methods[] = {{"toString", 0, kToString}};
  ES_defineMethods(context, this, context->functionPrototype, "Function.prototype", methods, 1);
}

void ESNativeFunction::call(ESContext* context, ESObject* function, ESObject* thisObject, I32 argc,
                            ESValue* argv) {
  switch (function->methodId) {
    case kFunction: {
      QString parameters;
      // The last argument is the body, so the loop stops one short: Function("a", "b", "return a")
      // gives the parameters "a,b". Testing the text for emptiness means that leading empty
      // parameters add no comma.
      for (I32 i = 0; i + 1 < argc; ++i) {
        if (!parameters.isEmpty()) {
          parameters += QLatin1Char(',');
        }
        parameters += context->toString(argv[i], 10);
      }
      const QString body = argc > 0 ? context->toString(argv[argc - 1], 10) : QStringLiteral("undefined");
      std::unique_ptr<ESCompiler> compiler(new ESCompiler(context));
      ESObject* f = compiler->compileFunction(parameters, body);
      argv[0] = ESValue::object(f);
      return;
    }
    case kToString:
      argv[0] = ESValue::atom(ESAtom::intern(QStringLiteral("<<function>>")));
      return;
    default:
      ES_badSignature(context, false);
  }
}

ESObject* ESNativeFunction::construct(ESContext* context, ESObject* function, I32 argc, ESValue* argv) {
  // Only the constructor can be used with new; toString is refused here.
  if (function->methodId != kFunction) {
    ES_badSignature(context, true);
  }
  return ES_constructByCall(context, function, argc, argv);
}
