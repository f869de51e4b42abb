// The listing of a compiled script: its top-level block and every function block of the context,
// each with its counts, flags and variable table. Shared by estool and the golden-listing tests.
#pragma once

#include <QString>
#include <QStringList>

#include "ecmascript/atom.h"
#include "ecmascript/code.h"
#include "ecmascript/context.h"

inline QString blockHeader(const QString& title, const ESCode& code) {
  QStringList vars;
  for (const ESProperty& p : code.variables) {
    vars << QStringLiteral("%1/%2").arg(p.key ? p.key->text() : QStringLiteral("(null)")).arg(p.attributes);
  }
  return QStringLiteral("== %1 params=%2 locals=%3 activation=%4 innerEval=%5 vars=[%6]\n")
      .arg(title)
      .arg(code.parameterCount)
      .arg(code.localCount)
      .arg(code.activation)
      .arg(code.innerEval)
      .arg(vars.join(QLatin1Char(' ')));
}

// Function blocks from firstFunction on (those the compilation added) and then the top level.
inline QString programListing(const ESContext& cx, const ESCode& top, size_t firstFunction) {
  QString out;
  for (size_t i = firstFunction; i < cx.functionCodes.size(); ++i) {
    const ESCode& f = *cx.functionCodes[i];
    out += blockHeader(QStringLiteral("function #%1").arg(i), f);
    out += f.listing(cx.globalObject);
  }
  out += blockHeader(QStringLiteral("top"), top);
  out += top.listing(cx.globalObject);
  return out;
}
