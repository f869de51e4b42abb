// Seeded random scripts in the engine's language, for the parser and generator property tests,
// and random damage to scripts, for the refusal side.
#pragma once

#include <QString>
#include <QStringList>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

#include "foundation/types.h"

class ProgramGenerator {
 public:
  explicit ProgramGenerator(U32 seed) : m_rng(seed) {}

  // A script that the language accepts: every statement and expression form, nested functions,
  // labelled loops with break and continue, with, switch, for-in, closures, eval and arguments.
  QString program();
  // The text with one to four random edits: characters cut, tokens inserted, doubled or swapped.
  QString mutate(const QString& text);

 private:
  struct Scope {
    bool inFunction = false;
    int loops = 0;                                 // loops around the statement, inside the current function
    int breakables = 0;                            // loops and switches
    std::vector<std::pair<QString, bool>> labels;  // label, whether it marks a loop
  };

  int pick(int n) { return static_cast<int>(m_rng() % static_cast<U32>(n)); }
  bool chance(int percent) { return pick(100) < percent; }
  QString name();
  QString statementList(Scope scope, int depth, int count);
  QString statement(Scope scope, int depth);
  QString functionText(bool declaration, int depth);
  QString expression(int depth);  // may contain a comma only inside parentheses
  QString assignment(int depth);
  QString unary(int depth);
  QString callMember(int depth);
  QString primary(int depth);
  QString target(int depth);  // something that may be assigned to
  QString terminator();

  std::mt19937 m_rng;
  int m_labelCounter = 0;
};
