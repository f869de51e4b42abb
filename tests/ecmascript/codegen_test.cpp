#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <memory>

#include "compile_helper.h"
#include "ecmascript/atom.h"
#include "ecmascript/class.h"
#include "ecmascript/code.h"
#include "ecmascript/compiler.h"
#include "ecmascript/context.h"
#include "ecmascript/exception.h"
#include "ecmascript/object.h"
#include "ecmascript/opcodes.h"
#include "program_generator.h"
#include "stack_verifier.h"

namespace {

QString goldenDir() { return QStringLiteral(CORVANE_SOURCE_DIR "/tests/ecmascript/golden"); }

// The cases of a golden script: "//--- title" lines start each one.
QList<QPair<QString, QString>> goldenCases(const QString& text) {
  QList<QPair<QString, QString>> cases;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (line.startsWith(QStringLiteral("//--- "))) {
      cases.append({line.mid(6), QString()});
    } else if (!cases.isEmpty()) {
      cases.last().second += line + QLatin1Char('\n');
    }
  }
  return cases;
}

// Slots of globals the compilation made and compiler temporaries are numbered from where the
// context and the process-wide counter stood, so that listings do not depend on the built-ins
// or on the order in which tests ran.
QString normalise(QString listing, int firstSlot, U32 firstTemporary) {
  static const QRegularExpression slot(QStringLiteral("\\[idx=(\\d+)\\]"));
  static const QRegularExpression temp(QStringLiteral("\\bCG(\\d+)\\b"));
  QString out;
  qsizetype last = 0;
  for (auto it = slot.globalMatch(listing); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const int k = m.captured(1).toInt();
    out += listing.mid(last, m.capturedStart() - last);
    out += k >= firstSlot ? QStringLiteral("[idx=g%1]").arg(k - firstSlot) : QStringLiteral("[idx=builtin]");
    last = m.capturedEnd();
  }
  out += listing.mid(last);
  listing = out;
  out.clear();
  last = 0;
  for (auto it = temp.globalMatch(listing); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += listing.mid(last, m.capturedStart() - last);
    out += QStringLiteral("CG#%1").arg(m.captured(1).toUInt() - firstTemporary);
    last = m.capturedEnd();
  }
  return out + listing.mid(last);
}

// Golden listings of the examples: each case compiled in a fresh context. Set
// CORVANE_UPDATE_GOLDEN=1 to rewrite the .txt files after a deliberate change, and review the diff.
TEST(CodeGenerator, GoldenListings) {
  const bool update = qEnvironmentVariableIsSet("CORVANE_UPDATE_GOLDEN");
  const QStringList scripts = QDir(goldenDir()).entryList({QStringLiteral("*.js")}, QDir::Files, QDir::Name);
  ASSERT_GE(scripts.size(), 4);
  for (const QString& name : scripts) {
    QFile in(goldenDir() + QLatin1Char('/') + name);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QString produced;
    for (const auto& [title, source] : goldenCases(QString::fromUtf8(in.readAll()))) {
      ESContext cx;
      const int firstSlot = static_cast<int>(cx.globalObject->properties.size());
      const U32 firstTemporary = ESCompiler::nextTemporaryNumber();
      const CompileOutcome r = compileScript(cx, source);
      ASSERT_TRUE(r.accepted) << title.toStdString() << ": " << r.message.toStdString();
      EXPECT_EQ(r.unbalanced.toStdString(), "") << title.toStdString();
      produced += QStringLiteral("### ") + title + QLatin1Char('\n') + source +
                  normalise(r.listing, firstSlot, firstTemporary) + QLatin1Char('\n');
    }
    QFile golden(goldenDir() + QLatin1Char('/') +
                 QString(name).replace(QStringLiteral(".js"), QStringLiteral(".txt")));
    if (update) {
      ASSERT_TRUE(golden.open(QIODevice::WriteOnly | QIODevice::Truncate));
      golden.write(produced.toUtf8());
      continue;
    }
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << golden.fileName().toStdString();
    EXPECT_EQ(QString::fromUtf8(golden.readAll()).toStdString(), produced.toStdString())
        << name.toStdString();
  }
}

class Generator : public ::testing::Test {
 protected:
  // The top-level listing of a one-case compilation (functions first when there are any).
  QString listing(const QString& source) {
    const CompileOutcome r = compileScript(cx, source);
    EXPECT_TRUE(r.accepted) << source.toStdString() << ": " << r.message.toStdString();
    EXPECT_EQ(r.unbalanced.toStdString(), "") << source.toStdString();
    return r.listing;
  }
  ESContext cx;
};

TEST_F(Generator, GlobalSlotsAndTemporaries) {
  ESObject* g = cx.globalObject;
  const size_t before = g->properties.size();
  const U32 t = ESCompiler::nextTemporaryNumber();
  listing(QStringLiteral("x = 1; for (k in o) ; for (k in p) ;"));
  // x, then the enumerators' temporaries and the names in the order they are met.
  const ESAtom* first = ESAtom::intern(QStringLiteral("CG%1").arg(t));
  const ESAtom* second = ESAtom::intern(QStringLiteral("CG%1").arg(t + 1));
  ASSERT_NE(g->ownProperty(first), nullptr);
  ASSERT_NE(g->ownProperty(second), nullptr);
  EXPECT_EQ(g->ownProperty(first)->attributes, U32(ES_DONT_ENUM | ES_DONT_DELETE));
  EXPECT_EQ(g->ownProperty(ESAtom::intern(QStringLiteral("x")))->attributes, 0u);
  EXPECT_EQ(g->findOwn(ESAtom::intern(QStringLiteral("x"))), static_cast<int>(before));
  EXPECT_EQ(ESCompiler::nextTemporaryNumber(), t + 2);
  // A later compilation finds the same slots.
  const QString again = listing(QStringLiteral("x"));
  EXPECT_TRUE(again.contains(QStringLiteral("GETG\tx [idx=%1]").arg(before))) << again.toStdString();
}

TEST_F(Generator, LinesOfInstructions) {
  const QString source = QStringLiteral("a = 1\n\nb = f(\n2)\nif (a)\n  c = 3\n");
  cx.sourceText = source;
  ESCompiler compiler(&cx);
  compiler.setSource(source);
  std::unique_ptr<ESCode> code(compiler.compile());
  QStringList lines;
  for (I32 pc = 0; pc < code->length(); pc += static_cast<I32>(ES_instructionLength(code->byteAt(pc)))) {
    lines << QStringLiteral("%1:%2")
                 .arg(QString::fromLatin1(ES_opcodeInfo(code->byteAt(pc))->mnemonic))
                 .arg(code->lineAt(pc));
    // Operand bytes carry their instruction's line.
    for (U32 i = 1; i < ES_instructionLength(code->byteAt(pc)); ++i)
      EXPECT_EQ(code->lineAt(pc + static_cast<I32>(i)), code->lineAt(pc));
  }
  // Each instruction has the line of the construct that emitted it; a statement's own jumps
  // the line where it ends; the closing UNDEFINED and RET the last line of the text.
  EXPECT_EQ(lines.join(QLatin1Char(' ')).toStdString(),
            "NUM_1:1 PUTG:1 NUM_2:4 CALLG:4 PUTG:4 GETG:5 JF:6 NUM_3:6 PUTG:6 UNDEFINED:6 RET:7");
}

TEST_F(Generator, FunctionConstructor) {
  const size_t blocks = cx.functionCodes.size();
  ESCompiler compiler(&cx);
  ESObject* f = compiler.compileFunction(QStringLiteral("a, b"),
                                         QStringLiteral("var c = function () { return a };\nreturn a + b"));
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->functionData, nullptr);
  EXPECT_EQ(f->functionData->argCount, 2);
  EXPECT_EQ(f->functionData->localCount, 1);
  EXPECT_EQ(f->functionData->scope, cx.scopeChain);
  EXPECT_EQ(f->prototype, cx.functionPrototype);
  EXPECT_EQ(f->constructData, f->functionData);
  EXPECT_EQ(cx.toString(f->value), QStringLiteral("anonymous"));
  ESValue length, proto, ctor;
  f->objectClass->get(length, &cx, f, ES_lengthAtom);
  f->objectClass->get(proto, &cx, f, ES_prototypeAtom);
  EXPECT_EQ(length.asNumber(), 2);
  ASSERT_NE(proto.asObject(), nullptr);
  proto.asObject()->objectClass->get(ctor, &cx, proto.asObject(), ES_constructorAtom);
  EXPECT_EQ(ctor.asObject(), f);
  // The body's code: the inner function reaches a through the activation object, so the body is
  // in activation mode; the nested block was generated too.
  const ESCode* code = f->functionData->code;
  EXPECT_EQ(code->activation, 1);
  EXPECT_EQ(verifyStackBalance(*code, cx).toStdString(), "");
  EXPECT_TRUE(
      code->listing(cx.globalObject)
          .endsWith(QStringLiteral("GETAM\ta\n000f:  GETAM\tb\n0014:  ADD\n0015:  RET\n0016:  RETU\n")))
      << code->listing(cx.globalObject).toStdString();
  ASSERT_EQ(cx.functionCodes.size(), blocks + 1);
  EXPECT_EQ(cx.functionCodes.back()->listing(cx.globalObject).toStdString(),
            "0000:  GETW\ta\n0005:  RET\n0006:  RETU\n");

  struct Bad {
    const char* params;
    const char* body;
    const char* message;
  };
  const Bad bad[] = {
      {"a,", "", "expected an identifier found end of input"},
      {"a b", "", "expected end of input found an identifier"},
      {"if", "", "expected an identifier found if"},
      {"", "return }", "expected an expression, found }"},
      {"", "}", "expected an expression, found }"},
      {"", "break", "'break' not in a 'for' or 'while' loop"},
  };
  for (const Bad& b : bad) {
    ESCompiler c(&cx);
    try {
      c.compileFunction(QString::fromLatin1(b.params), QString::fromLatin1(b.body));
      ADD_FAILURE() << b.params << " / " << b.body;
    } catch (const ESException& e) {
      ESValue m;
      e.value.asObject()->objectClass->get(m, &cx, e.value.asObject(),
                                           ESAtom::intern(QStringLiteral("message")));
      EXPECT_EQ(cx.toString(m).toStdString(), b.message);
    }
  }
  // An empty parameter text and an empty body make a function of no arguments.
  ESCompiler c(&cx);
  ESObject* empty = c.compileFunction(QString(), QString());
  EXPECT_EQ(empty->functionData->argCount, 0);
  EXPECT_EQ(empty->functionData->code->listing(cx.globalObject).toStdString(), "0000:  RETU\n");
}

TEST_F(Generator, FaultsOfTheGeneratorItself) {
  ESCompiler compiler(&cx);
  ESCode code;
  compiler.currentCode = &code;
  code.emitByte(ES_OP_J, 1);
  code.emitOperand(ES_NO_JUMP, 1);
  compiler.patchChain(1, 0);  // a sound one-link chain
  EXPECT_EQ(code.operandAt(1), 0u);
  try {
    compiler.patchChain(70000, 5);
    ADD_FAILURE() << "a chain outside the block was patched";
  } catch (const ESFatalError& e) {
    EXPECT_EQ(e.message, QStringLiteral("compiler error: patch constant too large"));
  }
  // Blocks of functions parsed before an error stay with the context.
  const size_t blocks = cx.functionCodes.size();
  const CompileOutcome r = compileScript(cx, QStringLiteral("function f() {}\nx = = 1"));
  EXPECT_FALSE(r.accepted);
  EXPECT_EQ(cx.functionCodes.size(), blocks + 1);
}

// The verifier finds what the generator must never write; each block below is a shape the
// examples would have produced without their repairs, or a plain slip.
TEST(StackVerifier, FindsUnbalancedCode) {
  ESContext cx;
  ESAtom* b = ESAtom::intern(QStringLiteral("b"));
  auto block = [](std::initializer_list<std::pair<U8, std::vector<U32>>> instructions) {
    auto code = std::make_unique<ESCode>();
    for (const auto& [op, operands] : instructions) {
      code->emitByte(op, 1);
      for (U32 v : operands) code->emitOperand(v, 1);
    }
    return code;
  };
  const U32 bi = static_cast<U32>(b->index());
  struct Case {
    std::unique_ptr<ESCode> code;
    const char* fault;
  };
  Case cases[] = {
      // a.b++ compiled with the by-name increment: the object stays on the stack.
      {block(
           {{ES_OP_GETW, {bi}}, {ES_OP_STR, {bi}}, {ES_OP_POSTINCX, {}}, {ES_OP_DROP, {}}, {ES_OP_RETU, {}}}),
       "RETU with 1 values"},
      // f()() compiled without a call of the value: the arguments of the outer call stay behind.
      {block({{ES_OP_NUM_1, {}}, {ES_OP_CALLW, {bi, 0}}, {ES_OP_DROP, {}}, {ES_OP_RETU, {}}}),
       "RETU with 1 values"},
      // The inner eval's first write with nothing pushed.
      {block({{ES_OP_PUTW, {bi}}, {ES_OP_RETU, {}}}), "PUTW pops 1 of 0 values"},
      // break out of a with body without leaving its scope: the paths meet with different scopes.
      {block({{ES_OP_GETW, {bi}},
              {ES_OP_WITH, {}},
              {ES_OP_TRUE, {}},
              {ES_OP_JT, {13}},
              {ES_OP_ENDWITH, {}},
              {ES_OP_RETU, {}}}),
       "paths meet"},
      {block({{ES_OP_TRUE, {}}, {ES_OP_JT, {8}}, {ES_OP_NUM_1, {}}, {ES_OP_NUM_2, {}}, {ES_OP_RET, {}}}),
       "paths meet"},
      {block({{ES_OP_NUM_1, {}}, {ES_OP_NUM_2, {}}, {ES_OP_RET, {}}}), "RET with 2 values"},
      {block({{ES_OP_J, {2}}, {ES_OP_RETU, {}}}), "jump into the middle"},
      {block({{ES_OP_NUM_1, {}}, {ES_OP_DROP, {}}}), "runs past the end"},
      {block({{ES_OP_GETL, {0}}, {ES_OP_RET, {}}}), "indexes nothing"},
      {block({{ES_OP_INC, {}}, {ES_OP_RETU, {}}}), "never generated"},
      {block({{ES_OP_J, {ES_NO_JUMP}}}), "indexes nothing"},
  };
  for (Case& c : cases) {
    const QString problem = verifyStackBalance(*c.code, cx);
    EXPECT_TRUE(problem.contains(QString::fromLatin1(c.fault))) << c.fault << " / " << problem.toStdString();
  }
  // And it passes sound code, loops that never end included.
  auto sound =
      block({{ES_OP_TRUE, {}}, {ES_OP_JF, {11}}, {ES_OP_J, {0}}, {ES_OP_UNDEFINED, {}}, {ES_OP_RET, {}}});
  EXPECT_EQ(verifyStackBalance(*sound, cx).toStdString(), "");
  auto endless = block({{ES_OP_J, {0}}});
  EXPECT_EQ(verifyStackBalance(*endless, cx).toStdString(), "");
}

// Many generated programs and damaged copies of them: whatever compiles is balanced, and
// nothing faults the engine.
TEST(CodeGenerator, EveryGeneratedBlockIsBalanced) {
  ProgramGenerator gen(7);
  ContextPool pool;
  int accepted = 0;
  for (int i = 0; i < 3000; ++i) {
    const QString program = gen.program();
    for (int k = 0; k < 4; ++k) {
      const QString text = k == 0 ? program : gen.mutate(program);
      const CompileOutcome r = compileScript(pool.next(), text);
      EXPECT_FALSE(r.fault) << text.toStdString() << ": " << r.message.toStdString();
      if (!r.accepted) continue;
      ++accepted;
      ASSERT_EQ(r.unbalanced.toStdString(), "") << text.toStdString() << "\n" << r.listing.toStdString();
    }
  }
  EXPECT_GT(accepted, 3000);
}

}  // namespace
