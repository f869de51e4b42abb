// Running scripts in tests: the completion of a script as one line of text.
#pragma once

#include <gtest/gtest.h>
#include <QString>

#include "ecmascript/atom.h"
#include "ecmascript/class.h"
#include "ecmascript/context.h"
#include "ecmascript/exception.h"
#include "ecmascript/object.h"

// A property of an object as text ("" when absent).
inline QString propertyText(ESContext& cx, const ESValue& v, const char* name) {
  ESObject* o = v.asObject();
  if (!o) return QString();
  ESValue p;
  o->objectClass->get(p, &cx, o, ESAtom::intern(QString::fromLatin1(name)));
  return p.isUndefined() ? QString() : cx.toString(p);
}

// The completion value converted to text, or "throw Name: message" for a thrown error object
// ("throw " and the value's text for anything else), or "fatal: text" for an engine fault.
inline QString evalText(ESContext& cx, const QString& source) {
  try {
    ESCompletion c = cx.evaluate(QStringLiteral("test.js"), source);
    if (c.kind == ES_THROW) {
      if (c.result.isObject()) {
        return QStringLiteral("throw ") + propertyText(cx, c.result, "name") + QStringLiteral(": ") +
               propertyText(cx, c.result, "message");
      }
      return QStringLiteral("throw ") + cx.toString(c.result);
    }
    return cx.toString(c.result);
  } catch (const ESFatalError& e) {
    return QStringLiteral("fatal: ") + e.message;
  } catch (const ESException&) {
    return QStringLiteral("escaped exception");
  }
}

// One script and the text its completion must give.
struct EvalCase {
  const char* source;
  const char* expected;
};

// Runs the cases one after another in one context; each must also leave the value stack empty.
inline void expectAll(const EvalCase* cases, size_t n) {
  ESContext cx;
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(evalText(cx, QString::fromUtf8(cases[i].source)).toStdString(), cases[i].expected)
        << cases[i].source;
    EXPECT_EQ(cx.stackTop, 0) << cases[i].source;
  }
}
