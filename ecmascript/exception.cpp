/*
 * Makes compiler failures engine faults, which ESContext::evaluate rethrows rather than returning
 * as ES_THROW.
 */
#include "ecmascript/exception.h"

void ES_compilerError(const QString& text) { throw ESFatalError(QStringLiteral("compiler error: ") + text); }
