// The code breakpoint as the user sees it: location, state, permitted and actual implementation, the halt
// conditions (a C condition, a task filter, a skip count) and the extra actions of a hit. A plain value,
// copied freely by the windows that keep breakpoints; the probe thread has only its own table. Also its
// text forms: the one-line record of the project's user file, the location text and the coloured
// description. GUI thread only.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "debuginfo/elfw.h"
#include "foundation/types.h"
#include "target/device_types.h"

// Keys of the user-file line, by index.
enum BP_USERFILE_KEYS : int {
  BP_KEY_BREAKPOINT = 0,
  BP_KEY_PERMITTED_IMPL = 1,
  BP_KEY_ACTUAL_IMPL = 2,
  BP_KEY_STATE = 3,
  BP_KEY_CONDITION = 4,
  BP_KEY_TRIGGER_ON_CHANGE = 5,
  BP_KEY_TASK_NAME = 6,
  BP_KEY_SKIP_COUNT = 7,
  BP_KEY_RELOAD_SKIP = 8,
  BP_KEY_CONSOLE_MSG = 9,
  BP_KEY_POPUP_MSG = 10,
  BP_KEY_SCRIPT_CALLBACK = 11,
  BP_KEY_SOURCE = 12,
  BP_KEY_COUNT = 13,
};

// One coloured stretch of a description.
struct BP_FORMAT_RANGE {
  U32 Start;
  U32 Length;
  U32 Color;  // 32-bit RGB
};

// The answers of a condition evaluation.
enum : int {
  BP_CONDITION_VALUE = 0,     // the value was read
  BP_CONDITION_NO_PARSE = 1,  // the text is no expression
  BP_CONDITION_NO_VALUE = 2,  // no valid value, or one that cannot be read
  BP_CONDITION_FAILED = -1,   // the evaluation failed; the error text says why
};

// What the record needs of the layers above; the wiring installs them. A missing entry answers "none".
struct BP_RECORD_HOOKS {
  // The value of a project-script constant by name or display text, else the text read as a C integer;
  // -1 for anything else.
  I64 (*ScriptConstValue)(const QString& text);
  // Bytes of a target address (the core description); 0 when not known.
  U32 (*AddressSize)();
  // Evaluates a condition in the current frame: a BP_CONDITION_ answer, with the value or the error text.
  int (*EvaluateCondition)(const QString& condition, U64* value, QString* error);
  // The RTOS task list: false while there is no RTOS window. Otherwise the id of the task shown as
  // running (after a forced update of the list) and every row's (name, id).
  bool (*GetTasks)(U32* runningId, QList<QPair<QString, U32>>* rows);
  // The theme's value, plain text and keyword colours as 32-bit RGB.
  void (*GetColors)(U32* value, U32* text, U32* keyword);
};
void Breakpoint_SetHooks(const BP_RECORD_HOOKS* hooks);  // null removes them
const BP_RECORD_HOOKS& Breakpoint_GetHooks();

// User-file lines of the breakpoint records: the pairs of a line, split at the commas outside a quoted value
// (a quote opens one only right after its key's "="); a value in quotes with backslash escapes, and back.
QStringList Breakpoint_SplitUserFileLine(const QString& line);
QString Breakpoint_QuoteUserFileValue(const QString& text);
QString Breakpoint_UnquoteUserFileValue(const QString& text);

// Name texts of the enumerations ("BP_STATE_ON", "BP_TYPE_PENDING"), and display texts ("On",
// "Pending"); empty for a value outside the table.
QString Breakpoint_StateName(int state);
QString Breakpoint_TypeName(int type);
QString Breakpoint_StateDisplayText(int state);
QString Breakpoint_TypeDisplayText(int type);

class CBreakpoint {
 public:
  CBreakpoint();
  CBreakpoint(U64 address, BP_STATES state, BP_TYPES type);
  CBreakpoint(const CBreakpoint&) = default;
  CBreakpoint& operator=(const CBreakpoint&) = default;
  ~CBreakpoint() = default;

  // A record read from one user-file line.
  static CBreakpoint FromUserFileLine(const QString& line);
  QString ToUserFileLine() const;
  QString GetLocationText() const;
  QString GetUserFileValue(int key) const;
  bool SetUserFileValue(int key, const QString& value);
  bool SetPermittedTypeFromText(const QString& value);
  // Each of the eleven user fields that still holds its default takes the other record's value.
  void MergeUnsetFields(CBreakpoint other);
  // Whether the present hit counts (halt) or not (resume); the hit count is the device's.
  bool PassesSkipAndTaskFilter();
  bool EvaluateCondition();
  // The one-line description; its coloured stretches are appended to ranges, which owns them.
  QString GetDescription(QList<BP_FORMAT_RANGE*>* ranges) const;

  U64 Address = ~0ull;
  CSrcLoc SrcLoc;
  BP_TYPES PermittedType = BP_TYPE_ANY;
  BP_TYPES ActualType = BP_TYPE_HARD;
  BP_STATES State = BP_STATE_OFF;
  U64 HitCount = 0;
  U64 LastConditionValue = ~0ull;
  QString Condition;
  QString TaskName;
  U8 TriggerOnChange = 0;
  U8 ReloadSkip = 0;
  U32 SkipCount = 0;
  QString ConsoleMsg;
  QString PopupMsg;
  QString ScriptCallback;
  QString SourceText;
  U8 Derived = 0;
};
