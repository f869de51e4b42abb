// libFuzzer target: compiles arbitrary text as a script. Refusals are expected; a crash, a
// sanitizer report or a code block that the stack verifier rejects is a finding.
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ecmascript/code.h"
#include "ecmascript/compiler.h"
#include "ecmascript/context.h"
#include "ecmascript/exception.h"
#include "stack_verifier.h"

namespace {

// A context is costly to make (its value stack alone is 16 MB); one serves many inputs and is
// replaced now and then so that the globals the compilations add do not pile up.
ESContext* context() {
  static std::unique_ptr<ESContext> cx;
  static int uses = 0;
  if (!cx || ++uses > 2000) {
    cx.reset();
    cx = std::make_unique<ESContext>();
    uses = 0;
  }
  return cx.get();
}

void check(const ESCode& code, const ESContext& cx, const QString& source) {
  const QString problem = verifyStackBalance(code, cx);
  if (!problem.isEmpty()) {
    std::fprintf(stderr, "unbalanced code: %s\nsource:\n%s\n", qPrintable(problem), qPrintable(source));
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  ESContext* cx = context();
  const QString source = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  cx->sourceText = source;
  const size_t first = cx->functionCodes.size();
  ESCompiler compiler(cx);
  try {
    compiler.setSource(source);
    std::unique_ptr<ESCode> top(compiler.compile());
    for (size_t i = first; i < cx->functionCodes.size(); ++i) check(*cx->functionCodes[i], *cx, source);
    check(*top, *cx, source);
  } catch (const ESException&) {
    // a syntax error: the normal answer to most inputs
  } catch (const ESFatalError&) {
    // a limit of the engine, reported as an engine fault
  }
  return 0;
}
