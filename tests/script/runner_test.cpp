// The command-line runner: result on standard output, errors with line and column on standard error.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the script runner as a separate process and checks its exit code and both output streams.
// RunScript writes the script to a temporary file, starts the runner with that path, a function
// name and arguments, and returns what came back. The tests expect 0 for a result, 1 for a script
// that does not parse to its end, 2 for a failing call and 3 when no function is named.
struct RUN_RESULT {
  int Exit;
  std::string Out;
  std::string Err;
};

RUN_RESULT RunScript(const char* text, const QStringList& args) {
  QTemporaryDir dir;
  QString path = dir.filePath("test.cvproj");
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(text);
  // Closing writes out what is still buffered; the runner must find the whole script.
  f.close();
  QProcess p;
  p.start(SCRIPT_RUN_PATH, QStringList{path} + args);
  // Waits without a time limit, so the exit code and both streams are complete when they are read.
  p.waitForFinished(-1);
  return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

TEST(ScriptRunner, PrintsResultOrError) {
  const char* text =
      "int add(int a, __int64 b) { return a + b; }\n"
      "int len(char* s) { return Test.Missing(s); }\n"
      "int bad() {\n  return 1 +;\n}\n";
  RUN_RESULT r = RunScript(text, {"add", "2", "0x10"});
  EXPECT_EQ(0, r.Exit);
  // 2 plus 0x10, which is 16: hexadecimal arguments are accepted.
  EXPECT_EQ("18\n", r.Out);
  r = RunScript(text, {"add", "-3", "1"});
  EXPECT_EQ("4294967294\n", r.Out);  // the int parameter reads its low 4 bytes, zero-extended
  r = RunScript(text, {"add", "1", "-3"});
  EXPECT_EQ("-2\n", r.Out);
  r = RunScript(text, {"bad"});
  // The syntax error sits inside bad() and shows only when bad is called; add from the same file
  // ran before.
  EXPECT_EQ(2, r.Exit);
  EXPECT_EQ("error: expected a value or an identifier at line 4, column 13\n", r.Err);
  r = RunScript(text, {"nothing"});
  EXPECT_EQ(2, r.Exit);
  r = RunScript("int f() {\n", {"f"});
  EXPECT_EQ(1, r.Exit);
  EXPECT_EQ("error: unexpected end of file looking for '}' at line 2, column 1\n", r.Err);
  r = RunScript(text, {});
  EXPECT_EQ(3, r.Exit);
}

// A call that cannot run as asked, or fails while running, prints no result and exits 2 with the error.
TEST(ScriptRunner, FailingCallsExitNonZero) {
  const char* text =
      "int add(int a, int b) { return a + b; }\n"
      "int count(char* s) { return 5; }\n"
      "int inner(int a) { return a; }\n"
      "int outer() { int r; r = inner(\"x\"); return 3; }\n"
      "int index() { int a[2]; a[5] = 1; return 1; }\n";
  struct Case {
    QStringList args;
    const char* err;
  } cases[] = {
      {{"add", "1"}, "error: add takes 2 arguments, 1 given\n"},
      {{"add"}, "error: add takes 2 arguments, 0 given\n"},
      {{"add", "1", "2", "3"}, "error: add takes 2 arguments, 3 given\n"},
      {{"add", "abc", "2"}, "error: argument 1 (a) of add must be an integer, not \"abc\"\n"},
      {{"add", "1", "12x"}, "error: argument 2 (b) of add must be an integer, not \"12x\"\n"},
      {{"outer"}, "error: wrong identifier type at line 4, column 32\n"},
      {{"index"}, "error: array index out of range at line 5, column 28\n"},
  };
  for (const Case& c : cases) {
    RUN_RESULT r = RunScript(text, c.args);
    EXPECT_EQ(2, r.Exit) << c.args.join(' ').toStdString();
    // Nothing may reach standard output, even if the script ran part of the way, as index does.
    EXPECT_EQ("", r.Out) << c.args.join(' ').toStdString();
    EXPECT_EQ(c.err, r.Err) << c.args.join(' ').toStdString();
  }
  // A string parameter takes any text, digits included.
  RUN_RESULT r = RunScript(text, {"count", "42"});
  EXPECT_EQ(0, r.Exit);
  EXPECT_EQ("5\n", r.Out);
}

}  // namespace
