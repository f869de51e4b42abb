// The command table against the figures its design fixes: counts, families, flags, links, lookups.
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "commands/command_registry.h"
#include "commands/command_table.h"

namespace {

// Holds the rows of the command table against fixed totals, ranges and texts, without binding any
// action. Names, parameters and types are all derived from the prototype string, through NameOf,
// ParamsOf and TypeOf, so the checks on families, argument names and action names depend on how
// that one string is written. Most tests walk CommandTable directly and a few go through
// CmdTable_GetEntry. The figures are linked across tests: adding a row or a prototype shifts
// several totals, which then have to be changed together.
QString NameOf(const CCommandEntry& e) { return CmdTable_GetCommandName(static_cast<int>(e.Id)); }

// Parameter declarations of a prototype; "void" and an empty list give none.
QStringList ParamsOf(const QString& prototype) {
  // Takes what lies between the first "(" and the last ")", so a missing ";" does not matter.
  // "Edit.SysVar (int VarID, __int64 Value);" gives "int VarID" and "__int64 Value". An empty
  // prototype has no parenthesis and gives an empty list.
  const qsizetype open = prototype.indexOf('(');
  const qsizetype close = prototype.lastIndexOf(')');
  if (open < 0 || close < open) return {};
  const QString list = prototype.mid(open + 1, close - open - 1).trimmed();
  if (list.isEmpty() || list == QLatin1String("void")) return {};
  QStringList params = list.split(',');
  // Collapses runs of blanks, so that differently spaced declarations of one type are counted
  // under the same key.
  for (QString& p : params) p = p.simplified();
  return params;
}

// Type of a parameter declaration: everything but the parameter's name.
QString TypeOf(const QString& param) {
  // Cuts after the last blank or asterisk, which keeps an asterisk with the type: "const char*
  // sExpr" gives "const char*" and "int VarID" gives "int". A declaration with neither gives an
  // empty type.
  const qsizetype cut = param.lastIndexOf(QRegularExpression(QStringLiteral("[ *]")));
  return param.left(cut + 1).trimmed();
}

// The parameter is a plain function pointer, so only lambdas without captures can be passed.
std::set<U32> IdsWhere(bool (*pred)(const CCommandEntry&)) {
  std::set<U32> ids;
  for (const CCommandEntry& e : CommandTable)
    if (pred(e)) ids.insert(e.Id);
  return ids;
}

}  // namespace

TEST(CommandTable, IdsRunInOrderAndUnknownIdsGiveTheFallback) {
  for (U32 i = 0; i < CMD_COUNT; ++i) {
    // The id has to equal the position, because tests and lookups use it as an index. A row
    // inserted in the middle therefore shifts the id of each row after it.
    ASSERT_EQ(CommandTable[i].Id, i);
    // Compares addresses: the lookup must return the table's own entry, not a copy, or a binding
    // made in the table would not show through it.
    ASSERT_EQ(&CmdTable_GetEntry(static_cast<int>(i)), &CommandTable[i]);
  }
  // Covers the first id past the end, one far beyond it and negative ids down to the smallest int.
  for (int id : {424, 1000, -1, -424, INT32_MIN}) {
    SCOPED_TRACE(id);
    const CCommandEntry& f = CmdTable_GetEntry(id);
    EXPECT_EQ(f.Id, 424u);
    EXPECT_TRUE(f.Prototype.isEmpty() && f.Shortcut.isEmpty() && f.ArgNames.isEmpty() &&
                f.Description.isEmpty() && f.ShortText.isEmpty() && f.ActionName.isEmpty());
    EXPECT_EQ(f.ScriptFunc, nullptr);
    EXPECT_EQ(f.Action, nullptr);
    // The flags are unsigned, so a sum of zero means that each of them is zero.
    EXPECT_EQ(f.Echoed + f.MayRepeat + f.RawArgs + f.Query + f.EchoAfterExec + f.UntypedArgs, 0);
    EXPECT_EQ(f.ResetAfterExec, 1);
    EXPECT_EQ(f.SysVarId, 122u);
  }
  EXPECT_EQ(CmdTable_GetEntry(423).ActionName, QLatin1String("actionWinSetDisplayFormatHex"));
  EXPECT_EQ(CmdTable_GetEntry(0).ActionName, QLatin1String("actionFileNewProject"));
}

TEST(CommandTable, CountsOfFieldsAndFlags) {
  int proto = 0, shortcut = 0, echoed = 0, repeat = 0, raw = 0, reset = 0, query = 0, echoAfter = 0,
      untyped = 0, sysVar = 0;
  for (const CCommandEntry& e : CommandTable) {
    // Adding a bool counts one for each filled field.
    proto += !e.Prototype.isEmpty();
    shortcut += !e.Shortcut.isEmpty();
    echoed += e.Echoed;
    repeat += e.MayRepeat;
    raw += e.RawArgs;
    reset += e.ResetAfterExec;
    query += e.Query;
    echoAfter += e.EchoAfterExec;
    untyped += e.UntypedArgs;
    sysVar += e.SysVarId != CMD_NO_SYS_VAR;
    // The sums above count rows only if a flag is 0 or 1. A 2 in one row could make up for a flag
    // missing in another.
    for (U8 flag :
         {e.Echoed, e.MayRepeat, e.RawArgs, e.ResetAfterExec, e.Query, e.EchoAfterExec, e.UntypedArgs})
      ASSERT_LE(flag, 1) << e.Id;
  }
  EXPECT_EQ(proto, 238);
  EXPECT_EQ(shortcut, 165);
  EXPECT_EQ(echoed, 267);
  EXPECT_EQ(repeat, 133);
  EXPECT_EQ(raw, 2);
  // Ties in with the 14 commands that keep their arguments: 410 + 14 = 424 rows.
  EXPECT_EQ(reset, 410);
  EXPECT_EQ(query, 18);
  EXPECT_EQ(echoAfter, 75);
  EXPECT_EQ(untyped, 1);
  EXPECT_EQ(sysVar, 7);
}

TEST(CommandTable, FlagSetsNamedByTheirCommands) {
  // Ids 19 and 20 are Edit.Copy and Edit.SelectAll.
  EXPECT_EQ(IdsWhere([](const CCommandEntry& e) { return e.RawArgs != 0; }), (std::set<U32>{19, 20}));
  EXPECT_EQ(IdsWhere([](const CCommandEntry& e) { return e.UntypedArgs != 0; }), (std::set<U32>{22}));
  // Thirteen Show commands and Watch.Quick keep their arguments after a run.
  std::set<U32> keep = IdsWhere([](const CCommandEntry& e) { return e.ResetAfterExec == 0; });
  // A size of 14 with 276 among them leaves 13 ids, and the loop below requires each of those to
  // be a Show command.
  EXPECT_EQ(keep.size(), 14u);
  EXPECT_TRUE(keep.count(276));
  for (U32 id : keep) {
    if (id != 276) {
      EXPECT_TRUE(CmdTable_GetCommandName(static_cast<int>(id)).startsWith("Show.")) << id;
    }
  }
  // Every query command also echoes after execution.
  for (const CCommandEntry& e : CommandTable) {
    // The rule runs one way only: 18 commands are queries, but 75 echo after execution.
    if (e.Query) {
      EXPECT_TRUE(e.EchoAfterExec) << e.Id;
    }
  }
  EXPECT_EQ(CmdTable_GetEntry(21).UntypedArgs, 0);  // Edit.Preference, same parameters as Edit.SysVar
  EXPECT_EQ(CmdTable_GetEntry(22).Prototype,
            QLatin1String("__api__ int Edit.SysVar (int VarID, __int64 Value);"));
}

TEST(CommandTable, SystemVariableLinks) {
  const std::map<U32, U32> links = {
      {53, VAR_RESET_MODE},        {54, VAR_CONNECT_MODE}, {150, VAR_KVX_ENABLED}, {160, VAR_BREAKPOINT_TYPE},
      {169, VAR_MEM_ZONE_RUNNING}, {170, VAR_DASM_FLAGS},  {238, VAR_ACCESS_WIDTH}};
  for (const CCommandEntry& e : CommandTable) {
    auto it = links.find(e.Id);
    // Checks both directions in one pass: a listed command must have its variable, and an unlisted
    // one must hold 122, the value for no link.
    EXPECT_EQ(e.SysVarId, it == links.end() ? 122u : it->second) << e.Id;
  }
  EXPECT_EQ(CmdTable_GetCommandName(22), QLatin1String("Edit.SysVar"));
}

TEST(CommandTable, FamiliesOccupyTheirIdRanges) {
  struct Range {
    const char* family;
    U32 first, last;
  };
  // Id ranges of the families; entries without prototype are listed under "".
  const std::vector<Range> ranges = {
      {"File", 0, 18},         {"Edit", 19, 27},      {"Find", 28, 33},       {"Tools", 34, 38},
      {"Debug", 39, 58},       {"", 59, 64},          {"Snapshot", 65, 70},   {"Help", 71, 74},
      {"Util", 75, 78},        {"Script", 79, 80},    {"OS", 81, 81},         {"Timeline", 82, 82},
      {"", 83, 105},           {"Window", 106, 108},  {"", 109, 110},         {"Window", 111, 118},
      {"", 119, 122},          {"Window", 123, 124},  {"Toolbar", 125, 126},  {"", 127, 131},
      {"Toolbar", 132, 136},   {"Project", 137, 170}, {"Show", 171, 187},     {"Trace", 188, 193},
      {"Break", 194, 222},     {"Target", 223, 243},  {"Register", 244, 244}, {"Exec", 245, 249},
      {"Export", 250, 254},    {"Profile", 255, 255}, {"Elf", 256, 263},      {"Profile", 264, 266},
      {"Coverage", 267, 269},  {"", 270, 275},        {"Watch", 276, 279},    {"", 280, 312},
      {"Break", 313, 313},     {"Source", 314, 314},  {"", 315, 349},         {"Trace", 350, 350},
      {"DataGraph", 351, 351}, {"", 352, 423},
  };
  std::map<QString, int> perFamily;
  U32 next = 0;
  for (const Range& r : ranges) {
    // Each range has to begin right after the one before, so the list can have neither gaps nor
    // overlaps. Stops at the first mismatch, since the ranges after it would be off as well.
    ASSERT_EQ(r.first, next);
    for (U32 id = r.first; id <= r.last; ++id) {
      const QString name = CmdTable_GetCommandName(static_cast<int>(id));
      // The part before the first dot. An entry without prototype has an empty name and so an
      // empty family, which matches the "" ranges.
      const QString family = name.section('.', 0, 0);
      EXPECT_EQ(family, QLatin1String(r.family)) << id;
      if (!name.isEmpty()) ++perFamily[family];
    }
    next = r.last + 1;
  }
  // Together with the check at the start of each range, this proves that the list covers the whole
  // table.
  EXPECT_EQ(next, CMD_COUNT);
  // Families with several ranges add up: Break has 29 ids in 194 to 222 plus 313, which makes 30,
  // and Window has 3 + 8 + 2 = 13.
  const std::map<QString, int> expected = {
      {"File", 19},    {"Edit", 9},     {"Find", 6},      {"Tools", 5},   {"Debug", 20},   {"Snapshot", 6},
      {"Help", 4},     {"Util", 4},     {"Script", 2},    {"OS", 1},      {"Timeline", 1}, {"Window", 13},
      {"Toolbar", 7},  {"Project", 34}, {"Show", 17},     {"Trace", 7},   {"Break", 30},   {"Target", 21},
      {"Register", 1}, {"Exec", 5},     {"Export", 5},    {"Profile", 4}, {"Elf", 8},      {"Coverage", 3},
      {"Watch", 4},    {"Source", 1},   {"DataGraph", 1},
  };
  EXPECT_EQ(perFamily, expected);
}

TEST(CommandTable, PrototypesDeclareTheStatedParameters) {
  std::map<QString, int> typeCounts;
  int most = 0;
  QString mostName;
  for (const CCommandEntry& e : CommandTable) {
    if (e.Prototype.isEmpty()) continue;
    SCOPED_TRACE(e.Prototype.toStdString());
    EXPECT_TRUE(e.Prototype.startsWith("__api__ int "));
    // Entry 314 is the one prototype allowed to end without ";".
    EXPECT_TRUE(e.Prototype.endsWith(");") || e.Id == 314);
    const QStringList params = ParamsOf(e.Prototype);
    for (const QString& p : params) ++typeCounts[TypeOf(p)];
    // The strict comparison keeps the lowest id on a tie, so mostName does not depend on later
    // commands with equally many parameters.
    if (params.size() > most) {
      most = static_cast<int>(params.size());
      mostName = NameOf(e);
    }
    // Family.Name: two words joined by one dot.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z]+\\.[A-Za-z0-9]+$")).match(NameOf(e)).hasMatch());
  }
  const std::map<QString, int> expected = {
      {"const char*", 146},  {"int", 49},    {"__int64", 45}, {"unsigned int", 36}, {"unsigned char", 22},
      {"unsigned char*", 6}, {"__int32", 1}, {"__int16", 1},  {"__int8", 1},
  };
  // Whole maps are compared, so a new or misspelled type fails as an extra key even if the other
  // counts still fit. The counts add up to 307 parameters.
  EXPECT_EQ(typeCounts, expected);
  EXPECT_EQ(most, 7);
  EXPECT_EQ(mostName, QLatin1String("Break.Edit"));
  EXPECT_TRUE(ParamsOf(CmdTable_GetEntry(3).Prototype).isEmpty());  // "()"
  EXPECT_TRUE(ParamsOf(CmdTable_GetEntry(0).Prototype).isEmpty());  // "(void)"
  EXPECT_EQ(CmdTable_GetEntry(314).Prototype,
            QLatin1String("__api__ int Source.OpenIncludeFile(const char* sFilePath)"));
  // The run of blanks before "(" belongs to the stored text; the name lookup has to cope with it,
  // not the table.
  EXPECT_EQ(CmdTable_GetEntry(252).Prototype,
            QLatin1String("__api__ int Export.Trace       (const char* sFilePath, __int64 MaxInstCnt);"));
}

TEST(CommandTable, ScriptEntryPointsListedFor230Commands) {
  // The entry-point column of the table source, read the way the script subsystem will read it.
  std::set<U32> withFunc;
// Replaces each named entry point by true, so the script functions need not be declared or linked
// for this test.
#define ZAPI_GEN(name) true
// Turns each row of the included list into one if statement inside this function. The arguments
// that the body does not use vanish in the expansion, so only the id and the entry point have to
// compile here.
#define CMD_ENTRY(id, flags, func, shortcut, proto, args, desc, shortText, action, sysVar) \
  if (func) withFunc.insert(id);
#include "commands/command_table_entries.h"
#undef CMD_ENTRY
#undef ZAPI_GEN
  // 238 commands have a prototype and 8 of them, listed below, have no entry point: 238 - 8 = 230.
  EXPECT_EQ(withFunc.size(), 230u);
  std::set<QString> without;
  for (const CCommandEntry& e : CommandTable) {
    if (!e.Prototype.isEmpty() && !withFunc.count(e.Id)) without.insert(NameOf(e));
    if (e.Prototype.isEmpty()) {
      // An entry point without a prototype would have no command name to be called by.
      EXPECT_FALSE(withFunc.count(e.Id)) << e.Id;
    }
  }
  EXPECT_EQ(without, (std::set<QString>{"Source.OpenIncludeFile", "Break.OnChange", "DataGraph.Add",
                                        "Trace.SetSyncWithCode", "File.SelectInExplorer", "File.Locate",
                                        "Edit.Copy", "Edit.SelectAll"}));
  // Until the script subsystem supplies them, no entry holds an entry point.
  for (const CCommandEntry& e : CommandTable) EXPECT_EQ(e.ScriptFunc, nullptr);
}

TEST(CommandTable, NamesAndTextsAreUniqueAndFilled) {
  QSet<QString> actions, names;
  for (const CCommandEntry& e : CommandTable) {
    SCOPED_TRACE(e.Id);
    ASSERT_FALSE(e.ActionName.isEmpty());
    // Compared in lower case because actions are bound to commands without regard to case. Two
    // names that differ only in case would compete for the same action.
    EXPECT_FALSE(actions.contains(e.ActionName.toLower()));
    actions.insert(e.ActionName.toLower());
    const QString name = NameOf(e);
    // Entries without prototype share the empty name, which must not count as a duplicate.
    if (!name.isEmpty()) {
      EXPECT_FALSE(names.contains(name.toLower()));
      names.insert(name.toLower());
    }
    EXPECT_FALSE(e.Description.isEmpty());
    EXPECT_FALSE(e.ShortText.isEmpty());
    // Limits the texts to printable ASCII, from the blank to "~". Tabs, line breaks and accented
    // letters fail.
    for (const QString* s :
         {&e.Shortcut, &e.Prototype, &e.ArgNames, &e.Description, &e.ShortText, &e.ActionName})
      for (QChar c : *s) EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() < 0x7F);
    // Argument names are given exactly for the commands that take arguments.
    EXPECT_EQ(e.ArgNames.isEmpty(), ParamsOf(e.Prototype).isEmpty());
    // Splitting an empty string still gives one empty part, which would not match zero parameters.
    if (!e.ArgNames.isEmpty()) {
      // The separator is a comma with one blank. "Expression, Row" counts as two names, while
      // "Quorix Command" is one name despite its blank.
      EXPECT_EQ(e.ArgNames.split(", ").size(), ParamsOf(e.Prototype).size());
    }
  }
  // Equals the number of prototypes, so each prototype yields a name of its own.
  EXPECT_EQ(names.size(), 238);
}

TEST(CommandTable, ActionNamesFollowFamilyAndName) {
  // Some of the commands whose action name is not "action" + family + name.
  const std::map<U32, const char*> renamed = {
      {4, "actionFileOpenRecentProgram"},
      {11, "actionFileLocateOnDisk"},
      {16, "actionFileSaveProjAs"},
      {31, "actionFindSrcFile"},
      {32, "actionFindFunc"},
      {36, "actionToolsSemihostSettings"},
      {51, "actionDebugSetNextStmnt"},
      {72, "actionHelpManual"},
      {123, "actionWindowWaitForUpdate"},
      {137, "actionSetDevice"},
      {142, "actionSetHostInterface"},
      {160, "actionProjSetBPType"},
      {170, "actionProjConfigDasm"},
      {185, "actionShowPointerValueSrc"},
      {222, "actionBreakSetCommandOnAddr"},
      {244, "actionRegisterGetAddr"},
      {248, "actionDebugExec"},
      {251, "actionExportDasm"},
      {255, "actionExportCodeProfileCSV"},
      {313, "actionSrcBreakOnChange"},
      {314, "actionSrcOpenIncludeFile"},
      {350, "actionITraceSetSyncWithCode"},
  };
  int ruleFollowers = 0;
  for (const CCommandEntry& e : CommandTable) {
    const QString name = NameOf(e);
    if (name.isEmpty()) continue;
    // "File.Open" becomes "actionFileOpen". The name is copied first because remove() changes the
    // string it is called on.
    const QString byRule = "action" + QString(name).remove('.');
    auto it = renamed.find(e.Id);
    // The map holds 22 of the 55 exceptions. The others are covered only by the total below, so a
    // change among them shows up as a wrong count without a name.
    if (it != renamed.end()) {
      EXPECT_EQ(e.ActionName, QLatin1String(it->second));
    }
    // An exact, case-sensitive comparison, stricter than the matching used when actions are bound.
    if (e.ActionName == byRule) ++ruleFollowers;
  }
  EXPECT_EQ(ruleFollowers, 238 - 55);  // 55 commands name their action otherwise, most of the Project family
}

TEST(CommandTable, TextsOfTheModelRows) {
  struct Row {
    int id;
    const char *args, *desc, *shortText;
  };
  // The texts must match character for character, so a wording changed in the table has to be
  // changed here too. Rows 59 to 64 and 280 have no prototype and therefore no argument names.
  const Row rows[] = {
      {2, "File", "Opens a document", "Open document"},
      {22, "ID, Value", "Edits a system variable", "Edit system variable"},
      {39, "", "Starts the debug session", "Start debug session"},
      {56, "", "Queries the program state", "Returns the program state"},
      {74, "", "Shows the command help", "Show command help"},
      {75, "Milliseconds", "Pauses the current thread for a given amount of time", "Pause current thread"},
      {248, "Quorix Command", "Executes a Quorix command", "Execute Quorix command"},
      // The start and reset modes of the Debug menu.
      {59, "", "Downloads and resets the program", "Download & reset program"},
      {60, "", "Attaches to a running program", "Attach to running program"},
      {61, "", "Ataches to and halts a running program", "Attach & halt program"},
      {62, "", "Resets the program to main", "Reset & break at symbol"},
      {63, "", "Resets the program", "Reset & halt"},
      {64, "", "Starts over program execution", "Reset & run"},
      // The watch commands.
      {276, "Expression", "Quick watch expression", "Quick watch"},
      {277, "Expression", "Adds a symbol to the watched data window", "Add watch"},
      {278, "Expression, Row", "Inserts a symbol into the watched data window", "Insert watch"},
      {279, "Expression", "Removes a symbol from the watched data window", "Remove watch"},
      {280, "", "Add expression via dialog", "Add expression via dialog"},
  };
  for (const Row& r : rows) {
    const CCommandEntry& e = CmdTable_GetEntry(r.id);
    EXPECT_EQ(e.ArgNames, QLatin1String(r.args)) << r.id;
    EXPECT_EQ(e.Description, QLatin1String(r.desc)) << r.id;
    EXPECT_EQ(e.ShortText, QLatin1String(r.shortText)) << r.id;
  }
}

TEST(CommandTable, RepeatedDefaultShortcutsAreAllKept) {
  // Groups ids by the exact shortcut text. One key may belong to several commands, so a key does
  // not identify a single command.
  std::map<QString, std::set<U32>> byKey;
  for (const CCommandEntry& e : CommandTable)
    if (!e.Shortcut.isEmpty()) byKey[e.Shortcut].insert(e.Id);
  // operator[] adds an empty set for a key that is not in the table, so a vanished shortcut fails
  // the comparison instead of being skipped.
  EXPECT_EQ(byKey["F5"], (std::set<U32>{39, 44}));
  EXPECT_EQ(byKey["F9"], (std::set<U32>{373, 374, 380, 381}));
  EXPECT_EQ(byKey["Ctrl+F9"], (std::set<U32>{375, 376, 382, 383, 389, 390, 393, 394}));
  EXPECT_EQ(byKey["Ctrl+G"], (std::set<U32>{317, 334, 351, 413}));
}

TEST(CommandTable, EntriesAreCopiedWhole) {
  // Takes the entry by value; with a reference, the assignment below would aim at the shared table
  // and affect other tests.
  CCommandEntry copy = CmdTable_GetEntry(2);
  EXPECT_EQ(copy.Prototype, CommandTable[2].Prototype);
  EXPECT_EQ(copy.Shortcut, QLatin1String("Ctrl+O"));
  copy.ShortText = "changed";
  // The copy has its own strings: changing its short text leaves the table's row as it was.
  EXPECT_EQ(CommandTable[2].ShortText, QLatin1String("Open document"));
}
