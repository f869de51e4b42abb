// Editing while the simulated board is connected: the restriction preference keeps letters out while arrows
// move, and editing a source file of the program asks once per file (the message box answered by a driver).
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "../target/sim_session.h"
#include "../ui_widgets/modal_driver.h"
#include "editor_test_support.h"
#include "foundation/file_finder.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/source/source_window.h"

namespace {

class EditWhileConnected : public SimSession {
 protected:
  void SetUp() override {
    Open("cm4_o0");
    ASSERT_TRUE(CDevice::GetInstance()->IsConnected());
    CMessageBox::ResetDoNotShowAgain();
    h = std::make_unique<CEditorHarness>(QSize(600, 300));
    h->show();
    e = h->Editor;
  }
  void TearDown() override {
    h.reset();
    CFileFinder::Instance()->SetProgramSourcePaths({});
    SimSession::TearDown();
    // Editing a program source asks the breakpoint side, which asks the source window into being.
    if (CSourceWindow::Exists()) delete CSourceWindow::GetInstance();
  }
  // A copy of a fixture source that the file finder counts among the program's sources.
  QString ShowProgramSource(const QString& name) {
    const QString path = m_dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(m_text.toUtf8());
    file.close();
    m_sources << path;
    CFileFinder::Instance()->SetProgramSourcePaths(m_sources);
    e->SetDocument(m_text, path);
    SourceEditorTestPeer::SetCursor(e, QPoint(0, 2), 0);
    return path;
  }
  void Type(const QString& text) { QTest::keyClicks(h->Canvas(), text); }

  std::unique_ptr<CEditorHarness> h;
  CSourceEditor* e = nullptr;
  QTemporaryDir m_dir;
  QStringList m_sources;
  const QString m_text = ReadFixture("src/common/compute.c");
};

// Answers every box with the button and counts the questions.
struct Answerer {
  explicit Answerer(QDialogButtonBox::StandardButton button, int boxes = 1)
      : driver(
            [this, button](QDialog* d) {
              auto* box = qobject_cast<CMessageBox*>(d);
              if (!box) return false;
              texts << box->GetMessageLabel()->text();
              box->GetButtonBox()->button(button)->click();
              return true;
            },
            boxes) {}
  QStringList texts;
  CModalDriver driver;
};

}  // namespace

TEST_F(EditWhileConnected, NotWhileDebuggingKeepsLettersOutAndArrowsMove) {
  ScopedPref notWhileDebugging(PREF_RESTRICT_SRC_EDIT, 1);
  ShowProgramSource(QStringLiteral("compute.c"));
  Type(QStringLiteral("abc"));
  QTest::keyClick(h->Canvas(), Qt::Key_Return);
  QTest::keyClick(h->Canvas(), Qt::Key_Delete);
  EXPECT_EQ(e->GetText(), m_text);
  EXPECT_FALSE(e->HasEditBuffer(e->GetFileNo()));
  QTest::keyClick(h->Canvas(), Qt::Key_Down);
  QTest::keyClick(h->Canvas(), Qt::Key_Right);
  EXPECT_EQ(e->GetCursorPos(), QPoint(1, 3));
}

TEST_F(EditWhileConnected, EditingAProgramSourceAsksOncePerFile) {
  ScopedPref noRestriction(PREF_RESTRICT_SRC_EDIT, 0);
  ShowProgramSource(QStringLiteral("compute.c"));
  {
    Answerer yes(QDialogButtonBox::Yes);
    Type(QStringLiteral("x"));
    EXPECT_EQ(yes.texts.size(), 1);
    EXPECT_TRUE(yes.texts.value(0).contains(QStringLiteral("You are about to edit this document.")));
  }
  // Confirmed: the next keys edit without asking.
  Type(QStringLiteral("yz"));
  EXPECT_TRUE(e->GetRow(2)->Text.startsWith(QStringLiteral("xyz")));

  // Another file asks again; No swallows the key and changes nothing.
  ShowProgramSource(QStringLiteral("other.c"));
  {
    Answerer no(QDialogButtonBox::No);
    Type(QStringLiteral("q"));
    EXPECT_EQ(no.texts.size(), 1);
  }
  EXPECT_EQ(e->GetText(), m_text);
  EXPECT_FALSE(e->HasEditBuffer(e->GetFileNo()));
  // A file the program does not name is edited without a question.
  e->SetDocument(m_text, m_dir.filePath(QStringLiteral("notes.c")));
  SourceEditorTestPeer::SetCursor(e, QPoint(0, 0), 0);
  Type(QStringLiteral("n"));
  EXPECT_TRUE(e->GetText().startsWith(QLatin1Char('n')));
}
