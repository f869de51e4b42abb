// The main window's action states: the rules against the table that action_availability.py derives from
// the design text, over every predicate tuple of that table (its edge cases, every run-control
// combination, a fixed random sample); then the rules as the console and the form see them.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMenu>
#include <QToolButton>
#include <array>

#include "app/mainwindow/main_window_actions.h"
#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core_plugin_host.h"
#include "mainwindow_test_support.h"

namespace {

// A boolean expression of the table: names, "not", "and", "or", parentheses, "NAME > 0", "1" and "0".
class CExpr {
 public:
  CExpr(const QString& text, const QMap<QString, int>& values) : m_values(values) {
    QString t = text;
    t.replace(QLatin1String("("), QLatin1String(" ( ")).replace(QLatin1String(")"), QLatin1String(" ) "));
    m_tokens = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  }
  bool Eval(bool* ok) {
    const bool v = Or();
    *ok = m_ok && m_pos == m_tokens.size();
    return v;
  }

 private:
  QString Peek() const { return m_pos < m_tokens.size() ? m_tokens[m_pos] : QString(); }
  QString Take() { return m_pos < m_tokens.size() ? m_tokens[m_pos++] : QString(); }
  bool Or() {
    bool v = And();
    while (Peek() == QLatin1String("or")) {
      Take();
      const bool r = And();
      v = v || r;
    }
    return v;
  }
  bool And() {
    bool v = Not();
    while (Peek() == QLatin1String("and")) {
      Take();
      const bool r = Not();
      v = v && r;
    }
    return v;
  }
  bool Not() {
    if (Peek() == QLatin1String("not")) {
      Take();
      return !Not();
    }
    return Atom();
  }
  bool Atom() {
    const QString t = Take();
    if (t == QLatin1String("(")) {
      const bool v = Or();
      if (Take() != QLatin1String(")")) m_ok = false;
      return v;
    }
    if (t == QLatin1String("1")) return true;
    if (t == QLatin1String("0")) return false;
    if (!m_values.contains(t)) {
      m_ok = false;
      return false;
    }
    const int value = m_values.value(t);
    if (Peek() == QLatin1String(">")) {
      Take();
      return value > Take().toInt();
    }
    return value != 0;
  }

  QStringList m_tokens;
  qsizetype m_pos = 0;
  bool m_ok = true;
  const QMap<QString, int>& m_values;
};

QJsonObject Table() {
  QFile f(QStringLiteral(CORVANE_ACTION_TABLE));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << CORVANE_ACTION_TABLE;
  return QJsonDocument::fromJson(f.readAll()).object();
}

ACTION_PREDICATES PredicatesOf(const QJsonObject& fields, const QMap<QString, int>& values) {
  // The table names each predicate's field of the record.
  QMap<QString, int> byField;
  for (auto it = fields.begin(); it != fields.end(); ++it)
    byField[it.value().toString()] = values.value(it.key());
  ACTION_PREDICATES p;
  const auto b = [&](const char* field) { return byField.value(QString::fromLatin1(field)) != 0; };
  p.Plugin = b("Plugin");
  p.Conn = b("Conn");
  p.Halt = b("Halt");
  p.Proj = b("Proj");
  p.PMod = b("PMod");
  p.Script = b("Script");
  p.Doc = b("Doc");
  p.DocMod = b("DocMod");
  p.Unsaved = b("Unsaved");
  p.Custom = b("Custom");
  p.Rtos = b("Rtos");
  p.SmartView = b("SmartView");
  p.PcKnown = b("PcKnown");
  p.PcLine = b("PcLine");
  p.DataSetNextPC = b("DataSetNextPC");
  p.DataSetNextStmnt = b("DataSetNextStmnt");
  p.DataRunTo = b("DataRunTo");
  p.DataShowCallGraph = b("DataShowCallGraph");
  p.ValuePointer = b("ValuePointer");
  p.RecentProjects = b("RecentProjects");
  p.RecentPrograms = b("RecentPrograms");
  p.ConnectButtonReleased = b("ConnectButtonReleased");
  p.BreakpointCount = static_cast<U32>(byField.value(QStringLiteral("BreakpointCount")));
  p.DataBreakpointCount = static_cast<U32>(byField.value(QStringLiteral("DataBreakpointCount")));
  p.TracepointCount = static_cast<U32>(byField.value(QStringLiteral("TracepointCount")));
  return p;
}

// The final (available, enabled, visible) per name; -1 where no rule touched it.
QMap<QString, std::array<int, 3>> Fold(const std::vector<ACTION_STATE>& states) {
  QMap<QString, std::array<int, 3>> out;
  for (const ACTION_STATE& s : states) {
    const auto name = QString::fromLatin1(s.Name);
    if (!out.contains(name)) out[name] = {-1, -1, -1};
    auto& cell = out[name];
    if (s.Available >= 0) cell[0] = s.Available;
    if (s.Enabled >= 0) cell[1] = s.Enabled;
    if (s.Visible >= 0) cell[2] = s.Visible;
  }
  return out;
}

}  // namespace

TEST(ActionAvailability, RulesMatchTheTableOverEveryPredicateTuple) {
  const QJsonObject table = Table();
  const QJsonObject fields = table.value(QStringLiteral("predicates")).toObject();
  const QJsonArray rules = table.value(QStringLiteral("rules")).toArray();
  const QJsonArray tuples = table.value(QStringLiteral("tuples")).toArray();
  ASSERT_GT(rules.size(), 200);
  ASSERT_GT(tuples.size(), 50);
  for (const QJsonValue& tv : tuples) {
    const QJsonObject tuple = tv.toObject();
    SCOPED_TRACE(tuple.value(QStringLiteral("label")).toString().toStdString());
    QMap<QString, int> values;
    const QJsonObject preds = tuple.value(QStringLiteral("predicates")).toObject();
    for (auto it = preds.begin(); it != preds.end(); ++it) values[it.key()] = it.value().toInt();
    const auto computed = Fold(MainWindow_ComputeActionStates(PredicatesOf(fields, values)));
    QStringList expectedNames;
    for (const QJsonValue& rv : rules) {
      const QJsonObject rule = rv.toObject();
      const QString name = rule.value(QStringLiteral("name")).toString();
      expectedNames << name;
      std::array<int, 3> expected{-1, -1, -1};
      const char* keys[] = {"available", "enabled", "visible"};
      for (int k = 0; k < 3; ++k) {
        const QJsonValue e = rule.value(QLatin1String(keys[k]));
        if (e.isNull()) continue;
        bool ok = false;
        expected[k] = CExpr(e.toString(), values).Eval(&ok) ? 1 : 0;
        ASSERT_TRUE(ok) << name.toStdString() << " " << keys[k] << ": " << e.toString().toStdString();
      }
      ASSERT_TRUE(computed.contains(name)) << name.toStdString();
      EXPECT_EQ(computed.value(name), expected) << name.toStdString();
    }
    for (const QString& name : computed.keys())
      EXPECT_TRUE(expectedNames.contains(name)) << name.toStdString();
  }
}

// F5 is the shortcut of both Start and Continue: in no state are both enabled, and a connected session
// always has exactly one of Continue and Halt on the tool bar.
TEST(ActionAvailability, StartAndContinueNeverShareTheirKey) {
  for (int bits = 0; bits < 8; ++bits) {
    ACTION_PREDICATES p;
    p.Plugin = bits & 1;
    p.Conn = bits & 2;
    p.Halt = (bits & 4) && p.Conn;
    const auto states = Fold(MainWindow_ComputeActionStates(p));
    EXPECT_FALSE(states.value(QStringLiteral("Debug.Start"))[1] == 1 &&
                 states.value(QStringLiteral("Debug.Continue"))[1] == 1)
        << bits;
    if (p.Conn) {
      EXPECT_NE(states.value(QStringLiteral("Debug.Continue"))[2],
                states.value(QStringLiteral("Debug.Halt"))[2]);
    }
  }
}

// Before any device is configured the run-control commands are neither available nor enabled: the console
// refuses Debug.Continue with "Command disabled"; Debug.StepInto's menu item is disabled.
TEST(ActionAvailability, TheConstructedWindowRefusesRunControlWithoutADevice) {
  CMainWindow* main = MainWindow();
  // All tests in one process: an earlier one configured a device, which stays for the run.
  if (CorePlugin_IsInitialized()) GTEST_SKIP() << "a device was configured by an earlier test";
  main->UpdateActions();
  const MainWindowForm& ui = main->GetForm();
  EXPECT_FALSE(ui.actionDebugContinue->isEnabled());
  EXPECT_FALSE(CmdTable_IsCommandAvailable(CmdTable_FindCommandId(QStringLiteral("Debug.Continue"))));
  EXPECT_FALSE(ui.actionDebugStepInto->isEnabled());
  EXPECT_TRUE(ui.actionDebugStop->isVisible() == false);
  EXPECT_FALSE(main->GetConnectPanel().buttonConnect->isEnabled());
  QStringList lines;
  auto c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                            [&](const QString& text, int) { lines << text; });
  EXPECT_EQ(CCommandConsole::GetInstance()->ExecuteCommand(QStringLiteral("Debug.Continue()")), 2);
  QObject::disconnect(c);
  EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("Command disabled")))
      << lines.join(QLatin1Char('\n')).toStdString();
}

// The applier: a made-up connected, halted state hides the start split button and shows Stop and Continue;
// a running one shows Halt instead of Continue; back to the real state afterwards.
TEST(ActionAvailability, TheApplierShowsTheStateOnTheDebugToolBar) {
  CMainWindow* main = MainWindow();
  const MainWindowForm& ui = main->GetForm();
  main->show();
  ACTION_PREDICATES p;
  p.Plugin = p.Conn = p.Halt = true;
  main->ApplyActionStates(MainWindow_ComputeActionStates(p));
  EXPECT_TRUE(main->GetConnectPanel().buttonConnect->isHidden());
  EXPECT_TRUE(ui.actionDebugStop->isVisible());
  EXPECT_TRUE(ui.actionDebugContinue->isVisible() && ui.actionDebugContinue->isEnabled());
  EXPECT_FALSE(ui.actionDebugHalt->isVisible());
  EXPECT_TRUE(ui.actionDebugStepOver->isEnabled());
  EXPECT_FALSE(ui.actionSetDevice->isEnabled());
  EXPECT_TRUE(ui.menuReset->isEnabled());
  p.Halt = false;
  main->ApplyActionStates(MainWindow_ComputeActionStates(p));
  EXPECT_TRUE(ui.actionDebugHalt->isVisible() && ui.actionDebugHalt->isEnabled());
  EXPECT_FALSE(ui.actionDebugContinue->isVisible());
  EXPECT_FALSE(ui.actionDebugStepOver->isEnabled());
  main->UpdateActions();
  EXPECT_FALSE(main->GetConnectPanel().buttonConnect->isHidden());
  EXPECT_FALSE(ui.actionDebugStop->isVisible());
  main->hide();
}
