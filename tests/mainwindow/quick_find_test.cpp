// The quick-find popup as the find commands open it over the source window: the candidate lists of the
// symbol store against the tool chain's answers, the text matches against Python's re
// (quick_find_expected.py), the keys, the placement and its settings, and what accepting a match shows.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSignalBlocker>
#include <QTest>
#include <QToolButton>
#include <set>
#include <string>
#include <vector>

#include "commands/command_console.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app_data.h"
#include "foundation/log.h"
#include "mainwindow_test_support.h"
#include "ui/widgets/quick_find_widget.h"
#include "ui/widgets/small_views.h"
#include "ui/windows/source/find_replace_dialog.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

namespace quick_find_test {

const QString kTextDoc = QStringLiteral(CORVANE_SOURCE_DIR "/tests/mainwindow/expected/quick_find_text.txt");
const QString kQuickFindElf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_quickfind.elf");
const QString kDemoElf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf");
// The source window's Find Next and Find Previous (F3, Shift+F3 in the editor).
constexpr int kSrcFindNext = 292;
constexpr int kSrcFindPrev = 294;

// The console lines printed while fn runs (the echo of the commands it issues).
QStringList EchoDuring(const std::function<void()>& fn) {
  QStringList lines;
  auto c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                            [&](const QString& text, int) { lines << text; });
  fn();
  QObject::disconnect(c);
  return lines;
}

// Closes the open popup, if any, and lets its deferred deletion run.
void ClosePopup() {
  if (CQuickFindWidget* popup = CQuickFindWidget::GetOpenInstance()) popup->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The popup a find command line opens.
CQuickFindWidget* Open(const QString& line) {
  ClosePopup();
  ConsoleLines(line);
  return CQuickFindWidget::GetOpenInstance();
}

void SetOptions(CQuickFindWidget* popup, bool matchCase, bool word, bool regexp, bool wildcards) {
  for (const char* name : {"buttonMatchWord", "buttonUseRegexp", "buttonUseWildcards"})
    popup->GetButton(name)->setChecked(false);
  popup->GetButton("buttonMatchCase")->setChecked(matchCase);
  popup->GetButton("buttonMatchWord")->setChecked(word);
  popup->GetButton("buttonUseRegexp")->setChecked(regexp);
  popup->GetButton("buttonUseWildcards")->setChecked(wildcards);
}

// Every listed row as (row, column, length) of its match.
QList<QList<int>> ListedMatches(CQuickFindWidget* popup) {
  QList<QList<int>> out;
  const int n = popup->GetMatchList()->model()->rowCount();
  for (int r = 0; r < n; ++r) {
    const QPoint p = popup->GetMatchPos(r);
    out.append({p.y(), p.x(), QuickFind_Pattern().MatchedLength});
  }
  return out;
}

std::vector<std::string> ListedTexts(CQuickFindWidget* popup) {
  std::vector<std::string> out;
  const QAbstractItemModel* model = popup->GetMatchList()->model();
  for (int r = 0; r < model->rowCount(); ++r)
    out.push_back(model->index(r, 0).data().toString().toStdString());
  return out;
}

// The plain names of the listed symbols, one for each run of equal names (the store lists a function of
// the symbol table and of the debugging information both, one after the other).
std::vector<std::string> ListedNames(CQuickFindWidget* popup) {
  std::vector<std::string> out;
  const QAbstractItemModel* model = popup->GetMatchList()->model();
  for (int r = 0; r < model->rowCount(); ++r) {
    const QModelIndex source =
        static_cast<const QSortFilterProxyModel*>(model)->mapToSource(model->index(r, 0));
    const std::string name = ELFW_GetSymbolName(popup->GetSymbolHandles().value(source.row())).toStdString();
    if (out.empty() || out.back() != name) out.push_back(name);
  }
  return out;
}

std::string Text(const QLabel* label) { return label->text().toStdString(); }

bool OpenProgram(const QString& elf) {
  CSourceWindow::GetInstance()->CloseAll();
  return MainWindow()->OpenProgramFile(elf) == 0;
}

QStringList ToolLines(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
}

class QuickFind : public ::testing::Test {
 protected:
  void SetUp() override {
    MainWindow();
    // Every test starts without stored popup settings.
    for (const QString& key : AppData.keys())
      if (key.startsWith(QStringLiteral("AppData/QuickFind/"))) AppData.remove(key);
  }
  void TearDown() override {
    ClosePopup();
    CSourceWindow::GetInstance()->CloseAll();
  }
};

// Text mode over a document: every case of the table lists exactly the matches Python's re finds with lazy
// quantifiers, searching each line again one past its last match.
TEST_F(QuickFind, TextMatchesFollowPythonsLazyExpressions) {
  QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/tests/mainwindow/expected/quick_find_text.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).object().value("cases").toArray();
  ASSERT_GE(cases.size(), 10);
  CSourceWindow* source = CSourceWindow::GetInstance();
  source->Open(kTextDoc);
  for (const QJsonValue& v : cases) {
    const QJsonObject c = v.toObject();
    const std::string name = c.value("name").toString().toStdString();
    source->SetCursorTextPos(QPoint(0, 0));
    CQuickFindWidget* popup = Open(QStringLiteral("Find.Text()"));
    ASSERT_NE(popup, nullptr) << name;
    SetOptions(popup, c.value("case").toBool(), c.value("word").toBool(), c.value("regexp").toBool(),
               c.value("wildcards").toBool());
    popup->GetLineEdit()->setText(c.value("text").toString());
    QList<QList<int>> expected;
    for (const QJsonValue& m : c.value("matches").toArray()) {
      const QJsonArray a = m.toArray();
      expected.append({a[0].toInt(), a[1].toInt(), a[2].toInt()});
    }
    EXPECT_EQ(ListedMatches(popup), expected) << name;
    const int n = static_cast<int>(expected.size());
    EXPECT_EQ(Text(popup->GetMatchInfoLabel()),
              (n ? QStringLiteral("1 of %1").arg(n) : QStringLiteral("No Matches")).toStdString())
        << name;
  }
  // A pattern the expression engine cannot read matches nothing.
  CQuickFindWidget* popup = Open(QStringLiteral("Find.Text()"));
  SetOptions(popup, false, false, true, false);
  popup->GetLineEdit()->setText(QStringLiteral("count("));
  EXPECT_EQ(popup->GetMatchList()->model()->rowCount(), 0);
  EXPECT_EQ(Text(popup->GetMatchInfoLabel()), "No Matches");
  // The text-mode options were stored when the popup went; the next one starts with them.
  ClosePopup();
  popup = Open(QStringLiteral("Find.Text()"));
  EXPECT_TRUE(popup->GetButton("buttonUseRegexp")->isChecked());
  SetOptions(popup, false, false, false, false);
}

// The current match: the first occurrence at or after the editor's cursor, selected in the editor; the
// context list centres its line; F3 and Shift+F3 wrap; Escape puts the cursor back.
TEST_F(QuickFind, CurrentMatchFollowsTheCursorAndTheKeys) {
  CSourceWindow* source = CSourceWindow::GetInstance();
  source->Open(kTextDoc);
  const QStringList rows = source->GetDocTextLines(kTextDoc, false);
  source->SetCursorTextPos(QPoint(0, 5));
  CQuickFindWidget* popup = Open(QStringLiteral("Find.Text()"));
  ASSERT_NE(popup, nullptr);
  SetOptions(popup, false, false, false, true);
  popup->GetLineEdit()->setText(QStringLiteral("u*t"));
  // Rows 0 to 4 hold ten matches of the seventeen; row 5 starts with the eleventh.
  EXPECT_EQ(Text(popup->GetMatchInfoLabel()), "11 of 17");
  EXPECT_EQ(popup->GetCurrentMatchPos(), QPoint(2, 5));
  EXPECT_EQ(source->GetEditor()->GetSelectedText().toStdString(), "uint");
  // Nine lines, indented as in the editor, rows 1 to 9 around row 5.
  QListWidget* context = popup->GetContextList();
  ASSERT_EQ(context->count(), 9);
  for (int i = 0; i < 9; ++i) {
    const QString row = rows.value(1 + i), trimmed = row.trimmed();
    const int indent = trimmed.isEmpty() ? 0 : static_cast<int>(row.indexOf(trimmed));
    EXPECT_EQ(context->item(i)->text().toStdString(),
              (QString(indent, QLatin1Char(' ')) + trimmed).toStdString())
        << i;
  }
  EXPECT_EQ(context->currentRow(), 4);

  QLineEdit* field = popup->GetLineEdit();
  QTest::keyClick(field, Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(Text(popup->GetMatchInfoLabel()), "10 of 17");
  EXPECT_EQ(source->GetEditor()->GetCursorPos().y(), popup->GetCurrentMatchPos().y());
  for (int i = 0; i < 7; ++i) QTest::keyClick(field, Qt::Key_F3);
  EXPECT_EQ(Text(popup->GetMatchInfoLabel()), "17 of 17");
  QTest::keyClick(field, Qt::Key_F3);
  EXPECT_EQ(Text(popup->GetMatchInfoLabel()), "1 of 17");
  QTest::keyClick(field, Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(Text(popup->GetMatchInfoLabel()), "17 of 17");
  // The source view's own Find Next and Find Previous step the open popup.
  CmdTable_TriggerCommand(kSrcFindNext);
  EXPECT_EQ(Text(popup->GetMatchInfoLabel()), "1 of 17");
  CmdTable_TriggerCommand(kSrcFindPrev);
  EXPECT_EQ(Text(popup->GetMatchInfoLabel()), "17 of 17");
  // Up on the list's first row gives the keys back to the field.
  popup->GetMatchList()->setCurrentIndex(popup->GetMatchList()->model()->index(0, 0));
  QApplication::setActiveWindow(popup);
  popup->GetMatchList()->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), popup->GetMatchList());
  QTest::keyClick(popup->GetMatchList(), Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), popup->GetLineEdit());

  // Escape: the popup goes and the text search ends on the current match.
  const QPoint match = popup->GetCurrentMatchPos();
  QTest::keyClick(popup->GetLineEdit(), Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(CQuickFindWidget::GetOpenInstance(), nullptr);
  EXPECT_EQ(source->GetEditor()->GetCursorPos().y(), match.y());
  EXPECT_FALSE(source->GetEditor()->GetSelectedText().isEmpty());
}

// The find shortcuts while the popup has the keys: another mode's switches (field cleared, options kept
// for text mode), the shown mode's escalates to its window or to find in files.
TEST_F(QuickFind, ModeShortcutsSwitchAndEscalate) {
  ASSERT_TRUE(OpenProgram(kQuickFindElf));
  CSourceWindow* source = CSourceWindow::GetInstance();
  source->Open(kTextDoc);
  CQuickFindWidget* popup = Open(QStringLiteral("Find.Text(\"count\")"));
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(Text(popup->GetTitleLabel()), "Find Text");
  popup->GetButton("buttonMatchCase")->setChecked(true);
  QTest::keyClick(popup->GetLineEdit(), Qt::Key_J, Qt::ControlModifier);
  EXPECT_EQ(CQuickFindWidget::GetCurrentMode(), QF_GLOBAL_DATA);
  EXPECT_EQ(Text(popup->GetTitleLabel()), "Find Global Data");
  EXPECT_TRUE(popup->GetLineEdit()->text().isEmpty());
  EXPECT_FALSE(popup->GetButton("buttonMatchCase")->isChecked());
  EXPECT_EQ(AppData_GetValue({"AppData", "QuickFind"}, "MatchCase").toBool(), true);
  // A mouse press on the shown mode's button does nothing; its shortcut escalates.
  QTest::keyClick(popup->GetLineEdit(), Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(CQuickFindWidget::GetCurrentMode(), QF_FUNCTION);
  emit popup->GetButton("buttonFindFunc")->pressed();
  EXPECT_EQ(CQuickFindWidget::GetOpenInstance(), popup);
  QStringList echo =
      EchoDuring([&] { QTest::keyClick(popup->GetLineEdit(), Qt::Key_M, Qt::ControlModifier); });
  EXPECT_TRUE(echo.contains(QStringLiteral("Window.Show (\"Functions\", 1);")))
      << echo.join('|').toStdString();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(CQuickFindWidget::GetOpenInstance(), nullptr);

  // Back in text mode the stored options return; Ctrl+F with a typed text goes to find in files.
  popup = Open(QStringLiteral("Find.Text(\"count\")"));
  EXPECT_TRUE(popup->GetButton("buttonMatchCase")->isChecked());
  popup->GetButton("buttonMatchCase")->setChecked(false);
  echo = EchoDuring([&] { QTest::keyClick(popup->GetLineEdit(), Qt::Key_F, Qt::ControlModifier); });
  EXPECT_TRUE(echo.contains(QStringLiteral("Find.TextInFiles (\"count\");"))) << echo.join('|').toStdString();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(CQuickFindWidget::GetOpenInstance(), nullptr);
  CFindReplaceDialog* dialog = CFindReplaceDialog::GetInstance();
  EXPECT_EQ(dialog->m_findText.toStdString(), "count");
  dialog->hide();
}

// Whole word, wildcards and expressions exclude each other, case stands alone; without either list the
// popup cannot grow beyond its title, field and options, and the current match alone takes the header.
TEST_F(QuickFind, OptionsExcludeEachOtherAndTheListsFoldAway) {
  CSourceWindow* source = CSourceWindow::GetInstance();
  source->Open(kTextDoc);
  CQuickFindWidget* popup = Open(QStringLiteral("Find.Text()"));
  ASSERT_NE(popup, nullptr);
  const char* const names[] = {"buttonMatchCase", "buttonMatchWord", "buttonUseWildcards", "buttonUseRegexp"};
  const struct {
    const char* Checked;
    bool Before[4];
    bool After[4];
  } cases[] = {
      {"buttonUseRegexp", {false, true, false, false}, {false, false, false, true}},
      {"buttonMatchWord", {true, false, true, false}, {true, true, false, false}},
      {"buttonUseWildcards", {false, false, false, true}, {false, false, true, false}},
      {"buttonMatchCase", {false, true, false, false}, {true, true, false, false}},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 4; ++i) {
      const QSignalBlocker quiet(popup->GetButton(names[i]));
      popup->GetButton(names[i])->setChecked(c.Before[i]);
    }
    popup->GetButton(c.Checked)->setChecked(true);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(popup->GetButton(names[i])->isChecked(), c.After[i]) << c.Checked << " " << names[i];
  }
  SetOptions(popup, false, false, false, false);

  QLabel* header = popup->findChild<QLabel*>(QStringLiteral("labelMatches"));
  QLabel* current = popup->findChild<QLabel*>(QStringLiteral("labelCurrentMatch"));
  popup->GetButton("buttonShowMatches")->setChecked(false);
  popup->GetButton("buttonShowCurrentMatch")->setChecked(true);
  EXPECT_EQ(header->text().toStdString(), "Current Match");
  EXPECT_FALSE(current->isVisibleTo(popup));
  EXPECT_EQ(popup->maximumHeight(), QWIDGETSIZE_MAX);
  popup->GetButton("buttonShowCurrentMatch")->setChecked(false);
  EXPECT_TRUE(header->text().isEmpty());
  EXPECT_EQ(popup->maximumHeight(), popup->minimumSizeHint().height());
  popup->GetButton("buttonShowMatches")->setChecked(true);
  EXPECT_EQ(header->text().toStdString(), "Matches");
  EXPECT_TRUE(popup->findChild<QFrame*>(QStringLiteral("frameMatchList"))->isVisibleTo(popup));
  EXPECT_EQ(popup->maximumHeight(), QWIDGETSIZE_MAX);
  popup->GetButton("buttonShowMatches")->setChecked(false);
}

// Return in text mode steps through the matches and keeps the popup; Escape or a deactivation accepts:
// the typed text goes to the find dialog (F3 goes on with it) and the selection stays on the match. A
// deactivation cancels the other modes.
TEST_F(QuickFind, AcceptingTextHandsTheSearchToFindNext) {
  CSourceWindow* source = CSourceWindow::GetInstance();
  source->Open(kTextDoc);
  source->SetCursorTextPos(QPoint(0, 0));
  const QString document = source->GetEditor()->GetText();
  CQuickFindWidget* popup = Open(QStringLiteral("Find.Text(\"counter\")"));
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->GetCurrentMatchPos(), QPoint(3, 0));
  const struct {
    Qt::KeyboardModifiers Modifiers;
    QPoint Match;
  } steps[] = {
      {Qt::NoModifier, QPoint(16, 4)}, {Qt::NoModifier, QPoint(3, 0)}, {Qt::ShiftModifier, QPoint(16, 4)}};
  for (const auto& step : steps) {
    QTest::keyClick(popup->GetLineEdit(), Qt::Key_Return, step.Modifiers);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(CQuickFindWidget::GetOpenInstance(), popup);
    EXPECT_EQ(popup->GetCurrentMatchPos(), step.Match);
    EXPECT_EQ(source->GetEditor()->GetCursorPos().y(), step.Match.y());
    EXPECT_EQ(source->GetEditor()->GetSelectedText().toStdString(), "counter");
  }
  EXPECT_EQ(source->GetEditor()->GetText(), document);
  EXPECT_FALSE(source->IsCurrentDocumentModified());
  QTest::keyClick(popup->GetLineEdit(), Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(CQuickFindWidget::GetOpenInstance(), nullptr);
  EXPECT_EQ(source->GetEditor()->GetCursorPos().y(), 4);
  EXPECT_EQ(CFindReplaceDialog::GetInstance()->m_findText.toStdString(), "counter");

  source->SetCursorTextPos(QPoint(0, 0));
  // Regular-expression characters typed as plain text: what the dialog receives still finds them.
  popup = Open(QStringLiteral("Find.Text(\"a.b\")"));
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->GetCurrentMatchPos(), QPoint(13, 9));
  QTest::keyClick(popup->GetLineEdit(), Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(CQuickFindWidget::GetOpenInstance(), nullptr);
  EXPECT_EQ(CFindReplaceDialog::GetInstance()->m_findText.toStdString(), "a.b");
  EXPECT_EQ(source->GetEditor()->GetSelectedText().toStdString(), "a.b");
  EXPECT_FALSE(CFindReplaceDialog::GetInstance()->isVisible());

  source->SetCursorTextPos(QPoint(0, 0));
  popup = Open(QStringLiteral("Find.Text(\"counter\")"));
  QEvent deactivate(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(popup, &deactivate);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(CQuickFindWidget::GetOpenInstance(), nullptr);
  EXPECT_EQ(source->GetEditor()->GetCursorPos().y(), 0);
  EXPECT_EQ(source->GetEditor()->GetSelectedText().toStdString(), "counter");
  // F3 in the editor goes on to the next occurrence.
  CmdTable_TriggerCommand(kSrcFindNext);
  EXPECT_EQ(source->GetEditor()->GetCursorPos().y(), 4);

  source->SetCursorTextPos(QPoint(3, 3));
  popup = Open(QStringLiteral("Find.SourceFile()"));
  QCoreApplication::sendEvent(popup, &deactivate);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(CQuickFindWidget::GetOpenInstance(), nullptr);
  EXPECT_EQ(source->GetEditor()->GetCursorPos(), QPoint(3, 3));
}

// Function mode with an empty field: the symbol store's function list, ordered by lower-case name, holding
// every function nm shows; global data mode: the variables llvm-dwarfdump shows.
TEST_F(QuickFind, SymbolListsMatchTheToolChain) {
  ASSERT_TRUE(OpenProgram(kDemoElf));
  CQuickFindWidget* popup = Open(QStringLiteral("Find.Function()"));
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(Text(popup->GetTitleLabel()), "Find Function");
  EXPECT_FALSE(popup->findChild<QFrame*>(QStringLiteral("frameOptions"))->isVisibleTo(popup));
  EXPECT_TRUE(popup->findChild<QFrame*>(QStringLiteral("frameMatchList"))->isVisibleTo(popup));
  const QList<ELF_SYM_HANDLE>& handles = popup->GetSymbolHandles();
  ASSERT_EQ(ListedTexts(popup).size(), static_cast<size_t>(handles.size()));
  QSet<QString> listed;
  QString last;
  for (ELF_SYM_HANDLE h : handles) {
    const QString name = ELFW_GetSymbolName(h);
    EXPECT_LE(last, name.toLower()) << name.toStdString();
    last = name.toLower();
    listed.insert(name);
  }
  EXPECT_EQ(ListedTexts(popup).size(), static_cast<size_t>(ELFW_GetFunctions().size()));
  // The store's rule: local labels with a dot in their name are data in the code, not functions.
  QStringList missing;
  for (const QString& line : ToolLines(QStringLiteral("arm-none-eabi-nm"), {"--defined-only", kDemoElf})) {
    const QStringList f = line.split(QLatin1Char(' '));
    if (f.size() != 3 || (f[1] != QLatin1String("T") && f[1] != QLatin1String("t"))) continue;
    if (!listed.contains(f[2])) missing << f[2];
  }
  for (const QString& name : missing) EXPECT_TRUE(name.contains(QLatin1Char('.'))) << name.toStdString();

  popup = Open(QStringLiteral("Find.GlobalData()"));
  std::set<std::string> globals;
  for (ELF_SYM_HANDLE h : popup->GetSymbolHandles()) globals.insert(ELFW_GetSymbolName(h).toStdString());
  // Variables of static storage: an address as their location, named by themselves or by the declaration
  // they define.
  std::set<std::string> dwarf;
  static const QRegularExpression tag(QStringLiteral("^0x[0-9a-f]+:\\s+(\\w+)"));
  static const QRegularExpression name(
      QStringLiteral("^\\s+(?:DW_AT_name\\s+\\(\"|DW_AT_specification\\s+\\(0x[0-9a-f]+ \")([^\"]*)\""));
  bool variable = false, isStatic = false;
  std::string entryName;
  auto endEntry = [&] {
    if (variable && isStatic && !entryName.empty()) dwarf.insert(entryName);
    variable = isStatic = false;
    entryName.clear();
  };
  for (const QString& line : ToolLines(QStringLiteral("llvm-dwarfdump"), {"--debug-info", kDemoElf})) {
    const QRegularExpressionMatch t = tag.match(line);
    if (t.hasMatch()) {
      endEntry();
      variable = t.captured(1) == QLatin1String("DW_TAG_variable");
      continue;
    }
    const QRegularExpressionMatch n = name.match(line);
    if (n.hasMatch()) entryName = n.captured(1).toStdString();
    if (line.contains(QLatin1String("DW_AT_location")) && line.contains(QLatin1String("DW_OP_addr")))
      isStatic = true;
  }
  endEntry();
  ASSERT_FALSE(dwarf.empty());
  EXPECT_EQ(globals, dwarf);
}

// The order of a case-insensitive search: the typed case first, each group by where the match starts.
TEST_F(QuickFind, FunctionOrderPrefersTheTypedCase) {
  ASSERT_TRUE(OpenProgram(kQuickFindElf));
  CQuickFindWidget* popup = Open(QStringLiteral("Find.Function(\"init\")"));
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(ListedNames(popup), (std::vector<std::string>{"init", "deinit", "board_init", "InitClock"}));
  // Wildcards left on in text mode filter the function list too, hidden as the option is.
  popup = Open(QStringLiteral("Find.Text()"));
  popup->GetButton("buttonUseWildcards")->setChecked(true);
  QTest::keyClick(popup->GetLineEdit(), Qt::Key_M, Qt::ControlModifier);
  popup->GetLineEdit()->setText(QStringLiteral("*_init"));
  EXPECT_EQ(ListedNames(popup), (std::vector<std::string>{"board_init"}));
  popup->GetButton("buttonUseWildcards")->setChecked(false);
  popup->GetLineEdit()->setText(QStringLiteral("zzz"));
  EXPECT_EQ(Text(popup->GetMatchInfoLabel()), "No Matches");
}

// Source files: equal names show their folders, names that differ only in case do not.
TEST_F(QuickFind, SourceFileNamesShowFoldersForEqualNames) {
  CQuickFindWidget popup(QF_SOURCE_FILE);
  popup.SetSourceFiles({"/a/main.c", "/b//main.c", "/c/Main.c", "/d/util.c", "/e/../f/zeta.h"});
  EXPECT_EQ(popup.GetSourceFilePaths(),
            (QStringList{"/c/Main.c", "/b/main.c", "/a/main.c", "/d/util.c", "/f/zeta.h"}));
  EXPECT_EQ(popup.GetSourceFileNames(),
            (QStringList{"Main.c", "main.c (/b)", "main.c (/a)", "util.c", "zeta.h"}));
}

QStringList g_quickFindLog;
void QuickFindLogSink(const QString& text, I32) { g_quickFindLog << text; }

// Accepting a function: its source, and its disassembly as well when the source file is missing; catalogue
// message 96 for a function without line information. The calls are read where the commands' actions
// trigger, whether or not a slot serves them yet.
TEST_F(QuickFind, AcceptingAFunctionShowsSourceOrDisassembly) {
  QTemporaryDir dir;
  // Without the fixtures' folder as a root path the program's sources are not found.
  const QString project =
      WriteSimProject(dir, QStringLiteral("qf.cvproj"), kQuickFindElf, QString(), QString(), false);
  ASSERT_TRUE(OpenProjectFile(project, QStringLiteral("cm4_quickfind.elf")));
  QStringList calls;
  QList<QMetaObject::Connection> connections;
  // The calls as the console echoes them: a command served by its slot has its arguments reset after it.
  connections << QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                                  [&calls](const QString& text, int) {
                                    const bool echo = text.endsWith(QStringLiteral(");"));
                                    if (echo && (text.startsWith(QStringLiteral("Show.Source")) ||
                                                 text.startsWith(QStringLiteral("Show.Disassembly"))))
                                      calls << text;
                                  });
  const LOG_CONSOLE_SINK oldSink = Log_GetConsoleSink();
  Log_SetConsoleSink(&QuickFindLogSink);
  g_quickFindLog.clear();

  CQuickFindWidget* popup = Open(QStringLiteral("Find.Function(\"board_init\")"));
  ASSERT_NE(popup, nullptr);
  QTest::keyClick(popup->GetLineEdit(), Qt::Key_Return);
  ASSERT_EQ(calls.size(), 2) << calls.join('|').toStdString();
  EXPECT_TRUE(calls[0].startsWith(QStringLiteral("Show.Source (\"quickfind.c:"))) << calls[0].toStdString();
  EXPECT_EQ(calls[1].toStdString(), "Show.Disassembly (\"board_init\");");

  calls.clear();
  popup = Open(QStringLiteral("Find.Function(\"asm_nolines\")"));
  ASSERT_NE(popup, nullptr);
  QTest::keyClick(popup->GetLineEdit(), Qt::Key_Return);
  EXPECT_EQ(calls.join('|').toStdString(), "Show.Disassembly (\"asm_nolines\");");
  EXPECT_TRUE(g_quickFindLog.contains(QStringLiteral("Cannot show source for symbol asm_nolines.")))
      << g_quickFindLog.join('|').toStdString();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(CQuickFindWidget::GetOpenInstance(), nullptr);
  Log_SetConsoleSink(oldSink);
  for (const auto& c : connections) QObject::disconnect(c);
}

// Placement: 200 pixels wide at the editor's top-right corner without settings; the anchor kind and
// offsets are stored when the popup hides and written when it goes; stored offsets are clamped.
TEST_F(QuickFind, PlacementAndItsSettings) {
  CSourceWindow* source = CSourceWindow::GetInstance();
  source->Open(kTextDoc);
  source->resize(900, 600);
  CQuickFindWidget* popup = Open(QStringLiteral("Find.Text()"));
  ASSERT_NE(popup, nullptr);
  QWidget* editor = popup->GetReferenceWidget();
  EXPECT_EQ(editor, static_cast<QWidget*>(source->GetEditor()));
  // The stored width, unless the form needs more.
  EXPECT_EQ(popup->width(), std::max(200, popup->minimumSizeHint().width()));
  const QPoint topRight = editor->mapFromGlobal(popup->geometry().topRight());
  EXPECT_LE(std::abs(topRight.x() - (editor->width() - 1)), CDockablePopup::SNAP_DISTANCE);
  EXPECT_LE(std::abs(topRight.y()), CDockablePopup::SNAP_DISTANCE);

  // Moved to near the bottom-left corner, it anchors there when it hides.
  popup->move(editor->mapToGlobal(QPoint(20, editor->height() - popup->height() - 30)));
  const int width = popup->width();
  ClosePopup();
  const QStringList groups{"AppData", "QuickFind"};
  EXPECT_EQ(AppData_GetValue(groups, "Anchor").toInt(), 3);
  const QPointF offset = AppData_GetValue(groups, "AnchorOffset").toPointF();
  EXPECT_NEAR(offset.x(), 20.0 / editor->width(), 1e-9);
  EXPECT_NEAR(offset.y(), -30.0 / editor->height(), 1e-9);
  EXPECT_EQ(AppData_GetValue(groups, "Width").toInt(), width);

  AppData_SetValue(groups, "AnchorOffset", QPointF(3, -7));
  popup = Open(QStringLiteral("Find.Function()"));
  EXPECT_EQ(popup->GetAnchorOffset(), QPointF(1, -1));
  ClosePopup();
  // What the settings file keeps, read by another program.
  ASSERT_TRUE(AppData_Save());
  QProcess reader;
  reader.setWorkingDirectory(QDir::tempPath());
  reader.start(QStringLiteral("python3"),
               {QStringLiteral(CORVANE_SOURCE_DIR "/tests/mainwindow/read_quick_find_settings.py"),
                QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/TARVEX/Corvane.conf")});
  ASSERT_TRUE(reader.waitForFinished(30000));
  EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()).trimmed().toStdString(), "1.0 -1.0");
}

// On a real X server with a window manager: the popup opens at the editor's top-right corner (a picture for
// a person to look at in CORVANE_SCREENSHOT_DIR), and when another window takes the activation a text
// search is accepted: the find dialog has the text and the editor keeps the match selected.
TEST(QuickFindScreen, OpensAtTheEditorsCornerAndADeactivationAcceptsText) {
  CMainWindow* main = MainWindow();
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
  for (const QString& key : AppData.keys())
    if (key.startsWith(QStringLiteral("AppData/QuickFind/"))) AppData.remove(key);
  main->resize(1100, 800);
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main, 120000));
  CSourceWindow* source = CSourceWindow::GetInstance();
  ConsoleLines(QStringLiteral("Window.Show(\"Source\")"));
  source->Open(kTextDoc);
  source->SetCursorTextPos(QPoint(0, 0));
  ASSERT_TRUE(WaitFor([&] { return source->GetEditor()->isVisible(); }, 120000));
  CQuickFindWidget* popup = Open(QStringLiteral("Find.Text(\"counter\")"));
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popup, 120000));
  QWidget* editor = source->GetEditor();
  const QPoint topRight = editor->mapFromGlobal(popup->frameGeometry().topRight());
  EXPECT_LE(std::abs(topRight.x() - (editor->width() - 1)), CDockablePopup::SNAP_DISTANCE);
  EXPECT_LE(std::abs(topRight.y()), CDockablePopup::SNAP_DISTANCE);
  EXPECT_EQ(source->GetEditor()->GetSelectedText().toStdString(), "counter");
  EXPECT_EQ(popup->windowTitle().toStdString(), "Find Text");
  // Return twice, each to the widget the window system gave the keyboard: the popup steps on to the next
  // match and keeps the keyboard, and the document is not edited.
  const QString document = source->GetEditor()->GetText();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(
        WaitFor([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == popup; },
                120000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(CQuickFindWidget::GetOpenInstance(), popup);
  }
  EXPECT_EQ(source->GetEditor()->GetText(), document);
  EXPECT_FALSE(source->IsCurrentDocumentModified());
  QTest::qWait(200);
  const QByteArray dir = qgetenv("CORVANE_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    const QPixmap shot = main->screen()->grabWindow(0);
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/quick_find_placement.png")));
  }
  // Another window takes the activation.
  QWidget other;
  other.resize(200, 100);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(WaitFor(
      [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return CQuickFindWidget::GetOpenInstance() == nullptr;
      },
      120000));
  EXPECT_EQ(CFindReplaceDialog::GetInstance()->m_findText.toStdString(), "counter");
  EXPECT_EQ(source->GetEditor()->GetSelectedText().toStdString(), "counter");
  main->hide();
}

}  // namespace quick_find_test
