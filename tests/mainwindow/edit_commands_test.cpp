// The Edit commands that change colours, fonts, system variables and preferences as the console and project
// scripts run them, with the main window's reactions to the changed variables: what the command echoes, what
// every window receives, what the settings file keeps (read by Python's configparser) and what the log says.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QUrl>

#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>
#include <vector>
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/trace_params.h"
#include "debuginfo/elfw.h"
#include "foundation/app_data.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/quorix.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_job.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/model_view_window.h"
#include "ui/framework/table_model.h"
#include "ui/theme/item_roles.h"
#include "ui/theme/theme.h"
#include "ui/windows/symbols/watch_window.h"

// Kept in the global namespace, where QString itself lives, because GoogleTest finds PrintTo by
// argument-dependent lookup; inside the unnamed namespace below it would not be found. It makes a
// failed comparison print the text instead of raw bytes.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// What is left of one command run. An empty error means the command succeeded. The arguments may
// differ from those passed in: a colour given as "17" comes back as its key, and the list is empty
// when the caller asked for the command not to be recorded.
struct EditResult {
  QString error;
  QStringList args;  // what the call shows and records after it ran
};

// One command run with text arguments as a project script hands them over.
EditResult RunEdit(const char* name, const QStringList& args) {
  CMainWindow* main = MainWindow();
  const int id = CmdTable_FindCommandId(QString::fromLatin1(name));
  // The main window is off the console's listener list for the length of the call and back on it
  // before the return, so what it does as a listener takes no part in the result.
  CCommandConsole::GetInstance()->RemoveCommandListener(main);
  CmdTable_SetActionArgs(id, args);
  CmdTable_TriggerCommand(id);
  // Error and arguments are copied out after the command ran and before its state is reset. The
  // arguments have to be read back rather than reused, because a command may rewrite them into
  // their canonical form or empty them.
  EditResult r{CmdTable_GetCommandError(id), CmdTable_GetActionArgs(id)};
  CmdTable_ResetCommandState(id);
  CCommandConsole::GetInstance()->AddCommandListener(main);
  return r;
}

// Numeric value only; the string variables are read with SysVar_GetText in the tests that need
// them.
I64 Var(I32 id) { return SysVar_GetValue(SysVar_GetInfo(id)); }
void ResetVar(I32 id) {
  const SYS_VAR_INFO* info = SysVar_GetInfo(id);
  // A string variable takes its default through the parser as text, the others take it as a
  // number, so one call serves the whole mixed list in kVars.
  if (SysVar_IsStringType(info))
    SysVar_ParseValue(info, info->DefaultText, false);
  else
    SysVar_SetValue(info, SysVar_GetDefault(info));
}

// The settings file as the program writes it at exit, read by another program: the value, or "<absent>".
QString StoredSetting(const QString& key) {
  // The settings have to be on disk before the reader starts, because it is a separate process and
  // sees only the file. Preferences and theme values need their own save call before this one, as
  // the callers do with SysVar_SavePreferences and Util_SaveThemeSettings.
  EXPECT_TRUE(AppData_Save());
  QProcess reader;
  reader.start(
      QStringLiteral("python3"),
      {QStringLiteral(CORVANE_SOURCE_DIR "/tests/mainwindow/read_settings_value.py"),
       QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/TARVEX/Corvane.conf"), key});
  EXPECT_TRUE(reader.waitForFinished(30000));
  // A non-zero exit code of the script is taken as a missing key, so a script that fails for
  // another reason gives the same text.
  if (reader.exitCode() != 0) return QStringLiteral("<absent>");
  return QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
}

// The log lines while the object lives.
QStringList g_logLines;
class LogCapture {
 public:
  // The sink in place is remembered and put back by the destructor; in between, the lines go to
  // the list instead of to that sink.
  LogCapture() : m_before(Log_GetConsoleSink()) {
    g_logLines.clear();
    Log_SetConsoleSink([](const QString& text, I32) { g_logLines << text; });
  }
  ~LogCapture() { Log_SetConsoleSink(m_before); }
  // Matches any part of any line collected since the capture began or since the list was last
  // cleared, so a test that checks for the absence of a message must clear the list first.
  bool Has(const QString& part) const {
    for (const QString& line : g_logLines)
      if (line.contains(part)) return true;
    return false;
  }

 private:
  LOG_CONSOLE_SINK m_before;
};

// A debug window that records what the main window hands it.
class CEditRecordingWindow : public CWindow {
 public:
  // Has no parent widget, so nothing but the fixture's TearDown deletes it.
  CEditRecordingWindow() : CWindow(nullptr, QStringLiteral("EditRecordingWindow")) {}
  void SetColor(int role, QColor& color) override {
    // Recorded before the base class sees the colour, since the parameter is a reference that the
    // call could change. A list is used so that a colour delivered twice shows up as two entries.
    colors.append({role, color.rgba()});
    CWindow::SetColor(role, color);
  }
  void SetFont(int role, QFont& font) override {
    // A map keeps the last font for each role, so its size tells how many different roles arrived,
    // not how many calls were made.
    fonts[role] = font;
    CWindow::SetFont(role, font);
  }
  void SetPreference(int id, I64 value) override {
    preferences[id] = value;
    CWindow::SetPreference(id, value);
  }
  // Counts the call and does not pass it on to the base class, unlike the setters above.
  void Repaint() override { ++repaints; }

  QList<QPair<int, QRgb>> colors;
  QMap<int, QFont> fonts;
  QMap<int, I64> preferences;
  int repaints = 0;
};

void ExecProbe(const char* command) {
  // The probe library is also used by the device code, so the call is made while holding the
  // device's API lock. The answer buffer is required by the call and its content is dropped.
  QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
  char answer[256] = {};
  QUORIXARM_ExecCommand(command, answer, sizeof answer);
}

// Gives each test the shared main window with a fresh recording window registered in it, and the
// listed variables at their defaults both before and after.
class EditCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    window = new CEditRecordingWindow;
    main->AddWindow(window);
    for (int id : kVars) ResetVar(id);
  }
  void TearDown() override {
    // The recording window goes first, so it receives nothing from the resets that follow.
    delete window;
    for (int id : kVars) ResetVar(id);
    // An empty path leaves no program open, so that the next test's symbol variables are not
    // checked against this test's program.
    main->OpenProgramFile(QString());
  }
  // Variables that the tests change and leave changed. One that is not listed, such as
  // PREF_TERMINAL_DATA_LIMIT or VAR_DASM_FLAGS, has to be saved and restored by the test itself,
  // as do theme colours and fonts.
  static constexpr int kVars[] = {VAR_RESET_MODE,
                                  VAR_TRACE_SOURCE,
                                  VAR_TRACE_PORT_WIDTH,
                                  VAR_TRACE_PORT_DELAY_2,
                                  VAR_TRACE_TIMESTAMPS_ENABLED,
                                  VAR_TRACE_CORE_CLOCK,
                                  VAR_BREAK_AT_THIS_SYMBOL,
                                  VAR_STARTUP_COMPLETION_POINT,
                                  VAR_MEM_ZONE_RUNNING,
                                  PREF_TIMESTAMP_FORMAT,
                                  PREF_SHOW_TOOLTIPS,
                                  VAR_CALLSTACK_UNWIND_INFO_SRC};
  CMainWindow* main = nullptr;
  CEditRecordingWindow* window = nullptr;
};

}  // namespace

TEST_F(EditCommands, ColorByIdKeyLabelOrNumberIsEchoedCanonically) {
  struct Case {
    QString id, color, error;
  };
  const QString unknown = QStringLiteral("Unknown color");
  const QString invalid = QStringLiteral("Invalid parameter");
  // The first three rows name the same role by number, by label and by key. The 10000 character
  // texts check that length alone is refused with the ordinary message. In the row with a NUL,
  // "#00FF00" would pass as a valid colour if the text were cut at that character, so the whole
  // text must be judged.
  const Case cases[] = {
      {"17", "#FF0000", {}},
      {"pc line", "#ff0000", {}},
      {"COLOR_PC_ACTIVE", "0xFF0000", {}},
      {"41", "#00FF00", unknown},
      {"-1", "#00FF00", unknown},
      {"17", QString(10000, QLatin1Char('f')), invalid},
      {QString(10000, QLatin1Char('x')), "#00FF00", unknown},
      {"17", QStringLiteral("#00FF00") + QChar(0) + QStringLiteral("0"), invalid},
      {"17", "no colour", invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.left(20).toStdString() + " " + c.color.left(20).toStdString());
    // Every row starts from a colour that no row asks for, so a row that did nothing cannot pass
    // on the red left by the row before it. The change is not persisted.
    Util_SetThemeColor(COLOR_PC_ACTIVE, QColor(0x12, 0x34, 0x56), false);
    window->colors.clear();
    const EditResult r = RunEdit("Edit.Color", {c.id, c.color});
    // Only the start is compared, because the message goes on with the offending text. An empty
    // expected error is a prefix of everything, so the accepted rows are decided by the echo and
    // colour checks further down.
    EXPECT_TRUE(r.error.startsWith(c.error)) << r.error.toStdString();
    if (!c.error.isEmpty()) {
      EXPECT_EQ(Util_GetThemeColor(COLOR_PC_ACTIVE), QColor(0x12, 0x34, 0x56));
      EXPECT_TRUE(window->colors.isEmpty());
      continue;
    }
    // The echo is the role's key and the colour with its alpha byte in front: "#ff0000" and
    // "0xFF0000" both come back as 0xFFFF0000. That makes every spelling record the same line.
    EXPECT_EQ(r.args, QStringList({"COLOR_PC_ACTIVE", "0xFFFF0000"}));
    EXPECT_EQ(Util_GetThemeColor(COLOR_PC_ACTIVE).rgb(), 0xFFFF0000u);
    ASSERT_EQ(window->colors.size(), 1);  // once per window
    EXPECT_EQ(window->colors[0].first, COLOR_PC_ACTIVE);
  }
  EXPECT_EQ(RunEdit("Edit.Color", {"41", "#00FF00"}).error, QStringLiteral("Unknown color: 41"));
  // The colour is kept across runs under the theme's group.
  RunEdit("Edit.Color", {"17", "#FF0000"});
  // Takes the theme into the settings; StoredSetting then writes the settings to disk. The stored
  // text is compared in lower case, since only the colour matters and not the case of its hex
  // digits.
  Util_SaveThemeSettings();
  EXPECT_EQ(StoredSetting(QStringLiteral("AppData/Preferences/Colors/COLOR_PC_ACTIVE")).toLower(),
            QStringLiteral("#ff0000"));
  // Theme colours are not among the fixture's variables, so the role is put back here.
  Util_ResetThemeColor(COLOR_PC_ACTIVE);
}

TEST_F(EditCommands, FontTextsGiveTheirFontsAndBadOnesChangeNothing) {
  const QFont before = Util_GetCurrentFont(FONT_SRC_CODE);
  struct Case {
    QString role, text;
    bool ok;
    int points = 0;  // the font's, for the texts that are taken
    bool bold = false, italic = false;
  };
  // A text has exactly three comma separated parts: family, size and style, with or without spaces
  // after the commas. Qt reports Demi Bold as bold, because its weight is above Medium, and
  // oblique as italic. Sizes 0 and 60, an upper case "PT", a missing or a fourth part, overlong
  // texts and an embedded NUL are refused.
  const Case cases[] = {
      {"FONT_SRC_CODE", "Courier New, 10pt, Bold Italic", true, 10, true, true},
      {"9", "Courier New,11pt,Demi Bold", true, 11, true, false},
      {"font_src_code", "Courier New, 12pt, Light Oblique", true, 12, false, true},
      {"9", "Courier New, 60pt, Normal", false},
      {"9", "Courier New, 0pt, Normal", false},
      {"9", "Courier New, 10PT, Normal", false},
      {"9", "Courier New, 10pt", false},
      {"9", "Courier New, 10pt, Bold, Italic", false},
      {"9", QString(10000, QLatin1Char('a')), false},
      {"9", QString(10000, QLatin1Char('a')) + QStringLiteral(", 10pt, Bold"), false},
      {"9", QStringLiteral("Courier") + QChar(0) + QStringLiteral("New, 10pt, Bold"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.left(40).toStdString());
    window->fonts.clear();
    const EditResult r = RunEdit("Edit.Font", {c.role, c.text});
    if (!c.ok) {
      EXPECT_TRUE(r.error.startsWith(QLatin1String("Invalid parameter"))) << r.error.toStdString();
      EXPECT_TRUE(window->fonts.isEmpty());
      // The comparison with the font from the start of the test holds for every refused row only
      // because each accepted row puts that font back at its end.
      EXPECT_FALSE(Util_FontsDiffer(Util_GetCurrentFont(FONT_SRC_CODE), before));
      continue;
    }
    EXPECT_EQ(r.error, QString());
    // The role comes back as its key whatever way it was named, but the font text comes back
    // exactly as given, spaces included.
    EXPECT_EQ(r.args, QStringList({"FONT_SRC_CODE", c.text}));
    ASSERT_TRUE(window->fonts.contains(FONT_SRC_CODE));
    const QFont font = window->fonts[FONT_SRC_CODE];
    EXPECT_EQ(font.pointSize(), c.points);
    EXPECT_EQ(font.bold(), c.bold);
    EXPECT_EQ(font.italic(), c.italic);
    EXPECT_EQ(window->fonts.size(), FONT_ROLE_COUNT);  // every role handed over
    // Restored without the persist flag, so the settings keep what they had.
    Util_SetFont(FONT_SRC_CODE, before, false);
  }
  EXPECT_EQ(RunEdit("Edit.Font", {"nosuch", "Courier New, 10pt, Bold"}).error,
            QStringLiteral("Unknown font: nosuch"));
}

TEST_F(EditCommands, AppFontByGroupLabelSetsTheApplicationFontAndTheDockSizes) {
  const QFont before = Util_GetCurrentFont(FONT_APP);
  // "Text" is the label of the application font's group. The third argument is the persist flag,
  // and "1" sets it, which the check of the settings file at the end relies on.
  const EditResult r = RunEdit("Edit.Font", {"Text", "DejaVu Sans, 14pt, Normal", "1"});
  EXPECT_EQ(r.error, QString());
  EXPECT_EQ(r.args.value(0), QStringLiteral("FONT_APP"));
  EXPECT_EQ(QApplication::font().pointSize(), 14);
  EXPECT_EQ(Util_GetCurrentFont(FONT_APP).pointSize(), 14) << Util_GetFontDescription(FONT_APP).toStdString();
  int docks = 0;
  for (CDockWindow* dock : main->findChildren<CDockWindow*>()) {
    // Docks that are empty, or whose widget is not one of the main window's registered windows, do
    // not take part in the resizing and are skipped.
    if (!dock->widget() || !main->GetWindowList().contains(qobject_cast<CWindow*>(dock->widget()))) continue;
    ++docks;
    QFont bold = dock->font();
    EXPECT_EQ(bold.pointSize(), 14);
    // The minimum width leaves room for the title in bold plus four dashes, measured in the new
    // font, so it has to be computed again after each change of the application font. The height
    // is a fixed 38.
    bold.setBold(true);
    EXPECT_EQ(dock->minimumSize(),
              QSize(QFontMetrics(bold).horizontalAdvance(dock->windowTitle() + QStringLiteral("----")), 38))
        << dock->windowTitle().toStdString();
  }
  // Without this the loop would pass with no dock examined at all.
  EXPECT_GT(docks, 0);
  // With the persist flag the font is in the settings file.
  Util_SaveThemeSettings();
  EXPECT_TRUE(
      StoredSetting(QStringLiteral("AppData/Preferences/Fonts/FONT_APP")).contains(QLatin1String("14")));
  // Restored with the persist flag, since the 14 point font was persisted too and would otherwise
  // stay in the settings. The call after it brings the windows back in line with the restored
  // font.
  Util_SetFont(FONT_APP, before, true);
  main->ApplyGUIFontsToDebugWindows();
}

TEST_F(EditCommands, SysVarEmitsAndRecordsOrNot) {
  QSignalSpy edited(main, &CMainWindow::SysVarEdited);
  // The variable's name is accepted in lower case and the value by its label, which stands for 2.
  // Unlike a colour, both are recorded as typed and not as keys.
  EditResult r = RunEdit("Edit.SysVar", {"var_reset_mode", "Reset & Run"});
  EXPECT_EQ(r.error, QString());
  EXPECT_EQ(Var(VAR_RESET_MODE), 2);
  ASSERT_EQ(edited.size(), 1);
  // The signal carries the variable's number and its new numeric value. The number is 16, which
  // the table below uses again in its hexadecimal form.
  EXPECT_EQ(edited[0][0].toInt(), 16);
  EXPECT_EQ(edited[0][1].value<I64>(), 2);
  EXPECT_EQ(r.args, QStringList({"var_reset_mode", "Reset & Run"}));
  // The reset tool button follows the mode.
  EXPECT_EQ(main->GetResetPanel().buttonReset->statusTip(), main->GetForm().actionDebugResetRun->statusTip());

  r = RunEdit("Edit.SysVar", {"VAR_RESET_MODE", "7"});
  EXPECT_EQ(r.error, QStringLiteral("Invalid parameter: 7"));
  EXPECT_EQ(Var(VAR_RESET_MODE), 2);
  EXPECT_EQ(RunEdit("Edit.SysVar", {"VAR_NOSUCH", "1"}).error,
            QStringLiteral("Unknown system variable: VAR_NOSUCH"));

  // For Edit.SysVar the third argument says whether the command is recorded: with "false" the
  // variable is set all the same, but no arguments are left to show or record.
  r = RunEdit("Edit.SysVar", {"VAR_TRACE_SOURCE", "2", "false"});
  EXPECT_EQ(r.error, QString());
  EXPECT_EQ(Var(VAR_TRACE_SOURCE), 2);
  EXPECT_TRUE(r.args.isEmpty());

  // Refused whole, nothing changed: a value the C-string parser would cut at a NUL, an id out of range, a
  // string variable through Edit.Preference.
  const struct {
    const char* command;
    QStringList args;
    QString error;
  } refused[] = {
      {"Edit.SysVar",
       {"VAR_RESET_MODE", QStringLiteral("0") + QChar(0) + QStringLiteral("2")},
       "Invalid parameter"},
      {"Edit.Preference", {"VAR_RESET_MODE", QStringLiteral("0") + QChar(0)}, "Invalid parameter"},
      {"Edit.SysVar", {"122", "1"}, "Unknown system variable: 122"},
      {"Edit.SysVar", {"0x10", "RM_RESET_HALT"}, {}},
      {"Edit.Preference", {"VAR_BREAK_AT_THIS_SYMBOL", "main"}, "Invalid parameter: main"},
      {"Edit.SysVar", {"VAR_RESET_MODE"}, "Wrong parameter count."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.value(0).toStdString());
    // Each row starts from mode 2, so that both a wrong change to 0 and the one wanted change to 0
    // can be seen. The spy is cleared afterwards so that it counts the command's signals only.
    SysVar_SetValue(SysVar_GetInfo(VAR_RESET_MODE), 2);
    edited.clear();
    EXPECT_TRUE(RunEdit(c.command, c.args).error.startsWith(c.error));
    // The row with an empty error is the one that must succeed: "0x10" is 16, the number of
    // VAR_RESET_MODE, and RM_RESET_HALT is 0, so the value becomes 0 with one signal. In all the
    // other rows the value stays 2 and nothing is signalled.
    EXPECT_EQ(Var(VAR_RESET_MODE), c.error.isEmpty() ? 0 : 2);
    EXPECT_EQ(edited.size(), c.error.isEmpty() ? 1 : 0);
  }
}

// Instruction-based unwinding asked for on a core that has none is said in a warning and set all the same;
// on a Cortex-M core it is set without one.
TEST_F(EditCommands, InstructionUnwindingOnACoreWithoutItIsSaidButSet) {
  const QString warning =
      QStringLiteral("Instruction based call stack unwinding not available for current architecture");
  const struct {
    const char* Device;
    U32 Core;
    bool Warns;
  } rows[] = {{"CVSIM-RV32", QUORIX_CORE_RV32, true}, {"CVSIM-M4F", QUORIX_CORE_CORTEX_M4, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Device);
    ConsoleLines(QStringLiteral("Project.SetDevice (\"%1\")").arg(QLatin1String(row.Device)));
    // The device change is not finished when the console line returns, and the unwinding check
    // depends on the core, so the test waits until the new core is reported.
    ASSERT_TRUE(WaitFor([&row] { return CDevice::GetInstance()->GetCoreId() == row.Core; }, 120000));
    // Goes back to the default before the capture starts, so neither this reset nor the device
    // change can put a line into the log that is checked.
    ResetVar(VAR_CALLSTACK_UNWIND_INFO_SRC);
    LogCapture log;
    EXPECT_EQ(RunEdit("Edit.SysVar", {"VAR_CALLSTACK_UNWIND_INFO_SRC", "2"}).error, QString());
    EXPECT_EQ(Var(VAR_CALLSTACK_UNWIND_INFO_SRC), 2);
    EXPECT_EQ(log.Has(warning), row.Warns);
    // Another source is never said.
    g_logLines.clear();
    EXPECT_EQ(RunEdit("Edit.SysVar", {"VAR_CALLSTACK_UNWIND_INFO_SRC", "1"}).error, QString());
    EXPECT_FALSE(log.Has(warning));
  }
}

TEST_F(EditCommands, PreferencePersistsOnlyWithItsFlag) {
  const QString key = QStringLiteral("AppData/Preferences/Preferences/PREF_SHOW_TOOLTIPS");
  // Sets and persists 1, so that the stored value and the one in effect can drift apart in the
  // next step: without its flag the command changes the effective value to 0, while the file still
  // says 1.
  SysVar_SetValue(SysVar_GetInfo(PREF_SHOW_TOOLTIPS), 1, true);
  EditResult r = RunEdit("Edit.Preference", {"PREF_SHOW_TOOLTIPS", "0"});
  EXPECT_EQ(r.error, QString());
  EXPECT_EQ(Var(PREF_SHOW_TOOLTIPS), 0);
  // The default of -1 tells a window that never received the preference from one that received 0.
  EXPECT_EQ(window->preferences.value(PREF_SHOW_TOOLTIPS, -1), 0);
  SysVar_SavePreferences();
  EXPECT_EQ(StoredSetting(key), QStringLiteral("1"));

  // The third argument of Edit.Preference is the persist flag, and the fourth, used further down,
  // says whether the command is recorded. Edit.SysVar has its record flag in third place, so the
  // two commands must not be mixed up.
  r = RunEdit("Edit.Preference", {"PREF_SHOW_TOOLTIPS", "0", "true"});
  EXPECT_EQ(r.args.value(0), QStringLiteral("PREF_SHOW_TOOLTIPS"));
  SysVar_SavePreferences();
  EXPECT_EQ(StoredSetting(key), QStringLiteral("0"));

  r = RunEdit("Edit.Preference", {"PREF_SHOW_TOOLTIPS", "1", "false", "false"});
  EXPECT_TRUE(r.args.isEmpty());
  EXPECT_EQ(RunEdit("Edit.Preference", {"PREF_NOSUCH", "1"}).error,
            QStringLiteral("Unknown preference: PREF_NOSUCH"));
  SysVar_SetValue(SysVar_GetInfo(PREF_SHOW_TOOLTIPS), 1, true);
}

TEST_F(EditCommands, PreferencesFrom46ReachEveryWindowWithTheirUnsignedValue) {
  const SYS_VAR_INFO* limit = SysVar_GetInfo(PREF_TERMINAL_DATA_LIMIT);
  const I64 saved = SysVar_GetValue(limit);
  // All 32 bits set: handed on as a signed 32-bit number it would arrive as -1, and the windows
  // must receive 4294967295.
  SysVar_SetValue(limit, 0xFFFFFFFFll);
  window->preferences.clear();
  window->repaints = 0;
  {
    // The distributor alone: what windows make of a preference (further Edit.Preference calls) is theirs.
    const QSignalBlocker quiet(main);
    main->ApplyUserPreferencesToDebugWindows();
  }
  // The lower bound is exclusive and the upper one inclusive: this preference is not distributed,
  // and every id after it up to PREF_TRACE_SYNC_WITH_CODE is.
  EXPECT_FALSE(window->preferences.contains(PREF_ASK_MAX_SYM_MEMBERS));
  for (int id = PREF_ASK_MAX_SYM_MEMBERS + 1; id <= int(PREF_TRACE_SYNC_WITH_CODE); ++id)
    EXPECT_TRUE(window->preferences.contains(id)) << id;
  // One repaint for each preference delivered. The range leaves out its first id and includes its
  // last, so the plain difference of the two ids is the count.
  EXPECT_EQ(window->repaints, PREF_TRACE_SYNC_WITH_CODE - PREF_ASK_MAX_SYM_MEMBERS);
  EXPECT_EQ(window->preferences.value(PREF_TERMINAL_DATA_LIMIT), 4294967295ll);
  SysVar_SetValue(limit, saved);
}

TEST_F(EditCommands, TracePortDelaysAreRoundedTowardZero) {
  // Delays are kept in steps of 50 and the remainder is dropped: 175 holds three whole steps and
  // gives 150, 49 holds none and gives 0. Negative values go toward zero as well, so -75 gives
  // -50, where rounding down would give -100.
  const int cases[][2] = {{175, 150}, {-75, -50}, {100, 100}, {-120, -100}, {49, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(RunEdit("Edit.SysVar", {"VAR_TRACE_PORT_DELAY_2", QString::number(c[0])}).error, QString());
    EXPECT_EQ(Var(VAR_TRACE_PORT_DELAY_2), c[1]) << c[0];
  }
}

TEST_F(EditCommands, ForbiddenTimestampCombinationsAreCorrected) {
  LogCapture log;
  // Trace buffer with "Time": message 165, the format falls back without being persisted.
  SysVar_SetValue(SysVar_GetInfo(PREF_TIMESTAMP_FORMAT), 3, true);
  // Timestamps are on before the source changes, so the trace buffer is the only reason left for
  // correcting the format.
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_TIMESTAMPS_ENABLED), 1);
  EXPECT_EQ(RunEdit("Edit.SysVar", {"VAR_TRACE_SOURCE", "2"}).error, QString());
  EXPECT_TRUE(
      log.Has(QStringLiteral("Timestamp format \"Time\" is not supported in combination with trace "
                             "source TRACE_SOURCE_ETB")));
  // The format in effect falls back to 1 while the stored one stays 3, so the user's choice
  // survives a correction that was forced by the trace source.
  EXPECT_EQ(Var(PREF_TIMESTAMP_FORMAT), 1);
  SysVar_SavePreferences();
  EXPECT_EQ(StoredSetting(QStringLiteral("AppData/Preferences/Preferences/PREF_TIMESTAMP_FORMAT")),
            QStringLiteral("3"));

  // Timestamps off with "Cycles": message 164, the format 1 persisted.
  ResetVar(VAR_TRACE_SOURCE);
  SysVar_SetValue(SysVar_GetInfo(PREF_TIMESTAMP_FORMAT), 2, true);
  EXPECT_EQ(RunEdit("Edit.SysVar", {"VAR_TRACE_TIMESTAMPS_ENABLED", "0"}).error, QString());
  EXPECT_TRUE(
      log.Has(QStringLiteral("Timestamp format \"Cycles\" is not supported when trace timestamps are "
                             "disabled. Selecting format Instruction Count")));
  EXPECT_EQ(Var(PREF_TIMESTAMP_FORMAT), 1);
  // This time the fallback itself is persisted, unlike in the trace buffer case above.
  EXPECT_EQ(SysVar_GetSavedValue(SysVar_GetInfo(PREF_TIMESTAMP_FORMAT)), 1);

  // A time format asked for with timestamps off switches them on.
  EXPECT_EQ(RunEdit("Edit.Preference", {"PREF_TIMESTAMP_FORMAT", "2"}).error, QString());
  EXPECT_EQ(Var(VAR_TRACE_TIMESTAMPS_ENABLED), 1);
  EXPECT_EQ(Var(PREF_TIMESTAMP_FORMAT), 2);
}

TEST_F(EditCommands, CoreClockZeroBecomesOneAndOldProbeLibrariesKeepThePortWidth) {
  EXPECT_EQ(RunEdit("Edit.SysVar", {"VAR_TRACE_CORE_CLOCK", "0"}).error, QString());
  // A clock of 0 is replaced by 1 without an error, so code that reads the clock never gets 0 from
  // this command.
  EXPECT_EQ(ITrace_GetCoreClock(), 1);
  EXPECT_EQ(RunEdit("Edit.SysVar", {"VAR_TRACE_CORE_CLOCK", "48000000"}).error, QString());
  EXPECT_EQ(ITrace_GetCoreClock(), 48000000);

  LogCapture log;
  EXPECT_EQ(RunEdit("Edit.SysVar", {"VAR_TRACE_PORT_WIDTH", "2"}).error, QString());
  EXPECT_EQ(Var(VAR_TRACE_PORT_WIDTH), 2);
  // Makes the simulated probe library report an older version. The same edit that was taken a
  // moment ago now ends with a width of 4, and the command still returns no error; only the log
  // tells of it.
  ExecProbe("SimLibVersion=61000");
  EXPECT_EQ(RunEdit("Edit.SysVar", {"VAR_TRACE_PORT_WIDTH", "2"}).error, QString());
  // The newer version is set again before the checks, so a failed check cannot leave the old one
  // in place.
  ExecProbe("SimLibVersion=62100");
  EXPECT_EQ(Var(VAR_TRACE_PORT_WIDTH), 4);
  EXPECT_TRUE(log.Has(QStringLiteral("trace port width is not supported by this version")));
}

TEST_F(EditCommands, BreakAtSymbolIsCheckedOnlyWithAProgramOpen) {
  // No program: no check, no recomputation.
  main->OpenProgramFile(QString());
  // With no symbols to look in, even an unknown name is taken without an error.
  EXPECT_EQ(RunEdit("Edit.SysVar", {"VAR_BREAK_AT_THIS_SYMBOL", "nosuch"}).error, QString());

  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
  ASSERT_EQ(main->OpenProgramFile(elf), 0);
  // Starts after the program is open, so the message checked below must come from the command and
  // not from the loading of the file.
  LogCapture log;
  EXPECT_EQ(RunEdit("Edit.SysVar", {"VAR_BREAK_AT_THIS_SYMBOL", "nosuch"}).error,
            QStringLiteral("Unknown symbol"));
  // The name is kept although the command fails, and the address that belongs to it becomes all
  // ones, which stands for no address. The error reports the lookup and does not undo the edit.
  EXPECT_EQ(SysVar_GetText(SysVar_GetInfo(VAR_BREAK_AT_THIS_SYMBOL)), QStringLiteral("nosuch"));
  EXPECT_EQ(static_cast<U64>(Var(VAR_BREAK_AT_THIS_PC)), ~0ull);
  EXPECT_TRUE(log.Has(QStringLiteral("Cannot break at symbol \"nosuch\"")));

  // The start-up completion point is checked the same way, with its own message.
  EXPECT_EQ(
      RunEdit("Edit.SysVar", {"VAR_STARTUP_COMPLETION_POINT", "nosuch"}).error,
      QStringLiteral("Invalid startup completion point \"nosuch\": symbol address could not be determined"));
  EXPECT_EQ(SysVar_GetText(SysVar_GetInfo(VAR_STARTUP_COMPLETION_POINT)), QStringLiteral("nosuch"));
  // The same variable takes a symbol that exists, which shows that the refusal above was about the
  // name.
  EXPECT_EQ(RunEdit("Edit.SysVar", {"VAR_STARTUP_COMPLETION_POINT", "main"}).error, QString());

  // The address nm gives, without the Thumb bit.
  QProcess nm;
  nm.start(QStringLiteral("arm-none-eabi-nm"), {elf});
  ASSERT_TRUE(nm.waitForFinished(30000));
  U64 expected = 0;
  // An nm line reads address, type, name. The space in front of the name keeps out longer symbols
  // that merely end in compute_run, and the first field is parsed as hexadecimal.
  for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split(QLatin1Char('\n')))
    if (line.endsWith(QLatin1String(" compute_run")))
      expected = line.section(QLatin1Char(' '), 0, 0).toULongLong(nullptr, 16);
  // Stops the test if nm listed no such symbol; otherwise 0 would be taken for the expected
  // address.
  ASSERT_NE(expected, 0u);
  EXPECT_EQ(RunEdit("Edit.SysVar", {"VAR_BREAK_AT_THIS_SYMBOL", "compute_run"}).error, QString());
  EXPECT_EQ(static_cast<U64>(Var(VAR_BREAK_AT_THIS_PC)), expected & ~1ull);
}

TEST_F(EditCommands, ADropOpensOnlyTheFirstFile) {
  QSignalSpy opened(main, &CMainWindow::ProgramFileOpened);
  const QString first = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
  const QString second = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_dasm.elf");
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
  // The toolkit delivers a drop to the widget that accepted the drag's entry.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(main, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(main, &drop);
  // The file is opened some time after the drop event returns. Once the first signal is there, the
  // pending events are processed as well, so that an opening of the second file would be counted
  // before the size is checked.
  ASSERT_TRUE(WaitFor([&] { return opened.size() >= 1; }, 120000));
  QCoreApplication::processEvents();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0][0].toString(), first);

  opened.clear();
  QMimeData text;
  text.setText(first);
  QDragEnterEvent textEnter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  // Set to not accepted beforehand, so that an acceptance seen afterwards could only come from the
  // main window.
  textEnter.ignore();
  QCoreApplication::sendEvent(main, &textEnter);
  EXPECT_FALSE(textEnter.isAccepted());
  // The text is the path of a file that exists, yet only URLs count as dropped files, so the drop
  // opens nothing even when it is delivered without an accepted entry.
  QDropEvent plain(QPointF(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(main, &plain);
  QCoreApplication::processEvents();
  EXPECT_EQ(opened.size(), 0);
}

// The display format, refresh rate and memory zone of one item, found by name in the watch window and the
// first register window, or a window of that name.
TEST_F(EditCommands, ItemCommandsFindTheItemOrTheWindowAndRefuseBadTexts) {
  QTemporaryDir dir;
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
  ASSERT_TRUE(OpenProjectFile(WriteSimProject(dir, QStringLiteral("items.cvproj"), elf),
                              QStringLiteral("cm4_o0.elf")));
  auto* watch = qobject_cast<CWatchWindow*>(main->GetActiveWatchWindow());
  auto* regs = qobject_cast<CModelViewWindow*>(main->GetNumberedWindows(NUMBERED_REGISTERS).value(0));
  ASSERT_TRUE(watch && regs);
  // Entries left in the shared watch window would get in the way of finding the items by name.
  watch->Clear();
  ASSERT_EQ(RunEdit("Window.Add", {watch->GetName(), "counter"}).error, QString());
  // The symbol windows look for an item among the rows on screen.
  main->show();
  main->ShowWindow(watch, false);
  ASSERT_TRUE(WaitFor([&] { return watch->FindItem(QStringLiteral("counter"), Qt::CaseSensitive).isValid(); },
                      120000));
  // Reads one role from the row of the item as the window itself finds it, whatever the case of
  // the name, so the check does not depend on row numbers.
  const auto value = [](CModelViewWindow* w, const char* item, int role) {
    return w->GetModel()->data(w->FindItem(QString::fromLatin1(item), Qt::CaseInsensitive), role);
  };
  struct Case {
    const char* command;
    QStringList args;
    QString error;
    CModelViewWindow* window;  // the window whose row changes, null for none
    const char* item = nullptr;
    int role = 0;
    QVariant expected = {};
  };
  // The rows build on each other and their order matters: a refused text must leave the value that
  // the row before it set, as with "3" after binary and "fast" after "1kHz". A display format is
  // stored as its number base, 16 or 2, and a refresh rate as the index of its choice: off is 0,
  // "3Hz" is 2 and "1kHz" is 5.
  const Case cases[] = {
      {"Edit.DisplayFormat", {"R0", "DISPLAY_FORMAT_HEX"}, {}, regs, "R0", ROLE_DISPLAY_FORMAT, 16},
      {"Edit.DisplayFormat", {"r0", "DISPLAY_FORMAT_BINARY"}, {}, regs, "R0", ROLE_DISPLAY_FORMAT, 2},
      {"Edit.DisplayFormat", {"counter", "0x10"}, {}, watch, "counter", ROLE_DISPLAY_FORMAT, 16},
      {"Edit.DisplayFormat", {"R0", "3"}, "Invalid parameter: 3", regs, "R0", ROLE_DISPLAY_FORMAT, 2},
      {"Edit.DisplayFormat", {"R0", "no format"}, "Invalid parameter: \"no format\"", nullptr},
      {"Edit.DisplayFormat", {"nosuch", "16"}, "Unknown symbol: nosuch", nullptr},
      {"Edit.RefreshRate", {"counter", "3Hz"}, {}, watch, "counter", ROLE_REFRESH_RATE, 2},
      {"Edit.RefreshRate", {"counter", "1kHz"}, {}, watch, "counter", ROLE_REFRESH_RATE, 5},
      {"Edit.RefreshRate",
       {"counter", "fast"},
       "Invalid parameter: fast",
       watch,
       "counter",
       ROLE_REFRESH_RATE,
       5},
      {"Edit.RefreshRate", {"counter", "oFF"}, {}, watch, "counter", ROLE_REFRESH_RATE, 0},
      {"Edit.RefreshRate", {"nosuch", "1Hz"}, "Invalid parameter: nosuch", nullptr},
      {"Edit.RefreshRate", {"counter"}, "Wrong parameter count.", nullptr},
      {"Edit.MemZone", {"counter", "AHB-AP"}, {}, watch, "counter", ROLE_MEMORY_ZONE, "AHB-AP"},
      {"Edit.MemZone", {"r0", "Default"}, {}, regs, "R0", ROLE_MEMORY_ZONE, "Default"},
      {"Edit.MemZone", {"nosuch", "AHB-AP"}, "Invalid parameter: nosuch", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(RunEdit(c.command, c.args).error, c.error);
    // Rows without a window check the message only, since no item was found or the text was
    // refused before one mattered.
    if (c.window) {
      EXPECT_EQ(value(c.window, c.item, c.role), c.expected);
    }
  }
  // The format a row already has: nothing changes, nothing is signalled, and it is still found.
  QSignalSpy changed(regs->GetModel(), &QAbstractItemModel::dataChanged);
  // R0 is still binary from the table above. The result is 0 although nothing changes, because 0
  // means that the item was found and not that it was altered.
  EXPECT_EQ(main->ApplyItemDisplayFormat(regs, QStringLiteral("R0"), DISPLAY_FORMAT_BINARY), 0);
  EXPECT_EQ(changed.size(), 0);
  EXPECT_EQ(main->ApplyItemDisplayFormat(regs, QStringLiteral("R0"), DISPLAY_FORMAT_HEX), 0);
  EXPECT_EQ(changed.size(), 1);
  // Without a window, or with one that does not show items in a model, such as the main window
  // itself, the item cannot be found and the result is -1.
  EXPECT_EQ(main->ApplyItemDisplayFormat(nullptr, QStringLiteral("R0"), DISPLAY_FORMAT_HEX), -1);
  EXPECT_EQ(main->ApplyItemDisplayFormat(main, QStringLiteral("R0"), DISPLAY_FORMAT_HEX), -1);
  // A window's name sets the window's own format.
  EXPECT_EQ(RunEdit("Edit.DisplayFormat", {watch->GetName(), "DISPLAY_FORMAT_DEC"}).error, QString());
  EXPECT_EQ(watch->GetDisplayFormat(), DISPLAY_FORMAT_DEC);
  // The focused window's item goes before a window of the same name.
  CWindow* console = main->FindWindowByName(QStringLiteral("Console"));
  ASSERT_TRUE(console);
  const U8 consoleFormat = console->GetDisplayFormat();
  // Adds a watch item with the same name as the console window, so that the name alone fits both
  // and the focus has to decide.
  ASSERT_EQ(RunEdit("Window.Add", {watch->GetName(), "Console"}).error, QString());
  ASSERT_TRUE(WaitFor([&] { return watch->FindItem(QStringLiteral("Console"), Qt::CaseSensitive).isValid(); },
                      120000));
  main->activateWindow();
  main->ShowWindow(watch, true);
  // A plain condition and not a fatal check, so that the clean-up below still runs when the focus
  // does not arrive. The windows and the project are shared with the tests that follow.
  if (WaitFor([&] { return main->GetFocusedWindow() == watch; }, 120000)) {
    EXPECT_EQ(RunEdit("Edit.DisplayFormat", {"Console", "DISPLAY_FORMAT_CHAR"}).error, QString());
    EXPECT_EQ(value(watch, "Console", ROLE_DISPLAY_FORMAT), DISPLAY_FORMAT_CHAR);
    EXPECT_EQ(console->GetDisplayFormat(), consoleFormat);
  } else {
    ADD_FAILURE() << "the watch window did not take the focus";
  }
  watch->Clear();
  main->CloseWindow(watch, false);
  main->hide();
  CProject::Instance()->Close();
}

// With a project open the timestamp format reaction writes the format into the project file: the one in
// effect, so that the next load does not restore a combination the reaction had to correct.
TEST_F(EditCommands, TheOpenProjectKeepsTheTimestampFormatInEffect) {
  QTemporaryDir dir;
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
  const QString path = WriteSimProject(dir, QStringLiteral("format.cvproj"), elf);
  ASSERT_TRUE(OpenProjectFile(path, QStringLiteral("cm4_o0.elf")));
  // Reads the file again on every call and returns all lines that mention the variable. Comparing
  // with a list of one therefore also shows that the old line was replaced and no second one
  // added.
  const auto formatLines = [&] {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
      if (line.contains(QLatin1String("PREF_TIMESTAMP_FORMAT"))) lines << line.trimmed();
    return lines;
  };
  // With timestamps on and the default trace source, "Cycles" is allowed and is written as asked.
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_TIMESTAMPS_ENABLED), 1);
  EXPECT_EQ(RunEdit("Edit.Preference", {"PREF_TIMESTAMP_FORMAT", "2"}).error, QString());
  EXPECT_EQ(formatLines(), QStringList{"Edit.Preference (PREF_TIMESTAMP_FORMAT, TIMESTAMP_FORMAT_CYCLES);"});
  // The trace buffer allows no time format: "Cycles" asked for, "Instruction Count" in effect and written.
  SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), 2);
  EXPECT_EQ(RunEdit("Edit.Preference", {"PREF_TIMESTAMP_FORMAT", "2"}).error, QString());
  EXPECT_EQ(Var(PREF_TIMESTAMP_FORMAT), 1);
  EXPECT_EQ(formatLines(),
            QStringList{"Edit.Preference (PREF_TIMESTAMP_FORMAT, TIMESTAMP_FORMAT_INST_CNT);"});
  CProject::Instance()->Close();
}

// While connected, a changed trace port delay reaches the probe as its sample-adjust command, built from
// the four delays as they are after rounding.
TEST_F(EditCommands, PortDelaysReachAConnectedProbe) {
  QTemporaryDir dir;
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
  ASSERT_TRUE(OpenProjectFile(WriteSimProject(dir, QStringLiteral("delays.cvproj"), elf),
                              QStringLiteral("cm4_o0.elf")));
  ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
  ConsoleLines(QStringLiteral("Debug.SetResetMode(RM_RESET_HALT)"));
  ConsoleLines(QStringLiteral("Debug.Start()"));
  CDevice* device = CDevice::GetInstance();
  // Idle means that no job is queued, none is running and no message from the target side still
  // waits for the GUI. A finished job may have left such a message, so an empty queue alone is not
  // enough.
  const auto idle = [device] {
    return device->FindQueuedJob(JT_ANY, 4, 0) < 0 && !device->GetCurrentJob(nullptr, nullptr) &&
           TargetToGUI_PendingCount() == 0;
  };
  // Being connected comes before the initial program operation is complete, so both are awaited;
  // otherwise commands of the start-up could still arrive in the record after it is cleared.
  ASSERT_TRUE(WaitFor(
      [&] { return device->IsConnected() && Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1 && idle(); }, 120000));
  // Forgets everything that was sent during the connection, so the text looked for must stem from
  // the edit below.
  QUORIXARM_SimClearCommandRecord();
  EXPECT_EQ(RunEdit("Edit.SysVar", {"VAR_TRACE_PORT_DELAY_2", "175"}).error, QString());
  EXPECT_EQ(Var(VAR_TRACE_PORT_DELAY_2), 150);
  // The command returns before the probe has necessarily been told, so the record is read only
  // when the device is idle again.
  ASSERT_TRUE(WaitFor(idle, 120000));
  // The first call, without a buffer, gives the length of the record. One byte is added for the
  // terminating NUL, and the second call fills the buffer.
  std::vector<char> record(static_cast<size_t>(QUORIXARM_SimGetCommandRecord(nullptr, 0)) + 1);
  QUORIXARM_SimGetCommandRecord(record.data(), static_cast<int>(record.size()));
  const QString text = QString::fromUtf8(record.data());
  // The other three delays as they are (their default), the rounded one in its place.
  const QString expected = QStringLiteral("TraceSampleAdjust TD0 = %1 TD1 = %2 TD2 = 150 TD3 = %3")
                               .arg(Var(VAR_TRACE_PORT_DELAY_0))
                               .arg(Var(VAR_TRACE_PORT_DELAY_1))
                               .arg(Var(VAR_TRACE_PORT_DELAY_3));
  EXPECT_TRUE(text.contains(expected)) << text.toStdString();

  // While connected the running target's memory zone must be one of the device's: another is refused and
  // the variable cleared, "Default" is always there.
  EXPECT_NE(RunEdit("Edit.SysVar", {"VAR_MEM_ZONE_RUNNING", "NoSuchZone"}).error, QString());
  EXPECT_EQ(SysVar_GetText(SysVar_GetInfo(VAR_MEM_ZONE_RUNNING)), QString());
  EXPECT_EQ(RunEdit("Edit.SysVar", {"VAR_MEM_ZONE_RUNNING", "Default"}).error, QString());
  EXPECT_EQ(SysVar_GetText(SysVar_GetInfo(VAR_MEM_ZONE_RUNNING)), QStringLiteral("Default"));
  // The session is ended before the project is closed, so the next test finds neither a connection
  // nor an open project.
  StopSessionIfConnected();
  CProject::Instance()->Close();
}

// A project script names the colour and font roles by number; the script host turns them into the roles'
// keys for the commands, which then set the theme.
TEST_F(EditCommands, AProjectScriptSetsAColourAndAFontByRoleNumber) {
  QTemporaryDir dir;
  const QFont before = Util_GetCurrentFont(FONT_SRC_CODE);
  // A start colour different from the script's, so that the green found afterwards must come from
  // the script.
  Util_SetThemeColor(COLOR_PC_ACTIVE, QColor(0x12, 0x34, 0x56), false);
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
  // The extra lines go into the generated project script and run when the project is opened, so no
  // command is issued by the test itself.
  const QString path = WriteSimProject(
      dir, QStringLiteral("theme.cvproj"), elf,
      QStringLiteral("  Edit.Color (17, \"#00FF00\");\n  Edit.Font (9, \"Courier New, 13pt, Bold\");\n"));
  ASSERT_TRUE(OpenProjectFile(path, QStringLiteral("cm4_o0.elf")));
  EXPECT_EQ(Util_GetThemeColor(COLOR_PC_ACTIVE).rgb(), 0xFF00FF00u);
  EXPECT_EQ(Util_GetCurrentFont(FONT_SRC_CODE).pointSize(), 13);
  EXPECT_EQ(window->fonts.value(FONT_SRC_CODE).pointSize(), 13);
  CProject::Instance()->Close();
  // The colour and the font are not covered by the fixture's reset, so both are put back here, and
  // the windows are given the old fonts again.
  Util_ResetThemeColor(COLOR_PC_ACTIVE);
  Util_SetFont(FONT_SRC_CODE, before, false);
  main->ApplyGUIFontsToDebugWindows();
}

// The loaded core support plug-in takes new disassembler options at once.
TEST_F(EditCommands, DisassemblerOptionsReconfigureTheLoadedCorePlugin) {
  QTemporaryDir dir;
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
  ASSERT_TRUE(OpenProjectFile(WriteSimProject(dir, QStringLiteral("dasm.cvproj"), elf),
                              QStringLiteral("cm4_o0.elf")));
  // Opening the project loads the plug-in; without it there would be no configuration to compare.
  ASSERT_TRUE(CorePlugin_IsInitialized());
  const SYS_VAR_INFO* info = SysVar_GetInfo(VAR_DASM_FLAGS);
  const I64 saved = SysVar_GetValue(info);
  // Two different values, so that at least one of them is a real change whatever the flags were
  // before.
  for (const char* flags : {"0x0", "0x3"}) {
    SCOPED_TRACE(flags);
    EXPECT_EQ(RunEdit("Edit.SysVar", {"VAR_DASM_FLAGS", flags}).error, QString());
    // The configuration that the current variables ask for is built afresh and compared with the
    // one the plug-in holds. If the edit changed only the variable, the two flags would differ.
    CORE_PLUGIN_CONFIG wanted;
    CorePlugin_FillConfig(CorePlugin_GetCurrentCoreId(), &wanted);
    EXPECT_EQ(Core::GetConfig().DasmFlags, wanted.DasmFlags);
  }
  // This variable is not in the fixture's list, so its earlier value is restored by hand.
  SysVar_SetValue(info, saved);
  CProject::Instance()->Close();
}
