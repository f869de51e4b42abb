// The warnings dialog: catalogue matching, suggestions and their fix-ups on real project files, the
// buttons.
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>

#include <cstring>

#include "dialog_test_support.h"
#include "foundation/sys_var_ids.h"
#include "ui/dialogs/warnings_dialog.h"

using namespace dialogtest;

namespace {

// The entry's message as the catalogue formats it, with a sample for every argument it takes.
QString SampleMessage(I32 id) {
  // The arguments handed to Msg_Format must agree in number and type with the conversions in the
  // text. The title is therefore reduced to a signature of conversion letters, which picks the
  // matching call below.
  const MSG_ENTRY* e = Msg_GetEntry(id);
  QString signature;
  // Group 1 catches the "ll" length, group 2 the conversion letter; flags, width and precision are
  // skipped. "%08X" gives "X", and "%s" followed by "%lld" gives "sL".
  static const QRegularExpression conversion(QStringLiteral("%[-+ #0-9.]*(ll)?([a-zA-Z])"));
  auto it = conversion.globalMatch(QString::fromUtf8(e->sTitle));
  while (it.hasNext()) {
    const auto m = it.next();
    // A 64-bit conversion becomes "L" whether it is signed or not, as its size is what the
    // argument must match.
    signature += m.captured(1).isEmpty() ? m.captured(2) : QStringLiteral("L");
  }
  char b[1024];
  const char* s = "sample";
  if (signature.isEmpty()) return QString::fromUtf8(Msg_Format(id, b, sizeof b));
  if (signature == "s") return QString::fromUtf8(Msg_Format(id, b, sizeof b, s));
  if (signature == "ss") return QString::fromUtf8(Msg_Format(id, b, sizeof b, s, s));
  if (signature == "sss") return QString::fromUtf8(Msg_Format(id, b, sizeof b, s, s, s));
  if (signature == "sd") return QString::fromUtf8(Msg_Format(id, b, sizeof b, s, 7));
  if (signature == "sL") return QString::fromUtf8(Msg_Format(id, b, sizeof b, s, 7LL));
  if (signature == "Lu") return QString::fromUtf8(Msg_Format(id, b, sizeof b, 7ULL, 7u));
  if (signature == "d" || signature == "u" || signature == "X")
    return QString::fromUtf8(Msg_Format(id, b, sizeof b, 7));
  // A combination without a call above, such as "ds", fails the test instead of being formatted
  // with arguments that do not fit. A new kind of message needs its own line here.
  ADD_FAILURE() << "no sample for " << id << " " << signature.toStdString();
  return QString();
}

// A copy of one row of the suggestions list, so a snapshot does not change when the dialog does.
struct SUGGESTION {
  QString Text;
  I32 Id;
  bool Checkable;
  bool Enabled;
  bool Checked;
};

QList<SUGGESTION> Suggestions(const CWarningsDialog& d) {
  QList<SUGGESTION> out;
  for (int i = 0; i < d.GetSuggestionsList()->count(); ++i) {
    const QListWidgetItem* item = d.GetSuggestionsList()->item(i);
    // The values are in the order of SUGGESTION's fields. An item without a check box reports
    // itself as unchecked.
    out.append({item->text(), item->data(CWarningsDialog::kIdRole).toInt(),
                item->flags().testFlag(Qt::ItemIsUserCheckable), item->flags().testFlag(Qt::ItemIsEnabled),
                item->checkState() == Qt::Checked});
  }
  return out;
}

class WarningsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    InstallWiredProgram();
  }
  void TearDown() override { RemoveWiredProgram(); }

  QTemporaryDir m_dir;
};

TEST_F(WarningsDialogTest, EveryCatalogueMessageFindsItsEntryAndRemedy) {
  // The messages whose remedy the dialog can carry out itself; their suggestions get a check box,
  // which starts checked.
  const QList<I32> fixable{134, 135, 175, 176, 177};
  CWarningsDialog dialog;
  QList<I32> expectedSuggestions;
  for (I32 id = 0; id < MSG_COUNT; ++id) {
    const MSG_ENTRY* e = Msg_GetEntry(id);
    ASSERT_NE(e, nullptr) << id;
    // A message that starts with its argument shares no prefix with its own line.
    if (e->acLine[0] == '%') continue;
    const QString text = SampleMessage(id);
    // The text shares its own line up to the argument; no entry may share more, and entries that share as
    // much (the same words before the argument) yield to the lowest id.
    const QByteArray bytes = text.toUtf8();
    // Counts the leading bytes, not characters, that the text has in common with a catalogue line,
    // stopping at the end of either. "File sample" and "File %s" share 5.
    auto shared = [&](const char* line) {
      qsizetype n = 0;
      while (n < bytes.size() && line[n] && bytes[n] == line[n]) ++n;
      return n;
    };
    const qsizetype own = shared(e->acLine);
    // Works out the expected match independently of the dialog. If entries 12 and 40 share equally
    // many bytes with the text of 40, the expected id is 12.
    I32 expected = id;
    for (I32 other = 0; other < MSG_COUNT; ++other) {
      const qsizetype n = shared(Msg_GetEntry(other)->acLine);
      EXPECT_LE(n, own) << id << " loses to " << other;
      if (n == own && other < expected) expected = other;
    }
    EXPECT_EQ(CWarningsDialog::MatchCatalogueEntry(text), expected) << text.toStdString();
    // All messages go into the same dialog, so the order of its suggestions can be checked after
    // the loop.
    dialog.AddWarning(text);
    const MSG_ENTRY* matched = Msg_GetEntry(expected);
    // An entry without a remedy gives a warning but no suggestion. An entry matched by two
    // messages is expected twice, since nothing here removes repeats.
    if (matched->sRemedy && *matched->sRemedy) expectedSuggestions.append(expected);
  }

  const QList<SUGGESTION> suggestions = Suggestions(dialog);
  // The extra item is the one that hides the diagnostics, which stays last however many warnings
  // are added.
  ASSERT_EQ(suggestions.size(), expectedSuggestions.size() + 1);
  for (qsizetype i = 0; i < expectedSuggestions.size(); ++i) {
    const I32 id = expectedSuggestions[i];
    QString remedy = QString::fromUtf8(Msg_GetEntry(id)->sRemedy);
    // The dialog ends a remedy with a full stop where the catalogue leaves it out, and does not
    // double one that is there.
    if (!remedy.endsWith('.')) remedy += '.';
    EXPECT_EQ(suggestions[i].Id, id);
    EXPECT_EQ(suggestions[i].Text, remedy) << id;
    EXPECT_EQ(suggestions[i].Checkable, fixable.contains(id)) << id;
    EXPECT_EQ(suggestions[i].Checked, fixable.contains(id)) << id;
    EXPECT_TRUE(suggestions[i].Enabled);
  }
  EXPECT_EQ(suggestions.last().Text, "Do not show these diagnostics again.");
  EXPECT_EQ(suggestions.last().Id, CWarningsDialog::kHideDiagnosticsId);
  EXPECT_TRUE(suggestions.last().Checkable);
  // Unlike the fix-ups, hiding the dialog starts unchecked and has to be chosen.
  EXPECT_FALSE(suggestions.last().Checked);
}

TEST_F(WarningsDialogTest, UnmatchedTextLeavesOnlyTheHideSuggestion) {
  for (const QString& text : {QString(), QStringLiteral("zzz: nothing of the catalogue")}) {
    EXPECT_EQ(CWarningsDialog::MatchCatalogueEntry(text), -1);
    CWarningsDialog dialog;
    dialog.AddWarning(text);
    ASSERT_EQ(dialog.GetWarningsList()->count(), 1);
    // An unmatched text, even an empty one, is still listed as a warning and carries -1 in place
    // of a catalogue id.
    EXPECT_EQ(dialog.GetWarningsList()->item(0)->data(CWarningsDialog::kIdRole).toInt(), -1);
    const QList<SUGGESTION> s = Suggestions(dialog);
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(s[0].Text, "Do not show these diagnostics again.");

    // Nothing checked: applying changes nothing, the button stays usable.
    dialog.OnButtonApplyFixupsPressed();
    EXPECT_TRUE(Suggestions(dialog)[0].Enabled);
    EXPECT_TRUE(dialog.GetApplyButton()->isEnabled());
    EXPECT_FALSE(dialog.GetSuggestionsFrame()->isHidden());
  }
}

TEST_F(WarningsDialogTest, ButtonTextsAndResults) {
  CWarningsDialog dialog;
  QDialogButtonBox* box = dialog.GetButtonBox();
  // Replaces the whole set of buttons, and new ones come with Qt's standard texts, so
  // UpdateButtons has to follow.
  box->setStandardButtons(QDialogButtonBox::Open | QDialogButtonBox::Retry | QDialogButtonBox::Ignore |
                          QDialogButtonBox::Cancel | QDialogButtonBox::Help);
  dialog.UpdateButtons();
  EXPECT_EQ(box->button(QDialogButtonBox::Ignore)->text(), " Continue ");
  EXPECT_EQ(box->button(QDialogButtonBox::Open)->text(), " Edit Project File ");
  EXPECT_EQ(box->button(QDialogButtonBox::Retry)->text(), " Reload Project ");

  const struct {
    QDialogButtonBox::StandardButton Button;
    int Result;  // -1: the dialog stays open
  } cases[] = {
      {QDialogButtonBox::Ignore, QDialog::Accepted},
      {QDialogButtonBox::Cancel, QDialog::Accepted},
      {QDialogButtonBox::Open, QDialog::Rejected},
      {QDialogButtonBox::Retry, QDialog::Rejected},
      {QDialogButtonBox::Help, -1},
  };
  for (const auto& c : cases) {
    // Clears the previous case's result; otherwise Cancel could pass on the Accepted left by
    // Ignore.
    dialog.setResult(-1);
    dialog.show();
    dialog.OnButtonClicked(box->button(c.Button));
    // Ignore and Cancel share one result, Open and Retry the other, so the button itself has to be
    // recorded to tell them apart.
    EXPECT_EQ(dialog.m_clickedButton, static_cast<U32>(c.Button));
    if (c.Result < 0) {
      EXPECT_TRUE(dialog.isVisible());
      // Help left the dialog open, so it is closed here by hand.
      dialog.hide();
    } else {
      EXPECT_FALSE(dialog.isVisible());
      EXPECT_EQ(dialog.result(), c.Result);
    }
  }
}

// The catalogue text of a finding, as the load diagnostics make it.
QString Finding(I32 id, const char* arg = nullptr) {
  // The text is copied into the QString before the buffer goes out of scope.
  char b[1024];
  return QString::fromUtf8(arg ? Msg_Format(id, b, sizeof b, arg) : Msg_Format(id, b, sizeof b));
}

// The call texts of Project.SetOSPlugin while it lives: the main window serves the command, so the
// recorder of unserved commands does not see it.
class OSPluginCalls {
 public:
  // Setting an action's data emits changed, and at that moment the call text can be read. Clearing
  // the data emits it again, but the data is then invalid and m_text keeps the earlier text.
  OSPluginCalls() {
    const int id = CmdTable_FindCommandId(QStringLiteral("Project.SetOSPlugin"));
    QAction* action = CmdTable_GetAction(id);
    // The arguments are attached before the trigger and cleared once the slot ran.
    m_changed = QObject::connect(action, &QAction::changed, [this, id, action] {
      if (action->data().isValid()) m_text = CmdTable_GetCommandCallText(id);
    });
    // The command's own slot may have run and cleared the arguments by now, so the text remembered
    // from the changed signal is recorded.
    m_triggered = QObject::connect(action, &QAction::triggered, [this] { calls << m_text; });
  }
  // The action outlives this object and both lambdas hold its pointer, so the connections must be
  // cut here.
  ~OSPluginCalls() {
    QObject::disconnect(m_changed);
    QObject::disconnect(m_triggered);
  }
  QStringList calls;

 private:
  QString m_text;
  QMetaObject::Connection m_changed, m_triggered;
};

TEST_F(WarningsDialogTest, FixupsWriteTheProjectFileAndRunTheirCommands) {
  ASSERT_EQ(SetDevice("CVSIM-M4F"), 0);
  // The top byte of the core id is the core family, read as a signed number. Family 14 is what
  // leads to the FreeRTOSPlugin_CM4 name expected below.
  ASSERT_EQ(static_cast<I8>(CDevice::GetInstance()->GetCoreId() >> 24), 14);
  const QString device = QStringLiteral("Project.SetDevice (\"CVSIM-M4F\");");
  const QString path = MakeProject(m_dir, QStringLiteral("fix.cvproj"), {device});
  const QString original = CopyOf(path);
  QSignalSpy sysVars(CMainWindow::GetInstance(), &CMainWindow::SysVarEdited);

  OSPluginCalls osPlugin;
  CWarningsDialog dialog;
  // Of these three findings, 177 is the one given an argument.
  for (I32 id : {175, 177, 135}) dialog.AddWarning(Finding(id, id == 177 ? "\"GHS 2019\"" : nullptr));
  // Every suggestion, the hide item too, so that nothing is left to apply.
  for (int i = 0; i < dialog.GetSuggestionsList()->count(); ++i)
    dialog.GetSuggestionsList()->item(i)->setCheckState(Qt::Checked);
  dialog.OnButtonApplyFixupsPressed();
  // The second press must find nothing left to do. Repeated work would show in the counts below:
  // two variable edits and one plug-in call.
  dialog.OnButtonApplyFixupsPressed();

  for (const SUGGESTION& s : Suggestions(dialog)) EXPECT_FALSE(s.Enabled) << s.Text.toStdString();
  EXPECT_FALSE(dialog.GetApplyButton()->isEnabled());
  EXPECT_TRUE(SaveErrorBoxes().isEmpty()) << SaveErrorBoxes().join('|').toStdString();

  // 1 is the value written as DL_VMA in the project file, and 2 the one written as
  // UNWINDING_SRC_INST_ANALYSIS.
  EXPECT_EQ(SysVar_GetValue(SysVar_GetInfo(VAR_DOWNLOAD_ADDR)), 1);
  EXPECT_EQ(SysVar_GetValue(SysVar_GetInfo(VAR_CALLSTACK_UNWIND_INFO_SRC)), 2);
  EXPECT_EQ(SysVar_GetValue(SysVar_GetInfo(PREF_SHOW_PROJECT_WARNINGS_DIALOG)), 0);
  // The edits come in the order of the warnings. Switching the dialog's preference off changes a
  // value too, but is not reported by this signal.
  ASSERT_EQ(sysVars.count(), 2);
  EXPECT_EQ(sysVars.at(0).at(0).toInt(), VAR_DOWNLOAD_ADDR);
  EXPECT_EQ(sysVars.at(1).at(0).toInt(), VAR_CALLSTACK_UNWIND_INFO_SRC);
  EXPECT_EQ(osPlugin.calls, QStringList{"Project.SetOSPlugin (\"FreeRTOSPlugin_CM4\");"});
  EXPECT_TRUE(CheckProjectFile(path, original,
                               {"Edit.SysVar (VAR_CALLSTACK_UNWIND_INFO_SRC, UNWINDING_SRC_INST_ANALYSIS);",
                                "Edit.SysVar (VAR_DOWNLOAD_ADDR, DL_VMA);", device},
                               {"Project.SetOSPlugin (\"FreeRTOSPlugin_CM4\");"}));
}

TEST_F(WarningsDialogTest, TarnixAndPhysicalDownloadFixupsReplaceTheirOldLines) {
  const QString path = MakeProject(m_dir, QStringLiteral("fix2.cvproj"),
                                   {QStringLiteral("Project.SetOSPlugin (\"Other\");"),
                                    QStringLiteral("Edit.SysVar (VAR_DOWNLOAD_ADDR, DL_VMA);")});
  const QString original = CopyOf(path);
  // Brings the variable in line with the file's DL_VMA line, so that the fix-up has a 1 to turn
  // into 0.
  SysVar_SetValue(SysVar_GetInfo(VAR_DOWNLOAD_ADDR), 1);
  OSPluginCalls osPlugin;
  CWarningsDialog dialog;
  dialog.AddWarning(Finding(134));
  dialog.AddWarning(Finding(176));
  // No box is set by hand: fix-ups start checked, and that is enough for them to be applied.
  dialog.OnButtonApplyFixupsPressed();
  EXPECT_EQ(SysVar_GetValue(SysVar_GetInfo(VAR_DOWNLOAD_ADDR)), 0);
  EXPECT_EQ(osPlugin.calls, QStringList{"Project.SetOSPlugin (\"TarnixPlugin\");"});
  // The plug-in line is a user setting for the settings writer; the old one is replaced, the download line
  // goes as the default needs none.
  EXPECT_TRUE(CheckProjectFile(path, original, {}, {"Project.SetOSPlugin (\"TarnixPlugin\");"}));
}

TEST_F(WarningsDialogTest, AFixupWhoseWriteFailedStaysOnOffer) {
  // No project text: the settings writer refuses, and the suggestion must remain to be tried again.
  CWarningsDialog dialog;
  dialog.AddWarning(Finding(134));
  dialog.AddWarning(Finding(175));
  dialog.OnButtonApplyFixupsPressed();
  const QList<SUGGESTION> s = Suggestions(dialog);
  // The two fix-ups and the item that hides the diagnostics.
  ASSERT_EQ(s.size(), 3);
  EXPECT_TRUE(s[0].Enabled);
  EXPECT_TRUE(s[1].Enabled);
  // The button follows the suggestions: as long as one can still be applied, it stays enabled.
  EXPECT_TRUE(dialog.GetApplyButton()->isEnabled());
}

TEST_F(WarningsDialogTest, FreeRtosPluginByCoreFamily) {
  // Several families share a plug-in, such as 1 and 6. Those without one of their own get the
  // plain name, as 0, 13, 20 and 21 do. Negative numbers can occur because the family is read as a
  // signed byte: 0xFD gives -3.
  const struct {
    I32 Family;
    const char* Name;
  } cases[] = {{1, "FreeRTOSPlugin_CM0"},  {6, "FreeRTOSPlugin_CM0"},  {3, "FreeRTOSPlugin_CM3"},
               {7, "FreeRTOSPlugin_ARM"},  {11, "FreeRTOSPlugin_ARM"}, {8, "FreeRTOSPlugin_CA9"},
               {15, "FreeRTOSPlugin_CA9"}, {14, "FreeRTOSPlugin_CM4"}, {0, "FreeRTOSPlugin"},
               {-3, "FreeRTOSPlugin"},     {13, "FreeRTOSPlugin"},     {20, "FreeRTOSPlugin"},
               {21, "FreeRTOSPlugin"}};
  for (const auto& c : cases) EXPECT_EQ(CWarningsDialog::FreeRtosPluginName(c.Family), c.Name) << c.Family;
}

}  // namespace
