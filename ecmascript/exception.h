// The ways out of the engine: a script error carrying the thrown value, an engine fault carrying
// a message, and the stop of a run that the host's abort hook refused. All are caught at the
// engine's boundary and never leave it.
#pragma once

#include <QString>

#include "ecmascript/value.h"

class ESException {
 public:
  explicit ESException(const ESValue& thrown) : value(thrown) {}
  ESValue value;  // for errors made by the engine: the Error object
};

class ESFatalError {
 public:
  explicit ESFatalError(const QString& text) : message(text) {}
  QString message;
};

// Unwinds every run, native and nested evaluation up to the outermost ESContext::evaluate once
// ESContext::continueExecution has answered false; that evaluation ends as ES_NORMAL with
// undefined. Nothing in between may catch it; a host that calls ESContext::invoke or
// callFunction outside an evaluation receives it itself.
class ESAbort {};

// Raises ESFatalError "compiler error: " + text.
[[noreturn]] void ES_compilerError(const QString& text);
