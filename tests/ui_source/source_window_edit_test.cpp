// The source window's smaller commands and queries: the caret text, go to line through its input dialog,
// next and previous document with and without the switcher, cut and paste, the include file under the
// caret (opened, or refused with "Invalid parameter"), the font, colour and preference reactions, the
// selection overrides, F3 and Shift+F3 while the quick-find popup is open; and the find results window's
// trace results.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "../ui_widgets/modal_driver.h"
#include "app/wiring.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "editor_test_support.h"
#include "foundation/file_finder.h"
#include "tests/ui_source/find_results_lines.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/doc_tab_widget.h"
#include "ui/widgets/input_dialog.h"
#include "ui/widgets/line_store.h"
#include "ui/widgets/quick_find_widget.h"
#include "ui/widgets/small_views.h"
#include "ui/widgets/src_tokenizer.h"
#include "ui/widgets/text_viewer.h"
#include "ui/windows/source/find_results_window.h"
#include "ui/windows/source/side_bar.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

namespace {

int Cmd(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

// The window's own commands, which have no script names, by their actions' names.
const std::map<std::string, int> kCmd = {
    {"actionSrcFindNext", 292},
    {"actionSrcFindPrev", 294},
    {"actionSrcShowNextDocument", 295},
    {"actionSrcShowPrevDocument", 296},
    {"actionSrcShowLine", 297},
    {"actionSrcCut", 315},
    {"actionSrcPaste", 316},
};

class SourceWindowEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    Wiring_InstallAll();
    w = std::make_unique<CSourceWindow>();
    w->resize(600, 400);
    w->show();
  }
  void TearDown() override {
    w.reset();
    Wiring_RemoveAll();
  }
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  // Documents a.c, b.c, ... opened in that order, each appended at the end of the tab row.
  QStringList OpenDocs(int count) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
      paths << Write(QString(QChar('a' + i)) + QStringLiteral(".c"), "int x;\n");
      w->Open(paths.last(), DOC_OPEN_MODE_APPEND);
    }
    w->SetCurrentTab(0);
    return paths;
  }
  int Current() const { return w->GetTabWidget()->currentIndex(); }

  QTemporaryDir dir;
  std::unique_ptr<CSourceWindow> w;
};

// The caret text: row and column one-based, two blanks between; no caret reads as the status bar's start.
TEST_F(SourceWindowEdit, CursorInfoText) {
  const struct {
    CURSOR_INFO info;
    const char* text;
  } cases[] = {
      {{4, 9}, "Ln 10  Ch 5"},
      {{0, 0}, "Ln 1  Ch 1"},
      {{-1, -1}, "Ln 0  Ch 0"},
      {{119, 99999}, "Ln 100000  Ch 120"},
  };
  for (const auto& c : cases) EXPECT_EQ(CSourceWindow::GetCursorInfoStr(c.info), QLatin1String(c.text));
  w->Open(Write(QStringLiteral("x.c"), "int a;\n  int bb;\n"));
  w->SetCursorTextPos(QPoint(3, 1));
  EXPECT_EQ(w->GetStatusText(), QStringLiteral("Ln 2  Ch 4"));
}

// The active document's rows by location; other files, unknown lines and no document give empty texts.
TEST_F(SourceWindowEdit, ActiveDocTextLineAndCaretQueries) {
  EXPECT_EQ(w->GetActiveDocTextLine(CSrcLoc{1, 1, 0, 0}), QString());
  const QString path = Write(QStringLiteral("q.c"), "first;\n\tsecond_word(x);\nlast");
  w->Open(path);
  const U32 no = CSourceWindow::GetFileNo(path);
  const struct {
    U32 fileNo;
    U32 line;
    QString text;
  } cases[] = {
      {no, 1, QStringLiteral("first;")},
      {no, 2, QStringLiteral("    second_word(x);")},  // tabs expanded as the editor shows them
      {no, 3, QStringLiteral("last")},                 // no final line feed
      {no, 4, QString()},
      {no + 1, 1, QString()},
  };
  ScopedPref tabs(PREF_TAB_SPACING, 4);
  w->SetPreference(PREF_TAB_SPACING, 4);
  for (const auto& c : cases)
    EXPECT_EQ(w->GetActiveDocTextLine(CSrcLoc{c.fileNo, c.line, 0, 0}), c.text) << c.line;

  w->SetCursorTextPos(QPoint(6, 1));
  EXPECT_EQ(w->GetCursorTextPos(), QPoint(6, 1));
  EXPECT_EQ(w->GetWordUnderCursor(), QStringLiteral("second_word"));
  EXPECT_EQ(w->GetFileNameUnderCursor(), QString());
  EXPECT_EQ(w->GetTextPosAt(w->GetTextEditor()->GetCursorPoint(QPoint(6, 1)) + QPoint(1, 1)), QPoint(6, 1));
  EXPECT_EQ(w->GetWindowPos(QPoint(6, 1)), w->GetTextEditor()->GetCursorPoint(QPoint(6, 1)) +
                                               w->GetTextEditor()->mapTo(w.get(), QPoint(0, 0)));

  // Selection overrides: Escape has something to cancel only while a selection spans characters.
  EXPECT_FALSE(w->IsEscapeKeyOpActive());
  w->SelectText(QPoint(4, 1), 6);
  EXPECT_TRUE(w->IsEscapeKeyOpActive());
  EXPECT_EQ(w->GetSelectedText(), QStringLiteral("second"));
  w->CancelOperation();
  EXPECT_FALSE(w->IsEscapeKeyOpActive());
  EXPECT_EQ(w->GetSelectedText(), QString());
  w->SelectAll();
  EXPECT_TRUE(w->GetSelectedText().startsWith(QStringLiteral("first;")));
  w->UnselectAll();
  EXPECT_FALSE(w->IsEscapeKeyOpActive());
  w->RemoveCursor();
  EXPECT_EQ(w->GetCursorTextPos(), QPoint(-1, -1));
  EXPECT_EQ(w->GetActiveFile().CursorPos, QPoint(-1, -1));
}

// Go To Line asks in an input dialog titled from the action, starting at "1"; what is accepted runs
// Show.Line (its slot belongs to the main window; the command's text is what reaches it here), a cancel
// runs nothing.
TEST_F(SourceWindowEdit, GoToLineAsksAndRunsShowLine) {
  QAction* showLine = CmdTable_GetAction(180);
  QStringList runs;
  QAction standIn;  // Show.Line's own action while no main window binds it
  if (!showLine) {
    CmdTable_BindAction(180, &standIn);
    showLine = &standIn;
  }
  QObject::connect(showLine, &QAction::triggered, [&] { runs << CmdTable_GetActionArgs(180).join(','); });
  w->Open(Write(QStringLiteral("g.c"), "a\nb\nc\n"));

  QString title, group, start;
  {
    CModalDriver driver([&](QDialog* d) {
      auto* input = qobject_cast<CInputDialog*>(d);
      if (!input) return false;
      title = input->windowTitle();
      group = input->GetGroupBox()->isVisible() ? input->GetGroupBox()->title() : QString();
      start = input->GetLineEdit()->text();
      input->GetLineEdit()->setText(QStringLiteral("0x10"));
      input->GetButtonBox()->button(QDialogButtonBox::Ok)->click();
      return true;
    });
    CmdTable_TriggerCommand(kCmd.at("actionSrcShowLine"));
  }
  EXPECT_EQ(title, QStringLiteral("Go To Line"));
  EXPECT_EQ(group, QStringLiteral("Line"));
  EXPECT_EQ(start, QStringLiteral("1"));
  EXPECT_EQ(runs, QStringList{QStringLiteral("0x10")});
  {
    CModalDriver driver([&](QDialog* d) {
      auto* input = qobject_cast<CInputDialog*>(d);
      if (!input) return false;
      input->GetButtonBox()->button(QDialogButtonBox::Cancel)->click();
      return true;
    });
    CmdTable_TriggerCommand(kCmd.at("actionSrcShowLine"));
  }
  EXPECT_EQ(runs.size(), 1);
}

// Ctrl+Tab and Ctrl+Shift+Tab: tab order with wrap, nothing with one tab; with the switcher enabled its
// list row is chosen (1 of two or more documents, 0 of one; previous: the last) and it is shown, and its
// pick opens the document.
TEST_F(SourceWindowEdit, NextAndPreviousDocument) {
  {
    ScopedPref cycle(PREF_DOC_TAB_CYCLE_WIDGET_ENABLED, 0);
    OpenDocs(1);
    CmdTable_TriggerCommand(kCmd.at("actionSrcShowNextDocument"));
    EXPECT_EQ(Current(), 0);
    w->CloseAll();
    OpenDocs(3);
    const struct {
      const char* command;
      int from, to;
    } cases[] = {
        {"actionSrcShowNextDocument", 0, 1},
        {"actionSrcShowNextDocument", 2, 0},
        {"actionSrcShowPrevDocument", 1, 0},
        {"actionSrcShowPrevDocument", 0, 2},
    };
    for (const auto& c : cases) {
      w->SetCurrentTab(c.from);
      CmdTable_TriggerCommand(kCmd.at(c.command));
      EXPECT_EQ(Current(), c.to) << c.command << " from " << c.from;
      EXPECT_EQ(w->GetActiveFile().Path, w->GetTabFilePath(c.to));
    }
    w->CloseAll();
  }
  ScopedPref cycle(PREF_DOC_TAB_CYCLE_WIDGET_ENABLED, 1);
  const struct {
    int docs;
    const char* command;
    int row;
  } rows[] = {
      {1, "actionSrcShowNextDocument", 0},
      {2, "actionSrcShowNextDocument", 1},
      {3, "actionSrcShowNextDocument", 1},
      {3, "actionSrcShowPrevDocument", 2},
  };
  for (const auto& r : rows) {
    const QStringList paths = OpenDocs(r.docs);
    CDocTabWidget* switcher = w->GetDocTabWidget();
    ASSERT_NE(switcher, nullptr);
    ASSERT_EQ(switcher->GetListWidget()->count(), r.docs);
    CmdTable_TriggerCommand(kCmd.at(r.command));
    EXPECT_EQ(switcher->GetListWidget()->currentRow(), r.row) << r.docs << " " << r.command;
    EXPECT_TRUE(switcher->isVisible());
    EXPECT_EQ(Current(), 0);  // the tab changes only when the user picks
    // Releasing Ctrl picks the selected document.
    const QString picked = switcher->GetCurrentPath();
    QTest::keyRelease(switcher, Qt::Key_Control);
    EXPECT_FALSE(switcher->isVisible());
    EXPECT_EQ(w->GetActiveFile().Path, picked);
    w->CloseAll();
    EXPECT_EQ(switcher->GetListWidget()->count(), 0);
  }
}

// Cut and paste are the editor's Ctrl+X and Ctrl+V in edit mode.
TEST_F(SourceWindowEdit, CutAndPasteThroughTheCommands) {
  const QString path = Write(QStringLiteral("c.c"), "alpha beta\n");
  w->Open(path);
  w->GetEditor()->GetCanvas()->setFocus();
  QTest::keyClick(w->GetEditor()->GetCanvas(), Qt::Key_End);
  QTest::keyClicks(w->GetEditor()->GetCanvas(), QStringLiteral(" gamma"));
  w->SelectText(QPoint(0, 0), 6);
  CmdTable_TriggerCommand(kCmd.at("actionSrcCut"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("alpha "));
  EXPECT_EQ(w->GetDocText(path), QStringLiteral("beta gamma\n"));
  w->SetCursorTextPos(QPoint(10, 0));
  CmdTable_TriggerCommand(kCmd.at("actionSrcPaste"));
  EXPECT_EQ(w->GetDocText(path), QStringLiteral("beta gammaalpha \n"));
}

// Source.OpenIncludeFile: a program source file named by the caret's include directive is offered by its
// file name and opened; a system header is not offered; a name that resolves to no file fails with
// "Invalid parameter" and opens nothing.
TEST_F(SourceWindowEdit, OpenIncludeFile) {
  ELFW_InstallStoreParts();
  ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf")), 0);
  CFileFinder::Instance()->AddSearchPath(QStringLiteral(CORVANE_FIXTURE_DIR "/src/common"));
  const int id = Cmd("Source.OpenIncludeFile");
  QAction* action = CmdTable_GetAction(id);
  ASSERT_NE(action, nullptr);

  // An include of a file the program was not built from.
  w->Open(Write(QStringLiteral("other.c"), "#include <not_in_the_program.h>\n"));
  w->SetCursorTextPos(QPoint(12, 0));
  ASSERT_EQ(w->GetFileNameUnderCursor(), QStringLiteral("not_in_the_program.h"));
  w->UpdateActions();
  EXPECT_FALSE(action->isVisible());
  EXPECT_EQ(action->text(), QStringLiteral("Open Incl&ude File"));

  w->Open(QStringLiteral(CORVANE_FIXTURE_DIR "/src/common/main.c"));
  w->SetCursorTextPos(QPoint(12, 2));  // #include "firmware.h"
  w->UpdateActions();
  EXPECT_TRUE(action->isVisible());
  EXPECT_EQ(action->text(), QStringLiteral("Open firmware.h"));
  EXPECT_EQ(CmdTable_GetActionArgs(id), QStringList{QStringLiteral("firmware.h")});
  CmdTable_TriggerCommand(id);
  EXPECT_EQ(CmdTable_GetCommandError(id), QString());
  EXPECT_EQ(w->GetActiveFile().FileName, QStringLiteral("firmware.h"));

  const int before = w->GetDocumentCount();
  // Names given with the command available (as on an include line): the ones that resolve to no file.
  for (const QString& bad : {QStringLiteral("nosuch.h"), QString()}) {
    CmdTable_ResetCommandState(id);
    CmdTable_SetCommandEnabled(id, true);
    EXPECT_EQ(bad.isEmpty() ? CmdTable_ExecuteCommand(id) : CmdTable_ExecuteCommand(id, bad), -1)
        << bad.toStdString();
    EXPECT_TRUE(CmdTable_GetCommandError(id).startsWith(QStringLiteral("Invalid parameter")))
        << CmdTable_GetCommandResult(id) << CmdTable_GetCommandError(id).toStdString();
    EXPECT_EQ(w->GetDocumentCount(), before);
    EXPECT_EQ(w->GetActiveFile().FileName, QStringLiteral("firmware.h"));
  }
  CmdTable_ResetCommandState(id);
  ELFW_Close();
}

// Fonts: the source font's size chooses the antialiasing preference and gives the side bar its rows; the
// font-size panel's size goes to the font registry.
TEST_F(SourceWindowEdit, FontReactions) {
  w->Open(Write(QStringLiteral("f.c"), "int a;\n"));
  const QFont saved = Util_GetFont(FONT_SRC_CODE);
  const struct {
    int points;
    QFont::StyleStrategy strategy;
  } cases[] = {{5, QFont::PreferAntialias}, {6, QFont::PreferDefault}, {14, QFont::PreferDefault}};
  for (const auto& c : cases) {
    QFont font(QStringLiteral("DejaVu Sans Mono"), c.points);
    w->SetFont(FONT_SRC_CODE, font);
    EXPECT_EQ(w->GetTextEditor()->font().styleStrategy() & 0xFF, c.strategy) << c.points;
    EXPECT_EQ(w->GetSideBar()->m_rowHeight, qMax(1, w->GetTextEditor()->GetRowHeight())) << c.points;
  }
  const int small = w->GetTextEditor()->GetRowHeight();
  w->OnFontSizeChanged(20);
  EXPECT_EQ(Util_GetCurrentFont(FONT_SRC_CODE).pointSize(), 20);
  EXPECT_GT(w->GetTextEditor()->GetRowHeight(), small);
  // Another role leaves the editor's font alone.
  const QFont before = w->GetTextEditor()->font();
  QFont other(QStringLiteral("DejaVu Serif"), 7);
  w->SetFont(FONT_CONSOLE, other);
  EXPECT_EQ(w->GetTextEditor()->font(), before);
  Util_SetFont(FONT_SRC_CODE, saved, false);
  QFont restore = saved;
  w->SetFont(FONT_SRC_CODE, restore);
}

// Preferences reach the editor and the side bar; the header bar's margin follows the lock.
TEST_F(SourceWindowEdit, PreferenceReactions) {
  w->Open(Write(QStringLiteral("p.c"), "\tx;\n"));
  CSourceEditor* e = w->GetTextEditor();
  auto* spacer = w->findChild<QWidget*>(QStringLiteral("spacerWidget"));
  ASSERT_NE(spacer, nullptr);
  const struct {
    int id;
    I64 value;
    std::function<bool()> holds;
  } cases[] = {
      {PREF_LINE_NUMBER_FREQ, 0, [&] { return !e->GetShowLineNumbers(); }},
      {PREF_LINE_NUMBER_FREQ, 3, [&] { return e->GetShowLineNumbers(); }},
      {PREF_TAB_SPACING, 8, [&] { return e->GetRowText(0) == QStringLiteral("        x;"); }},
      {PREF_TAB_SPACING, 2, [&] { return e->GetRowText(0) == QStringLiteral("  x;"); }},
      {PREF_LOCK_HEADER_BAR, 1, [&] { return spacer->maximumWidth() == 0; }},
      {PREF_LOCK_HEADER_BAR, 0, [&] { return spacer->minimumWidth() == e->GetRowHeight() + 1; }},
  };
  for (const auto& c : cases) {
    ScopedPref pref(c.id, c.value);
    w->SetPreference(c.id, c.value);
    EXPECT_TRUE(c.holds()) << SysVar_GetName(c.id).toStdString() << "=" << c.value;
  }
  // The side bar's columns: the execution counts widen it, the icon column goes.
  CSideBar* bar = w->GetSideBar();
  const int icons = bar->GetIconColumnWidth();
  ASSERT_GT(icons, 0);
  EXPECT_EQ(bar->CalcWidth(), icons);
  w->SetPreference(PREF_SHOW_EXEC_COUNTERS_SRC, 1);
  EXPECT_GT(bar->CalcWidth(), icons);
  w->SetPreference(PREF_SHOW_EXEC_COUNTERS_SRC, 0);
  EXPECT_EQ(bar->CalcWidth(), icons);
  w->SetPreference(PREF_SHOW_BP_BAR_SRC, 0);
  EXPECT_LT(bar->GetIconColumnWidth(), icons);
  w->SetPreference(PREF_SHOW_BP_BAR_SRC, 1);
  EXPECT_EQ(bar->GetIconColumnWidth(), icons);
}

// The line-number submenu: one checkable entry per value name, the current one checked, the index as data.
TEST_F(SourceWindowEdit, LineNumberSubmenu) {
  ScopedPref pref(PREF_LINE_NUMBER_FREQ, 3);
  QWidget parent;
  QMenu* menu = CSourceWindow::CreateLineNumberFreqMenu(w.get(), &parent);
  EXPECT_EQ(menu->title(), QStringLiteral("Line Number&s"));
  EXPECT_EQ(menu->parent(), &parent);
  QStringList texts;
  for (QAction* a : menu->actions()) {
    texts << a->text();
    EXPECT_TRUE(a->isCheckable());
    EXPECT_EQ(a->isChecked(), a->data().toInt() == 3) << a->text().toStdString();
  }
  EXPECT_EQ(texts, (QStringList{"Off", "Current Line", "All Lines", "Every 5 Lines", "Every 10 Lines"}));
}

// While the quick-find popup is open F3 and Shift+F3 step its match list, wrapping, and search nothing.
TEST_F(SourceWindowEdit, FindNextStepsTheQuickFindPopup) {
  const QString path = Write(QStringLiteral("k.c"), "key\nkey\n");
  w->Open(path);
  w->SetCursorTextPos(QPoint(0, 0));
  EXPECT_EQ(CQuickFindWidget::GetOpenInstance(), nullptr);
  {
    CQuickFindWidget quick(QF_SOURCE_FILE);
    EXPECT_EQ(CQuickFindWidget::GetOpenInstance(), &quick);
    quick.SetSourceFiles({"/s/1.c", "/s/2.c", "/s/3.c"});
    quick.OnSearchSettingChanged();
    quick.GetMatchList()->setCurrentIndex(quick.GetMatchList()->model()->index(2, 0));
    const int next = kCmd.at("actionSrcFindNext"), prev = kCmd.at("actionSrcFindPrev");
    const struct {
      int command;
      int row;
    } steps[] = {{next, 0}, {next, 1}, {prev, 0}, {prev, 2}};
    for (const auto& s : steps) {
      CmdTable_TriggerCommand(s.command);
      EXPECT_EQ(quick.GetMatchList()->currentIndex().row(), s.row);
    }
    EXPECT_EQ(w->GetCursorTextPos(), QPoint(0, 0));
    EXPECT_FALSE(w->IsEscapeKeyOpActive());
  }
  EXPECT_EQ(CQuickFindWidget::GetOpenInstance(), nullptr);
}

// Trace results: the prefix in front, the instruction text coloured as disassembly, the rest dimmed, the
// match last; opening one hands its position and length on; nothing is added without a tab.
TEST(FindResultsTrace, TraceLinesColoursAndOpening) {
  Wiring_InstallAll();
  CFindResultsWindow* results = CFindResultsWindow::GetInstance();
  const QString text = QStringLiteral("  1234  0x08000120  ldr r0, [r1, #4]   ; main.c:12");
  const int codeStart = 20, codeEnd = 37;
  results->AddTraceFinding(text, TRIPLE{3, 4, 24}, 2, QStringLiteral("T1"), codeStart, codeEnd);
  EXPECT_EQ(ShownLineCount(results), 0);

  results->NewResultTab(QStringLiteral("r0"), QStringLiteral("Find \"r0\" in trace"), false);
  results->AddTraceFinding(text, TRIPLE{3, 4, 24}, 2, QStringLiteral("T1"), codeStart, codeEnd);
  results->AddTraceFindingNoPrefix(text, TRIPLE{5, -1, 0}, 4, codeStart, codeEnd);
  results->FinishResultTab();
  ASSERT_EQ(ShownLineCount(results), 4);
  CTextViewerStore* store = results->GetViewer()->GetStore();
  QString shown;
  QList<CFormattedTextLine::TextFormat_t> formats;
  store->GetLine(1, &shown, &formats);
  const QString prefix = QStringLiteral("  T1: ");
  EXPECT_EQ(shown, prefix + QLatin1Char(' ') + text);
  QList<SRC_SPAN> spans;
  QList<int> kinds;
  SrcTokenizer_TokenizeLine(SM_DISASSEMBLY, 0, text.mid(codeStart, codeEnd - codeStart), &spans, &kinds,
                            nullptr);
  ASSERT_EQ(formats.size(), spans.size() + 2);
  const int shift = static_cast<int>(prefix.size()) + 1;
  for (qsizetype i = 0; i < spans.size(); ++i) {
    EXPECT_EQ(formats[i].start, shift + codeStart + spans[i].Start);
    EXPECT_EQ(formats[i].length, spans[i].Length);
    EXPECT_EQ(formats[i].color, Util_GetTextTokenColor(kinds[i]));
  }
  EXPECT_EQ(formats[spans.size()].start, shift + codeEnd);
  EXPECT_EQ(formats[spans.size()].color, Util_GetTextColor(false));
  EXPECT_EQ(formats.last().start, shift + 24);
  EXPECT_EQ(formats.last().length, 2);
  EXPECT_EQ(formats.last().color, Util_GetThemeColor(COLOR_MATCH_HIGHLIGHT));
  store->GetLine(2, &shown, nullptr);
  EXPECT_EQ(shown, QLatin1Char(' ') + text);

  QList<std::pair<TRIPLE, int>> opened;
  static QList<std::pair<TRIPLE, int>>* sink = nullptr;
  sink = &opened;
  const auto installed = CFindResultsWindow::GetTraceMatchHandler();
  EXPECT_NE(installed, nullptr);
  CFindResultsWindow::SetTraceMatchHandler([](const TRIPLE& pos, int length) {
    sink->append({pos, length});
  });
  for (int step : {1, 1, 1}) results->StepResult(step);  // the two results, then the count line
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[0].first, (TRIPLE{3, 4, 24}));
  EXPECT_EQ(opened[0].second, 2);
  EXPECT_EQ(opened[1].first, (TRIPLE{5, -1, 0}));
  EXPECT_EQ(opened[1].second, 4);
  CFindResultsWindow::SetTraceMatchHandler(installed);
  delete results;
  Wiring_RemoveAll();
}

}  // namespace
