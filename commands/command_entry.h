// One command of the command table: how it is shown, called from scripts and the console, and echoed.
#pragma once

#include <QString>

#include "foundation/types.h"

class QAction;

// Generic address of a command's script entry point; the script host casts it to the interpreter's
// callback type when it registers the prototype.
typedef void (*CMD_SCRIPT_FUNC)(void);

struct CCommandEntry {
  U32 Id = 0;             // the entry's position in CommandTable; CMD_COUNT in the fallback
  U8 Echoed = 0;          // console echoes the call text; Help.Commands lists it
  U8 MayRepeat = 0;       // may appear more than once among a project file's settings
  U8 RawArgs = 0;         // argument texts pass unnormalised and keep their quotes
  U8 ResetAfterExec = 0;  // console clears arguments and error after a clean run
  U8 Query = 0;           // returns a value that the echo shows
  U8 EchoAfterExec = 0;   // echoed after the command ran instead of before
  U8 UntypedArgs = 0;     // script arguments are not checked against the prototype
  CMD_SCRIPT_FUNC ScriptFunc = nullptr;
  QString Shortcut;           // default key sequence in portable text, or empty
  QString Prototype;          // "__api__ int Family.Name (...);", or empty
  QString ArgNames;           // display names of the arguments, comma separated
  QString Description;        // status tip
  QString ShortText;          // tool tip (the registry appends the shortcut)
  QString ActionName;         // object name of the GUI action that performs the command
  QAction* Action = nullptr;  // bound action, null until the registry binds one
  U32 SysVarId = 0;           // system variable the command sets, or CMD_NO_SYS_VAR
};

// Flag bits the table source uses to spell an entry's seven flag bytes.
enum : U32 {
  CMDF_ECHOED = 0x01,
  CMDF_MAY_REPEAT = 0x02,
  CMDF_RAW_ARGS = 0x04,
  CMDF_RESET_AFTER_EXEC = 0x08,
  CMDF_QUERY = 0x10,
  CMDF_ECHO_AFTER_EXEC = 0x20,
  CMDF_UNTYPED_ARGS = 0x40,
};
