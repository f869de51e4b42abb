// The source window's header bar: the scope and symbol boxes of cm4_o0's compute.c and of cm4_cpp's
// shapes.h, the function choice showing its declaration line, the choices kept per document, the lock.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QMenu>
#include <QTimer>

#include <fstream>
#include <set>

#include "../target/sim_session.h"
#include "app/wiring.h"
#include "command_recorder.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "foundation/wait.h"
#include "project/sys_var.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

namespace {

QStringList Items(QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

bool SortedByLowerCase(const QStringList& names) {
  for (int i = 1; i < names.size(); ++i)
    if (names[i - 1].toLower() > names[i].toLower()) return false;
  return true;
}

class HeaderBar : public SimSession {
 protected:
  void Start(const char* fixture) {
    ASSERT_FALSE(CSourceWindow::Exists());
    m_oldDir = QDir::currentPath();
    QDir::setCurrent(QStringLiteral(CORVANE_FIXTURE_DIR));
    Open(fixture);
    if (HasFatalFailure()) return;
    w = std::make_unique<CSourceWindow>();
    w->resize(700, 420);
    w->show();
    w->SetActive(true);
  }
  void TearDown() override {
    SimSession::TearDown();
    if (CDisassemblyWindow::Exists()) delete CDisassemblyWindow::GetInstance();
    if (CBreakpointWindow::Exists()) delete CBreakpointWindow::GetInstance();
    w.reset();
    SysVar_SetValue(SysVar_GetInfo(PREF_LOCK_HEADER_BAR), 0);
    if (!m_oldDir.isEmpty()) QDir::setCurrent(m_oldDir);
  }
  void Choose(QComboBox* box, const QString& text) {
    const int i = box->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    box->setCurrentIndex(i);
    emit box->activated(i);
  }

  std::unique_ptr<CSourceWindow> w;
  QString m_oldDir;
};

// A C file: "File Scope" alone, so the scope box is disabled; the symbol box holds the file's functions
// sorted by name; choosing one puts the caret on its declaration line; another tab and back restores the
// choice; a halt selects the PC's function; a file that is not open leaves the boxes alone.
TEST_F(HeaderBar, CFileListsItsFunctionsAndShowsTheChosenOne) {
  Start("cm4_o0");
  if (HasFatalFailure()) return;
  const U32 computeNo = ELFW_GetSrcLocAt(0x10c).FileNo;
  const U32 mainNo = ELFW_GetSrcLocAt(0x60).FileNo;
  const QString compute = ELFW_GetSrcFilePath(computeNo), mainPath = ELFW_GetSrcFilePath(mainNo);
  w->Open(mainPath);
  w->Open(compute);
  QComboBox* scope = w->GetScopeBox();
  QComboBox* symbols = w->GetSymbolBox();
  ASSERT_NE(scope, nullptr);
  EXPECT_EQ(Items(scope), QStringList{"File Scope"});
  EXPECT_FALSE(scope->isEnabled());
  const QStringList names = Items(symbols);
  ASSERT_GT(names.size(), 1);
  EXPECT_TRUE(SortedByLowerCase(names)) << names.join(u' ').toStdString();
  std::set<QString> expected;
  for (ELF_SYM_HANDLE f : ELFW_GetSrcFileFunctions(computeNo))
    if (ELFW_GetSymbolTag(f) == 46) expected.insert(ELFW_GetSymbolName(f));
  EXPECT_EQ(std::set<QString>(names.begin(), names.end()), expected);

  const QString chosen = names.last();
  Choose(symbols, chosen);
  const CSrcLoc decl = ELFW_GetSymbolDeclLoc(symbols->currentData().toULongLong());
  ASSERT_GT(decl.Line, 0u);
  EXPECT_EQ(w->GetActiveFileNo(), decl.FileNo);
  EXPECT_EQ(w->GetEditor()->GetRow(w->GetEditor()->GetCursorPos().y())->Line, static_cast<int>(decl.Line));

  w->Open(mainPath);
  EXPECT_NE(symbols->currentText(), chosen);
  w->Open(compute);
  EXPECT_EQ(symbols->currentText(), chosen);
  EXPECT_EQ(w->GetActiveFile().SymbolText, chosen);

  // A halt selects the function holding the PC.
  ASSERT_TRUE(RunToAddr(0x10c));
  DrainAll();
  w->Update(0x10c, 0);
  EXPECT_EQ(symbols->currentData().toULongLong(), ELFW_GetFunctionAt(0x10c, false));
  EXPECT_NE(symbols->currentData().toULongLong(), 0u);

  // A file that is not open leaves the boxes as they are.
  const QStringList before = Items(symbols);
  U32 closed = 0;
  for (U32 f : ELFW_GetSrcFileNumbers())
    if (!closed && w->GetFile(f).TabNo == -1) closed = f;
  ASSERT_NE(closed, 0u);
  w->InitHeaderBar(closed);
  EXPECT_EQ(Items(symbols), before);
}

// A C++ header: "File Scope" first, then each class, structure or namespace once, sorted; every scope's
// functions lie inside it.
TEST_F(HeaderBar, CxxScopesAreListedOnceAndFilterTheFunctions) {
  Start("cm4_cpp");
  if (HasFatalFailure()) return;
  QString shapes;
  for (const QString& p : ELFW_GetSrcFilePaths())
    if (p.endsWith(QStringLiteral("shapes.h"))) shapes = p;
  ASSERT_FALSE(shapes.isEmpty());
  w->Open(shapes);
  QComboBox* scope = w->GetScopeBox();
  const QStringList scopes = Items(scope);
  ASSERT_GT(scopes.size(), 1) << scopes.join(u' ').toStdString();
  EXPECT_EQ(scopes.first(), "File Scope");
  EXPECT_TRUE(scope->isEnabled());
  EXPECT_TRUE(SortedByLowerCase(scopes.mid(1)));
  EXPECT_EQ(std::set<QString>(scopes.begin(), scopes.end()).size(), static_cast<size_t>(scopes.size()));
  for (int i = 1; i < scopes.size(); ++i) {
    Choose(scope, scopes[i]);
    EXPECT_EQ(w->GetActiveFile().ScopeText, scopes[i]);
    EXPECT_TRUE(SortedByLowerCase(Items(w->GetSymbolBox())));
  }
}

// cm4_cpp against llvm-dwarfdump and addr2line (expected/cm4_cpp.headerbar.txt from
// make_header_bar_expected.py): per source file the scope box holds "File Scope" and then each class,
// structure and namespace around the file's functions once (disabled when there is none); the symbol box at
// file scope holds each function with code there, same-named members of several classes once each; choosing
// a function puts the caret on its declaration line.
TEST_F(HeaderBar, CxxScopesAndFunctionsAgreeWithDwarfdump) {
  Start("cm4_cpp");
  if (HasFatalFailure()) return;
  std::ifstream expected(CORVANE_SOURCE_DIR "/tests/ui_source/expected/cm4_cpp.headerbar.txt");
  ASSERT_TRUE(expected.good());
  std::string line;
  int files = 0;
  while (std::getline(expected, line)) {
    if (line.empty() || line[0] == '#') continue;
    const QStringList fields = QString::fromStdString(line).split(u'\t');
    ASSERT_EQ(fields.size(), 4);
    const QStringList scopes = fields[1].isEmpty() ? QStringList() : fields[1].split(u'|');
    SCOPED_TRACE(fields[0].toStdString());
    QString path;
    for (const QString& p : ELFW_GetSrcFilePaths())
      if (p.endsWith(u'/' + fields[0])) path = p;
    ASSERT_FALSE(path.isEmpty());
    w->Open(path);
    EXPECT_EQ(Items(w->GetScopeBox()), QStringList{"File Scope"} + scopes);
    EXPECT_EQ(w->GetScopeBox()->isEnabled(), !scopes.isEmpty());
    Choose(w->GetScopeBox(), QStringLiteral("File Scope"));
    EXPECT_EQ(Items(w->GetSymbolBox()), fields[2].split(u'|'));
    // Choosing a function puts the caret on its DW_AT_decl_line.
    for (const QString& pair : fields[3].split(u'|', Qt::SkipEmptyParts)) {
      const QString name = pair.section(u'=', 0, 0);
      const int line = pair.section(u'=', 1).toInt();
      SCOPED_TRACE(name.toStdString());
      Choose(w->GetSymbolBox(), name);
      EXPECT_EQ(w->GetActiveFile().Path, path);
      EXPECT_EQ(w->GetEditor()->GetRow(w->GetEditor()->GetCursorPos().y())->Line, line);
      w->Open(path);
    }
    ++files;
  }
  EXPECT_EQ(files, 8);
}

// The lock: the header-bar menu holds only the lock action; the preference shows the bar for good with no
// spacer, and hides it again with a spacer one pixel wider than a row.
TEST_F(HeaderBar, LockShowsTheBarAndSetsTheSpacer) {
  Start("cm4_o0");
  if (HasFatalFailure()) return;
  w->Open(ELFW_GetSrcFilePath(ELFW_GetSrcLocAt(0x10c).FileNo));
  std::unique_ptr<QMenu> menu(w->BuildHeaderBarMenu());
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions().first()->objectName(), "actionSrcLockHeaderBar");
  auto* spacer = w->findChild<QWidget*>(QStringLiteral("spacerWidget"));
  for (int locked : {1, 0}) {
    SCOPED_TRACE(locked);
    SysVar_SetValue(SysVar_GetInfo(PREF_LOCK_HEADER_BAR), locked);
    w->SetPreference(PREF_LOCK_HEADER_BAR, locked);
    EXPECT_EQ(w->GetHeaderBar()->isVisible(), locked != 0);
    if (spacer) {
      EXPECT_EQ(spacer->maximumWidth(), locked ? 0 : w->GetEditor()->GetRowHeight() + 1);
    }
  }
}

// Idle is idle: with the bar locked it stays shown for good, so its update timer, started by every tab
// activation (a halt's document), has nothing to watch. It used to start itself again at every pass of the
// event loop, asking the X server for the pointer's place each time.
TEST_F(HeaderBar, LockedBarLeavesItsTimerIdleAfterATabActivation) {
  Start("cm4_o0");
  if (HasFatalFailure()) return;
  auto* timer = w->findChild<QTimer*>(QStringLiteral("headerBarUpdateTimer"));
  ASSERT_NE(timer, nullptr);
  SysVar_SetValue(SysVar_GetInfo(PREF_LOCK_HEADER_BAR), 1);
  w->SetPreference(PREF_LOCK_HEADER_BAR, 1);
  QApplication::setActiveWindow(w.get());
  w->GetEditor()->GetCanvas()->setFocus(Qt::OtherFocusReason);
  ASSERT_EQ(Wait_Until([&] { return w->HasFocus() ? 1 : 0; }, 120000, true), WAIT_DONE);
  w->Open(ELFW_GetSrcFilePath(ELFW_GetSrcLocAt(0x10c).FileNo));
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(timer->isActive());
  EXPECT_TRUE(w->GetHeaderBar()->isVisible());
  // Unlocked with the pointer away from the top, the check hides the bar and stops as before.
  SysVar_SetValue(SysVar_GetInfo(PREF_LOCK_HEADER_BAR), 0);
  w->SetPreference(PREF_LOCK_HEADER_BAR, 0);
  QCursor::setPos(w->mapToGlobal(QPoint(w->width() / 2, w->height() - 5)));
  w->Open(ELFW_GetSrcFilePath(ELFW_GetSrcLocAt(0x10c).FileNo));
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(timer->isActive());
  EXPECT_FALSE(w->GetHeaderBar()->isVisible());
}

// Both choices of a C++ document come back when its tab does; the lock's action runs Edit.Preference with the
// new state and an echo text; a choice made after the program file was closed moves nothing.
TEST_F(HeaderBar, ChoicesComeBackWithTheTabAndTheLockRunsEditPreference) {
  Start("cm4_cpp");
  if (HasFatalFailure()) return;
  QString shapes, app;
  for (const QString& p : ELFW_GetSrcFilePaths()) {
    if (p.endsWith(QStringLiteral("/shapes.h"))) shapes = p;
    if (p.endsWith(QStringLiteral("/app.cpp"))) app = p;
  }
  ASSERT_FALSE(shapes.isEmpty());
  ASSERT_FALSE(app.isEmpty());
  w->Open(app);
  w->Open(shapes);
  Choose(w->GetScopeBox(), QStringLiteral("Rect"));
  ASSERT_GT(w->GetSymbolBox()->count(), 0);
  const QString symbol = w->GetSymbolBox()->itemText(w->GetSymbolBox()->count() - 1);
  Choose(w->GetSymbolBox(), symbol);
  w->Open(app);
  EXPECT_EQ(w->GetScopeBox()->currentText(), QStringLiteral("File Scope"));
  w->Open(shapes);
  EXPECT_EQ(w->GetScopeBox()->currentText(), QStringLiteral("Rect"));
  EXPECT_EQ(w->GetSymbolBox()->currentText(), symbol);

  // The preference command goes through the program's own hooks, which the session replaced.
  const APP_HOOKS session = App_GetHooks();
  Wiring_InstallAll();
  CommandRecorder preference("Edit.Preference");
  auto* lock = w->findChild<QAction*>(QStringLiteral("actionSrcLockHeaderBar"));
  ASSERT_NE(lock, nullptr);
  lock->setChecked(false);
  lock->trigger();  // checks it
  ASSERT_EQ(preference.calls.size(), 1);
  ASSERT_GE(preference.calls[0].size(), 2);
  EXPECT_EQ(preference.calls[0][1], QStringLiteral("yes"));
  EXPECT_FALSE(preference.echoes[0].isEmpty());
  App_SetHooks(&session);

  // The program goes; the boxes still hold its handles, which must not be followed.
  const QPoint caret = w->GetEditor()->GetCursorPos();
  ELFW_Close();
  Choose(w->GetSymbolBox(), w->GetSymbolBox()->itemText(0));
  EXPECT_EQ(w->GetEditor()->GetCursorPos(), caret);
  // Back for the session's own clean-up, which reads the program's sections.
  ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_cpp.elf")), 0);
}

}  // namespace
