/*
 * Turns one compilation into plain data, and asks acorn under node about a batch of scripts.
 * Successful compilations yield a listing and a stack balance report; script errors and engine
 * faults are caught and become fields of the outcome. ContextPool can lend the context, and
 * acornVerdicts starts node once per batch.
 */
#include "compile_helper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include "ecmascript/atom.h"
#include "ecmascript/class.h"
#include "ecmascript/code.h"
#include "ecmascript/compiler.h"
#include "ecmascript/context.h"
#include "ecmascript/exception.h"
#include "ecmascript/object.h"
#include "node_runner.h"
#include "program_listing.h"
#include "stack_verifier.h"

namespace {

QString property(ESContext& cx, ESObject* o, const char* name) {
  ESValue v;
  o->objectClass->get(v, &cx, o, ESAtom::intern(QString::fromLatin1(name)));
  return v.isUndefined() ? QString() : cx.toString(v);
}

}  // namespace

CompileOutcome compileScript(ESContext& cx, const QString& source) {
  CompileOutcome r;
  cx.sourceText = source;
  cx.fileName = QStringLiteral("test.js");
  // A reused context still holds the functions of earlier scripts, so this index marks where the
  // new ones begin; listing and verifying start there.
  const size_t first = cx.functionCodes.size();
  ESCompiler compiler(&cx);
  try {
    compiler.setSource(source);
    std::unique_ptr<ESCode> top(compiler.compile());
    r.accepted = true;
    r.listing = programListing(cx, *top, first);
    for (size_t i = first; i < cx.functionCodes.size() && r.unbalanced.isEmpty(); ++i) {
      const QString problem = verifyStackBalance(*cx.functionCodes[i], cx);
      if (!problem.isEmpty()) r.unbalanced = QStringLiteral("function #%1: %2").arg(i).arg(problem);
    }
    if (r.unbalanced.isEmpty()) {
      const QString problem = verifyStackBalance(*top, cx);
      if (!problem.isEmpty()) r.unbalanced = QStringLiteral("top: ") + problem;
    }
  } catch (const ESException& e) {
    ESObject* o = e.value.asObject();
    r.message = o ? property(cx, o, "message") : cx.toString(e.value);
    r.line = o ? property(cx, o, "lineNumber").toInt() : 0;
  } catch (const ESFatalError& e) {
    r.fault = true;
    r.message = e.message;
  }
  return r;
}

ESContext& ContextPool::next() {
  // The call that makes a context counts as use 0, so one context serves 201 calls. The next call
  // destroys it, and references handed out earlier then dangle.
  if (!m_context || ++m_uses > 200) {
    m_context.reset();
    m_context = std::make_unique<ESContext>();
    m_uses = 0;
  }
  return *m_context;
}

QStringList acornVerdicts(const std::vector<QString>& scripts, bool strictEs3, QString* error) {
  QJsonArray list;
  for (const QString& s : scripts) list.append(s);
  QJsonObject input;
  input.insert(QStringLiteral("strict"), strictEs3);
  input.insert(QStringLiteral("scripts"), list);
  const QString out =
      runNodeScript(QStringLiteral("parse.js"), QJsonDocument(input).toJson(QJsonDocument::Compact), error);
  if (out.isNull()) return {};
  QStringList verdicts = out.split(QLatin1Char('\n'));
  if (!verdicts.isEmpty() && verdicts.last().isEmpty()) verdicts.removeLast();
  // Verdicts are matched to scripts by position, so a missing or extra line would shift the ones
  // after it; the whole batch is dropped instead.
  if (verdicts.size() != static_cast<qsizetype>(scripts.size())) {
    *error =
        QStringLiteral("acorn answered %1 lines for %2 scripts").arg(verdicts.size()).arg(scripts.size());
    return {};
  }
  return verdicts;
}
