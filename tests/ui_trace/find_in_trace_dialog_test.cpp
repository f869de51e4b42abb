// The find-in-trace dialog: its placement maths as pure functions, option exclusivity, the settings it
// keeps across a restart (read back with Python's configparser), its history, Escape and Return; and its
// searches over a small trace in the trace window: Find Next and Previous select the match and stop at
// the ends, Find All's count agrees with Python's re over the searched rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>
#include <functional>
#include <memory>

#include "foundation/app_data.h"
#include "foundation/wait.h"
#include "tests/ui_source/find_results_lines.h"
#include "trace_test_support.h"
#include "ui/widgets/line_store.h"
#include "ui/widgets/small_views.h"
#include "ui/widgets/status_bar.h"
#include "ui/widgets/text_viewer.h"
#include "ui/windows/source/find_results_window.h"
#include "ui/windows/trace/find_in_trace_dialog.h"
#include "ui/windows/trace/inst_trace_text.h"
#include "ui/windows/trace/inst_trace_window.h"
#include "ui/windows/trace/trace_search.h"

namespace {

// The first name becomes the section and the second a key prefix: the Python reader below finds
// these settings in section AppData as FindInTraceDialog\name.
const QStringList kGroups = {QStringLiteral("AppData"), QStringLiteral("FindInTraceDialog")};
// Used twice: to erase the dialog's settings around each test, and to check that each one reached
// the disk. A key missing here would leak its value into the next test and escape the disk check.
// The wildcards option has no key, since it does not survive a restart.
const char* const kKeys[] = {"FindOptionsVisible", "LocationOptionsVisible", "MatchWholeWordChecked",
                             "MatchCaseChecked",   "UseRegexpChecked",       "FindWhatText",
                             "LookInText",         "AnchorOffset",           "Anchor",
                             "SearchHistory"};

// Works on the application's shared store, so a dialog created afterwards loads its defaults
// rather than what an earlier test or run left there.
void ForgetSettings() {
  for (const char* key : kKeys) AppData_Remove(kGroups, QString::fromLatin1(key));
}

// Adapts a yes/no condition to the 1/0 that Wait_Until expects. Any outcome but WAIT_DONE counts
// as failure, so callers can assert on the result directly.
bool WaitFor(const std::function<bool()>& condition) {
  return Wait_Until([&] { return condition() ? 1 : 0; }, 120000, true) == WAIT_DONE;
}

// Looks the box up by Qt object name. findChild gives null for an unknown name and the callers
// dereference the result at once, so renaming a check box means changing the names used here too.
QCheckBox* Box(QWidget* dialog, const char* name) {
  return dialog->findChild<QCheckBox*>(QString::fromLatin1(name));
}

}  // namespace

TEST(FindInTraceAnchor, NearestKindAndPlacementArePureFunctions) {
  // QRect's right() and bottom() are inclusive, so this parent's far corner is (999, 799), not
  // (1000, 800). The expected points below rely on that.
  const QRect parent(0, 0, 1000, 800);
  // Kinds run clockwise from the top-left: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left,
  // and 4 for the centre. The third row is a tie: the frame spans 350 to 649, which is 350 from
  // either side, and the lower kind wins. The centred frame's middle is ((350+649)/2, (300+499)/2)
  // = (499, 399), the same integer rounding as the parent's.
  const struct {
    const char* name;
    QRect frame;
    int kind;
    QPoint parentPoint;
  } cases[] = {
      {"near the top-left", QRect(10, 10, 300, 200), 0, QPoint(0, 0)},
      {"10 left of and 10 below the top-right", QRect(690, 10, 300, 200), 1, QPoint(999, 0)},
      {"as far from top-left as from top-right", QRect(350, 0, 300, 50), 0, QPoint(0, 0)},
      {"on the bottom-right", QRect(700, 600, 300, 200), 2, QPoint(999, 799)},
      {"on the bottom-left", QRect(0, 600, 300, 200), 3, QPoint(0, 799)},
      {"centred", QRect(350, 300, 300, 200), 4, QPoint(499, 399)},
  };
  for (const auto& c : cases) {
    QPoint point;
    EXPECT_EQ(CFindInTraceDialog::ComputeAnchor(c.frame, parent, &point), c.kind) << c.name;
    EXPECT_EQ(point, c.parentPoint) << c.name;
    // Placing the frame by its own anchor and offset puts it back where it was.
    const QPoint own =
        c.kind == 4 ? QPoint((c.frame.left() + c.frame.right()) / 2, (c.frame.top() + c.frame.bottom()) / 2)
                    : (c.kind == 1   ? c.frame.topRight()
                       : c.kind == 2 ? c.frame.bottomRight()
                       : c.kind == 3 ? c.frame.bottomLeft()
                                     : c.frame.topLeft());
    // The offset is the signed distance from the parent's point to the frame's matching point, as
    // a fraction of the parent's size. For the top-right case the frame's corner is (989, 10),
    // giving -10/1000 = -0.01 and 10/800 = 0.0125.
    const QPointF offset(double(own.x() - point.x()) / parent.width(),
                         double(own.y() - point.y()) / parent.height());
    EXPECT_EQ(CFindInTraceDialog::GetAnchoredPos(c.frame, parent, c.kind, offset), c.frame.topLeft())
        << c.name;
  }
  // The top-right case keeps its distance when the parent grows: the offset is a fraction of the size.
  EXPECT_EQ(CFindInTraceDialog::GetAnchoredPos(QRect(0, 0, 300, 200), QRect(0, 0, 2000, 800), 1,
                                               QPointF(-10.0 / 1000, 10.0 / 800)),
            QPoint(1999 - 20 - 299, 10));
  // A move counts only when strictly more than 1000 has passed since the dialog was shown: 6000 -
  // 5000 is still ignored, 6001 - 5000 is recorded.
  const struct {
    qint64 shownAt, now;
    bool recorded;
  } moves[] = {
      {5000, 5000, false}, {5000, 5999, false}, {5000, 6000, false}, {5000, 6001, true}, {0, 100, false}};
  for (const auto& m : moves)
    EXPECT_EQ(CFindInTraceDialog::IsMoveRecorded(m.shownAt, m.now), m.recorded) << m.now;
}

class FindInTraceDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ForgetSettings(); }
  void TearDown() override {
    // The dialog is a single shared instance, so it must go for the next test to get a fresh one.
    // It goes before the settings are erased, so that nothing it may write while closing outlives
    // the test.
    delete CFindInTraceDialog::GetInstance();
    ForgetSettings();
  }
};

TEST_F(FindInTraceDialogTest, OptionsExcludeOneAnotherAndStartFromTheirDefaults) {
  CFindInTraceDialog* dialog = CFindInTraceDialog::GetInstance();
  EXPECT_EQ(dialog->m_lookIn, 0u);
  EXPECT_TRUE(dialog->m_findOptionsVisible && dialog->m_locationOptionsVisible);
  for (const char* name : {"checkBoxLookInAddr", "checkBoxLookInEncoding", "checkBoxLookInAsmCode",
                           "checkBoxLookInSrcLine", "checkBoxLookInFuncHeader", "checkBoxMatchCase",
                           "checkBoxMatchWholeWord", "checkBoxUseWildcards", "checkBoxUseRegexp"})
    EXPECT_FALSE(Box(dialog, name)->isChecked()) << name;
  // Match Case is set first to show that it stands apart: it must stay on while whole word,
  // regular expression and wildcards push one another out, the last one checked winning.
  Box(dialog, "checkBoxMatchCase")->setChecked(true);
  Box(dialog, "checkBoxMatchWholeWord")->setChecked(true);
  Box(dialog, "checkBoxUseRegexp")->setChecked(true);
  EXPECT_FALSE(Box(dialog, "checkBoxMatchWholeWord")->isChecked());
  EXPECT_TRUE(dialog->m_useRegexp && !dialog->m_matchWholeWord && dialog->m_matchCase);
  Box(dialog, "checkBoxUseWildcards")->setChecked(true);
  EXPECT_TRUE(dialog->m_useWildcards && !dialog->m_useRegexp &&
              !Box(dialog, "checkBoxUseRegexp")->isChecked());
  Box(dialog, "checkBoxMatchWholeWord")->setChecked(true);
  EXPECT_TRUE(dialog->m_matchWholeWord && !dialog->m_useWildcards && dialog->m_matchCase);
  // Look-in boxes build the bit set; the description names the parts in bit order.
  Box(dialog, "checkBoxLookInFuncHeader")->setChecked(true);
  // Checked after the function header box on purpose, so that click order and bit order differ.
  // Address is bit 0 (0x01) and function header bit 4 (0x10), together 0x11, and the description
  // still names the address first.
  Box(dialog, "checkBoxLookInAddr")->setChecked(true);
  EXPECT_EQ(dialog->m_lookIn, 0x11u);
  dialog->m_findWhatText = QStringLiteral("r1");
  EXPECT_EQ(dialog->GetFindAllDescription(),
            QStringLiteral("Find all 'r1', Match Case, Whole Word, Look in: Address, Function Header"));
  // With no bit set the description drops the whole "Look in" part instead of leaving an empty
  // list. Only the member changes here, not the boxes, so this also shows that the text is built
  // from the member.
  dialog->m_lookIn = 0;
  EXPECT_EQ(dialog->GetFindAllDescription(), QStringLiteral("Find all 'r1', Match Case, Whole Word"));
}

TEST_F(FindInTraceDialogTest, SettingsSurviveARestartAndHistoryKeepsNoDuplicates) {
  // Must be stored before the first GetInstance() call, because the dialog reads its history as it
  // is created.
  AppData_SetValue(
      kGroups, QStringLiteral("SearchHistory"),
      QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("x"), QStringLiteral("z")});
  CFindInTraceDialog* dialog = CFindInTraceDialog::GetInstance();
  EXPECT_EQ(Util_ComboBoxItemTexts(dialog->GetFindWhatBox()),
            (QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}));
  // A search adds its text once per run, on top.
  for (const char* text : {"ldr", "y", "ldr"}) dialog->AddToHistory(QString::fromLatin1(text));
  // "ldr" goes on top, then "y" above it; the second "ldr" is skipped because this run already
  // added it. The "y" loaded from the settings does not count as added in this run, so it stays
  // and the list holds "y" twice until the next load.
  EXPECT_EQ(Util_ComboBoxItemTexts(dialog->GetFindWhatBox()),
            (QStringList{QStringLiteral("y"), QStringLiteral("ldr"), QStringLiteral("x"), QStringLiteral("y"),
                         QStringLiteral("z")}));
  Box(dialog, "checkBoxMatchCase")->setChecked(true);
  Box(dialog, "checkBoxUseWildcards")->setChecked(true);
  Box(dialog, "checkBoxLookInAsmCode")->setChecked(true);
  dialog->m_findWhatText = QStringLiteral("bl main");
  // The anchor and its offset have no control to click, so the test sets the members directly.
  dialog->m_anchor = 2;
  dialog->m_anchorOffset = QPointF(-0.25, 0.5);
  // Toggles the section from its default, shown, to hidden, which gives the false expected on disk
  // and after the restart.
  dialog->OnButtonFindOptionsClicked();
  // Ends the first run. The save that follows must succeed before Python opens the file, and the
  // later GetInstance() then builds a new dialog from the stored values.
  delete dialog;
  ASSERT_TRUE(AppData_Save());

  // The store on disk, as another reader sees it: all ten keys.
  const QString file = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                           .filePath(QStringLiteral("TARVEX/Corvane.conf"));
  QProcess py;
  // optionxform=str keeps the case of the keys, which configparser would otherwise lower, making
  // the case-sensitive checks below fail. strict=False accepts repeated sections or keys. The path
  // arrives as sys.argv[1], since argv[0] is "-c".
  py.start(
      QStringLiteral("python3"),
      {QStringLiteral("-c"),
       QStringLiteral(
           "import configparser,sys\n"
           "c=configparser.RawConfigParser(strict=False)\nc.optionxform=str\nc.read(sys.argv[1])\n"
           "for k in sorted(c['AppData']):\n"
           "  if k.startswith('FindInTraceDialog\\\\'): print(k.split('\\\\')[1], '=', c['AppData'][k])"),
       file});
  ASSERT_TRUE(py.waitForFinished(30000));
  const QString out = QString::fromUtf8(py.readAllStandardOutput());
  // The " =" after the name matters: "Anchor" alone would also be found inside "AnchorOffset".
  for (const char* key : kKeys)
    EXPECT_TRUE(out.contains(QString::fromLatin1(key) + QStringLiteral(" ="))) << key;
  EXPECT_TRUE(out.contains(QStringLiteral("FindWhatText = bl main"))) << out.toStdString();
  // Only the assembly code box was checked, and its bit is 4.
  EXPECT_TRUE(out.contains(QStringLiteral("LookInText = 4"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("MatchCaseChecked = true"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("FindOptionsVisible = false"))) << out.toStdString();

  // The next start: everything back but the wildcards, and the history without its duplicate.
  dialog = CFindInTraceDialog::GetInstance();
  EXPECT_TRUE(dialog->m_matchCase && Box(dialog, "checkBoxMatchCase")->isChecked());
  EXPECT_FALSE(dialog->m_useWildcards || Box(dialog, "checkBoxUseWildcards")->isChecked());
  EXPECT_EQ(dialog->m_lookIn, 4u);
  EXPECT_TRUE(Box(dialog, "checkBoxLookInAsmCode")->isChecked());
  EXPECT_EQ(dialog->GetFindWhatBox()->currentText(), QStringLiteral("bl main"));
  EXPECT_EQ(dialog->m_anchor, 2);
  EXPECT_EQ(dialog->m_anchorOffset, QPointF(-0.25, 0.5));
  EXPECT_FALSE(dialog->m_findOptionsVisible);
  // The new dialog has not been shown, so isVisible() would be false for any child. isVisibleTo()
  // asks whether the frame would appear once the dialog does.
  EXPECT_FALSE(dialog->findChild<QWidget*>(QStringLiteral("frameFindOptions"))->isVisibleTo(dialog));
  // Loading keeps the first of each duplicate, so y, ldr, x, y, z comes back as y, ldr, x, z.
  EXPECT_EQ(
      Util_ComboBoxItemTexts(dialog->GetFindWhatBox()),
      (QStringList{QStringLiteral("y"), QStringLiteral("ldr"), QStringLiteral("x"), QStringLiteral("z")}));
}

TEST_F(FindInTraceDialogTest, EscapeRestoresTheFirstSearchedText) {
  CFindInTraceDialog* dialog = CFindInTraceDialog::GetInstance();
  dialog->show();
  ASSERT_TRUE(WaitFor([&] { return dialog->isVisible(); }));
  dialog->AddToHistory(QStringLiteral("first"));
  dialog->AddToHistory(QStringLiteral("second"));
  // Typing updates the search text at once, without a search, so Escape has a third value to
  // discard besides the two searched ones.
  dialog->GetFindWhatBox()->lineEdit()->setText(QStringLiteral("typed"));
  EXPECT_EQ(dialog->m_findWhatText, QStringLiteral("typed"));
  QTest::keyClick(dialog->GetFindWhatBox()->lineEdit(), Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
  // Escape goes back to the earliest text searched in this run, neither the latest one nor what
  // was typed.
  EXPECT_EQ(dialog->m_findWhatText, QStringLiteral("first"));
}

// The dialog's searches over a trace of fake functions in the trace window.
class FindInTraceWindow : public FindInTraceDialogTest {
 protected:
  void SetUp() override {
    FindInTraceDialogTest::SetUp();
    ResetStore();
    window = std::make_unique<CInstTraceWindow>();
    // Set before any instruction is added, so that the blocks are built with the fake functions.
    window->Model().SetFuncLookup(kFakeLookup);
    window->resize(700, 420);
    window->show();
    ASSERT_TRUE(WaitFor([&] { return window->IsVisible(); }));
    std::vector<U64> pcs;
    // Three functions of six instructions each, 18 addresses in running order, so the trace splits
    // into at least three blocks.
    for (U64 f = 1; f <= 3; ++f)
      for (int i = 0; i < 6; ++i) pcs.push_back(In(f, static_cast<U64>(i)));
    AddRead(pcs, HR_BREAKPOINT);
    window->ProcessTraceBuffer();
    ASSERT_GT(window->Model().GetFuncBlockCount(), 2);
    results = CFindResultsWindow::GetInstance();
  }
  void TearDown() override {
    // googletest runs TearDown even after a fatal failure in SetUp. The pointer is then still
    // null, and deleting null does nothing.
    delete results;
    window.reset();
    ResetStore();
    FindInTraceDialogTest::TearDown();
  }
  // The searched text of every row the window shows, top to bottom.
  QStringList ShownRowTexts() const {
    QStringList texts;
    const CInstTraceModel& m = window->Model();
    // The window shows the highest block index at the top, and within a block the highest
    // instruction first, so both loops count down.
    for (I64 f = m.GetFuncBlockCount() - 1; f >= 0; --f) {
      // A middle value of -1 addresses the block's header row. Collapsed blocks add only this row,
      // as their instructions are not on screen.
      texts << window->GetItemText(TRIPLE{f, -1, 0});
      if (m.GetFuncBlockAt(f)->Expanded)
        for (I64 r = m.GetFuncBlockInstCount(f) - 1; r >= 0; --r)
          texts << CInstTraceText::GetInstText(window->GetInstAddr(m.GetFuncBlockFirstInst(f) + r));
    }
    return texts;
  }
  QString ResultLine(int index) const {
    QString text;
    results->GetViewer()->GetStore()->GetLine(index, &text, nullptr);
    return text;
  }
  // Declared before the window, so it is constructed first and destroyed last.
  ScopedTraceSource source;
  std::unique_ptr<CInstTraceWindow> window;
  CFindResultsWindow* results = nullptr;
};

TEST_F(FindInTraceWindow, FindNextAndPreviousSelectMatchesAndStopAtTheEnds) {
  CFindInTraceDialog* dialog = CFindInTraceDialog::GetInstance();
  const QStringList rows = ShownRowTexts();
  // A text of the newest function's first instruction row, in the address column only.
  const QString address = rows.last().left(8);
  dialog->m_findWhatText = address;
  dialog->m_lookIn = TRACE_LOOK_IN_ADDR;
  // Starts on the header of the topmost block, so that the downward search has all the rows below
  // ahead of it.
  window->SelectItem(TRIPLE{window->Model().GetFuncBlockCount() - 1, -1, 0});
  dialog->OnButtonFindNextClicked();
  const TRIPLE found = window->GetCursor();
  // After a hit the anchor sits at the start of the match and the cursor at its end, so the eight
  // characters from the anchor column are the match itself.
  EXPECT_EQ(window->GetItemText(found).mid(window->GetAnchor().Column, 8), address);
  EXPECT_EQ(found.Column - window->GetAnchor().Column, 8);
  EXPECT_EQ(dialog->GetRunHistory(), QStringList{address});
  // Nothing further down: no wrap, the message, the selection kept.
  dialog->OnButtonFindNextClicked();
  EXPECT_EQ(window->GetCursor(), found);
  EXPECT_TRUE(CStatusBar::GetInstance()->currentMessage().endsWith(
      QStringLiteral(": no more occurence of \"") + address + QStringLiteral("\" found")))
      << CStatusBar::GetInstance()->currentMessage().toStdString();
  // An empty look-in set finds nothing, upwards either.
  dialog->m_lookIn = 0;
  dialog->OnButtonFindPrevClicked();
  EXPECT_EQ(window->GetCursor(), found);
  // A lone bracket as a regular expression finds nothing and says so.
  dialog->m_lookIn = TRACE_LOOK_IN_ALL;
  dialog->m_useRegexp = true;
  dialog->m_findWhatText = QStringLiteral("[");
  // Cleared so that the message checked below can only come from this click, not from the searches
  // before it.
  CStatusBar::GetInstance()->clearMessage();
  dialog->OnButtonFindPrevClicked();
  EXPECT_TRUE(
      CStatusBar::GetInstance()->currentMessage().contains(QStringLiteral("no more occurence of \"[\"")));
}

TEST_F(FindInTraceWindow, ReturnRunsFindAllWhoseCountAgreesWithPythonRe) {
  CFindInTraceDialog* dialog = CFindInTraceDialog::GetInstance();
  dialog->m_lookIn = TRACE_LOOK_IN_ALL;
  // The look-in set was assigned to the member directly; this brings the check boxes into line
  // with it before the dialog is used through the keyboard.
  dialog->ApplyOptionsToControls();
  dialog->show();
  ASSERT_TRUE(WaitFor([&] { return dialog->isVisible(); }));
  QTemporaryFile dump;
  ASSERT_TRUE(dump.open());
  dump.write(ShownRowTexts().join(QLatin1Char('\n')).toUtf8());
  // The file stays open here while Python reads it by name, so buffered text has to be written out
  // first.
  dump.flush();
  for (const char* text : {"0", "00", "unknown", "zzz"}) {
    // Return closes the dialog after each search, so it has to be shown again for every text.
    dialog->show();
    QLineEdit* edit = dialog->GetFindWhatBox()->lineEdit();
    edit->setText(QString::fromLatin1(text));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible()) << text;
    QProcess py;
    // The lookahead consumes nothing, so overlapping matches count: "00" in "000" gives 2, where a
    // plain pattern gives 1. re.escape keeps the text literal, and re.I matches the dialog's
    // search with Match Case off.
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import re,sys\np=re.compile('(?=(' + re.escape(sys.argv[2]) + '))', re.I)\n"
                             "print(sum(len(p.findall(l)) for l in open(sys.argv[1]).read().split('\\n')))"),
              dump.fileName(), QString::fromLatin1(text)});
    ASSERT_TRUE(py.waitForFinished(30000));
    const int expected = py.readAllStandardOutput().trimmed().toInt();
    // Each match has its own line, even when several lie in one row, plus two further lines, the
    // last of which is the total. A text without matches therefore still yields 2 lines.
    EXPECT_EQ(ShownLineCount(results), expected + 2) << text;
    EXPECT_EQ(ResultLine(ShownLineCount(results) - 1),
              QStringLiteral(" Matching Lines: ") + QString::number(expected))
        << text;
  }
  EXPECT_GT(ShownLineCount(results), 0);
  // The dialog with its sections open, for the shot folder.
  dialog->show();
  ASSERT_TRUE(WaitFor([&] { return dialog->isVisible(); }));
  const QByteArray shots = qgetenv("CORVANE_TRACE_SHOT_DIR");
  // The picture is saved only when the environment variable names a folder; an ordinary run writes
  // nothing.
  if (!shots.isEmpty())
    dialog->grab().save(
        QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("find_in_trace_dialog.png")));
  dialog->reject();
}
