#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "builtin_calls.h"
#include "ecmascript/native_global.h"

using namespace builtin_calls;

namespace {

class GlobalBuiltin : public ::testing::Test {
 protected:
  ESContext cx;
  QString run(const QString& source) { return show(runScript(cx, source)); }
  ESValue callGlobal(const char* name, std::initializer_list<ESValue> args) {
    return callFunction(cx, globalFunction(cx, QString::fromLatin1(name)), cx.globalObject, args);
  }
};

// The engine's deliberate differences from ECMAScript in one place: what the engine gives, and
// what ECMAScript gives (confirmed with node when it is installed).
TEST_F(GlobalBuiltin, DeliberateDifferencesFromECMAScript) {
  const struct {
    const char* source;
    const char* engine;
    const char* ecmascript;
  } table[] = {
      {"parseInt('12px')", "u", "n:12"},     // the whole text must be a number
      {"parseInt('ff', 16)", "u", "n:255"},  // the radix is not used
      {"parseInt('010')", "n:8", "n:10"},    // a leading 0 means octal
      {"parseInt('-5')", "u", "n:-5"},       // no sign
      {"parseInt('')", "u", "n:NaN"},        // undefined, not NaN
      {"parseInt('1.5')", "u", "n:1"},
      {"parseFloat('3.5kg')", "u", "n:3.5"},
      {"parseFloat('')", "u", "n:NaN"},
      {"parseFloat('inf')", "n:Infinity", "n:NaN"},  // Qt's conversion knows inf and nan
      {"isNaN('')", "b:true", "b:false"},            // an empty text converts to NaN
      {"isFinite('')", "b:false", "b:true"},
      {"isNaN(' ')", "b:true", "b:false"},
      {"eval('throw 1')", "u", "t:\"n:1\""},  // eval swallows every exception
      {"eval('1+')", "u", "e:SyntaxError"},
      {"eval(new String('2*3'))", "n:6", "o:[object String]"},  // wrappers give their value
      {"eval(new Number(4))", "n:4", "o:[object Number]"},
      {"eval('(1).toFixed(-1)')", "u", "e:RangeError"},
      // The global values are ordinary properties (these rows come last: they change them).
      {"undefined = 3; undefined", "n:3", "u"},
      {"NaN = 1; NaN", "n:1", "n:NaN"},
      {"Infinity = 2; Infinity", "n:2", "n:Infinity"},
  };
  QStringList sources;
  for (const auto& row : table) sources << QString::fromLatin1(row.source);
  QString error;
  const std::vector<QJsonValue> node = nodeScriptResults(sources, &error);
  for (qsizetype i = 0; i < sources.size(); ++i) {
    EXPECT_EQ(run(sources[i]), QString::fromLatin1(table[i].engine)) << table[i].source;
    if (!node.empty()) {
      EXPECT_EQ(show(node[static_cast<size_t>(i)]), QString::fromLatin1(table[i].ecmascript))
          << table[i].source;
    }
  }
}

TEST_F(GlobalBuiltin, AgreesWithNodeElsewhere) {
  expectScriptsAgreeWithNode({
      "parseInt('42')",
      "parseInt('0x1f')",
      "parseInt('0X10')",
      "parseInt(' 42 ')",
      "parseInt(1e3)",
      "parseFloat('3.5')",
      "parseFloat('1e3')",
      "parseFloat(' -2.25 ')",
      "parseFloat('.5')",
      "isNaN('abc')",
      "isNaN('12')",
      "isNaN(NaN)",
      "isNaN(undefined)",
      "isNaN(null)",
      "isNaN({})",
      "isFinite('12')",
      "isFinite(Infinity)",
      "isFinite(-Infinity)",
      "isFinite(NaN)",
      "isFinite(1e308)",
      "eval('1+2')",
      "eval(5)",
      "eval(true)",
      "eval()",
      "eval('var q = 4; q * 2')",
      "q",
      "eval('function g(a) { return a + 1 } g(1)')",
      "g(2)",
      "typeof NaN",
      "Infinity",
      "-Infinity",
      "undefined",
      "typeof undefined",
      "typeof parseInt",
      "parseInt.length",
      "eval.length",
  });
}

TEST_F(GlobalBuiltin, DirectCalls) {
  EXPECT_EQ(callGlobal("parseInt", {text("0x1f")}).asNumber(), 31);
  EXPECT_EQ(callGlobal("parseInt", {text("18446744073709551615")}).asNumber(), 18446744073709551615.0);
  EXPECT_TRUE(callGlobal("parseInt", {text("18446744073709551616")}).isUndefined());
  EXPECT_TRUE(callGlobal("parseInt", {}).isUndefined());  // "undefined" is no number
  EXPECT_EQ(callGlobal("parseFloat", {num(2.5)}).asNumber(), 2.5);
  EXPECT_TRUE(callGlobal("isNaN", {}).asBoolean());
  EXPECT_FALSE(callGlobal("isFinite", {}).asBoolean());

  ESObject* plain = cx.objectConstruct(0, nullptr);
  const ESValue same = callGlobal("eval", {ESValue::object(plain)});
  EXPECT_EQ(same.asObject(), plain);
  EXPECT_TRUE(callGlobal("eval", {ESValue::null()}).isNull());

  EXPECT_TRUE(std::isnan(member(cx, cx.globalObject, "NaN").asNumber()));
  EXPECT_EQ(member(cx, cx.globalObject, "Infinity").asNumber(), INFINITY);
  EXPECT_TRUE(ESObject::hasOwnProperty(cx.globalObject, ESAtom::intern("undefined")));
  ESObject* parseInt = globalFunction(cx, "parseInt");
  EXPECT_EQ(parseInt->objectClass, cx.globalClass);
  EXPECT_EQ(parseInt->prototype, cx.functionPrototype);
  EXPECT_EQ(cx.toString(parseInt->value), QStringLiteral("parseInt"));

  try {
    cx.construct(parseInt, 0, nullptr);
    ADD_FAILURE() << "new parseInt did not throw";
  } catch (const ESException& e) {
    EXPECT_EQ(thrownText(cx, e), QStringLiteral("Error: bad signature in builtin construct"));
  }
}

TEST_F(GlobalBuiltin, Load) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto write = [&dir](const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  const QString good =
      write("good.js", "var loadedValue = 40;\nfunction addTwo(x) { return x + 2; }\n'last'\n");
  // The language has no throw statement: a built-in raises the error.
  const QString throwing = write("throw.js", "var before = 1;\n(1).toFixed(-1);\nvar after = 2;\n");
  const QString broken = write("broken.js", "var = ;\n");
  const QString latin1 = write("latin1.js", "var latin = '\xe9';\n");
  auto quoted = [](const QString& s) { return QStringLiteral("'") + s + QStringLiteral("'"); };

  EXPECT_EQ(run(QStringLiteral("load(%1)").arg(quoted(good))), QStringLiteral("b:true"));
  EXPECT_EQ(run(QStringLiteral("addTwo(loadedValue)")), QStringLiteral("n:42"));
  EXPECT_EQ(run(QStringLiteral("load(%1)").arg(quoted(dir.filePath("missing.js")))),
            QStringLiteral("b:false"));
  EXPECT_EQ(run(QStringLiteral("load(%1)").arg(quoted(dir.path()))), QStringLiteral("b:false"));  // a folder
  EXPECT_EQ(run(QStringLiteral("load('/dev/zero')")), QStringLiteral("b:false"));  // no end to read
  EXPECT_EQ(run(QStringLiteral("var r = 'before'; load(%1); r = 'after'").arg(quoted(throwing))),
            QStringLiteral("e:RangeError"));
  EXPECT_EQ(run(QStringLiteral("r")), QStringLiteral("s:before"));  // the caller stopped at load
  EXPECT_EQ(run(QStringLiteral("before")), QStringLiteral("n:1"));
  // eval, by contrast, swallows the same error.
  EXPECT_EQ(run(QStringLiteral("eval(\"load(%1)\")").arg(quoted(throwing))), QStringLiteral("u"));
  EXPECT_EQ(run(QStringLiteral("load(%1)").arg(quoted(broken))), QStringLiteral("e:SyntaxError"));
  EXPECT_EQ(run(QStringLiteral("load(%1); latin.charCodeAt(0)").arg(quoted(latin1))),
            QStringLiteral("n:233"));

  // A relative name is taken from the current directory, then from the load folders.
  auto* global = static_cast<ESNativeGlobal*>(cx.globalClass);
  EXPECT_EQ(run(QStringLiteral("load('good.js')")), QDir::current().exists("good.js") ? "b:true" : "b:false");
  global->loadFolders << dir.path();
  EXPECT_EQ(run(QStringLiteral("load('good.js')")), QStringLiteral("b:true"));

  // A file that loads itself ends in a script error at the call depth limit, not in a crash.
  const QString self = dir.filePath("self.js");
  write("self.js", QStringLiteral("load('%1');\n").arg(self).toUtf8());
  EXPECT_EQ(run(QStringLiteral("load(%1)").arg(quoted(self))).left(2), QStringLiteral("e:"));

  ESCompletion completion;
  EXPECT_TRUE(global->loadFile(&cx, good, completion));
  EXPECT_EQ(completion.kind, ES_NORMAL);
  EXPECT_EQ(cx.toString(completion.result), QStringLiteral("last"));
  EXPECT_FALSE(global->loadFile(&cx, dir.filePath("none.js"), completion));
}

}  // namespace
