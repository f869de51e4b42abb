// Compiling scripts in tests: the outcome of one compilation as data, and acorn's verdict on a
// batch of scripts.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class ESContext;

struct CompileOutcome {
  bool accepted = false;
  QString message;     // the SyntaxError's message, or the engine fault's text
  int line = 0;        // the SyntaxError's lineNumber (0 when it has none)
  bool fault = false;  // ESFatalError rather than a script error
  QString listing;     // every block the compilation made, then the top level
  QString unbalanced;  // the first fault the stack verifier found in any of those blocks
};

// Compiles source in cx (its sourceText set, file name "test.js").
CompileOutcome compileScript(ESContext& cx, const QString& source);

// A context for many compilations in a row, made anew now and then: making one costs its 16 MB
// value stack, and the globals that compilations add should not pile up without end.
class ContextPool {
 public:
  ESContext& next();

 private:
  std::unique_ptr<ESContext> m_context;
  int m_uses = 0;
};

// acorn's verdict per script: "ok" or "error ...". An empty list when node or acorn is missing
// (why in *error).
QStringList acornVerdicts(const std::vector<QString>& scripts, bool strictEs3, QString* error);
