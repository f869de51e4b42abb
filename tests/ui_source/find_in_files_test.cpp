// Find in files and the find results window: Find All over the firmware sources lists what Python's re
// finds at every start position (expected/find_all.txt, written by make_find_expected.py, which checks each
// search's lines against grep -n); find next and previous wrap through the documents as F3 and Shift+F3 do;
// result tabs open their matches in the source window, step, close and keep their labels; the options and
// the history persist; bad patterns match nothing.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>

#include "app/wiring.h"
#include "editor_test_support.h"
#include "foundation/app_data.h"
#include "foundation/app_quit.h"
#include "foundation/conversions.h"
#include "tests/ui_source/find_results_lines.h"
#include "ui/widgets/line_store.h"
#include "ui/widgets/small_views.h"
#include "ui/widgets/status_bar.h"
#include "ui/widgets/text_viewer.h"
#include "ui/windows/source/find_replace_dialog.h"
#include "ui/windows/source/find_results_window.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

namespace {

using HIT = std::tuple<std::string, int, int>;  // file relative to the firmware folder, line, column

struct SEARCH {
  std::string name, text, options;
  std::set<HIT> hits;
};

std::vector<SEARCH> ExpectedSearches() {
  std::vector<SEARCH> out;
  std::ifstream in(CORVANE_SOURCE_DIR "/tests/ui_source/expected/find_all.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) f.push_back(field);
    if (line.back() == '\t') f.emplace_back();
    if (f[0] == "search")
      out.push_back({f[1], f[2], f.size() > 3 ? f[3] : std::string(), {}});
    else
      out.back().hits.insert({f[0], std::stoi(f[1]), std::stoi(f[2])});
  }
  return out;
}

class FindInFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    Wiring_InstallAll();
    w = std::make_unique<CSourceWindow>();
    w->resize(600, 400);
    w->show();
    results = CFindResultsWindow::GetInstance();
    dialog = CFindReplaceDialog::GetInstance();
  }
  void TearDown() override {
    delete dialog;
    delete results;
    w.reset();
    Wiring_RemoveAll();
  }
  void SetOptions(bool matchCase, bool word, bool wildcards, bool regexp) {
    for (auto [name, on] :
         {std::pair{"checkBoxMatchCase", matchCase}, std::pair{"checkBoxMatchWholeWord", word},
          std::pair{"checkBoxUseWildcards", wildcards}, std::pair{"checkBoxUseRegexp", regexp}})
      dialog->findChild<QCheckBox*>(QLatin1String(name))->setChecked(on);
  }
  // As the find-in-files command does: the text in the find-what box too.
  void SetText(const QString& text) {
    dialog->m_findText = text;
    dialog->ApplySettingsToControls();
  }
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  // The result lines of the current tab.
  QList<const CFindingSrc*> Findings() {
    QList<const CFindingSrc*> out;
    CTextViewerStore* store = results->GetViewer()->GetStore();
    for (int i = 1; store && i + 1 < store->GetLineCount(); ++i)
      out << dynamic_cast<const CFindingSrc*>(store->GetLineObject(i));
    return out;
  }
  QString Line(int index) {
    QString text;
    results->GetViewer()->GetStore()->GetLine(index, &text, nullptr);
    return text;
  }

  QTemporaryDir dir;
  std::unique_ptr<CSourceWindow> w;
  CFindResultsWindow* results = nullptr;
  CFindReplaceDialog* dialog = nullptr;
};

// Every search of the table over "Current Project": the (file, line, column) set of Python's re, the count
// line, and the title naming the options.
TEST_F(FindInFiles, FindAllListsWhatPythonFinds) {
  ScopedPref tabs(PREF_TAB_SPACING, 4);
  const QString root = QStringLiteral(CORVANE_FIXTURE_DIR "/");
  QDir common(root + QStringLiteral("src/common"));
  QStringList paths;
  for (const QString& name :
       common.entryList({QStringLiteral("*.c"), QStringLiteral("*.h")}, QDir::Files, QDir::Name))
    paths << common.filePath(name);
  ASSERT_GE(paths.size(), 5);
  QMap<U32, std::string> relative;
  for (const QString& p : paths) relative[CSourceWindow::GetFileNo(p)] = p.mid(root.size()).toStdString();
  dialog->m_projectDocs = paths;
  dialog->m_lookIn = CFindReplaceDialog::LOOK_IN_PROJECT;
  dialog->ApplySettingsToControls();
  const std::vector<SEARCH> searches = ExpectedSearches();
  ASSERT_EQ(searches.size(), 8u);
  for (const SEARCH& s : searches) {
    SCOPED_TRACE(s.name);
    const auto has = [&s](char c) { return s.options.find(c) != std::string::npos; };
    SetOptions(has('c'), has('w'), has('u'), has('r'));
    SetText(QString::fromStdString(s.text));
    dialog->FindAll();
    std::set<HIT> ours;
    for (const CFindingSrc* f : Findings()) {
      ASSERT_TRUE(f);
      ours.insert({relative.value(f->m_FileNo), static_cast<int>(f->m_Line), static_cast<int>(f->m_Column)});
    }
    EXPECT_EQ(ours, s.hits);
    const int n = static_cast<int>(s.hits.size());
    EXPECT_EQ(Line(n + 1), QStringLiteral(" Matching Lines: ") + Util_FormatIntGrouped(n, true, false));
    EXPECT_EQ(results->GetTabWidget()->currentIndex(), 0);
    EXPECT_TRUE(Line(0).contains(QStringLiteral(", Current Project"))) << Line(0).toStdString();
    EXPECT_EQ(Line(0).contains(QLatin1String(", Whole Word")), has('w'));
    EXPECT_EQ(Line(0).contains(QLatin1String(", Use Regexp")), has('r'));
  }
  EXPECT_EQ(results->GetTabWidget()->count(), 8);
}

// A result line: file name, line in parentheses, the row, the match in the highlight colour; the count
// groups its digits; labels are cut at 16 characters.
TEST_F(FindInFiles, ResultLinesLabelsAndCount) {
  QByteArray many;
  for (int i = 0; i < 1234; ++i) many += "\tab\n";
  const QString path = Write(QStringLiteral("many.c"), many);
  w->Open(path);
  dialog->m_openDocs = {path};
  dialog->m_lookIn = CFindReplaceDialog::LOOK_IN_OPEN_DOCS;
  SetOptions(false, false, false, false);
  dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxShowFilePaths"))->setChecked(false);
  SetText(QStringLiteral("b"));
  dialog->FindAll();
  ASSERT_EQ(Findings().size(), 1234);
  const QString count = Util_FormatIntGrouped(1234, true, false);
  EXPECT_EQ(count.size(), 5) << "digit grouping";
  EXPECT_EQ(Line(1235), QStringLiteral(" Matching Lines: ") + count);
  ScopedPref tabs(PREF_TAB_SPACING, 4);
  dialog->FindAll();
  EXPECT_EQ(Line(3), QStringLiteral("many.c(3):      ab"));
  EXPECT_EQ(Findings()[2]->m_Column, 5u);
  QList<CFormattedTextLine::TextFormat_t> formats;
  results->GetViewer()->GetStore()->GetLine(3, nullptr, &formats);
  ASSERT_EQ(formats.size(), 1);
  EXPECT_EQ(formats[0].start, QStringLiteral("many.c(3):  ").size() + 5);
  EXPECT_EQ(formats[0].length, 1);

  struct LABEL {
    QString text, label;
  };
  const LABEL labels[] = {{QStringLiteral("0123456789abcdefg"), QStringLiteral("0123456789abcdef...")},
                          {QStringLiteral("0123456789abcdef"), QStringLiteral("0123456789abcdef")}};
  for (const LABEL& l : labels) {
    results->NewResultTab(l.text, QStringLiteral("title"), true);
    results->FinishResultTab();
    EXPECT_EQ(results->GetTabWidget()->tabText(0), l.label);
    EXPECT_EQ(results->GetTabWidget()->tabToolTip(0), l.text);
  }
  // A search without matches: title and a zero count.
  SetText(QStringLiteral("nowhere"));
  dialog->FindAll();
  EXPECT_EQ(ShownLineCount(results), 2);
  EXPECT_EQ(Line(1), QStringLiteral(" Matching Lines: 0"));
}

// Return and Show Source open the match with exactly it selected; stepping stops at the title and count.
TEST_F(FindInFiles, OpeningAndSteppingThroughResults) {
  const QString a = Write(QStringLiteral("a.c"), "int alpha;\nint beta_alpha;\n");
  const QString b = Write(QStringLiteral("b.c"), "void alpha(void);\n");
  w->Open(a);
  w->Open(b);
  dialog->m_openDocs = w->GetFilePaths();
  dialog->m_lookIn = CFindReplaceDialog::LOOK_IN_OPEN_DOCS;
  SetOptions(true, false, false, false);
  SetText(QStringLiteral("alpha"));
  dialog->FindAll();
  ASSERT_EQ(Findings().size(), 3);
  CTextViewer* viewer = results->GetViewer();
  viewer->SetCursorPos(QPoint(0, 2), false, false);
  results->show();
  QTest::keyClick(viewer->GetCanvas(), Qt::Key_Return);
  const CFindingSrc* second = Findings()[1];
  EXPECT_EQ(w->GetActiveFileNo(), second->m_FileNo);
  EXPECT_EQ(w->GetEditor()->GetSelectedText(), QStringLiteral("alpha"));
  EXPECT_EQ(w->GetEditor()->GetCursorPos().y(), static_cast<int>(second->m_Line) - 1);
  // Stepping: to the count line, where nothing opens, and no further.
  results->StepResult(1);
  EXPECT_EQ(viewer->GetCursorPos().y(), 3);
  const U32 shown = w->GetActiveFileNo();
  results->StepResult(1);
  results->StepResult(1);
  EXPECT_EQ(viewer->GetCursorPos().y(), 4);
  EXPECT_EQ(w->GetActiveFileNo(), shown);
  for (int i = 0; i < 6; ++i) results->StepResult(-1);
  EXPECT_EQ(viewer->GetCursorPos().y(), 0);
}

// A match in a file that is neither in the program nor open carries the file's name, and opening it opens
// the file, even after it was closed.
TEST_F(FindInFiles, ResultsOfAFileNeitherInTheProgramNorOpen) {
  const QString path = Write(QStringLiteral("loose.c"), "int x;\nint loose_one;\n");
  dialog->m_projectDocs = {path};
  dialog->m_lookIn = CFindReplaceDialog::LOOK_IN_PROJECT;
  SetOptions(false, false, false, false);
  dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxShowFilePaths"))->setChecked(false);
  SetText(QStringLiteral("loose"));
  dialog->FindAll();
  ASSERT_EQ(Findings().size(), 1);
  EXPECT_EQ(Line(1), QStringLiteral("loose.c(2):  int loose_one;"));
  results->GetViewer()->SetCursorPos(QPoint(0, 1), false, false);
  results->ShowCurrentResult();
  EXPECT_EQ(w->GetActiveFile().Path, path);
  EXPECT_EQ(w->GetEditor()->GetSelectedText(), QStringLiteral("loose"));
  w->CloseAll();
  results->ShowCurrentResult();
  EXPECT_EQ(w->GetActiveFile().Path, path);
  EXPECT_EQ(w->GetEditor()->GetSelectedText(), QStringLiteral("loose"));
  dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxShowFilePaths"))->setChecked(true);
}

// Quitting during a search ends it at the next row: the tab still closes with its count line, find next
// finds nothing and moves nothing.
TEST_F(FindInFiles, QuittingEndsASearch) {
  const QString a = Write(QStringLiteral("qa.c"), "hit hit;\nhit;\nhit;\n");
  const QString b = Write(QStringLiteral("qb.c"), "hit;\n");
  dialog->m_projectDocs = {a, b};
  dialog->m_lookIn = CFindReplaceDialog::LOOK_IN_PROJECT;
  SetOptions(false, false, false, false);
  SetText(QStringLiteral("hit"));
  dialog->FindAll();
  EXPECT_EQ(Findings().size(), 5);
  App_SetQuitting(true);
  dialog->FindAll();
  const QList<const CFindingSrc*> found = Findings();
  EXPECT_EQ(found.size(), 2);  // the first row's, then the search stops
  EXPECT_EQ(Line(ShownLineCount(results) - 1), QStringLiteral(" Matching Lines: 2"));
  w->Open(a);
  w->SetCursorTextPos(QPoint(0, 1));
  w->OnActionFindNextTriggered();
  EXPECT_EQ(w->GetEditor()->GetCursorPos(), QPoint(0, 1));
  EXPECT_FALSE(w->IsEscapeKeyOpActive());
  App_SetQuitting(false);
  w->OnActionFindNextTriggered();
  EXPECT_EQ(w->GetEditor()->GetSelectedText(), QStringLiteral("hit"));
}

// Close All But This with five tabs, the third current; a trace tab goes with new trace data, source tabs
// stay.
TEST_F(FindInFiles, ClosingTabs) {
  for (const char* t : {"one", "two", "three", "four", "five"}) {
    results->NewResultTab(QLatin1String(t), QStringLiteral("title"), true);
    results->FinishResultTab();
  }
  QTabBar* bar = results->GetTabWidget()->tabBar();
  ASSERT_EQ(bar->tabText(0), QStringLiteral("five"));
  results->resize(900, 300);
  results->show();
  QApplication::processEvents();
  QTest::mousePress(bar, Qt::RightButton, Qt::NoModifier, bar->tabRect(2).center());
  ASSERT_EQ(bar->currentIndex(), 2) << bar->tabRect(2).x() << "," << bar->tabRect(2).width() << " bar "
                                    << bar->width() << "x" << bar->height() << " widget "
                                    << results->GetTabWidget()->width() << "x"
                                    << results->GetTabWidget()->height();
  results->RunTabMenuEntry(1);
  ASSERT_EQ(bar->count(), 1);
  EXPECT_EQ(bar->tabText(0), QStringLiteral("three"));
  EXPECT_EQ(ShownLineCount(results), 2);

  for (const char* t : {"trace1", "src1", "trace2"}) {
    results->NewResultTab(QLatin1String(t), QStringLiteral("title"), std::string(t).rfind("src", 0) == 0);
    results->FinishResultTab();
  }
  results->CloseTraceResultTabs();
  QStringList left;
  for (int i = 0; i < bar->count(); ++i) left << bar->tabText(i);
  EXPECT_EQ(left, (QStringList{"src1", "three"}));
  EXPECT_EQ(ShownLineCount(results), 2);
  results->Clear();
  EXPECT_TRUE(results->IsEmpty());
  EXPECT_EQ(ShownLineCount(results), 0);
}

// Find next and previous: one document wraps to its top; backward goes on in the next document of the list
// from its end; an empty first match counts as none; nothing found puts message 243 in the status bar.
TEST_F(FindInFiles, FindNextAndPreviousWrap) {
  const QString a = Write(QStringLiteral("a.c"), "x = 1;\nkey here\n");
  const QString b = Write(QStringLiteral("b.c"), "key one\nnone\nlast key\n");
  w->Open(a);
  w->Open(b);
  dialog->m_openDocs = {a, b};
  SetOptions(false, false, false, false);
  QList<std::tuple<U32, QPoint, int>> found;
  QObject::connect(dialog, &CFindReplaceDialog::MatchFound, dialog, [&found](U32 f, QPoint p, int n) {
    found.append({f, p, n});
  });
  struct CASE {
    const char* what;
    int lookIn;
    const char* text;
    QString path;
    QPoint start;
    bool backwards;
    QString expectPath;
    QPoint expect;  // (-1, -1): nothing found
  };
  const CASE cases[] = {
      {"one document wraps to its top", 0, "key", b, QPoint(6, 2), false, b, QPoint(0, 0)},
      {"forward within the row", 0, "key", b, QPoint(0, 2), false, b, QPoint(5, 2)},
      {"backward before a match", 0, "key", b, QPoint(5, 2), true, b, QPoint(0, 0)},
      {"backward at column 0 goes to the row above", 0, "key", b, QPoint(0, 2), true, b, QPoint(0, 0)},
      {"backward on in the next document from its end", 1, "key", b, QPoint(0, 0), true, a, QPoint(0, 1)},
      {"forward on in the next document", 1, "one", a, QPoint(0, 0), false, b, QPoint(4, 0)},
      {"nothing anywhere", 1, "absent", a, QPoint(0, 0), false, QString(), QPoint(-1, -1)},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    found.clear();
    dialog->m_lookIn = c.lookIn;
    dialog->SetCurrentDocument(c.path);
    dialog->m_backwards = c.backwards;
    dialog->FindFrom(QLatin1String(c.text), c.path, c.start);
    dialog->m_backwards = false;
    if (c.expect.x() < 0) {
      EXPECT_TRUE(found.isEmpty());
      EXPECT_TRUE(CStatusBar::GetInstance()->currentMessage().contains(
          QStringLiteral("no occurence of \"%1\" found").arg(QLatin1String(c.text))))
          << CStatusBar::GetInstance()->currentMessage().toStdString();
      continue;
    }
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(std::get<0>(found[0]), CSourceWindow::GetFileNo(c.expectPath));
    EXPECT_EQ(std::get<1>(found[0]), c.expect);
  }
  // A pattern whose first match is empty counts as no match, the document searched twice.
  SetOptions(true, false, false, true);
  found.clear();
  dialog->m_lookIn = 0;
  dialog->SetCurrentDocument(b);
  dialog->FindFrom(QStringLiteral("x*"), b, QPoint(0, 0));
  EXPECT_TRUE(found.isEmpty());
  // F3 from the source window selects the match; after the dialog closes F3 finds the last searched text.
  SetOptions(false, false, false, false);
  dialog->m_lookIn = 0;
  w->Open(b);
  w->SetCursorTextPos(QPoint(1, 0));
  dialog->FindFrom(QStringLiteral("last"), QString(), QPoint(0, 0));
  dialog->GetFindWhatBox()->setEditText(QStringLiteral("unconfirmed"));
  dialog->reject();
  EXPECT_EQ(dialog->m_findText, QStringLiteral("last"));
  w->SetCursorTextPos(QPoint(0, 0));
  w->OnActionFindNextTriggered();
  EXPECT_EQ(w->GetEditor()->GetSelectedText(), QStringLiteral("last"));
}

// Bad input: an invalid expression and an unreadable document find nothing and break nothing.
TEST_F(FindInFiles, BadPatternsAndDocumentsFindNothing) {
  const QString a = Write(QStringLiteral("a.c"), "((( x\n");
  dialog->m_openDocs = {a, dir.filePath(QStringLiteral("missing.c"))};
  dialog->m_lookIn = CFindReplaceDialog::LOOK_IN_OPEN_DOCS;
  SetOptions(true, false, false, true);
  SetText(QStringLiteral("((("));
  dialog->FindAll();
  EXPECT_TRUE(Findings().isEmpty());
  EXPECT_EQ(Line(1), QStringLiteral(" Matching Lines: 0"));
  SetOptions(true, false, false, false);
  dialog->FindAll();
  EXPECT_EQ(Findings().size(), 1) << Line(0).toStdString() << " / " << Line(1).toStdString();
}

// The pattern kinds: plain text stands for itself, whole word, wildcards over "/" and regular expressions;
// at most one of the three option boxes is checked; find all counts every start position.
TEST_F(FindInFiles, PatternsAndExclusiveOptions) {
  struct CASE {
    const char* text;
    FIND_OPTIONS options;
    const char* row;
    QList<QPair<int, int>> hits;
  };
  const CASE cases[] = {
      {"aa", {}, "aaaa", {{0, 2}, {1, 2}, {2, 2}}},
      {"A.b", {}, "a.b axb", {{0, 3}}},
      {"n", {false, true, false, false}, "n in an n_x n", {{0, 1}, {12, 1}}},
      {"//*", {false, false, true, false}, "x; // c // d", {{3, 9}, {8, 4}}},
      {"x*", {true, false, false, true}, "abxxc", {{2, 2}, {3, 1}}},
      {"(", {true, false, false, true}, "(((", {}},
      {"Key", {true, false, false, false}, "key Key", {{4, 3}}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CFindReplaceDialog::FindAllInRow(
                  CFindReplaceDialog::BuildPattern(QLatin1String(c.text), c.options), QLatin1String(c.row)),
              c.hits);
  }
  SetOptions(false, false, false, true);
  dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxMatchWholeWord"))->setChecked(true);
  EXPECT_FALSE(dialog->GetOptions().RegExp);
  EXPECT_TRUE(dialog->GetOptions().WholeWord);
  dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxUseWildcards"))->setChecked(true);
  EXPECT_FALSE(dialog->GetOptions().WholeWord);
  EXPECT_TRUE(dialog->GetOptions().Wildcards);
}

// The options, the look-in choice, the anchor and the history survive a restart of the dialog.
TEST_F(FindInFiles, SettingsSurviveARestart) {
  SetOptions(true, false, true, false);
  dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxShowFilePaths"))->setChecked(false);
  dialog->GetLookInBox()->setCurrentIndex(2);
  SetText(QStringLiteral("first"));
  dialog->FindAll();
  SetText(QStringLiteral("second"));
  dialog->FindAll();
  delete dialog;
  EXPECT_EQ(AppData_GetValue({QStringLiteral("AppData"), QStringLiteral("FindReplaceDialog")},
                             QStringLiteral("LookInText"))
                .toInt(),
            2);
  dialog = CFindReplaceDialog::GetInstance();
  EXPECT_TRUE(dialog->GetOptions().MatchCase);
  EXPECT_TRUE(dialog->GetOptions().Wildcards);
  EXPECT_FALSE(dialog->GetShowFilePaths());
  EXPECT_EQ(dialog->m_lookIn, 2);
  EXPECT_EQ(dialog->GetLookInBox()->currentText(), QStringLiteral("Current Project"));
  EXPECT_EQ(Util_ComboBoxItemTexts(dialog->GetFindWhatBox()).mid(0, 2), (QStringList{"second", "first"}));
  SetOptions(false, false, false, false);
  dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxShowFilePaths"))->setChecked(true);
  dialog->GetLookInBox()->setCurrentIndex(0);
}

// The thirteen settings in the program's settings store, as Python's INI reader reads them, and back after a
// restart that reads the store afresh.
TEST_F(FindInFiles, SettingsInTheStoreAsPythonReadsThem) {
  delete dialog;
  QWidget parent;
  parent.setGeometry(100, 100, 900, 700);
  parent.show();
  dialog = new CFindReplaceDialog(&parent);
  SetOptions(true, false, false, true);
  dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxSearchAsmCode"))->setChecked(true);
  dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxShowFilePaths"))->setChecked(false);
  dialog->GetLookInBox()->setCurrentIndex(1);
  for (const char* name : {"buttonFindOptions", "buttonResultOptions"})
    QTest::mouseClick(dialog->findChild<QWidget*>(QLatin1String(name)), Qt::LeftButton);
  SetText(QStringLiteral("a, b"));
  dialog->FindAll();
  SetText(QStringLiteral("needle"));
  dialog->FindAll();
  dialog->show();
  // Near the parent's bottom-right corner: that corner anchors it.
  const QSize size = dialog->frameGeometry().size();
  dialog->move(parent.mapToGlobal(QPoint(900 - size.width() - 45, 700 - size.height() - 70)));
  dialog->StoreAnchor();
  ASSERT_EQ(dialog->GetAnchor(), 2);
  const QPointF offset = dialog->GetAnchorOffset();
  delete dialog;  // the settings are written when the dialog goes, and the store at exit
  dialog = nullptr;
  ASSERT_TRUE(AppData_Save());

  const QString store =
      QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/TARVEX/Corvane.conf");
  QProcess python;
  python.setProcessChannelMode(QProcess::MergedChannels);
  python.start(QStringLiteral("python3"),
               {QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_source/find_settings.py"), store});
  ASSERT_TRUE(python.waitForFinished(120000));
  const QString output = QString::fromUtf8(python.readAll());
  ASSERT_EQ(python.exitCode(), 0) << output.toStdString();
  const QStringList expected = {
      QStringLiteral("Anchor=2"),
      QStringLiteral("AnchorOffset=%1 %2").arg(offset.x()).arg(offset.y()),
      QStringLiteral("FindOptionsVisible=true"),
      QStringLiteral("FindWhatText=needle"),
      QStringLiteral("LookInText=1"),
      QStringLiteral("MatchCaseChecked=true"),
      QStringLiteral("MatchWholeWordChecked=false"),
      QStringLiteral("ResultOptionsVisible=true"),
      QStringLiteral("SearchHistory=needle|a, b"),
      QStringLiteral("SearchInlineAsmCode=true"),
      QStringLiteral("ShowFilePaths=false"),
      QStringLiteral("UseRegexpChecked=true"),
      QStringLiteral("UseWildcardsChecked=false"),
  };
  QStringList lines = output.trimmed().split(QLatin1Char('\n'));
  // The history may hold earlier tests' texts after these two.
  for (QString& line : lines)
    if (line.startsWith(QLatin1String("SearchHistory="))) line = line.section(QLatin1Char('|'), 0, 1);
  EXPECT_EQ(lines, expected) << output.toStdString();

  // The next start: the store read afresh, a new dialog.
  AppData.clear();
  AppData_Load();
  dialog = CFindReplaceDialog::GetInstance();
  EXPECT_TRUE(dialog->GetOptions().MatchCase);
  EXPECT_TRUE(dialog->GetOptions().RegExp);
  EXPECT_FALSE(dialog->GetOptions().WholeWord);
  EXPECT_TRUE(dialog->GetSearchAsmCode());
  EXPECT_FALSE(dialog->GetShowFilePaths());
  EXPECT_EQ(dialog->m_lookIn, 1);
  EXPECT_EQ(dialog->m_findText, QStringLiteral("needle"));
  EXPECT_EQ(dialog->GetAnchor(), 2);
  EXPECT_EQ(dialog->GetAnchorOffset(), offset);
  EXPECT_TRUE(dialog->findChild<QWidget*>(QStringLiteral("frameFindOptions"))->isVisibleTo(dialog));
  EXPECT_EQ(Util_ComboBoxItemTexts(dialog->GetFindWhatBox()).mid(0, 2), (QStringList{"needle", "a, b"}));
  SetOptions(false, false, false, false);
  dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxSearchAsmCode"))->setChecked(false);
  dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxShowFilePaths"))->setChecked(true);
  dialog->GetLookInBox()->setCurrentIndex(0);
}

// The anchor is the nearest of the five points; ties go to the earlier corner.
TEST(FindDialogAnchor, NearestCornerWins) {
  const QRect parent(0, 0, 1000, 800);
  struct CASE {
    QRect dialog;
    int anchor;
  };
  const CASE cases[] = {
      {QRect(10, 10, 200, 100), 0},  {QRect(790, 10, 200, 100), 1},  {QRect(790, 690, 200, 100), 2},
      {QRect(10, 690, 200, 100), 3}, {QRect(400, 350, 200, 100), 4}, {QRect(0, 0, 1000, 800), 0},
  };
  for (const CASE& c : cases) EXPECT_EQ(CFindReplaceDialog::ComputeAnchor(c.dialog, parent), c.anchor);
}

}  // namespace
