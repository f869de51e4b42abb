// The source editor's keyboard by QTest on the canvas: edit mode on a copy of a fixture source (the text
// after a sequence of edits equals what make_edit_expected.py makes from the same edits), the edit events
// and the modified state through undo, redo and saves, and the navigation keys of view mode.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <memory>
#include <vector>

#include "editor_test_support.h"
#include "foundation/file_finder.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_BEGIN_NAMESPACE
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << '(' << p.x() << ", " << p.y() << ')'; }
QT_END_NAMESPACE

namespace {

struct RecordedEdit {
  int Kind, Row, LineDelta;
  bool operator==(const RecordedEdit& o) const {
    return Kind == o.Kind && Row == o.Row && LineDelta == o.LineDelta;
  }
};
void PrintTo(const RecordedEdit& e, std::ostream* os) {
  *os << '{' << e.Kind << ", " << e.Row << ", " << e.LineDelta << '}';
}

class EditKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_prefs.emplace_back(std::make_unique<ScopedPref>(PREF_TAB_SPACING, 4));
    m_prefs.emplace_back(std::make_unique<ScopedPref>(PREF_SHOW_EXP_INDICATORS, 0));
    m_prefs.emplace_back(std::make_unique<ScopedPref>(PREF_RESTRICT_SRC_EDIT, 0));
    h = std::make_unique<CEditorHarness>(QSize(600, 400));
    h->show();
    QCoreApplication::processEvents();
    e = h->Editor;
    QObject::connect(e, &CSourceEditor::DocumentEdited, e, [this](EDIT_EVENT ev) {
      edits.push_back({ev.Kind, ev.Row, ev.LineDelta});
    });
    QObject::connect(e, &CSourceEditor::DocumentStateChanged, e,
                     [this](U32 file, bool modified) { states.emplace_back(file, modified); });
  }
  void TearDown() override {
    h.reset();
    m_prefs.clear();
  }
  // A copy of the text in the test's folder, shown in the editor.
  QString Show(const QString& text, const QString& name = QStringLiteral("edited.c")) {
    const QString path = m_dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();
    e->SetDocument(text, path);
    return path;
  }
  void Caret(int row, int column) {
    SourceEditorTestPeer::Select(e, false, QPoint(-1, -1), QPoint(-1, -1));
    SourceEditorTestPeer::SetCursor(e, QPoint(column, row), column);
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(h->Canvas(), key, modifiers);
  }
  QString BufferText() { return e->GetEditBuffer()->toPlainText(); }

  std::vector<std::unique_ptr<ScopedPref>> m_prefs;
  std::unique_ptr<CEditorHarness> h;
  CSourceEditor* e = nullptr;
  QTemporaryDir m_dir;
  std::vector<RecordedEdit> edits;
  std::vector<std::pair<U32, bool>> states;
};

QString Lines(int count) {
  QStringList lines;
  for (int n = 1; n <= count; ++n) lines << QStringLiteral("line %1").arg(n);
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

// The same steps as make_edit_expected.py, in the same order.
TEST_F(EditKeysTest, ASequenceOfEditsGivesTheTextAPlainEditorGives) {
  Show(ReadFixture("src/common/compute.c"));
  Caret(23, 4);
  QTest::keyClicks(h->Canvas(), QStringLiteral("x1"));
  Caret(0, e->GetRowWidth(0));
  Key(Qt::Key_Return);
  Caret(2, e->GetRowWidth(2));
  Key(Qt::Key_Delete);
  Caret(5, 3);
  Key(Qt::Key_Backspace);
  Caret(8, 0);
  Key(Qt::Key_Backspace);
  Caret(10, 0);
  Key(Qt::Key_Tab);
  EXPECT_TRUE(e->GetRow(10)->Text.startsWith(u'\t'));
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(e->GetRow(10)->Text.startsWith(u'\t'));
  Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(e->GetRow(10)->Text.startsWith(u'\t'));
  // Cut and paste go through the clipboard, as the window's Cut and Paste actions run them.
  SourceEditorTestPeer::Select(e, false, QPoint(4, 12), QPoint(12, 12));
  const QString cut = e->GetSelectedText();
  EXPECT_TRUE(e->SimulateKeyPress(Qt::Key_X, Qt::ControlModifier));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), cut);
  Caret(14, 0);
  EXPECT_TRUE(e->SimulateKeyPress(Qt::Key_V, Qt::ControlModifier));
  // Typing over a block replaces its columns on every row, as one undo step.
  SourceEditorTestPeer::Select(e, true, QPoint(2, 20), QPoint(4, 22));
  SourceEditorTestPeer::SetCursor(e, QPoint(4, 22), 4);
  const QString beforeBlock = BufferText();
  QTest::keyClicks(h->Canvas(), QStringLiteral("x"));
  EXPECT_TRUE(e->GetSelection().Block);
  const QString afterBlock = BufferText();
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(BufferText(), beforeBlock);
  Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(BufferText(), afterBlock);
  SourceEditorTestPeer::Select(e, false, QPoint(2, 30), QPoint(5, 32));
  QTest::keyClicks(h->Canvas(), QStringLiteral("Z"));

  QFile expected(QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_source/expected/compute_edited.txt"));
  ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
  const QString want = QString::fromUtf8(expected.readAll());
  EXPECT_EQ(BufferText(), want);
  // The rows are rebuilt from the buffer.
  EXPECT_EQ(e->GetText(), want);
  EXPECT_EQ(e->GetRowCount(), static_cast<int>(want.count(u'\n')) + 1);
  EXPECT_TRUE(e->IsModified(e->GetFileNo()));
}

TEST_F(EditKeysTest, EditEventsFollowTheLineCount) {
  Show(Lines(20));
  const U32 file = e->GetFileNo();
  struct CASE {
    const char* Name;
    int Row, Column;
    Qt::Key Key;
    RecordedEdit Want;
    bool Modified;
  } cases[] = {
      // Enter at the end of line 10: the new caret row 10 minus the delta.
      {"enter", 9, 7, Qt::Key_Return, {1, 9, 1}, true},
      // Undone: the line goes again, the caret back on row 9; 9 - (-1).
      {"undo", 9, 7, Qt::Key_Z, {2, 10, -1}, false},
      // Delete at the end of line 10 joins line 11: caret row 9 plus 1.
      {"delete", 9, 7, Qt::Key_Delete, {2, 10, -1}, true},
      {"letter", 3, 0, Qt::Key_Q, {0, 0, 0}, true},
      {"backspace joins", 5, 0, Qt::Key_Backspace, {2, 5, -1}, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.Name);
    edits.clear();
    states.clear();
    Caret(c.Row, c.Column);
    Key(c.Key, c.Key == Qt::Key_Z ? Qt::ControlModifier : Qt::NoModifier);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0], c.Want);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), std::make_pair(file, c.Modified));
  }
}

TEST_F(EditKeysTest, ModifiedStateFollowsUndoRedoAndSaves) {
  Show(Lines(20));
  const U32 file = e->GetFileNo();
  EXPECT_FALSE(e->IsModified(file));
  Caret(2, 0);
  Key(Qt::Key_Return);
  Caret(5, 0);
  Key(Qt::Key_Delete);
  EXPECT_TRUE(e->IsModified(file));
  // Undoing every change of an unsaved file: unmodified again.
  Key(Qt::Key_Z, Qt::ControlModifier);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(e->IsModified(file));
  EXPECT_EQ(BufferText(), Lines(20));
  // An undo with nothing left to undo changes nothing and stays unmodified.
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(e->IsModified(file));
  EXPECT_EQ(edits.back(), (RecordedEdit{0, 0, 0}));

  Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(e->IsModified(file));
  states.clear();
  e->RecordSavedState(file);
  EXPECT_EQ(states.back(), std::make_pair(file, false));
  EXPECT_FALSE(e->IsModified(file));
  // After the save one undo is a change, and redoing back to the saved state is none.
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(e->IsModified(file));
  Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(e->IsModified(file));
  // Undo past the save, then a new edit: the undo count equals the saved one, the text does not.
  Key(Qt::Key_Z, Qt::ControlModifier);
  Caret(0, 0);
  Key(Qt::Key_W);
  EXPECT_TRUE(e->IsModified(file));

  // Closing the document discards its buffer: unmodified, announced once.
  states.clear();
  e->DiscardEditBuffer(file);
  EXPECT_EQ(states, (std::vector<std::pair<U32, bool>>{{file, false}}));
  EXPECT_FALSE(e->IsModified(file));
  e->DiscardEditBuffer(file);
  EXPECT_EQ(states.size(), 1u);
}

// A file saved while another is shown (Save All) compares against its own buffer: undone after the save
// it reads modified, redone it reads unmodified.
TEST_F(EditKeysTest, SavingAFileThatIsNotShownKeepsItsOwnUndoCount) {
  const QString a = Show(Lines(10), QStringLiteral("a.c"));
  const U32 fileA = e->GetFileNo();
  Caret(1, 0);
  Key(Qt::Key_Return);
  Caret(3, 0);
  Key(Qt::Key_Return);
  const QString b = Show(Lines(30), QStringLiteral("b.c"));
  const U32 fileB = e->GetFileNo();
  ASSERT_NE(fileA, fileB);
  for (int row = 0; row < 5; ++row) {
    Caret(row * 2, 0);
    Key(Qt::Key_Return);
  }
  e->RecordSavedState(fileA);
  EXPECT_FALSE(e->IsModified(fileA));
  EXPECT_TRUE(e->IsModified(fileB));
  // Showing A again shows its edited text, not the file's.
  e->SetDocument(Lines(10), a);
  EXPECT_EQ(e->GetRowCount(), 12);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(e->IsModified(fileA));
  Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(e->IsModified(fileA));
  e->DiscardAllEditBuffers();
  EXPECT_FALSE(e->IsModified(fileA));
  EXPECT_FALSE(e->IsModified(fileB));
  e->SetDocument(Lines(30), b);
  EXPECT_EQ(e->GetRowCount(), 30);
}

TEST_F(EditKeysTest, RestrictionPreferenceAndNoDocument) {
  Show(Lines(5));
  {
    ScopedPref never(PREF_RESTRICT_SRC_EDIT, 2);
    Caret(1, 0);
    Key(Qt::Key_K);
    Key(Qt::Key_Delete);
    EXPECT_FALSE(e->HasEditBuffer(e->GetFileNo()));
    EXPECT_EQ(e->GetText(), Lines(5));
    // Arrows still move.
    Key(Qt::Key_Down);
    EXPECT_EQ(e->GetCursorPos(), QPoint(0, 2));
  }
  // Not while debugging, but nothing is connected: editing goes on.
  ScopedPref notWhileDebugging(PREF_RESTRICT_SRC_EDIT, 1);
  Key(Qt::Key_K);
  EXPECT_TRUE(e->GetText().startsWith(QStringLiteral("line 1\nline 2\nkline 3")));

  // No document: every key is refused or moves nothing; an empty file can be typed into.
  e->Reset();
  for (Qt::Key key : {Qt::Key_K, Qt::Key_Return, Qt::Key_Down, Qt::Key_PageDown, Qt::Key_End, Qt::Key_Z})
    Key(key);
  EXPECT_EQ(e->GetRowCount(), 0);
  Key(Qt::Key_A, Qt::ControlModifier);
  Show(QString(), QStringLiteral("empty.c"));
  EXPECT_EQ(e->GetRowCount(), 0);
  for (Qt::Key key : {Qt::Key_Up, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_Backspace, Qt::Key_Delete}) Key(key);
  QTest::keyClicks(h->Canvas(), QStringLiteral("ab"));
  Key(Qt::Key_Return);
  EXPECT_EQ(BufferText(), QStringLiteral("ab\n"));
  EXPECT_EQ(e->GetRowCount(), 2);
  EXPECT_EQ(e->GetCursorPos(), QPoint(0, 1));
}

// ---- view mode

TEST_F(EditKeysTest, NavigationKeys) {
  QStringList lines;
  for (int n = 0; n < 100; ++n)
    lines << (n % 10 == 3 ? QStringLiteral("ab") : QStringLiteral("int value_%1 = 0;").arg(n));
  Show(lines.join(QLatin1Char('\n')));
  const int page = h->VBar->pageStep();
  ASSERT_GT(page, 1);
  const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier,
                              alt = Qt::AltModifier;
  struct CASE {
    const char* Name;
    QPoint From;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    QPoint To;
    bool Selected;    // a complete non-empty selection afterwards
    bool Block;       // in block mode
    int ScrollDelta;  // of the vertical value; 0: unchanged
  };
  const CASE cases[] = {
      {"right", {2, 5}, Qt::Key_Right, none, {3, 5}, false, false, 0},
      {"left at row start wraps", {0, 5}, Qt::Key_Left, none, {16, 4}, false, false, 0},
      {"right at row end wraps", {2, 3}, Qt::Key_Right, none, {0, 4}, false, false, 0},
      {"shift right stops at the end, then wraps", {2, 3}, Qt::Key_Right, shift, {0, 4}, true, false, 0},
      {"shift alt right goes past the end", {2, 3}, Qt::Key_Right, shift | alt, {3, 3}, true, true, 0},
      {"down keeps the sticky column", {10, 2}, Qt::Key_Down, none, {2, 3}, false, false, 0},
      {"up at row 0", {4, 0}, Qt::Key_Up, none, {4, 0}, false, false, 0},
      {"down on the last row", {4, 99}, Qt::Key_Down, none, {4, 99}, false, false, -2},
      {"shift alt down keeps the column past a short row",
       {10, 2},
       Qt::Key_Down,
       shift | alt,
       {10, 3},
       true,
       true,
       0},
      {"ctrl right to the next word", {0, 5}, Qt::Key_Right, ctrl, {3, 5}, false, false, 0},
      {"ctrl down scrolls only", {4, 5}, Qt::Key_Down, ctrl, {4, 5}, false, false, 1},
      {"ctrl up at the top scrolls nothing", {4, 5}, Qt::Key_Up, ctrl, {4, 5}, false, false, 0},
      {"page down", {4, 5}, Qt::Key_PageDown, none, {4, 5 + page}, false, false, page},
      {"page up clamps at row 0", {4, 5}, Qt::Key_PageUp, none, {4, 0}, false, false, 0},
      {"home", {7, 5}, Qt::Key_Home, none, {0, 5}, false, false, 0},
      {"end", {1, 5}, Qt::Key_End, none, {16, 5}, false, false, 0},
      {"shift end selects", {1, 5}, Qt::Key_End, shift, {16, 5}, true, false, 0},
      {"ctrl home", {7, 50}, Qt::Key_Home, ctrl, {0, 0}, false, false, 0},
      {"ctrl end", {7, 5}, Qt::Key_End, ctrl, {17, 99}, false, false, -2},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.Name);
    h->VBar->setValue(0);
    Caret(c.From.y(), c.From.x());
    Key(c.Key, c.Modifiers);
    EXPECT_EQ(e->GetCursorPos(), c.To);
    EXPECT_EQ(e->GetSelection().IsSet(), c.Selected);
    if (c.Selected) {
      EXPECT_EQ(e->GetSelection().Block, c.Block);
    }
    if (c.ScrollDelta >= 0)
      EXPECT_EQ(h->VBar->value(), c.ScrollDelta);
    else
      EXPECT_GT(h->VBar->value(), 0);
    // Navigation never edits.
    EXPECT_FALSE(e->HasEditBuffer(e->GetFileNo()));
  }
}

TEST_F(EditKeysTest, SelectAllAndTheLetterA) {
  Show(Lines(8));
  Caret(2, 1);
  Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(e->GetSelectedText().startsWith(Lines(8)));
  // Alt+A is no editing key: view mode swallows it.
  QKeyEvent altA(QEvent::KeyPress, Qt::Key_A, Qt::AltModifier, QStringLiteral("a"));
  EXPECT_TRUE(e->OnKeyPressed(&altA));
  EXPECT_FALSE(e->HasEditBuffer(e->GetFileNo()));
  EXPECT_EQ(e->GetText(), Lines(8));
  // A plain A is an editing key and types over the selection.
  Key(Qt::Key_A);
  EXPECT_EQ(BufferText(), QStringLiteral("a"));
  // Keys view mode does not know are left to others.
  QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  EXPECT_FALSE(e->OnKeyPressed(&f5));
}

TEST_F(EditKeysTest, NoCaretStartsOnTheProgramCounterRow) {
  Show(Lines(30));
  e->SetPcSrcLoc(CSrcLoc{e->GetFileNo(), 12});
  SourceEditorTestPeer::SetCursor(e, QPoint(-1, -1), 0);
  Key(Qt::Key_Right);
  EXPECT_EQ(e->GetCursorPos(), QPoint(1, 11));
}
