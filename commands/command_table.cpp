#include "commands/command_table.h"

namespace {

// Source form of one entry: plain Latin-1 texts, turned into QStrings when the table is built.
struct CMD_ENTRY_SOURCE {
  U32 Id;
  U32 Flags;
  CMD_SCRIPT_FUNC ScriptFunc;
  const char* Shortcut;
  const char* Prototype;
  const char* ArgNames;
  const char* Description;
  const char* ShortText;
  const char* ActionName;
  U32 SysVarId;
};

// The script entry points belong to the script subsystem; until it provides them every slot stays empty
// and the script host registers no prototype.
#define ZAPI_GEN(familyAndName) nullptr
#define CMD_ENTRY(id, flags, func, shortcut, proto, args, desc, shortText, action, sysVar) \
  {id, flags, func, shortcut, proto, args, desc, shortText, action, sysVar},

const CMD_ENTRY_SOURCE kEntrySources[] = {
#include "commands/command_table_entries.h"
};

#undef CMD_ENTRY
#undef ZAPI_GEN

static_assert(COUNTOF(kEntrySources) == CMD_COUNT, "one source row per command id");

CCommandEntry MakeEntry(const CMD_ENTRY_SOURCE& src) {
  CCommandEntry e;
  e.Id = src.Id;
  e.Echoed = (src.Flags & CMDF_ECHOED) ? 1 : 0;
  e.MayRepeat = (src.Flags & CMDF_MAY_REPEAT) ? 1 : 0;
  e.RawArgs = (src.Flags & CMDF_RAW_ARGS) ? 1 : 0;
  e.ResetAfterExec = (src.Flags & CMDF_RESET_AFTER_EXEC) ? 1 : 0;
  e.Query = (src.Flags & CMDF_QUERY) ? 1 : 0;
  e.EchoAfterExec = (src.Flags & CMDF_ECHO_AFTER_EXEC) ? 1 : 0;
  e.UntypedArgs = (src.Flags & CMDF_UNTYPED_ARGS) ? 1 : 0;
  e.ScriptFunc = src.ScriptFunc;
  e.Shortcut = QString::fromLatin1(src.Shortcut);
  e.Prototype = QString::fromLatin1(src.Prototype);
  e.ArgNames = QString::fromLatin1(src.ArgNames);
  e.Description = QString::fromLatin1(src.Description);
  e.ShortText = QString::fromLatin1(src.ShortText);
  e.ActionName = QString::fromLatin1(src.ActionName);
  e.Action = nullptr;
  e.SysVarId = src.SysVarId;
  return e;
}

CCommandEntry MakeFallback() {
  CCommandEntry e;
  e.Id = CMD_COUNT;
  e.ResetAfterExec = 1;
  e.SysVarId = CMD_NO_SYS_VAR;
  return e;
}

}  // namespace

CCommandEntry CommandTable[CMD_COUNT];

namespace {

// Kept in this translation unit after CommandTable so that it runs after the array's construction.
[[maybe_unused]] const bool kTableBuilt = [] {
  for (U32 i = 0; i < CMD_COUNT; ++i) CommandTable[i] = MakeEntry(kEntrySources[i]);
  return true;
}();

const CCommandEntry kFallbackEntry = MakeFallback();

}  // namespace

const CCommandEntry& CmdTable_GetEntry(int id) {
  const U32 uid = static_cast<U32>(id);
  if (uid >= CMD_COUNT) return kFallbackEntry;
  if (CommandTable[uid].Id == uid) return CommandTable[uid];
  for (const CCommandEntry& e : CommandTable) {
    if (e.Id == uid) return e;
  }
  return kFallbackEntry;
}
