// Which entry point serves which command: the command table's entry-point column names each command's
// entry point by family and name; the names resolve against the entry points that exist. A name that
// resolves to nothing leaves the command without entry point, and the script cannot call it.
#include <QHash>
#include <cstring>

#include "commands/command_table.h"
#include "script/zapi.h"

extern const ZAPI_ENTRY_POINT ZAPI_FileToScriptEntryPoints[];
extern const ZAPI_ENTRY_POINT ZAPI_WatchToProjectEntryPoints[];
extern const ZAPI_ENTRY_POINT ZAPI_SnapshotToElfEntryPoints[];

namespace {

struct NAMED_ROW {
  U32 Id;
  const char* Name;  // null for a command without entry point
};

#define ZAPI_GEN(name) #name
#define CMD_ENTRY(id, flags, func, shortcut, proto, args, desc, shortText, action, sysVar) {id, func},

const NAMED_ROW kRows[] = {
#include "commands/command_table_entries.h"
};

#undef CMD_ENTRY
#undef ZAPI_GEN

static_assert(sizeof(kRows) / sizeof(kRows[0]) == CMD_COUNT, "one row per command id");

// Every list of entry points, each ended by a row without name.
const ZAPI_ENTRY_POINT* const kLists[] = {ZAPI_FileToScriptEntryPoints, ZAPI_WatchToProjectEntryPoints,
                                          ZAPI_SnapshotToElfEntryPoints};

CMD_SCRIPT_FUNC FindByName(const char* name) {
  for (const ZAPI_ENTRY_POINT* list : kLists) {
    for (const ZAPI_ENTRY_POINT* e = list; e->Name; ++e) {
      if (strcmp(e->Name, name) == 0) return e->Func;
    }
  }
  return nullptr;
}

const QHash<int, CMD_SCRIPT_FUNC>& EntryPoints() {
  static const QHash<int, CMD_SCRIPT_FUNC> table = [] {
    QHash<int, CMD_SCRIPT_FUNC> t;
    for (const NAMED_ROW& row : kRows) {
      if (!row.Name) continue;
      if (CMD_SCRIPT_FUNC f = FindByName(row.Name)) t.insert(int(row.Id), f);
    }
    return t;
  }();
  return table;
}

}  // namespace

void ZAPI_InstallEntryPoints() {
  static const bool installed = [] {
    for (auto it = EntryPoints().cbegin(); it != EntryPoints().cend(); ++it) {
      CommandTable[it.key()].ScriptFunc = it.value();
    }
    return true;
  }();
  (void)installed;
}
