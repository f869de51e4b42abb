/*
 * Builds random script text by descending through the grammar, with each method returning its
 * piece as a string. A program is a list of statements; these draw expressions, which pass through
 * assignment, unary and callMember to primary, and function texts lead back to statement lists.
 * The depth handed down narrows the choices towards leaves, while a Scope passed by value records
 * which jumps and returns are legal at that spot. All choices draw on one random engine, so adding
 * or reordering a draw changes the script a seed gives. mutate() stands apart: it edits finished
 * text without regard for grammar.
 */
#include "program_generator.h"

namespace {

// The pool is small so that names collide: one script declares, assigns, calls and shadows the
// same few. It includes the i and n that the fixed for head in statement() uses.
const char* const kNames[] = {"a", "b", "c", "i", "n", "o", "x", "f", "g", "s"};
const char* const kMembers[] = {"p", "q", "length", "m", "next"};
const char* const kNumbers[] = {"0", "1", "2", "3", "4", "7", "2.5", "0x1f", "1e3", "010", ".5", "100"};
// The in operator is absent, and that matters to the for heads in statement(): they put a bare
// assignment before the first semicolon, where an in would make the parser read a for-in.
const char* const kBinary[] = {"+", "-",  "*",  "/", "%", "<<", ">>", ">>>", "&", "|",
                               "^", "==", "!=", "<", ">", "<=", ">=", "&&",  "||"};
const char* const kAssign[] = {"=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", ">>>=", "&=", "|=", "^="};
const char* const kInserts[] = {
    ";", "}",    "{",          "(",    ")",     ",",        "=",   "++",     "\n",  "function", "var", ":",
    "?", "in",   "instanceof", "===",  "break", "continue", "L0:", "return", "do",  "while",    "[",   "]",
    ".", "case", "default",    "else", "new",   "x",        "1",   "'s'",    "try", "with"};

}  // namespace

QString ProgramGenerator::name() { return QString::fromLatin1(kNames[pick(std::size(kNames))]); }

// One time in four the statement ends at a bare line break and relies on automatic semicolon
// insertion; statementList() guards the statement that follows.
QString ProgramGenerator::terminator() {
  switch (pick(4)) {
    case 0:
      return QStringLiteral("\n");
    case 1:
      return QStringLiteral(" ;\n");
    default:
      return QStringLiteral(";");
  }
}

QString ProgramGenerator::program() {
  Scope top;
  return statementList(top, 0, 1 + pick(7));
}

QString ProgramGenerator::statementList(Scope scope, int depth, int count) {
  QString out;
  for (int i = 0; i < count; ++i) {
    // Depth does not limit these declarations. A body holds pick(4) statements, 1.5 on average, so
    // about 0.225 further declarations, and the nesting dies out by chance.
    if (chance(15)) {
      out += functionText(true, depth + 1) + QLatin1Char('\n');
    } else {
      // A statement that starts like the continuation of an expression gets its own start, in
      // case the previous one ended at a line break.
      QString st = statement(scope, depth);
      // For example, "a = b" and a line break before "(c).p = 1" would read as the call b(c). The
      // guard belongs here and not in statement(): before the body of an if, the semicolon would
      // itself become the body and cut off an else.
      if (st.startsWith(QLatin1Char('(')) || st.startsWith(QLatin1Char('[')) ||
          st.startsWith(QLatin1Char('+')) || st.startsWith(QLatin1Char('-'))) {
        st.prepend(QLatin1Char(';'));
      }
      out += st + QLatin1Char(' ');
    }
  }
  return out;
}

QString ProgramGenerator::functionText(bool declaration, int depth) {
  QString params;
  const int n = pick(4);
  for (int i = 0; i < n; ++i) {
    if (i) params += QStringLiteral(", ");
    params += name();
  }
  // The body starts from a fresh Scope and takes none from the caller, because break, continue and
  // labels cannot reach out of a function, even one written inside a loop.
  Scope body;
  body.inFunction = true;
  QString text = QStringLiteral("function ");
  // A declaration must have a name; a function expression gets one only 30 times in 100.
  if (declaration || chance(30)) text += name() + QLatin1Char(' ');
  text += QLatin1Char('(') + params + QStringLiteral(") { ");
  if (chance(20)) text += QStringLiteral("var t = arguments; ");
  if (chance(10)) text += QStringLiteral("eval('1'); ");
  text += statementList(body, depth + 1, pick(4));
  if (chance(50)) text += QStringLiteral("return ") + expression(depth + 1) + QStringLiteral(";");
  return text + QStringLiteral(" }");
}

QString ProgramGenerator::statement(Scope scope, int depth) {
  const bool deep = depth >= 4;
  // From depth 4 on only cases 0 to 2 remain, none of which nests another statement directly.
  // Otherwise cases 14 to 18 fall to the default, so 5 draws in 19 are assignments.
  const int choice = deep ? pick(3) : pick(19);
  switch (choice) {
    case 0: {
      // An expression statement must not start like a block or a function declaration.
      QString e = expression(depth);
      if (e.startsWith(QLatin1Char('{')) || e.startsWith(QStringLiteral("function")))
        e = QLatin1Char('(') + e + QLatin1Char(')');
      return e + terminator();
    }
    case 1: {
      QString v = QStringLiteral("var ") + name();
      // Initialisers come from assignment(), not expression(): in "var a = 1, 2" the comma would
      // start a new declarator and the 2 would be a syntax error.
      if (chance(60)) v += QStringLiteral(" = ") + assignment(depth);
      if (chance(30)) v += QStringLiteral(", ") + name() + QStringLiteral(" = ") + assignment(depth);
      return v + terminator();
    }
    case 2:
      return QStringLiteral(";");
    case 3:
      // Each branch is a single statement. If the first is itself an if without else, the else
      // written here binds to that inner one, which still parses.
      return QStringLiteral("if (") + expression(depth) + QStringLiteral(") ") + statement(scope, depth + 1) +
             (chance(50) ? QStringLiteral(" else ") + statement(scope, depth + 1) : QString());
    case 4:
    case 5: {
      // The change is made to a copy, so it holds for the body only and not for the statements
      // after the loop. Nothing ensures that a loop ends ("while (1)" can come out), so whoever
      // runs these scripts needs a limit.
      Scope inner = scope;
      ++inner.loops;
      ++inner.breakables;
      QString head;
      switch (pick(5)) {
        case 0:
          head = QStringLiteral("while (") + expression(depth) + QStringLiteral(") ");
          break;
        case 1:
          head = QStringLiteral("for (var i = 0; i < n; i++) ");
          break;
        case 2:
          head = QStringLiteral("for (") + (chance(50) ? assignment(depth) : QString()) +
                 QStringLiteral("; ") + (chance(70) ? expression(depth) : QString()) + QStringLiteral("; ") +
                 (chance(70) ? expression(depth) : QString()) + QStringLiteral(") ");
          break;
        case 3:
          head = QStringLiteral("for (") + (chance(50) ? QStringLiteral("var k") : target(depth)) +
                 QStringLiteral(" in ") + expression(depth) + QStringLiteral(") ");
          break;
        default:
          // No ; of its own: one would be an empty statement that an else could not follow.
          return QStringLiteral("do { ") + statementList(inner, depth + 1, pick(3)) +
                 QStringLiteral("} while (") + expression(depth) + QStringLiteral(")");
      }
      return head + statement(inner, depth + 1);
    }
    case 6: {
      Scope inner = scope;
      // A switch takes a plain break but not a continue, so loops keeps the value of the
      // surrounding code.
      ++inner.breakables;
      QString text = QStringLiteral("switch (") + expression(depth) + QStringLiteral(") { ");
      const int clauses = pick(4);
      const int defaultAt = chance(50) ? pick(clauses + 1) : -1;
      // The loop runs one step past the last case so that default can also come last. With clauses
      // 2, defaultAt 0 puts it first, 1 between the cases and 2 after both; -1 leaves it out.
      for (int i = 0; i <= clauses; ++i) {
        if (i == defaultAt) text += QStringLiteral("default: ") + statementList(inner, depth + 1, pick(3));
        if (i < clauses) {
          text += QStringLiteral("case ") + expression(depth) + QStringLiteral(": ") +
                  statementList(inner, depth + 1, pick(3));
        }
      }
      return text + QStringLiteral("}");
    }
    case 7: {
      // A labelled loop or block, with jumps to the label inside it.
      const QString label = QStringLiteral("L%1").arg(m_labelCounter++);
      Scope inner = scope;
      if (chance(50)) {
        inner.labels.emplace_back(label, true);
        ++inner.loops;
        ++inner.breakables;
        return label + QStringLiteral(": while (") + expression(depth) + QStringLiteral(") { ") +
               statementList(inner, depth + 1, 1 + pick(3)) + QStringLiteral("}");
      }
      // The false keeps "continue" with this label out of the jumps, and breakables stays as it
      // was, since a plain break cannot leave a labelled block.
      inner.labels.emplace_back(label, false);
      return label + QStringLiteral(": { ") + statementList(inner, depth + 1, 1 + pick(3)) +
             QStringLiteral("}");
    }
    case 8:
      return QStringLiteral("with (") + expression(depth) + QStringLiteral(") ") +
             statement(scope, depth + 1);
    case 9:
      return QStringLiteral("{ ") + statementList(scope, depth + 1, pick(4)) + QStringLiteral("}");
    case 10:
    case 11: {
      // break and continue where they are allowed, else a plain expression.
      std::vector<QString> forms;
      if (scope.breakables) forms.push_back(QStringLiteral("break;"));
      if (scope.loops) forms.push_back(QStringLiteral("continue;"));
      // Every legal jump is equally likely. Directly inside one labelled loop L0 at top level
      // there are four: break, continue, break L0 and continue L0.
      for (const auto& [label, isLoop] : scope.labels) {
        forms.push_back(QStringLiteral("break ") + label + QLatin1Char(';'));
        if (isLoop) forms.push_back(QStringLiteral("continue ") + label + QLatin1Char(';'));
      }
      if (forms.empty()) return name() + QStringLiteral("++;");
      return forms[static_cast<size_t>(pick(static_cast<int>(forms.size())))];
    }
    case 12:
      if (scope.inFunction) {
        return chance(50) ? QStringLiteral("return;")
                          : QStringLiteral("return ") + expression(depth) + terminator();
      }
      return target(depth) + QStringLiteral(" = ") + assignment(depth) + terminator();
    case 13:
      // A function statement where a statement stands: named, stored when the statement runs.
      return QStringLiteral("if (") + name() + QStringLiteral(") ") + functionText(true, depth + 1) +
             (chance(50) ? QStringLiteral(" else ") + statement(scope, depth + 1) : QString());
    default:
      return target(depth) + QLatin1Char(' ') + QString::fromLatin1(kAssign[pick(std::size(kAssign))]) +
             QLatin1Char(' ') + assignment(depth) + terminator();
  }
}

// Below depth 3 the result may hold a bare comma operator, so it fits only where a full expression
// may stand: conditions, brackets, return. Arguments, initialisers, array elements and property
// values must call assignment().
QString ProgramGenerator::expression(int depth) {
  QString e = assignment(depth);
  if (depth < 3 && chance(10)) e += QStringLiteral(", ") + assignment(depth + 1);
  return e;
}

// Recursion ends because each nested operand goes one level deeper, and from depth 5 primary()
// picks only leaves. Half the draws pass straight on to unary() at the same depth.
QString ProgramGenerator::assignment(int depth) {
  if (depth >= 5) return primary(depth);
  switch (pick(10)) {
    case 0:
      return target(depth + 1) + QLatin1Char(' ') + QString::fromLatin1(kAssign[pick(std::size(kAssign))]) +
             QLatin1Char(' ') + assignment(depth + 1);
    case 1:
      return unary(depth + 1) + QStringLiteral(" ? ") + assignment(depth + 1) + QStringLiteral(" : ") +
             assignment(depth + 1);
    case 2:
    case 3:
    case 4:
      // Both operands are unary, so operators never chain without parentheses: "a + b * c" does
      // not arise here.
      return unary(depth + 1) + QLatin1Char(' ') + QString::fromLatin1(kBinary[pick(std::size(kBinary))]) +
             QLatin1Char(' ') + unary(depth + 1);
    default:
      return unary(depth);
  }
}

QString ProgramGenerator::unary(int depth) {
  if (depth >= 5) return primary(depth);
  switch (pick(14)) {
    case 0:
      return QStringLiteral("!") + unary(depth + 1);
    case 1:
      return QStringLiteral("~") + unary(depth + 1);
    case 2:
      // The space keeps signs apart: a minus applied to a negated name gives "- - a", whereas
      // "--a" would be a decrement.
      return QStringLiteral("- ") + unary(depth + 1);
    case 3:
      return QStringLiteral("+ ") + unary(depth + 1);
    case 4:
      return QStringLiteral("typeof ") + unary(depth + 1);
    case 5:
      return QStringLiteral("void ") + unary(depth + 1);
    case 6:
      return QStringLiteral("delete ") + target(depth + 1);
    case 7:
      return (chance(50) ? QStringLiteral("++") : QStringLiteral("--")) + target(depth + 1);
    case 8:
      return target(depth + 1) + (chance(50) ? QStringLiteral("++") : QStringLiteral("--"));
    default:
      return callMember(depth);
  }
}

QString ProgramGenerator::target(int depth) {
  // From depth 5 on the result is a plain name, which ends the recursion and can still be assigned
  // to.
  switch (depth >= 5 ? 0 : pick(4)) {
    case 0:
      return name();
    case 1:
      return name() + QLatin1Char('.') + QString::fromLatin1(kMembers[pick(std::size(kMembers))]);
    case 2:
      return name() + QLatin1Char('[') + expression(depth + 1) + QLatin1Char(']');
    default:
      // Ending in a member makes any operand assignable, even a call result. The parentheses are
      // also needed for numbers: from depth 5 callMember() returns primary() unwrapped, and
      // "(2).p" must not become "2.p".
      return QLatin1Char('(') + callMember(depth + 1) + QStringLiteral(").") +
             QString::fromLatin1(kMembers[pick(std::size(kMembers))]);
  }
}

QString ProgramGenerator::callMember(int depth) {
  if (depth >= 5) return primary(depth);
  QString e;
  switch (pick(8)) {
    case 0:
      // Without an argument list, the suffixes below become part of the construction: "new a" plus
      // ".p" constructs a.p, while "new a().p" in the next case reads p from the new object.
      e = QStringLiteral("new ") + name();
      break;
    case 1:
      e = QStringLiteral("new ") + name() + QStringLiteral("(") +
          (chance(50) ? assignment(depth + 1) : QString()) + QStringLiteral(")");
      break;
    case 2:
      e = QLatin1Char('(') + functionText(false, depth + 1) + QLatin1Char(')');
      break;
    default:
      e = primary(depth);
      // A number followed by a point would read as a fraction.
      if (e[0].isDigit() || e[0] == QLatin1Char('.')) e = QLatin1Char('(') + e + QLatin1Char(')');
      break;
  }
  const int suffixes = pick(3);
  for (int i = 0; i < suffixes; ++i) {
    switch (pick(4)) {
      case 0:
        e += QLatin1Char('.') + QString::fromLatin1(kMembers[pick(std::size(kMembers))]);
        break;
      case 1:
        e += QLatin1Char('[') + expression(depth + 1) + QLatin1Char(']');
        break;
      default: {
        QString args;
        const int n = pick(3);
        for (int k = 0; k < n; ++k) {
          if (k) args += QStringLiteral(", ");
          args += assignment(depth + 1);
        }
        e += QLatin1Char('(') + args + QLatin1Char(')');
      }
    }
  }
  return e;
}

QString ProgramGenerator::primary(int depth) {
  // Cases 0 to 3 must stay free of recursion, because they are the only ones drawn from depth 5 on
  // and so end every expression.
  const int choice = depth >= 5 ? pick(4) : pick(12);
  switch (choice) {
    case 0:
    case 1:
      return name();
    case 2:
      return QString::fromLatin1(kNumbers[pick(std::size(kNumbers))]);
    case 3:
      return chance(50) ? QStringLiteral("'str'") : QStringLiteral("\"a\\tb\"");
    case 4: {
      static const char* const kWords[] = {"this", "true", "false", "null"};
      return QString::fromLatin1(kWords[pick(4)]);
    }
    case 5:
      return QLatin1Char('(') + expression(depth + 1) + QLatin1Char(')');
    case 6: {
      QString a = QStringLiteral("[");
      const int n = pick(4);
      for (int i = 0; i < n; ++i) {
        if (i) a += QStringLiteral(", ");
        // A skipped element leaves a hole, as in "[a, , b]". The trailing comma below may follow
        // an empty list too, giving "[,]".
        if (!chance(15)) a += assignment(depth + 1);
      }
      if (chance(15)) a += QLatin1Char(',');
      return a + QLatin1Char(']');
    }
    case 7: {
      QString o = QStringLiteral("{");
      const int n = pick(4);
      for (int i = 0; i < n; ++i) {
        if (i) o += QStringLiteral(", ");
        static const char* const kKeys[] = {"p", "'q r'", "3", "1.5", "length"};
        o += QString::fromLatin1(kKeys[pick(5)]) + QStringLiteral(": ") + assignment(depth + 1);
      }
      // The comma needs a property before it: unlike "[,]", "{,}" is not valid syntax.
      if (n && chance(20)) o += QLatin1Char(',');
      return o + QLatin1Char('}');
    }
    case 8:
      return functionText(false, depth + 1);
    case 9:
      return name() + QStringLiteral("['") + QString::fromLatin1(kMembers[pick(std::size(kMembers))]) +
             QStringLiteral("']");
    default:
      return name() + QLatin1Char('[') + QString::number(pick(200)) + QLatin1Char(']');
  }
}

// The result need not be invalid: an inserted ";" or a swap inside a string can leave a script
// that still parses. Callers cannot count on a refusal.
QString ProgramGenerator::mutate(const QString& text) {
  QString t = text;
  const int edits = 1 + pick(4);
  for (int e = 0; e < edits; ++e) {
    const int len = static_cast<int>(t.size());
    // The position may equal the length: an insert there appends and a cut removes nothing. The
    // length is read anew for each edit, since an earlier one may have emptied the text.
    const int at = len ? pick(len + 1) : 0;
    switch (pick(4)) {
      case 0:
        if (len) t.remove(at, 1 + pick(4));
        break;
      case 1:
        // The spaces keep the token from merging with its neighbours, though it may still split a
        // name or a string in two.
        t.insert(at, QLatin1Char(' ') + QString::fromLatin1(kInserts[pick(std::size(kInserts))]) +
                         QLatin1Char(' '));
        break;
      case 2: {
        if (!len) break;
        const int n = 1 + pick(6);
        // Copies up to six characters from one random place to another; mid() stops at the end of
        // the text.
        t.insert(at, t.mid(pick(len), n));
        break;
      }
      default:
        // Swapping needs two characters: pick(len - 1) yields at most len - 2, so i + 1 stays
        // inside, and a length of 1 would make pick() divide by zero.
        if (len > 1) {
          const int i = pick(len - 1);
          const QChar c = t[i];
          t[i] = t[i + 1];
          t[i + 1] = c;
        }
        break;
    }
  }
  return t;
}
