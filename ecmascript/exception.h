// The two ways out of the engine: a script error carrying the thrown value, and an engine fault
// carrying a message. Both are caught at the engine's boundary and never leave it.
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

// Raises ESFatalError "compiler error: " + text.
[[noreturn]] void ES_compilerError(const QString& text);
