// Command names taken from prototypes, lookups by name, old names and alternative keys.
#include <gtest/gtest.h>

#include <vector>

#include "commands/command_registry.h"

namespace {

std::vector<U32> IdsOf(const QList<CCommandEntry>& entries) {
  std::vector<U32> ids;
  for (const CCommandEntry& e : entries) ids.push_back(e.Id);
  return ids;
}

}  // namespace

TEST(CommandNames, NameIsTheWordBeforeTheParenthesis) {
  struct Case {
    int id;
    const char* name;
  };
  const Case cases[] = {
      {2, "File.Open"},                 // blank before "("
      {20, "Edit.SelectAll"},           // no blank before "("
      {252, "Export.Trace"},            // several blanks before "("
      {255, "Profile.ExportCSV"},       // two blanks
      {314, "Source.OpenIncludeFile"},  // no closing ";"
      {3, "File.OpenProjectInEditor"},  // "()"
      {84, ""},                         // no prototype
      {424, ""},                        // fallback
      {-1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CmdTable_GetCommandName(c.id), QLatin1String(c.name)) << c.id;
}

TEST(CommandNames, FindCommandIdIsExactAndCaseSensitive) {
  EXPECT_EQ(CmdTable_FindCommandId("File.Open"), 2);
  EXPECT_EQ(CmdTable_FindCommandId("Export.Trace"), 252);
  EXPECT_EQ(CmdTable_FindCommandId("DataGraph.Add"), 351);
  EXPECT_EQ(CmdTable_FindCommandId("file.open"), -1);
  EXPECT_EQ(CmdTable_FindCommandId("File.Open "), -1);
  EXPECT_EQ(CmdTable_FindCommandId(""), -1);
  EXPECT_EQ(CmdTable_FindCommandId("actionWindowShowDisassembly"), -1);
  for (int id = 0; id < 424; ++id) {
    const QString name = CmdTable_GetCommandName(id);
    if (!name.isEmpty()) {
      EXPECT_EQ(CmdTable_FindCommandId(name), id);
    }
  }
}

TEST(CommandNames, AliasNames) {
  struct Case {
    int id;
    const char* alias;
  };
  const Case cases[] = {
      {178, "View.InstrTrace"},  // the first of two pairs that name Show.InstTrace
      {216, "Edit.Break"},       // the pair that lists the current name first
      {277, "Watch"},
      {111, "Window.SetNumberBase"},
      {145, "Project.SetTIFScanChain"},
      {250, "Profile.Export"},
      {252, "Trace.ExportCSV"},
      {72, "Help.Manual"},
      {184, "View.PrevResult"},
      {2, ""},   // no alias
      {84, ""},  // no name at all
      {424, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CmdTable_GetAliasName(c.id), QLatin1String(c.alias)) << c.id;
  // Every current name of the old-name table but "Trace.Add" is a command, and each has an alias.
  int withAlias = 0;
  for (int id = 0; id < 424; ++id) withAlias += !CmdTable_GetAliasName(id).isEmpty();
  EXPECT_EQ(withAlias, 32);  // 34 pairs, two for one command, one for no command
}

TEST(CommandNames, AliasPrototypes) {
  EXPECT_EQ(CmdTable_GetAliasPrototype(277), QLatin1String("__api__ int Watch (const char* sExpr);"));
  EXPECT_EQ(
      CmdTable_GetAliasPrototype(216),
      QLatin1String(
          "__api__ int Edit.Break (unsigned char* sLocation, const char* sCondition, int "
          "DoTriggerOnChange, int SkipCount, const char* sTask, const char* sMsg, const char* sMsgBox);"));
  EXPECT_EQ(CmdTable_GetAliasPrototype(252),
            QLatin1String("__api__ int Trace.ExportCSV       (const char* sFilePath, __int64 MaxInstCnt);"));
  EXPECT_TRUE(CmdTable_GetAliasPrototype(2).isEmpty());
  EXPECT_TRUE(CmdTable_GetAliasPrototype(84).isEmpty());
}

TEST(CommandNames, AlternativeKeys) {
  EXPECT_EQ(IdsOf(CmdTable_FindCommandsByAltShortcut("Ctrl+=")), (std::vector<U32>{303}));
  EXPECT_EQ(IdsOf(CmdTable_FindCommandsByAltShortcut("Alt+=")), (std::vector<U32>{281, 304, 341}));
  EXPECT_EQ(IdsOf(CmdTable_FindCommandsByAltShortcut("=")), (std::vector<U32>{410}));
  EXPECT_EQ(IdsOf(CmdTable_FindCommandsByAltShortcut("Ctrl+Ins")), (std::vector<U32>{19}));
  for (const char* none : {"Ctrl++", "Ctrl+C", "ctrl+=", "Alt+Shift+=", "F5", ""}) {
    EXPECT_TRUE(CmdTable_FindCommandsByAltShortcut(none).isEmpty()) << none;
  }
  const QList<CCommandEntry> copies = CmdTable_FindCommandsByAltShortcut("Ctrl+Ins");
  ASSERT_EQ(copies.size(), 1);
  EXPECT_EQ(copies[0].ActionName, QLatin1String("actionEditCopy"));
}
