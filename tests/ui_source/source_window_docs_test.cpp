// The source window's documents: saving keeps every line-end kind and codec byte for byte, mixed line ends
// ask, the user file's "OpenDocument" lines come back in tab order, the tab row's rules, and bad input
// (a missing file, a folder nothing can be written to) that loses nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "../ui_widgets/modal_driver.h"
#include "app/wiring.h"
#include "editor_test_support.h"
#include "project/user_file.h"
#include "ui/widgets/input_dialog.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/source/side_bar.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

namespace {

QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers message boxes with the button and keeps their texts.
struct BoxAnswers {
  explicit BoxAnswers(QDialogButtonBox::StandardButton button, int boxes = 1)
      : driver(
            [this, button](QDialog* d) {
              auto* box = qobject_cast<CMessageBox*>(d);
              if (!box) return false;
              texts << box->GetMessageLabel()->text();
              // A box without the button (a notice) is closed with the one it has.
              QAbstractButton* b = box->GetButtonBox()->button(button);
              if (!b) b = box->GetButtonBox()->buttons().value(0);
              if (b) b->click();
              return true;
            },
            boxes) {}
  QStringList texts;
  CModalDriver driver;
};

class SourceWindowDocs : public ::testing::Test {
 protected:
  void SetUp() override {
    Wiring_InstallAll();
    CMessageBox::ResetDoNotShowAgain();
    w = std::make_unique<CSourceWindow>();
    w->resize(600, 400);
    w->show();
  }
  void TearDown() override { w.reset(); }

  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  // Types into the shown document, which gives it an edit buffer with unsaved changes.
  void Type(const QString& text) {
    w->GetEditor()->GetCanvas()->setFocus();
    QTest::keyClicks(w->GetEditor()->GetCanvas(), text);
  }

  QTemporaryDir dir;
  std::unique_ptr<CSourceWindow> w;
};

TEST_F(SourceWindowDocs, SavingKeepsLineEndsAndCodecByteForByte) {
  struct CASE {
    const char* name;
    QByteArray bytes;
    int eol;
  };
  const CASE cases[] = {
      {"lf.c", "int a;\nint b;\n\nint c;\n", 1},
      {"crlf.c", "int a;\r\nint b;\r\n\r\nint c;\r\n", 0},
      {"cr.c", "int a;\rint b;\r\rint c;\r", 2},
      {"latin1.c", "/* caf\xe9 \xfc */\nchar c = '\xb5';\n", 1},
      {"noeol.c", "int a;", 2},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Write(QLatin1String(c.name), c.bytes);
    w->Open(path);
    const CSrcFile& doc = w->GetFile(path);
    EXPECT_EQ(doc.EolFormat, c.eol);
    EXPECT_FALSE(doc.Text.contains(QLatin1Char('\r')));
    ASSERT_EQ(w->Save(w->GetFile(path).FileNo), 0);
    EXPECT_EQ(ReadBytes(path), c.bytes);
    // An edit saved in the same document keeps its line ends and codec too.
    Type(QStringLiteral("x"));
    ASSERT_TRUE(w->GetFile(path).HasUnsavedChanges);
    ASSERT_EQ(w->Save(w->GetFile(path).FileNo), 0);
    EXPECT_FALSE(w->GetFile(path).HasUnsavedChanges);
    EXPECT_EQ(ReadBytes(path), QByteArray("x") + c.bytes);
  }
  // Saving an unchanged file still counts as a modification until the next program.
  EXPECT_TRUE(w->HasModifiedDocument());
  w->ResetFileSaveStates();
  EXPECT_FALSE(w->HasModifiedDocument());
}

TEST_F(SourceWindowDocs, MixedLineEndsAskAndCancelSavesLf) {
  const QByteArray mixed("a\r\nb\nc\r\n");
  struct CASE {
    int choice;  // -1 Cancel
    QByteArray saved;
  };
  const CASE cases[] = {{-1, "a\nb\nc\n"}, {0, "a\r\nb\r\nc\r\n"}, {2, "a\rb\rc\r"}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.choice);
    const QString path = Write(QStringLiteral("mixed.c"), mixed);
    w->Open(path);
    ASSERT_EQ(w->GetFile(path).EolFormat, 3);
    QStringList offered;
    CModalDriver driver([&](QDialog* d) {
      auto* input = qobject_cast<CInputDialog*>(d);
      if (!input) return false;
      for (int i = 0; i < input->GetComboBox()->count(); ++i) offered << input->GetComboBox()->itemText(i);
      if (c.choice < 0) {
        input->reject();
      } else {
        input->GetComboBox()->setCurrentIndex(c.choice);
        input->accept();
      }
      return true;
    });
    ASSERT_EQ(w->Save(w->GetFile(path).FileNo), 0);
    EXPECT_EQ(driver.handled, 1);
    EXPECT_EQ(offered,
              QStringList({"Windows format (CR+LF)", "Unix format (LF)", "Mac format (CR)", "None"}));
    EXPECT_EQ(ReadBytes(path), c.saved);
    w->CloseAll();
  }
}

TEST_F(SourceWindowDocs, OpenDocumentLinesRoundTripInTabOrder) {
  ScopedPref saveOpenDocs(PREF_SESSION_SAVE_FLAGS, 0);
  const QString a = Write(QStringLiteral("one/a.c"), "a\n");
  const QString b = Write(QStringLiteral("two/b, \"x\".c"), "b\n");
  const QString c = Write(QStringLiteral("c.h"), "c\n");
  w->Open(a, DOC_OPEN_MODE_APPEND, 7);
  w->Open(b, DOC_OPEN_MODE_APPEND, 3);
  w->Open(c, DOC_OPEN_MODE_APPEND);
  // The user drags the last tab to the front.
  w->GetTabWidget()->tabBar()->moveTab(2, 0);
  const QStringList order = {c, a, b};
  ASSERT_EQ(w->GetFilePaths(), order);

  const QString userFile = dir.filePath(QStringLiteral("demo.cvuser"));
  const QStringList lines = w->GetUserConfigStr(CUserFile()).split(QLatin1Char('\n'));
  ASSERT_EQ(CUserFile::Write(userFile, lines + QStringList{QStringLiteral("Zeta=1")}), 0);

  // An outside reader finds the paths, in tab order, with the line each document was left at.
  QProcess python;
  python.start(QStringLiteral("python3"),
               {QStringLiteral("-c"),
                QStringLiteral(
                    "import sys,re\n"
                    "for l in open(sys.argv[1], encoding='utf-8', newline=''):\n"
                    "  if l.startswith('OpenDocument'):\n"
                    "    p = re.search(r'FilePath=\"((?:[^\"]|\"\")*)\"', l).group(1).replace('\"\"', '\"')\n"
                    "    n = re.search(r'Line=(\\d+)', l).group(1)\n"
                    "    print(p + '|' + n)\n"),
                userFile});
  ASSERT_TRUE(python.waitForFinished(60000));
  const QStringList read =
      QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_EQ(read, QStringList({c + "|0", a + "|7", b + "|3"}));

  w->CloseAll();
  w->ConfigureUser(CUserFile(userFile));
  EXPECT_EQ(w->GetFilePaths(), order);
  EXPECT_EQ(w->GetActiveFile().Path, c);
  EXPECT_EQ(w->GetFile(a).Line, 7);
}

TEST_F(SourceWindowDocs, OpenModesAndHiddenDocumentsReadOnce) {
  const QString a = Write(QStringLiteral("a.c"), "first\n");
  const QString b = Write(QStringLiteral("b.c"), "b\n");
  w->Open(a, DOC_OPEN_MODE_HIDDEN);
  EXPECT_FALSE(w->IsOpen(a));
  EXPECT_EQ(w->GetFileCount(), 1);
  Write(QStringLiteral("a.c"), "second\n");
  w->Open(a, DOC_OPEN_MODE_ACTIVATE);
  EXPECT_TRUE(w->IsOpen(a));
  EXPECT_EQ(w->GetEditor()->GetText(), QStringLiteral("first\n"));
  // A new document opened activated comes first; appending or hiding an open one changes nothing.
  w->Open(b);
  EXPECT_EQ(w->GetFilePaths(), QStringList({b, a}));
  w->Open(a, DOC_OPEN_MODE_APPEND);
  w->Open(a, DOC_OPEN_MODE_HIDDEN);
  EXPECT_EQ(w->GetFilePaths(), QStringList({b, a}));
  EXPECT_EQ(w->GetActiveFile().Path, b);
  w->Open(a);
  EXPECT_EQ(w->GetFilePaths(), QStringList({b, a}));
  EXPECT_EQ(w->GetActiveFile().Path, a);
}

TEST_F(SourceWindowDocs, TwoMainCInDifferentFolders) {
  const QString one = Write(QStringLiteral("one/main.c"), "1\n");
  const QString two = Write(QStringLiteral("two/main.c"), "2\n");
  const QString other = Write(QStringLiteral("other.c"), "o\n");
  w->Open(one);
  EXPECT_EQ(w->GetFile(QStringLiteral("main.c")).Path, one);
  w->Open(two);
  w->Open(other);
  EXPECT_TRUE(w->GetFile(QStringLiteral("main.c")).Path.isEmpty());
  EXPECT_EQ(w->GetFile(one).Path, one);
  w->Open(two);
  w->CloseAllButThis();
  EXPECT_EQ(w->GetFilePaths(), QStringList({two, one}));
}

TEST_F(SourceWindowDocs, ACutOffCurrentTabChangesPlacesWithTheFirst) {
  w->resize(260, 300);
  QStringList paths;
  for (int i = 0; i < 8; ++i) paths << Write(QStringLiteral("document_%1.c").arg(i), "x\n");
  for (const QString& path : paths) w->Open(path, DOC_OPEN_MODE_APPEND);
  QApplication::processEvents();
  ASSERT_EQ(w->GetFilePaths(), paths);
  w->SetCurrentTab(6);
  QStringList swapped = paths;
  swapped.swapItemsAt(0, 6);
  EXPECT_EQ(w->GetFilePaths(), swapped);
  EXPECT_EQ(w->GetActiveFile().Path, paths[6]);
  EXPECT_EQ(w->GetTabWidget()->currentIndex(), 0);
  for (int i = 0; i < paths.size(); ++i) EXPECT_EQ(w->GetFile(swapped[i]).TabNo, i);
}

TEST_F(SourceWindowDocs, ClosingTheLastTabEmptiesEverything) {
  const QString a = Write(QStringLiteral("a.c"), "a\nb\n");
  QSignalSpy closed(w.get(), &CSourceWindow::DocumentClosed);
  w->Open(a);
  w->GetSideBar()->SetRowIcons({0}, {SBI_BP}, {SBI_PC});
  w->Close(QStringLiteral("a.c"));
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(w->GetFileCount(), 0);
  EXPECT_EQ(w->GetActiveFileNo(), ~0u);
  EXPECT_TRUE(w->GetSideBar()->GetRowIcons().isEmpty());
  EXPECT_TRUE(w->GetSideBar()->GetRowMarkers().isEmpty());
  EXPECT_TRUE(w->GetEditor()->GetText().isEmpty());
}

TEST_F(SourceWindowDocs, AMissingFileKeepsItsTab) {
  const QString missing = dir.filePath(QStringLiteral("gone.c"));
  w->Open(missing);
  EXPECT_TRUE(w->IsOpen(missing));
  EXPECT_TRUE(w->GetEditor()->GetText().startsWith(QStringLiteral("File not found:\n\n") + missing));
  EXPECT_FALSE(w->GetEditor()->GetSyntaxColoring());
  // Nothing to save from: the notice text never reaches a file.
  EXPECT_EQ(w->Save(w->GetFile(missing).FileNo), -1);
  EXPECT_FALSE(QFile::exists(missing));
}

// No one can create a file in /proc, not even root: the stand-in for a read-only folder.
TEST_F(SourceWindowDocs, SavesIntoAReadOnlyFolderFailAndLoseNothing) {
  const QString a = Write(QStringLiteral("a.c"), "int a;\n");
  w->Open(a);
  Type(QStringLiteral("edit "));
  const QString blocked = QStringLiteral("/proc/corvane_i82_test.c");
  EXPECT_EQ(w->SaveAs(w->GetFile(a).FileNo, blocked), -1);
  EXPECT_EQ(w->SaveCopyAs(w->GetFile(a).FileNo, blocked), -1);
  EXPECT_EQ(w->GetActiveFile().Path, a);
  EXPECT_TRUE(w->GetActiveFile().HasUnsavedChanges);
  EXPECT_EQ(w->GetDocText(a), QStringLiteral("edit int a;\n"));
  EXPECT_FALSE(w->HasModifiedDocument());
}

// After Yes a save that fails keeps the document and its edits, and the close reports cancellation.
TEST_F(SourceWindowDocs, AFailedSaveAfterYesKeepsTheDocumentOpen) {
  const QString a = Write(QStringLiteral("a.c"), "int a;\n");
  w->Open(a);
  Type(QStringLiteral("edit "));
  ASSERT_TRUE(QFile::remove(a));
  ASSERT_TRUE(QDir().mkdir(a));  // a folder where the file was: nothing can replace it
  BoxAnswers answers(QDialogButtonBox::Yes, 2);
  EXPECT_EQ(w->NotifyUserClose(a), 2);
  ASSERT_GE(answers.texts.size(), 1);
  EXPECT_EQ(answers.texts[0], QStringLiteral("a.c is modified. Save changes?"));
  EXPECT_TRUE(w->IsOpen(a));
  EXPECT_EQ(w->GetDocText(a), QStringLiteral("edit int a;\n"));
}

TEST_F(SourceWindowDocs, ClearAsksBeforeDroppingEdits) {
  const QString a = Write(QStringLiteral("a.c"), "int a;\n");
  const QString b = Write(QStringLiteral("b.c"), "int b;\n");
  w->Open(a);
  w->Open(b);
  Type(QStringLiteral("edit "));
  {
    BoxAnswers cancel(QDialogButtonBox::Cancel);
    w->Clear();
    ASSERT_EQ(cancel.texts.size(), 1);
    EXPECT_EQ(cancel.texts[0], QStringLiteral("The following documents are modified:\n\nb.c\n\nSave all "
                                              "changes before closing?"));
  }
  EXPECT_EQ(w->GetFileCount(), 2);
  EXPECT_TRUE(w->GetFile(b).HasUnsavedChanges);
  {
    BoxAnswers yes(QDialogButtonBox::Yes);
    w->Clear();
  }
  EXPECT_EQ(w->GetFileCount(), 0);
  EXPECT_EQ(ReadBytes(b), QByteArray("edit int b;\n"));
}

// Paths that differ in case name different files here: "A.c" over "a.c" writes A.c and leaves a.c.
TEST_F(SourceWindowDocs, SaveAsComparesPathsExactly) {
  const QString lower = Write(QStringLiteral("a.c"), "int a;\n");
  const QString upper = dir.filePath(QStringLiteral("A.c"));
  w->Open(lower);
  Type(QStringLiteral("edit "));
  ASSERT_EQ(w->SaveAs(w->GetFile(lower).FileNo, upper), 0);
  EXPECT_EQ(ReadBytes(lower), QByteArray("int a;\n"));
  EXPECT_EQ(ReadBytes(upper), QByteArray("edit int a;\n"));
  EXPECT_EQ(w->GetFilePaths(), QStringList{upper});
}

// Saving the project would reopen its edited tab from disk: the user is asked first.
TEST_F(SourceWindowDocs, ProjectSaveAsksBeforeDroppingEditsOfItsTab) {
  const QString project = Write(QStringLiteral("demo.cvproj"), "Project\n");
  w->Open(project);
  Type(QStringLiteral("edit "));
  {
    BoxAnswers no(QDialogButtonBox::No);
    w->OnProjectFileSaved(project);
    EXPECT_EQ(no.texts.size(), 1);
  }
  EXPECT_EQ(w->GetDocText(project), QStringLiteral("edit Project\n"));
  Write(QStringLiteral("demo.cvproj"), "Saved\n");
  {
    BoxAnswers yes(QDialogButtonBox::Yes);
    w->OnProjectFileSaved(project);
  }
  EXPECT_EQ(w->GetDocText(project), QStringLiteral("Saved\n"));
  EXPECT_FALSE(w->GetFile(project).HasUnsavedChanges);
}

}  // namespace

// The rows find in files searches: tabs expanded from column 0 at the tab-spacing preference, a text
// without a final line feed keeps its last line, one with it gives an empty last row; each row's source
// line is its own while nothing is expanded.
TEST_F(SourceWindowDocs, DocumentRowsForSearchesExpandTabs) {
  ScopedPref tabs(PREF_TAB_SPACING, 4);
  const QString path = Write(QStringLiteral("rows.c"), "a\tb\n\tint x;\r\nlast");
  const QString lf = Write(QStringLiteral("lf.c"), "x\n");
  w->Open(path, DOC_OPEN_MODE_HIDDEN);
  EXPECT_EQ(w->GetDocTextLines(path, false), (QStringList{"a   b", "    int x;", "last"}));
  EXPECT_EQ(w->GetDocTextLines(path, true), w->GetDocTextLines(path, false));
  EXPECT_EQ(w->GetDocSrcLineNumbers(CSourceWindow::GetFileNo(path), 3), (QList<int>{1, 2, 3}));
  EXPECT_EQ(w->GetDocSrcLineNumbers(CSourceWindow::GetFileNo(path), 0), QList<int>{});
  // A file that is not open is read from disk.
  EXPECT_EQ(w->GetDocTextLines(lf, false), (QStringList{"x", ""}));
  // Unsaved edits are what is searched.
  w->Open(path);
  Type(QStringLiteral("z"));
  EXPECT_EQ(w->GetDocTextLines(path, false).value(0), QStringLiteral("za  b"));
}

// A match shown from the find results: the document opens (by its number) with exactly the match
// selected; a document whose file is missing selects nothing.
TEST_F(SourceWindowDocs, SelectTextInOpensTheDocumentAndSelectsTheMatch) {
  const QString a = Write(QStringLiteral("a.c"), "int alpha;\nint beta = 2;\n");
  const QString b = Write(QStringLiteral("b.c"), "void f(void) {}\n");
  w->Open(a);
  w->Open(b);
  ASSERT_EQ(w->GetActiveFile().Path, b);
  w->SelectTextIn(CSourceWindow::GetFileNo(a), QPoint(4, 1), 4);
  EXPECT_EQ(w->GetActiveFile().Path, a);
  EXPECT_EQ(w->GetEditor()->GetSelectedText(), QStringLiteral("beta"));
  const QString gone = dir.filePath(QStringLiteral("gone.c"));
  w->Open(gone);
  w->SelectText(QPoint(0, 0), 3, true);
  EXPECT_TRUE(w->GetEditor()->GetSelectedText().isEmpty());
}

// A right press on a tab makes it current; a left press on the bar leaves the tab row to the tab bar.
TEST_F(SourceWindowDocs, RightPressOnATabMakesItCurrent) {
  for (const char* name : {"one.c", "two.c", "three.c"}) w->Open(Write(QLatin1String(name), "x\n"));
  QTabBar* bar = w->GetTabWidget()->tabBar();
  ASSERT_EQ(bar->count(), 3);
  ASSERT_EQ(bar->currentIndex(), 0);
  QTest::mousePress(bar, Qt::RightButton, Qt::NoModifier, bar->tabRect(2).center());
  EXPECT_EQ(bar->currentIndex(), 2);
  EXPECT_EQ(w->GetActiveFile().TabNo, 2);
  // Outside every tab nothing changes.
  w->OnTabBarClicked(QPoint(-50, -50), Qt::RightButton);
  EXPECT_EQ(bar->currentIndex(), 2);
  w->OnTabBarClicked(w->GetTabWidget()->tabBar()->tabRect(1).center(), Qt::LeftButton);
  EXPECT_EQ(bar->currentIndex(), 2);
}

// The tab row's look follows the focus: the current tab bold with room for it, the close buttons light.
TEST_F(SourceWindowDocs, TabRowStyleFollowsTheFocus) {
  w->Open(Write(QStringLiteral("styled.c"), "x\n"));
  w->UpdateDocTabBarHighlights();
  const QString unfocused = w->GetTabWidget()->styleSheet();
  EXPECT_FALSE(unfocused.contains(QLatin1String("font-weight: bold")));
  EXPECT_TRUE(unfocused.contains(QLatin1String("titlebar-close-icon-red.png")));
  w->activateWindow();
  w->SetFocus();
  QApplication::processEvents();
  if (!w->HasFocus()) GTEST_SKIP() << "the platform gives no window focus";
  w->UpdateDocTabBarHighlights();
  const QString focused = w->GetTabWidget()->styleSheet();
  EXPECT_TRUE(focused.contains(QLatin1String("font-weight: bold")));
  EXPECT_TRUE(focused.contains(QRegularExpression(QStringLiteral("min-width:\\d+px"))));
  EXPECT_EQ(w->GetTabWidget()->tabBar()->palette().color(QPalette::Base),
            w->GetTabWidget()->tabBar()->palette().color(QPalette::Highlight));
}

// The text of a source line: the last line of a text without a final line feed is there too; lines
// beyond the text and invalid locations give nothing.
TEST_F(SourceWindowDocs, FileTextLineIncludesALastLineWithoutLineFeed) {
  const QString path = Write(QStringLiteral("last.c"), "int a;\r\nint b;\r\nreturn a + b;");
  w->Open(path);
  const U32 file = CSourceWindow::GetFileNo(path);
  struct CASE {
    U32 line;
    const char* text;
  };
  const CASE cases[] = {{1, "int a;"}, {2, "int b;"}, {3, "return a + b;"}, {4, ""}, {0, ""}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(CSourceWindow::GetFileTextLine(CSrcLoc{file, c.line}), QLatin1String(c.text));
  }
}
