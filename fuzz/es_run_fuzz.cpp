// libFuzzer target: runs arbitrary text as a script, with the collector running at every point
// where it may run and small limits on texts and arrays. Script errors and stopped runs are
// expected; a crash, a sanitizer report or an engine fault other than the value stack's bound is
// a finding.
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ecmascript/context.h"
#include "ecmascript/exception.h"

namespace {

// Stops every evaluation after a fixed number of asks, so that endless loops end.
class BoundedContext : public ESContext {
 public:
  bool continueExecution() override { return ++asked < limit; }
  long asked = 0;
  long limit = 0;
};

// One context serves many inputs (each adds globals) and is replaced now and then.
BoundedContext* context() {
  static std::unique_ptr<BoundedContext> cx;
  static int uses = 0;
  if (!cx || ++uses > 500) {
    cx.reset();
    cx = std::make_unique<BoundedContext>();
    cx->maxTextLength = 1 << 20;
    cx->maxArrayLength = 1 << 16;
    uses = 0;
  }
  return cx.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  BoundedContext* cx = context();
  const QString source = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  // Collections everywhere on short inputs only: they make every instruction cost a whole mark.
  cx->setCollectAtEverySafePoint(size < 2048);
  cx->asked = 0;
  cx->limit = 20000;
  try {
    cx->evaluate(QStringLiteral("fuzz.js"), source);
  } catch (const ESFatalError& e) {
    if (e.message != QLatin1String("virtual machine stack too small")) {
      std::fprintf(stderr, "engine fault: %s\nsource:\n%s\n", qPrintable(e.message), qPrintable(source));
      std::abort();
    }
  }
  cx->collectGarbage();
  return 0;
}
