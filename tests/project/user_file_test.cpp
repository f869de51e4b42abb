// The user file: lines as Python splits the fixtures it writes, lookups in lines, and files written back
// in the order and form Python checks.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "project/user_file.h"
#include "python_runner.h"

namespace {

// Python's fixtures, made once for all tests of this file.
class UserFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new QTemporaryDir;
    QString output;
    s_ready = s_dir->isValid() && RunPythonCheck(QStringLiteral("user_file_check.py"),
                                                 {QStringLiteral("fixtures"), s_dir->path()}, &output) == 0;
    if (!s_ready) s_error = output;
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(s_ready) << qPrintable(s_error); }

  static QString Fixture(const char* name) { return s_dir->filePath(QLatin1String(name)); }
  static QJsonObject Expected(const char* name) {
    QFile file(Fixture(name) + ".json");
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
  }
  // Writes the lines of a read fixture back and lets Python check the result against the fixture.
  static void ExpectWrittenInOrder(const char* name) {
    const CUserFile in(Fixture(name));
    const QString out = s_dir->filePath(QLatin1String(name) + ".written");
    ASSERT_EQ(CUserFile::Write(out, in.GetLines()), 0);
    QString output;
    EXPECT_EQ(RunPythonCheck(QStringLiteral("user_file_check.py"),
                             {QStringLiteral("written"), out, Fixture(name)}, &output),
              0)
        << name << ": " << qPrintable(output);
  }

  static inline QTemporaryDir* s_dir = nullptr;
  static inline bool s_ready = false;
  static inline QString s_error;
};

}  // namespace

TEST_F(UserFileTest, LinesAreThoseOfPythonsSplit) {
  for (const char* name : {"lf", "crlf", "mixed_ends", "utf8_bom", "utf16le_bom", "utf16be_bom", "utf8_plain",
                           "empty", "only_break", "big", "sort_input"}) {
    SCOPED_TRACE(name);
    QStringList expected;
    for (const QJsonValue& line : Expected(name).value(QStringLiteral("lines")).toArray())
      expected << line.toString();
    const CUserFile file(Fixture(name));
    EXPECT_EQ(file.GetPath(), Fixture(name));
    EXPECT_EQ(file.GetLines(), expected);
  }
  EXPECT_EQ(CUserFile(Fixture("big")).GetLines().size(), 100000);
  EXPECT_EQ(CUserFile(Fixture("lf")).GetLines(), QStringList({"A=1", "", "B=2", ""}));
  EXPECT_TRUE(CUserFile(Fixture("no such file")).GetLines().isEmpty());
  EXPECT_TRUE(CUserFile(s_dir->path()).GetLines().isEmpty());  // a folder
  EXPECT_TRUE(CUserFile().GetLines().isEmpty());
}

TEST_F(UserFileTest, LookupsInLines) {
  const CUserFile file(Fixture("crlf"));
  const int window =
      int(file.GetLines().indexOf(QStringLiteral("OpenWindow=\"Memory 1\", DockArea=RIGHT, x=0, w=412")));
  const int keyed = int(file.GetLines().indexOf(QStringLiteral("Key=a=b")));
  const int noEquals = int(file.GetLines().indexOf(QStringLiteral("no equals at all")));
  const int frob = int(file.GetLines().indexOf(QStringLiteral("Frobnicate=7, x=1, y=")));
  ASSERT_GT(window, 0);  // counted over the whole file, not over lines of a kind
  struct {
    int line;
    const char* key;
    QString expected;  // null: no value
  } cases[] = {
      {window, "w", QStringLiteral("412")},  // not OpenWindow, not the 'w' inside a value
      {window, "x", QStringLiteral("0")},    // the blank after the comma is not part of the key
      {window, "DockArea", QStringLiteral("RIGHT")},
      {window, "OpenWindow", QStringLiteral("\"Memory 1\"")},
      {window, "W", QString()},  // keys are case-sensitive
      {window, "412", QString()},
      {keyed, "Key", QStringLiteral("a")},  // between the first and the second "="
      {noEquals, "no equals at all", QString()},
      {frob, "y", QStringLiteral("")},
      {-1, "w", QString()},
      {int(file.GetLines().size()), "w", QString()},
  };
  for (const auto& c : cases) {
    const QString value = file.GetLineValue(c.line, QLatin1String(c.key));
    EXPECT_EQ(value, c.expected) << c.line << " " << c.key;
    EXPECT_EQ(value.isNull(), c.expected.isNull()) << c.line << " " << c.key;
  }

  EXPECT_EQ(file.FindLines(QString()), file.GetLines());  // empty lines included
  EXPECT_EQ(file.FindLines(QStringLiteral("OpenWindow")), QStringList({file.GetLines()[window]}));
  EXPECT_TRUE(file.FindLines(QStringLiteral("openwindow")).isEmpty());
  EXPECT_EQ(file.FindLines(QStringLiteral(" ")), QStringList({"   "}));
}

TEST_F(UserFileTest, SortKeepsEqualKindsInTheirOrder) {
  QStringList lines = {"OpenWindow=B", "Breakpoint=1", "OpenWindow=A"};
  CUserFile::SortLines(lines);
  EXPECT_EQ(lines, QStringList({"Breakpoint=1", "OpenWindow=B", "OpenWindow=A"}));
  QStringList none;
  CUserFile::SortLines(none);
  EXPECT_TRUE(none.isEmpty());
}

TEST_F(UserFileTest, WrittenFilesHoldTheLinesInOrderWithCrLf) {
  for (const char* name : {"sort_input", "crlf", "lf", "utf16le_bom", "big"}) ExpectWrittenInOrder(name);
}

// Unknown but valid lines survive a read, sort and write cycle byte for byte: read again, the written file
// gives the same lines in the sorted order.
TEST_F(UserFileTest, UnknownLinesSurviveACycle) {
  const CUserFile in(Fixture("crlf"));
  const QString out = s_dir->filePath(QStringLiteral("cycle.user"));
  ASSERT_EQ(CUserFile::Write(out, in.GetLines()), 0);
  QStringList sorted = in.GetLines();
  CUserFile::SortLines(sorted);
  EXPECT_EQ(CUserFile(out).GetLines(), sorted);
  // A second cycle changes no byte.
  QFile first(out);
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  const QByteArray bytes = first.readAll();
  first.close();
  ASSERT_EQ(CUserFile::Write(out, CUserFile(out).GetLines()), 0);
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  EXPECT_EQ(first.readAll(), bytes);
}

TEST_F(UserFileTest, BadInputReadsWithoutHarm) {
  for (const char* name : {"binary", "invalid_utf8"}) {
    SCOPED_TRACE(name);
    const CUserFile in(Fixture(name));
    EXPECT_EQ(in.GetLines().size(), Expected(name).value(QStringLiteral("count")).toInt());
    for (int i = 0; i < in.GetLines().size(); ++i) in.GetLineValue(i, QStringLiteral("A"));
    const QString out = s_dir->filePath(QLatin1String(name) + ".written");
    ASSERT_EQ(CUserFile::Write(out, in.GetLines()), 0);
    EXPECT_EQ(CUserFile(out).GetLines().size(), in.GetLines().size());
  }
  EXPECT_EQ(CUserFile::Write(s_dir->filePath(QStringLiteral("big")) + "/not a folder/x.user", {"A=1"}), -1);
}
