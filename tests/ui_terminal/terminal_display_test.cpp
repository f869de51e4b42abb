// The terminal's display side without a target: how incoming texts become lines, the data limit, the
// control-character filter, the reset separator, the log file, the CSV export, the input line and its
// history, the context menu, and bad input.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "core/semihost_host.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "terminal_harness.h"
#include "ui/theme/theme.h"
#include "ui/widgets/line_store.h"
#include "ui/widgets/text_viewer.h"
#include "ui/windows/console/terminal_window.h"

namespace {

// Tests compare logged lines with this text. If the terminal's wording changes, the checks that
// expect a count of 1 fail, while those that expect 0 would still pass.
const QString kLimitWarning = QStringLiteral("Terminal output dropped: data limit reached");

// Gives each test a terminal in a known state: preferences at their defaults, an empty log and no
// text. The window comes from GetInstance and is deleted after the test, so a window, its input
// history or an unfinished line does not carry over into the next one.
class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    SysVar_ResetToDefaults();
    ResetTerminalVars();
    LOG_LINES::Install();
    // The log is emptied before the terminal is fetched and cleared. Anything those two steps
    // logged would shift the positions that the log file test reads with value(0) and value(1).
    LOG_LINES::Clear();
    terminal = CTerminalWindow::GetInstance();
    terminal->Clear();
  }
  void TearDown() override {
    // The sink is taken away first, so closing the log file and deleting the window happen with no
    // sink in place.
    Log_SetConsoleSink(nullptr);
    ZFile::CloseOutputFile(OUTPUT_FILE_TERMINAL_LOG);
    delete terminal;
  }
  CTerminalWindow* terminal = nullptr;
};

TEST_F(Terminal, TextsBecomeLinesByTheAssemblyRules) {
  struct Row {
    const char* What;
    QStringList Texts;
    QStringList Lines;
    // Shows whether the last line was left open. After "ab", "c\n", "d" the text "e" joins "d" to
    // give "de"; after "one\n", "two\n" the text "three" starts a line of its own.
    QString Next;  // added afterwards
    QStringList LinesAfterNext;
  };
  const Row rows[] = {
      {"pieces of one line", {"ab", "c\n", "d"}, {"abc", "d"}, "e", {"abc", "de"}},
      {"a lone line feed ends an unfinished line", {"abc", "\n"}, {"abc"}, "def", {"abc", "def"}},
      {"blank lines do not appear", {"a\n\n\nb"}, {"a", "b"}, "\n", {"a", "b"}},
      {"finished lines start new ones", {"one\n", "two\n"}, {"one", "two"}, "three", {"one", "two", "three"}},
      {"an empty text changes nothing", {"x", ""}, {"x"}, "y", {"xy"}},
      {"carriage returns stay in the line", {"a\r\n", "b\r"}, {"a\r", "b\r"}, "c", {"a\r", "b\rc"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    // Rows may end in an unfinished line. Without the clear, the "de" left by the first row would
    // join the next row's "abc" to give "deabc".
    terminal->Clear();
    for (const QString& text : row.Texts) terminal->AddText(text);
    EXPECT_EQ(TerminalLines(terminal), row.Lines);
    terminal->AddText(row.Next);
    EXPECT_EQ(TerminalLines(terminal), row.LinesAfterNext);
  }
}

TEST_F(Terminal, PiecesOfOneLineKeepTheirColours) {
  terminal->AddText(QStringLiteral("plain "));
  terminal->AddErrorText(QStringLiteral("error\n"));
  QString text;
  QList<CFormattedTextLine::TextFormat_t> formats;
  ASSERT_EQ(terminal->GetStore()->GetLineCount(), 1);
  // Both pieces share one stored line; the formats split it by start and length, here 0 to 5 for
  // "plain " and 6 to 10 for "error".
  terminal->GetStore()->GetLine(0, &text, &formats);
  EXPECT_EQ(text, QStringLiteral("plain error"));
  ASSERT_EQ(formats.size(), 2);
  EXPECT_EQ(formats[0].start, 0);
  EXPECT_EQ(formats[0].length, 6);
  // An invalid colour means the piece has no colour of its own, unlike the error piece, which
  // carries the theme's error colour.
  EXPECT_FALSE(formats[0].color.isValid());
  EXPECT_EQ(formats[1].start, 6);
  EXPECT_EQ(formats[1].length, 5);
  EXPECT_EQ(formats[1].color, Util_GetThemeColor(COLOR_LOGGING_ERROR));
  EXPECT_EQ(terminal->GetText(), QStringLiteral("plain error\n"));
  // 6 + 5 characters: the line feed that GetText puts back is not counted as stored.
  EXPECT_EQ(terminal->GetStoredCharCount(), 11u);
}

// The limit is tested before a text is stored, not in the middle of it. With a limit of 1000
// characters, 900 fit, the next 200 are still taken whole and bring the count to 1100, and from
// then on texts are dropped. The warning comes once, with the crossing text, and not again for
// each dropped one.
TEST_F(Terminal, DataLimitStoresTheCrossingTextWholeAndDropsTheNext) {
  SetVar(PREF_TERMINAL_DATA_LIMIT, 1);
  terminal->AddText(QString(900, u'a'));
  EXPECT_EQ(LOG_LINES::Count(kLimitWarning), 0);
  terminal->AddText(QString(200, u'b') + u'\n');
  EXPECT_EQ(terminal->GetStoredCharCount(), 1100u);
  EXPECT_EQ(TerminalLines(terminal), QStringList{QString(900, u'a') + QString(200, u'b')});
  EXPECT_EQ(LOG_LINES::Count(kLimitWarning), 1);
  terminal->AddText(QStringLiteral("dropped\n"));
  terminal->AddText(QStringLiteral("dropped too\n"));
  EXPECT_EQ(terminal->GetStore()->GetLineCount(), 1);
  EXPECT_EQ(LOG_LINES::Count(kLimitWarning), 1);
  // Only a clear lifts the limit.
  terminal->Clear();
  terminal->AddText(QStringLiteral("after the clear\n"));
  EXPECT_EQ(TerminalLines(terminal), QStringList{QStringLiteral("after the clear")});
}

// The limit is the preference times 1000 in 64 bits: large values neither wrap to a small limit nor to 0.
TEST_F(Terminal, DataLimitOfLargePreferencesDoesNotWrap) {
  // Each row gives a preference and the limit expected from it. 4294967 is the last value whose
  // product still fits in 32 bits, and 4294968 the first that does not.
  struct Row {
    I64 Kb;
    U64 Limit;
  } rows[] = {
      {0, 0},
      {10000, 10000000},
      {4294967, 4294967000ull},
      {4294968, 4294968000ull},  // 704 in 32 bits
      {0xFFFFFFFFll, 4294967295000ull},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Kb);
    SetVar(PREF_TERMINAL_DATA_LIMIT, row.Kb);
    EXPECT_EQ(CTerminalWindow::GetDataLimit(), row.Limit);
    terminal->Clear();
    // The count covers the whole log, so the warning from the row with limit 0 would otherwise be
    // counted again in the rows after it.
    LOG_LINES::Clear();
    // 1000 characters lie above the wrapped limit of 704, so a limit cut to 32 bits would drop
    // "next" and show up as one line instead of two. A limit of 0 does not mean unlimited: the
    // first text is stored and the second dropped.
    terminal->AddText(QString(1000, u'x') + u'\n');
    terminal->AddText(QStringLiteral("next\n"));
    EXPECT_EQ(terminal->GetStore()->GetLineCount(), row.Limit < 1000 ? 1 : 2);
    EXPECT_EQ(LOG_LINES::Count(kLimitWarning), row.Limit < 1000 ? 1 : 0);
  }
}

TEST_F(Terminal, ControlCharactersAreFilteredFromViewAndLogFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("terminal.log"));
  // The filter takes out the escape character alone: the rest of each sequence, such as "[1m", is
  // printable and stays, as do tab, carriage return and line feed.
  const QString raw = QStringLiteral("\x1b[1mbold\x1b[0m\ttab\r\n");
  struct Row {
    I64 Filter;
    QString Shown;
  } rows[] = {
      {1, QStringLiteral("[1mbold[0m\ttab\r\n")},
      {0, raw},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Filter);
    SetVar(PREF_TERMINAL_NO_CONTROL_CHARS, row.Filter);
    terminal->Clear();
    // Both rows use the same path, and the file must hold just the current row's text, so setting
    // a log file has to start it afresh.
    terminal->SetLogFile(path);
    terminal->AddText(raw);
    // An empty path ends logging, which closes the file before it is read back below.
    terminal->SetLogFile(QString());
    EXPECT_EQ(terminal->GetText(), row.Shown);
    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()), row.Shown);
  }
}

TEST_F(Terminal, ResetSeparatorStandsOnItsOwnLineOrTheTerminalClears) {
  const QString sep = CTerminalWindow::ResetSeparator();
  // The separator has to end this open line first, and "after" must not be joined to the
  // separator.
  terminal->AddText(QStringLiteral("unfinished"));
  terminal->OnDeviceResetDone(0x100, RM_RESET_HALT);
  terminal->AddText(QStringLiteral("after"));
  EXPECT_EQ(TerminalLines(terminal),
            (QStringList{QStringLiteral("unfinished"), sep, QStringLiteral("after")}));
  // Another reset mode adds no separator; a run to the start-up symbol does.
  terminal->Clear();
  terminal->OnDeviceResetDone(0x100, RM_RESET_AND_RUN);
  EXPECT_TRUE(terminal->IsEmpty());
  terminal->AddText(QStringLiteral("x\n"));
  terminal->OnRunToSymbolDone(0x200);
  EXPECT_EQ(TerminalLines(terminal), (QStringList{QStringLiteral("x"), sep}));

  SetVar(PREF_TERMINAL_CLEAR_ON_RESET, 1);
  terminal->AddText(QStringLiteral("unfinished"));
  terminal->OnDeviceResetDone(0x100, RM_RESET_HALT);
  EXPECT_TRUE(terminal->IsEmpty());
  // Shows that the clear also forgets the open line and that no separator is added: the result is
  // "fresh" alone, not "unfinishedfresh".
  terminal->AddText(QStringLiteral("fresh"));
  EXPECT_EQ(TerminalLines(terminal), QStringList{QStringLiteral("fresh")});
}

TEST_F(Terminal, LogFileHoldsTheTextAsReceivedAndIsCutWhenLarge) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("terminal.log"));
  terminal->SetLogFile(path);
  // value() yields an empty string when the line is absent, so a lost message fails the comparison
  // instead of indexing past the end.
  EXPECT_EQ(LOG_LINES::Lines().value(0), QStringLiteral("Logging terminal content to ") + path);
  terminal->AddText(QStringLiteral("ab"));
  terminal->AddText(QStringLiteral("c\n\n\n"));
  terminal->AddText(QStringLiteral("d\xe9"));
  terminal->SetLogFile(QString());
  EXPECT_EQ(LOG_LINES::Lines().value(1), QStringLiteral("Logging disabled"));
  QFile log(path);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  // No line ends added; the blank lines the view drops are in the file, the filtered character is not.
  EXPECT_EQ(log.readAll(), QByteArray("abc\n\n\nd"));
  // The same QFile is opened again further down, which fails on a file that is still open.
  log.close();

  // Past 16,000,000 bytes the file keeps its first 16,000 and goes on from there.
  SetVar(PREF_TERMINAL_DATA_LIMIT, 100000);
  terminal->Clear();
  terminal->SetLogFile(path);
  // 1000 bytes with the line feed, so a block is 1,000,000 bytes and sixteen of them reach exactly
  // 16,000,000, the largest size that is not yet cut.
  const QString line = QString(999, u'z') + u'\n';
  QString block;
  for (int i = 0; i < 1000; ++i) block += line;
  for (int i = 0; i < 16; ++i) terminal->AddText(block);
  terminal->AddText(QStringLiteral("!"));  // one byte past the size limit
  terminal->AddText(QStringLiteral("tail"));
  terminal->AddText(QStringLiteral("end"));
  terminal->SetLogFile(QString());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray data = log.readAll();
  // The 7 bytes are "tail" and "end". The "!" is gone with everything else after the first 16,000
  // bytes.
  EXPECT_EQ(data.size(), 16000 + 7);
  EXPECT_TRUE(data.endsWith("tailend"));
  EXPECT_EQ(data.left(16000), block.toUtf8().left(16000));
}

TEST_F(Terminal, ExportReadsBackWithPythonsCsv) {
  // The fields that a CSV writer can get wrong: the separator inside a text, quotes that need
  // doubling, outer spaces that a reader might trim, and a character outside ASCII.
  const QStringList lines = {QStringLiteral("plain"), QStringLiteral("with, comma"),
                             QStringLiteral("with \"quotes\""), QStringLiteral("  spaced  "),
                             QStringLiteral("caf\u00e9")};
  // The default filter would remove the accented letter before it reached the store, and the
  // export could not match.
  SetVar(PREF_TERMINAL_NO_CONTROL_CHARS, 0);
  for (const QString& line : lines) terminal->AddText(line + u'\n');
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("terminal.csv"));
  QString error;
  ASSERT_TRUE(terminal->Export(path, error));
  int status = -1;
  const QJsonArray rows =
      QJsonDocument::fromJson(Check({QStringLiteral("csv"), path}, &status).toUtf8()).array();
  ASSERT_EQ(status, 0);
  // One row more than the lines, for the header. It must hold before the loop indexes rows[i + 1].
  ASSERT_EQ(rows.size(), lines.size() + 1);
  EXPECT_EQ(rows[0].toArray(), (QJsonArray{QStringLiteral("LineNo"), QStringLiteral("Text")}));
  for (int i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(rows[i + 1].toArray().at(0).toString(), QString::number(i + 1));
    EXPECT_EQ(rows[i + 1].toArray().at(1).toString(), lines[i]);
  }
  // A folder cannot be written as a file.
  EXPECT_FALSE(terminal->Export(dir.path(), error));
}

TEST_F(Terminal, InputLineSendsClearsAndKeepsAHistory) {
  QStringList entered;
  QObject::connect(terminal, &CTerminalWindow::TextEntered, [&](const QString& text) { entered << text; });
  QLineEdit* input = terminal->GetInputLine();
  for (const char* text : {"first", "second", "third", "second"}) {
    input->setText(QLatin1String(text));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(input->text().isEmpty());
  }
  EXPECT_EQ(entered, (QStringList{"first", "second", "third", "second"}));
  // Newest first and without duplicates: entering "second" again moves it to the front instead of
  // adding a second entry.
  EXPECT_EQ(terminal->GetInputHistory(), (QStringList{"second", "third", "first"}));
  QStringList shown;
  // The history wraps at both ends. Up goes through second, third, first and back to second; Down
  // from there steps back over the start to first, then to third.
  for (Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down}) {
    QTest::keyClick(input, key);
    shown << input->text();
  }
  EXPECT_EQ(shown, (QStringList{"second", "third", "first", "second", "first", "third"}));
  // Escape without a selection moves the focus to the view; with one it drops the selection.
  terminal->AddText(QStringLiteral("some text\n"));
  terminal->SelectAll();
  EXPECT_TRUE(terminal->IsEscapeKeyOpActive());
  QTest::keyClick(input, Qt::Key_Escape);
  EXPECT_FALSE(terminal->IsEscapeKeyOpActive());
}

TEST_F(Terminal, ContextMenuOffersTheActionsAndTheLineEnds) {
  // The value is the position in the submenu counted from 0, so 2 checks the Mac entry.
  SetVar(PREF_TERMINAL_EOL_FORMAT, 2);
  terminal->UpdateActions();
  QMenu* menu = terminal->BuildContextMenu();
  QStringList entries;
  QMenu* eol = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) {
      entries << QStringLiteral("-");
    } else {
      entries << action->text();
      if (action->menu()) eol = action->menu();
    }
  }
  // The comparison starts at the first separator; entries above it are left out of the check.
  EXPECT_EQ(entries.mid(entries.indexOf(QStringLiteral("-"))),
            (QStringList{"-", "&Clear", "Clear On &Reset", "-", "Capture K&VX", "Capture S&WO", "-",
                         "&Zero-Terminate Input", "&Echo Input", "End Of &Line Input", "-",
                         "&Semihosting Settings...", "-", "E&xport..."}));
  ASSERT_NE(eol, nullptr);
  QStringList names;
  // The mark after each name lets one comparison cover the order, the texts and that a single
  // entry is checked.
  for (QAction* entry : eol->actions()) names << entry->text() + (entry->isChecked() ? u'*' : u' ');
  EXPECT_EQ(names,
            (QStringList{"Windows format (CR+LF) ", "Unix format (LF) ", "Mac format (CR)*", "None "}));
  // The caller owns the menu that BuildContextMenu returns.
  delete menu;
}

// ---- bad input
// ----------------------------------------------------------------------------------------------

TEST_F(Terminal, LargeTextsNulBytesAndInvalidUtf8AreStoredSafely) {
  // Allows 100,000,000 characters, well above the 10,000,000 sent, so that no text is dropped
  // here.
  SetVar(PREF_TERMINAL_DATA_LIMIT, 100000);
  // 10 MB in one text, lines of 99 characters.
  QString big;
  big.reserve(10 * 1000 * 1000);
  const QString line = QString(99, u'q') + u'\n';
  while (big.size() < 10 * 1000 * 1000) big += line;
  terminal->AddText(big);
  EXPECT_EQ(terminal->GetStore()->GetLineCount(), big.size() / 100);
  // 100,000 lines of 99 characters make 9,900,000; the line feeds are left out of the count.
  EXPECT_EQ(terminal->GetStoredCharCount(), static_cast<U64>(big.size() / 100 * 99));

  // NUL bytes: removed with the filter, kept without it.
  const QString withNul = QString::fromLatin1("a\0b\n", 4);
  for (I64 filter : {1, 0}) {
    terminal->Clear();
    SetVar(PREF_TERMINAL_NO_CONTROL_CHARS, filter);
    terminal->AddText(withNul);
    EXPECT_EQ(TerminalLines(terminal), QStringList{filter ? QStringLiteral("ab") : withNul.left(3)});
  }

  // Invalid UTF-8 from the target's semihosting output reaches the terminal as replacement characters, which
  // the filter turns into '?'.
  SetVar(PREF_TERMINAL_NO_CONTROL_CHARS, 1);
  terminal->Clear();
  SemihostHost_SetTextSink(
      [](const char* text) { CTerminalWindow::GetInstance()->AddText(QString::fromUtf8(text)); });
  // Neither 0xff nor 0xfe occurs in valid UTF-8, and 0xc3 opens a two-byte sequence that the space
  // breaks off.
  const char bytes[] = "ok \xff\xfe\xc3 end\n";
  // Both sizes leave out the literal's closing NUL.
  SEMIHOST_OUTPUT output = {bytes, static_cast<I32>(sizeof bytes - 1), static_cast<I32>(sizeof bytes - 1)};
  EXPECT_EQ(SemihostHost_WriteText(&output), 0);
  // Removed before the ASSERT below, which can leave the test early and would otherwise keep the
  // sink set for later tests.
  SemihostHost_SetTextSink(nullptr);
  ASSERT_EQ(terminal->GetStore()->GetLineCount(), 1);
  // Only the two ends are compared, so the test does not depend on how many replacement characters
  // the decoder makes of the three bytes.
  EXPECT_TRUE(TerminalLines(terminal)[0].startsWith(QStringLiteral("ok ?")));
  EXPECT_TRUE(TerminalLines(terminal)[0].endsWith(QStringLiteral("? end")));
}

}  // namespace
