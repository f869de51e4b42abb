// The message box, its remembered answers and the one-box-at-a-time rule, the prompts, and the dialog
// base. Boxes run modally and are answered by a driver inside their own event loop.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>

#include "foundation/app_data.h"
#include "foundation/sys_var_ids.h"
#include "modal_driver.h"
#include "project/sys_var.h"
#include "test_app.h"
#include "ui/widgets/message_box.h"

namespace {

using SB = QDialogButtonBox;

// djb2 over the UTF-8 bytes taken as signed chars, written here from the rule rather than taken from
// the foundation.
U32 Djb2(const QString& text) {
  // The arithmetic is unsigned, so it wraps modulo 2^32 with no undefined behaviour. One step for
  // the text "a": 5381 * 33 + 97 = 177670.
  U32 h = 5381;
  // The cast fixes the sign of bytes above 0x7F whatever plain char is on the platform. The first
  // UTF-8 byte of "ü", 0xC3, counts as -61, so the step adds 0xFFFFFFC3; added as 195 it would
  // give another hash and another key.
  for (const char c : text.toUtf8()) h = h * 33u + U32(int(static_cast<signed char>(c)));
  return h;
}

// The hash is written as a decimal number, not hex, and the message text itself is not part of the
// key. A test that looks up an answer must therefore pass the exact text the box shows, line
// breaks included.
QString StoreKey(const QString& text) {
  return QStringLiteral("AppData/MessageTimeouts/") + QString::number(Djb2(text));
}

// Needs XDG_CONFIG_HOME to be set in the environment; with it unset the path would begin at the
// root directory.
QString StorePath() {
  return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/TARVEX/Corvane.conf");
}

// Returns the script's own exit code, or -1 if Python could not be started or did not exit
// normally. *output gets stdout and stderr merged, so a Python traceback ends up in the failure
// message of the test.
int RunStoreScript(const QStringList& args, QString* output) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("python3"),
          QStringList{QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_widgets/message_store.py")} + args);
  // -1 waits without a time limit. The result must be checked before the exit code, because a
  // process that failed to start has no meaningful code.
  const bool finished = p.waitForFinished(-1);
  *output = QString::fromUtf8(p.readAll());
  return finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// What a box showed.
struct SEEN {
  QString title;
  QString text;
  Qt::TextFormat format = Qt::AutoText;
  bool icon = false;
  bool checkBox = false;
  QString checkText;
  QList<int> buttons;  // standard-button codes in the box's order
  bool centred = false;
};

// Copies what the tests compare while the box is still open, since ShowMessage and the prompts
// return just a result code and hand out no box to inspect afterwards.
SEEN Read(CMessageBox* box) {
  SEEN s;
  s.title = box->windowTitle();
  s.text = box->GetMessageLabel()->text();
  s.format = box->GetMessageLabel()->textFormat();
  // isHidden() tells whether the label itself was hidden. isVisible() would also be false for a
  // label whose window is not shown yet, which matters to the tests that examine a box straight
  // after Create.
  s.icon = !box->GetIconLabel()->isHidden();
  s.checkBox = !box->GetDoNotShowAgainCheckBox()->isHidden();
  s.checkText = box->GetDoNotShowAgainCheckBox()->text();
  for (QAbstractButton* b : box->GetButtonBox()->buttons())
    s.buttons << int(box->GetButtonBox()->standardButton(b));
  s.centred = box->GetButtonBox()->centerButtons();
  return s;
}

// How the driver answers a box.
struct ANSWER {
  int button = 0;     // a standard button to click; 0 for Escape
  bool tick = false;  // tick "Do not show again" first
  // Wins over button: with this set, the box is closed as a window and no button is clicked.
  bool closeWindow = false;
};

// Runs fn, answering every box it opens with answer; the boxes seen are appended to *seen.
template <typename F>
auto Answering(ANSWER answer, QList<SEEN>* seen, F fn, int boxes = 1) {
  // The driver has to exist before fn runs, because fn blocks in the box's own event loop and the
  // answer must come from inside it. When a remembered answer means no box opens, the callback is
  // not run and seen stays empty, which is how the tests prove that nothing was shown.
  CModalDriver driver(
      [&](QDialog* dialog) {
        auto* box = qobject_cast<CMessageBox*>(dialog);
        // Other dialogs are reported as not handled, so that nothing is clicked in them.
        if (!box) return false;
        if (seen) seen->append(Read(box));
        // The tick has to come before the click, since the click ends the box and the check box is
        // read for that answer.
        if (answer.tick) box->GetDoNotShowAgainCheckBox()->setChecked(true);
        if (answer.closeWindow)
          box->close();
        else if (answer.button)
          box->GetButtonBox()->button(SB::StandardButton(answer.button))->click();
        else
          SendKey(box, Qt::Key_Escape);
        return true;
      },
      boxes);
  return fn();
}

class MessageBoxTest : public ::testing::Test {
 protected:
  // The remembered answers, the preferences and the deferred events are shared by the whole
  // process. A ticked answer left over from another test would answer a prompt without a box, so
  // all three are reset here and again in TearDown.
  void SetUp() override {
    AppData.clear();
    SysVar_ResetToDefaults();
    CMessageBox::ClearDeferredEvents();
  }
  void TearDown() override {
    AppData.clear();
    SysVar_ResetToDefaults();
    CMessageBox::ClearDeferredEvents();
  }
};

// A window that records the events replayed to it.
class CRecorder : public QWidget {
  Q_OBJECT
 public:
  QList<int> ids;
 public slots:
  // DeferEvent is handed just the object and a number, and this class is local to the test, so the
  // slot's name and int parameter are what the replay has to go by.
  void OnPopupClosed(int id) { ids << id; }
};

// A window as the window base offers it to the Clear question.
class CPostfixWindow : public QWidget {
  Q_OBJECT
 public:
  QString postfix;
 public slots:
  // Found by its name, as this class is unknown to the message box code; renaming it would make
  // the Clear question lose its postfix.
  QString GetClearAllPostfix() { return postfix; }
};

}  // namespace

TEST_F(MessageBoxTest, CreateDressesTheBox) {
  struct CASE {
    QString title;
    QString expectedTitle;
    SB::StandardButtons buttons;
    bool centred;
  };
  // Titles are trimmed, lose their ampersands and get three blanks in front: " &Clear All "
  // becomes "   Clear All". A doubled ampersand goes entirely, so "A&&B" gives "   AB" and not
  // "A&B". One or two buttons are centred, three are not.
  const CASE cases[] = {
      {" &Clear All ", "   Clear All", SB::Ok, true},
      {"Plain", "   Plain", SB::Yes | SB::No, true},
      {"A&&B", "   AB", SB::Yes | SB::No | SB::Cancel, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    CMessageBox* box = CMessageBox::Create(c.title, "text", 0, "warning-48.png", c.buttons);
    EXPECT_EQ(box->windowTitle(), c.expectedTitle);
    EXPECT_EQ(box->windowFlags(), Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowTitleHint);
    EXPECT_EQ(box->GetResultCode(), 0);
    EXPECT_EQ(box->GetButtonBox()->centerButtons(), c.centred);
    const QList<QAbstractButton*> buttons = box->GetButtonBox()->buttons();
    // The expected width is the largest size hint among the buttons, but at least 25. All buttons
    // then get that same minimum, so a short "No" is as wide as its widest neighbour.
    int widest = 25;
    for (QAbstractButton* b : buttons) widest = qMax(widest, b->sizeHint().width());
    for (QAbstractButton* b : buttons) EXPECT_EQ(b->minimumWidth(), widest);
    EXPECT_FALSE(box->GetIconLabel()->isHidden());
    // Create hands the box over to the caller, who must delete it.
    delete box;
  }
  // Yes and No take plain-letter shortcuts; OK, else Yes, is the default.
  CMessageBox* box = CMessageBox::Create("t", "text", 0, "", SB::Yes | SB::No);
  EXPECT_EQ(box->GetButtonBox()->button(SB::Yes)->shortcut(), QKeySequence(Qt::Key_Y));
  EXPECT_EQ(box->GetButtonBox()->button(SB::No)->shortcut(), QKeySequence(Qt::Key_N));
  EXPECT_TRUE(box->GetButtonBox()->button(SB::Yes)->isDefault());
  EXPECT_TRUE(box->GetIconLabel()->isHidden());  // no icon name
  delete box;
  // A name that cannot be loaded hides the icon label just as an empty name does. With both OK and
  // Yes present, OK becomes the default.
  box = CMessageBox::Create("t", "text", 0, "no-such-icon.png", SB::Ok | SB::Yes);
  EXPECT_TRUE(box->GetButtonBox()->button(SB::Ok)->isDefault());
  EXPECT_TRUE(box->GetIconLabel()->isHidden());
  delete box;
  // Rich text only when the text looks like it; the text is kept as passed.
  box = CMessageBox::Create("t", "Reload?<br>It <b>changed</b>.", 0, "", SB::Ok);
  EXPECT_EQ(box->GetMessageLabel()->textFormat(), Qt::RichText);
  EXPECT_EQ(box->GetMessageLabel()->text(), "Reload?<br>It <b>changed</b>.");
  delete box;
}

TEST_F(MessageBoxTest, CheckBoxFollowsPeriodAndPreference) {
  struct CASE {
    int period;
    bool shown;
    const char* text;
  };
  // Period 0 hides the check box although its text is still built from the number. The two
  // negative periods share one label, 24 reads as "today", and another positive number is shown as
  // hours.
  const CASE cases[] = {{0, false, "Do not show again for 0 hours"},
                        {-1, true, "Do not show again"},
                        {-2, true, "Do not show again"},
                        {24, true, "Do not show again today"},
                        {5, true, "Do not show again for 5 hours"}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.period);
    CMessageBox* box = CMessageBox::Create("t", "text", c.period, "", SB::Ok);
    EXPECT_EQ(!box->GetDoNotShowAgainCheckBox()->isHidden(), c.shown);
    EXPECT_EQ(box->GetDoNotShowAgainCheckBox()->text(), QLatin1String(c.text));
    delete box;
  }
  // The preference overrides the period: -2 showed the check box in the table above and no longer
  // does.
  ASSERT_EQ(SysVar_SetValue(SysVar_GetInfo(PREF_DIALOG_SHOW_DNSA), 0), 0);
  CMessageBox* box = CMessageBox::Create("t", "text", -2, "", SB::Ok);
  EXPECT_TRUE(box->GetDoNotShowAgainCheckBox()->isHidden());
  delete box;
}

TEST_F(MessageBoxTest, ButtonRolesGiveResultCodes) {
  struct CASE {
    SB::StandardButtons buttons;
    ANSWER answer;
    int result;
  };
  // Result 1 is agreement, 0 is No and 2 is a way out without an answer. Close and Reset count as
  // 2, too. Escape and the window system's close differ: the first gives 2, the second 0, the same
  // as a click on No.
  const CASE cases[] = {
      {SB::Ok, {SB::Ok}, 1},
      {SB::Yes | SB::No, {SB::Yes}, 1},
      {SB::Apply | SB::Cancel, {SB::Apply}, 1},
      {SB::Yes | SB::No, {SB::No}, 0},
      {SB::Yes | SB::No | SB::Cancel, {SB::Cancel}, 2},
      {SB::Close, {SB::Close}, 2},
      {SB::Reset | SB::Ok, {SB::Reset}, 2},
      {SB::Yes | SB::No, {0}, 2},               // Escape
      {SB::Yes | SB::No, {0, false, true}, 0},  // the window system's close
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.result);
    const int got =
        Answering(c.answer, nullptr, [&] { return CMessageBox::ShowMessage("t", "q", 0, "", c.buttons); });
    EXPECT_EQ(got, c.result);
    EXPECT_FALSE(CMessageBox::IsOpen());
  }
}

TEST_F(MessageBoxTest, TickedAnswerIsRememberedUnderTheHashOfTheText) {
  const QString text = "Reload «Prüfung.elf»?";  // non-ASCII: the hash takes bytes as signed
  struct CASE {
    int period;
    int button;
    int result;
    U64 stored;
  };
  // The low 32 bits hold the period as an unsigned number, -1 as 0xFFFFFFFF and -2 as 0xFFFFFFFE,
  // and bit 32 is set for No. So -2 answered with No is 0x100000000 + 0xFFFFFFFE = 0x1FFFFFFFE.
  const CASE cases[] = {{-1, SB::Yes, 1, 0xFFFFFFFFull},
                        {-2, SB::Yes, 1, 0xFFFFFFFEull},
                        {-1, SB::No, 0, 0x1FFFFFFFFull},
                        {-2, SB::No, 0, 0x1FFFFFFFEull}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.stored);
    AppData.clear();
    QList<SEEN> seen;
    EXPECT_EQ(Answering({c.button, true}, &seen,
                        [&] { return CMessageBox::ShowMessage("t", text, c.period, "", SB::Yes | SB::No); }),
              c.result);
    ASSERT_EQ(AppData.size(), 1);
    EXPECT_EQ(AppData.firstKey(), StoreKey(text));
    EXPECT_EQ(AppData.first().toULongLong(), c.stored);
    // Answered again without a box.
    seen.clear();
    // The driver stands ready to click Yes, so in the rows that stored a No a result of 0 can come
    // only from the store.
    EXPECT_EQ(Answering({SB::Yes}, &seen,
                        [&] { return CMessageBox::ShowMessage("t", text, c.period, "", SB::Yes | SB::No); }),
              c.result);
    EXPECT_TRUE(seen.isEmpty());
  }
  // A different name is a different message.
  AppData.clear();
  // The file name is part of the text and so of the hash: a Yes remembered for a.elf leaves the
  // question for b.elf open.
  Answering({SB::Yes, true}, nullptr, [] { return CMessageBox::AskOverwriteFile("a.elf"); });
  QList<SEEN> seen;
  Answering({SB::No}, &seen, [] { return CMessageBox::AskOverwriteFile("b.elf"); });
  EXPECT_EQ(seen.size(), 1);
  // Unticked, Escape or an empty text remember nothing.
  AppData.clear();
  Answering({SB::Yes}, nullptr,
            [&] { return CMessageBox::ShowMessage("t", text, -2, "", SB::Yes | SB::No); });
  // Escape with the box ticked stores nothing, because it is not an answer that could be repeated
  // later.
  Answering({0, true}, nullptr,
            [&] { return CMessageBox::ShowMessage("t", text, -2, "", SB::Yes | SB::No); });
  Answering({SB::Yes, true}, nullptr,
            [&] { return CMessageBox::ShowMessage("t", "", -2, "", SB::Yes | SB::No); });
  EXPECT_TRUE(AppData.isEmpty());
}

TEST_F(MessageBoxTest, RememberedAnswerIsReadBackByPythonAndWrittenByIt) {
  // A file left by an earlier run could hold the very entries this test looks for.
  QFile::remove(StorePath());
  const QString name = QStringLiteral("Übung µC.elf");
  // With the settings at their defaults the prompt names the symbol main. The script hashes this
  // text by itself, so it must match the shown text to the letter.
  const QString text = QStringLiteral("Symbol main is unknown. Program halts at first instruction.");
  EXPECT_EQ(Answering({SB::Ok, true}, nullptr, [] { return CMessageBox::InformBreakSymbolMissing(); }), 1);
  ASSERT_TRUE(AppData_Save());
  QString output;
  // 4294967294 is 0xFFFFFFFE, a Yes stored with period -2.
  EXPECT_EQ(RunStoreScript({"check", StorePath(), text, "4294967294"}, &output), 0) << output.toStdString();

  // A store Python wrote for a non-ASCII message answers the prompt without a box after loading.
  const QString overwrite = name + QStringLiteral(" already exists.\nDo you want to replace it?");
  // 8589934591 is 0x1FFFFFFFF: bit 32 for No and the low half for period -1.
  ASSERT_EQ(RunStoreScript({"write", StorePath(), overwrite, "8589934591"}, &output), 0)
      << output.toStdString();
  // Emptied first, so that the answer found below must have come from the file.
  AppData.clear();
  AppData_Load();
  QList<SEEN> seen;
  EXPECT_EQ(Answering({SB::Yes}, &seen, [&] { return CMessageBox::AskOverwriteFile(name); }),
            0);  // a stored No
  EXPECT_TRUE(seen.isEmpty());
  QFile::remove(StorePath());
}

TEST_F(MessageBoxTest, RememberedAnswerIsYesOrNoWhateverTheButtons) {
  // The answer is put in the store by hand, because a box with just an OK button and period 0
  // offers no way to tick one. It is honoured nevertheless: ShowModal returns the code for Yes, a
  // button this box does not have, and no driver is needed as nothing opens.
  AppData_SetValue({"AppData", "MessageTimeouts"}, QString::number(Djb2("ok only")),
                   QVariant(qulonglong(0xFFFFFFFFull)));
  CMessageBox* box = CMessageBox::Create("t", "ok only", 0, "", SB::Ok);
  EXPECT_EQ(box->ShowModal(), int(SB::Yes));
  EXPECT_EQ(box->GetResultCode(), 1);
  delete box;
}

TEST_F(MessageBoxTest, TimedAnswersExpire) {
  const QString text = "timed";
  for (const int button : {int(SB::Yes), int(SB::No)}) {
    AppData.clear();
    Answering({button, true}, nullptr,
              [&] { return CMessageBox::ShowMessage("t", text, 5, "", SB::Yes | SB::No); });
    // A timed answer shares the 64-bit value with the permanent ones, so its low half must differ
    // from both permanent marks or it would not expire.
    const U64 value = AppData.value(StoreKey(text)).toULongLong();
    ASSERT_NE(value, 0u);
    EXPECT_NE(value & 0xFFFFFFFFull, 0xFFFFFFFFull);
    EXPECT_NE(value & 0xFFFFFFFFull, 0xFFFFFFFEull);
    QList<SEEN> seen;
    EXPECT_EQ(Answering({SB::Yes}, &seen,
                        [&] { return CMessageBox::ShowMessage("t", text, 5, "", SB::Yes | SB::No); }),
              button == SB::Yes ? 1 : 0);
    EXPECT_TRUE(seen.isEmpty());
  }
  // Expiry values whose low bits look like the permanent ones still read as timed answers.
  const I64 now = QDateTime::currentMSecsSinceEpoch();
  // The first expiry is one millisecond ago. The second takes now, sets its low 30 bits to ones
  // and steps back 2^30, which lands just before the last multiple of 2^30 and so in the past.
  // Shifted left by two with bit 0 set, its low half is 0xFFFFFFFC | 1 = 0xFFFFFFFD, one short of
  // the mark 0xFFFFFFFE. A comparison that ignored the lowest bits would take it for permanent.
  for (const I64 expiry : {now - 1, I64(0x3FFFFFFF) + (now & ~I64(0x3FFFFFFF)) - (I64(1) << 30)}) {
    AppData.clear();
    AppData_SetValue({"AppData", "MessageTimeouts"}, QString::number(Djb2(text)),
                     QVariant(qulonglong(U64(expiry) << 2 | 1)));
    QList<SEEN> seen;
    Answering({SB::No}, &seen, [&] { return CMessageBox::ShowMessage("t", text, 5, "", SB::Yes | SB::No); });
    EXPECT_EQ(seen.size(), 1) << "an expired answer asks again";
  }
}

TEST_F(MessageBoxTest, OneBoxAtATimeAndDeferredEvents) {
  CRecorder receiver;
  CRecorder dropped;
  CMessageBox::DeferEvent(&dropped, 7);  // deferred before the box: dropped when it opens
  // Both start at -1, a value that neither call returns, so a driver that did not run cannot pass
  // for a refused box.
  int nested = -1;
  int deferredDuring = -1;
  CModalDriver driver([&](QDialog* dialog) {
    EXPECT_TRUE(CMessageBox::IsOpen());
    // Refused at once with 0 because a box is open; it neither waits nor queues. This runs inside
    // the outer box's event loop, so waiting here would block that box for good.
    nested = CMessageBox::ShowMessage("other", "other", 0, "", SB::Ok);
    CMessageBox::DeferEvent(&receiver, 1);
    // The count is 1 and not 2, as the entry for dropped was discarded when the outer box opened.
    deferredDuring = CMessageBox::GetDeferredEventCount();
    EXPECT_EQ(CMessageBox::ShowInfo("x", "y"), 0);
    EXPECT_EQ(CMessageBox::GetDeferredEventCount(), deferredDuring) << "a refused call leaves the list alone";
    qobject_cast<CMessageBox*>(dialog)->GetButtonBox()->button(SB::Ok)->click();
    return true;
  });
  EXPECT_EQ(CMessageBox::ShowMessage("t", "first", 0, "", SB::Ok), 1);
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(deferredDuring, 1);
  // The replay has already happened by the time ShowMessage returns, and it leaves the list empty.
  EXPECT_EQ(receiver.ids, QList<int>{1});
  EXPECT_TRUE(dropped.ids.isEmpty());
  EXPECT_EQ(CMessageBox::GetDeferredEventCount(), 0);
  EXPECT_FALSE(CMessageBox::IsOpen());

  // Without replay the entries wait for the next replay; a receiver deleted meanwhile is skipped.
  {
    auto* gone = new CRecorder;
    CModalDriver d2([&](QDialog* dialog) {
      CMessageBox::DeferEvent(&receiver, 2);
      CMessageBox::DeferEvent(gone, 3);
      dialog->close();
      return true;
    });
    // The last argument 0 switches off the replay at the end, so both entries are still there
    // afterwards.
    CMessageBox::ShowMessage("t", "second", 0, "", SB::Ok, 0);
    EXPECT_EQ(CMessageBox::GetDeferredEventCount(), 2);
    // Deleted between deferring and replaying: the list must notice that the receiver is gone and
    // not call through a stale pointer. The other entry, id 2, is still delivered.
    delete gone;
    CMessageBox::ReplayDeferredEvents();
  }
  EXPECT_EQ(receiver.ids, (QList<int>{1, 2}));
}

TEST_F(MessageBoxTest, YesAndDoNotShowAgainOpensBesideABoxAndRemembers) {
  // The RestoreDefaults button serves as "Yes and do not show again". The period is 0, so
  // remembering depends on this button and not on a check box.
  const auto ask = [] {
    return CMessageBox::AskYesNoRemember("File type unknown", "Open as source?", 0, "",
                                         SB::Yes | SB::No | SB::RestoreDefaults, "Source", "");
  };
  ASSERT_EQ(SysVar_SetValue(SysVar_GetInfo(PREF_DIALOG_SHOW_DNSA), 0), 0);  // the check box is off
  int inner = -1;
  QString yesText;
  QString rememberText;
  // A timer does not fire again inside its own handler, so the inner box has a driver of its own.
  CModalDriver driver([&](QDialog* outer) {
    CModalDriver innerDriver([&](QDialog* dialog) {
      auto* box = qobject_cast<CMessageBox*>(dialog);
      yesText = box->GetButtonBox()->button(SB::Yes)->text();
      rememberText = box->GetButtonBox()->button(SB::RestoreDefaults)->text();
      EXPECT_TRUE(box->GetButtonBox()->centerButtons());
      box->GetButtonBox()->button(SB::RestoreDefaults)->click();
      return true;
    });
    // Unlike ShowMessage, this question opens even though the outer box is still up; a refusal
    // would have given 0 and left the texts empty.
    inner = ask();
    // Without this the outer box's event loop would go on and ShowMessage would not return.
    outer->close();
    return true;
  });
  CMessageBox::ShowMessage("t", "outer", 0, "", SB::Ok);
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(yesText, "Source");
  EXPECT_EQ(rememberText, "    Yes and do not show again    ");
  // Stored in the same form as a ticked Yes with period -2, although the call passed period 0.
  EXPECT_EQ(AppData.value(StoreKey("Open as source?")).toULongLong(), 0xFFFFFFFEull);
  QList<SEEN> seen;
  // The driver would click No, so the 1 comes from the store.
  EXPECT_EQ(Answering({SB::No}, &seen, ask), 1);
  EXPECT_TRUE(seen.isEmpty());
}

TEST_F(MessageBoxTest, ResetForgetsEveryRememberedAnswerOnly) {
  AppData_SetValue({"AppData", "MessageTimeouts"}, "1", QVariant(qulonglong(0xFFFFFFFFull)));
  AppData_SetValue({"AppData", "MessageTimeouts"}, "2", QVariant(qulonglong(0x1FFFFFFFEull)));
  // An entry in a neighbouring group, to show that the reset removes the remembered answers by
  // group and does not empty the whole store.
  AppData_SetValue({"AppData", "MainWindow"}, "Version", "V1.00");
  CMessageBox::ResetDoNotShowAgain();
  EXPECT_EQ(AppData.keys(), QStringList{"AppData/MainWindow/Version"});
}

TEST_F(MessageBoxTest, ThePrompts) {
  // Gives the prompt about the missing symbol a known name; with the defaults it would say main.
  ASSERT_EQ(SysVar_ParseValue(SysVar_GetInfo(VAR_BREAK_AT_THIS_SYMBOL), "Reset_Handler", false), 0);
  const int yn = SB::Yes | SB::No;
  const int ync = SB::Yes | SB::No | SB::Cancel;
  struct CASE {
    const char* name;
    std::function<int()> call;
    QString title;
    QString text;
    bool icon;
    QList<int> buttons;
    bool checkBox;
  };
  // Builds the expected list in ascending order of the button codes, to be compared with the
  // sorted list of what the box showed.
  const auto buttons = [](int mask) {
    QList<int> list;
    for (const int b : {int(SB::Ok), int(SB::Yes), int(SB::No), int(SB::Cancel)})  // ascending codes
      if (mask & b) list << b;
    return list;
  };
  const QList<CASE> cases = {
      {"ShowInfo", [] { return CMessageBox::ShowInfo("Info &Title", "Just so."); }, "   Info Title",
       "Just so.", false, buttons(SB::Ok), false},
      {"AskClearSamplingData", [] { return CMessageBox::AskClearSamplingData(); }, "   Edit Data Sampling",
       "This action requires sampling data to be cleared. Continue?", true, buttons(yn), true},
      {"InformNotEditableWhileDebugging",
       [] { return CMessageBox::InformNotEditableWhileDebugging("Core Clock"); }, "   Core Clock",
       "This setting cannot be edited while debugging", true, buttons(SB::Ok), false},
      {"AskStopDebugging", [] { return CMessageBox::AskStopDebugging(); }, "   Stop Debugging",
       "Close this Session?", true, buttons(yn), false},
      {"AskSaveDocument", [] { return CMessageBox::AskSaveDocument("main.c"); }, "   Save Document Changes?",
       "main.c is modified. Save changes?", true, buttons(ync), false},
      {"AskSaveModifiedDocuments",
       [] {
         // The names are listed one per line, between a blank line above and a blank line below.
         return CMessageBox::AskSaveModifiedDocuments({"a.c", "b.h"});
       },
       "   Save Document Changes?",
       "The following documents are modified:\n\na.c\nb.h\n\nSave all changes before closing?", true,
       buttons(ync), false},
      {"AskOverwriteFile", [] { return CMessageBox::AskOverwriteFile("<filename>.csv"); },
       "   Confirm Overwrite", "<filename>.csv already exists.\nDo you want to replace it?", true,
       buttons(yn), false},
      {"AskReloadDocument(external)", [] { return CMessageBox::AskReloadDocument("/src/a.c", true); },
       "   Confirm Overwrite",
       "/src/a.c\n\nThis document has been modified within Corvane and has also been modified "
       "externally.\n\nDo "
       "you want Corvane to reload this document?",
       true, buttons(yn), false},
      {"AskReloadDocument", [] { return CMessageBox::AskReloadDocument("/src/a.c", false); },
       "   Confirm Overwrite",
       "/src/a.c\n\nThis document has been modified within Corvane.\n\nDo you want to reload it from disk?",
       true, buttons(yn), false},
      {"ShowUtilError(1)", [] { return CMessageBox::ShowUtilError("Bad value", 1); }, "   Util.Error",
       "Bad value\n\nStop the debug session?", true, buttons(yn), false},
      {"ShowUtilError(2)", [] { return CMessageBox::ShowUtilError("Bad value", 2); }, "   Util.Error",
       "Bad value\n\nDebug session stopped", true, buttons(SB::Ok), false},
      {"ShowUtilError(0)", [] { return CMessageBox::ShowUtilError("Bad value", 0); }, "   Util.Error",
       "Bad value", true, buttons(SB::Ok), false},
      {"InformBreakSymbolMissing", [] { return CMessageBox::InformBreakSymbolMissing(); },
       "   Break at Symbol", "Symbol Reset_Handler is unknown. Program halts at first instruction.", true,
       buttons(SB::Ok), true},
      {"AskClear", [] { return CMessageBox::AskClear("Clear All", "Breakpoints"); }, "   Clear All",
       "Clear all Breakpoints? ", true, buttons(yn), true},
      {"AskClear(no postfix)", [] { return CMessageBox::AskClear("&Clear All", ""); }, "   Clear All",
       "&Clear All?", true, buttons(yn), true},
      {"AskUnsafeSemihostingOp(from)",
       [] { return CMessageBox::AskUnsafeSemihostingOp("out.bin", "in.bin", "rename a file", nullptr); },
       "   Unsafe semihosting request",
       "The target application tries to rename a file.\nThis is potentially insecure and could harm your "
       "host "
       "system.\n\nDo you want to perform this operation?\n\nFrom:\tin.bin\nTo:  \tout.bin",
       true, buttons(yn), true},
      {"AskUnsafeSemihostingOp",
       [] {
         // An empty second argument gives a single Filename line in place of the From and To pair,
         // where the second argument is the source and the first the target. The tags in the name
         // must appear as typed. The null pointer shows that the report of a permanent Yes is
         // optional.
         return CMessageBox::AskUnsafeSemihostingOp("<fileop><b>log</b>.txt", "", "open a file for writing",
                                                    nullptr);
       },
       "   Unsafe semihosting request",
       "The target application tries to open a file for writing.\nThis is potentially insecure and could "
       "harm your "
       "host system.\n\nDo you want to perform this operation?\n\nFilename: <fileop><b>log</b>.txt",
       true, buttons(yn), true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    QList<SEEN> seen;
    // The highest code is the least committal button: Cancel where there is one, else No, else OK.
    // No row ticks the check box, so nothing is remembered and the prompt can be called again
    // below.
    const int last = c.buttons.last();
    const int result = Answering({last}, &seen, c.call);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].title, c.title);
    EXPECT_EQ(seen[0].text, c.text);
    EXPECT_EQ(seen[0].format, Qt::PlainText) << "markup in an argument stays text";
    EXPECT_EQ(seen[0].icon, c.icon);
    // The order of the buttons in a box depends on the platform's dialog layout, so the codes are
    // sorted before they are compared.
    QList<int> shown = seen[0].buttons;
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, c.buttons);
    EXPECT_EQ(seen[0].checkBox, c.checkBox);
    EXPECT_EQ(result, last == SB::Cancel ? 2 : last == SB::No ? 0 : 1);
    // While another box is open the prompt shows nothing and answers 0.
    int refused = -1;
    // The same prompt is called from inside an open box. Starting refused at -1 tells a real
    // answer of 0 from a call that did not happen.
    CModalDriver driver([&](QDialog* dialog) {
      refused = c.call();
      dialog->close();
      return true;
    });
    CMessageBox::ShowMessage("t", "open", 0, "", SB::Ok);
    EXPECT_EQ(refused, 0);
  }
  // Util.Error in mode 1 is 1 only for Yes.
  EXPECT_EQ(Answering({SB::No}, nullptr, [] { return CMessageBox::ShowUtilError("e", 1); }), 0);
  // Escape gives 2, not 0, so a caller that wants to stop the session must test for 1 and not for
  // a non-zero result.
  EXPECT_EQ(Answering({0}, nullptr, [] { return CMessageBox::ShowUtilError("e", 1); }), 2);
}

TEST_F(MessageBoxTest, SemihostingPromptReportsAPermanentYes) {
  // The flag starts at the opposite of the expected value, so the test also proves that the prompt
  // writes it when the answer is No.
  bool permanent = true;
  Answering({SB::No, true}, nullptr,
            [&] { return CMessageBox::AskUnsafeSemihostingOp("a.txt", "", "open a file", &permanent); });
  EXPECT_FALSE(permanent) << "a permanent No does not count";
  bool again = true;
  Answering({SB::Yes}, nullptr,
            [&] { return CMessageBox::AskUnsafeSemihostingOp("a.txt", "", "open a file", &again); });
  EXPECT_FALSE(again);
  // A different file name makes a different text and hash, so the No remembered for a.txt does not
  // answer this question.
  bool yes = false;
  EXPECT_EQ(Answering({SB::Yes, true}, nullptr,
                      [&] { return CMessageBox::AskUnsafeSemihostingOp("b.txt", "", "open a file", &yes); }),
            1);
  EXPECT_TRUE(yes);
}

TEST_F(MessageBoxTest, ClearQuestionFromTheOwningWindow) {
  QWidget dock;  // the top-level window that holds the window
  auto* window = new CPostfixWindow;
  window->setParent(&dock);
  window->postfix = "Breakpoints";
  // Declared after dock, hence destroyed before it: inner leaves its parent first, and dock then
  // deletes window without touching an object on the stack. The action hangs on inner, so the
  // search has to climb from inner to window to find the postfix.
  QWidget inner(window);
  QAction action("Clear All", &inner);
  QList<SEEN> seen;
  EXPECT_EQ(Answering({SB::Yes}, &seen, [&] { return CMessageBox::AskClearForAction(&action); }), 1);
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0].title, "   Clear All");
  EXPECT_EQ(seen[0].text, "Clear all Breakpoints? ");
  // The walk stops at a top-level window.
  QWidget top;
  // This action's parent is itself a top-level window without the slot, so the result is an empty
  // string.
  QAction loose("Clear", &top);
  EXPECT_EQ(CMessageBox::ClearPostfixOf(&loose), QString());
  seen.clear();
  // A null action is accepted: with neither text nor postfix to use, the question is plainly
  // "Clear?".
  Answering({SB::No}, &seen, [] { return CMessageBox::AskClearForAction(nullptr); });
  EXPECT_EQ(seen[0].text, "Clear?");
}

// ---- the dialog base ----

class CExportSink : public QMainWindow {
  Q_OBJECT
 public:
  QStringList paths;
 public slots:
  void OnFileExported(QString path) { paths << path; }
};

TEST_F(MessageBoxTest, DialogBaseEscapeAndExportedFiles) {
  // The window is named and shown before the dialog is constructed. The test makes no connect
  // call, so the link from FileExported to OnFileExported below is the work of the dialog base.
  CExportSink main;
  main.setObjectName("MainWindow");
  main.show();
  CDialog dialog;
  EXPECT_EQ(dialog.GetResultCode(), 0);  // not set: the QDialog result
  // Set to a value Escape does not produce, so the 2 read below shows that Escape replaced a code
  // set earlier.
  dialog.SetResultCode(-1);
  CModalDriver driver([](QDialog* d) {
    SendKey(d, Qt::Key_Escape);
    return true;
  });
  dialog.exec();
  EXPECT_EQ(dialog.GetResultCode(), 2);
  EXPECT_FALSE(dialog.isVisible());
  // Emitted after the dialog has closed: the link lasts as long as the dialog object, not just
  // while it is visible.
  emit dialog.FileExported("/tmp/out.csv");
  EXPECT_EQ(main.paths, QStringList{"/tmp/out.csv"});
  EXPECT_EQ(dialog.GetUserConfigStr(CUserFile()), QString());
}

#include "message_box_test.moc"
