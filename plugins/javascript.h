// One loaded plug-in script: its own script context with a time limit per host call, the four host objects
// and the script functions the host found defined. The host calls a script function by evaluating a one-line
// call text in that context and converts the completion into a Qt value. GUI thread only.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

#include "ecmascript/context.h"
#include "foundation/types.h"

class ESClass;
class ESObject;

typedef I32 SCRIPT_PLUGIN_TYPES;
enum : SCRIPT_PLUGIN_TYPES {
  SCRIPT_PLUGIN_NONE = -1,  // any script after CJavaScript::Unload
  SCRIPT_PLUGIN_RTOS = 0,
  SCRIPT_PLUGIN_DASM = 1,
  SCRIPT_PLUGIN_SMARTVIEW = 2,
};

// The fixed ids of the script functions the host calls. Each kind owns a range whose two bounds name no
// function.
typedef I32 SCRIPT_CALLBACK_IDS;
enum : SCRIPT_CALLBACK_IDS {
  SCRIPT_CB_RTOS_FIRST = 0,
  SCRIPT_CB_RTOS_INIT = 1,
  SCRIPT_CB_RTOS_UPDATE = 2,
  SCRIPT_CB_RTOS_GETREGS = 3,
  SCRIPT_CB_RTOS_GETTLS = 4,
  SCRIPT_CB_RTOS_GETNAME = 5,
  SCRIPT_CB_RTOS_GETOSNAME = 6,
  SCRIPT_CB_RTOS_GETCONTEXTSWITCHADDRS = 7,
  SCRIPT_CB_RTOS_SETACTIVETASK = 8,  // the host's own "Threads.setActiveTask", which a script may replace
  SCRIPT_CB_RTOS_LAST = 9,
  SCRIPT_CB_DASM_FIRST = 10,
  SCRIPT_CB_DASM_INIT = 11,
  SCRIPT_CB_DASM_PRINTINSTASM = 12,
  SCRIPT_CB_DASM_GETINSTINFO = 13,
  SCRIPT_CB_DASM_LAST = 14,
  SCRIPT_CB_SMARTVIEW_FIRST = 15,
  SCRIPT_CB_SMARTVIEW_INIT = 16,
  SCRIPT_CB_SMARTVIEW_GETNAME = 17,
  SCRIPT_CB_SMARTVIEW_GETPAGES = 18,
  SCRIPT_CB_SMARTVIEW_GETCOLHEADERS = 19,
  SCRIPT_CB_SMARTVIEW_GETFIRSTROW = 20,
  SCRIPT_CB_SMARTVIEW_GETNEXTROW = 21,
  SCRIPT_CB_SMARTVIEW_ONTARGETCHANGED = 22,
  SCRIPT_CB_SMARTVIEW_LAST = 23,
};

// Keys of the host classes (and of the objects they install), in installation order.
enum : I32 {
  SCRIPT_CLASS_THREADS = 0,
  SCRIPT_CLASS_DEBUG = 1,
  SCRIPT_CLASS_TARGET_INTERFACE = 2,
  SCRIPT_CLASS_DASM = 3,
};

// A script context whose runs stop once a host call has taken longer than the user's time limit
// (PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT, milliseconds, 0 = none).
class CAbortableJSContext : public ESContext {
 public:
  // Steps of a run (jumps and calls: a loop's turns) between two reads of the clock while a limit is set:
  // a read costs about as much as a few dozen instructions, and a thousand turns of a loop take some tens
  // of microseconds.
  static constexpr U32 kStepsPerClockRead = 1024;

  CAbortableJSContext();
  bool continueExecution() override;

  // Starts the time of a host call: now, and the limit as the preference stands now. Without a limit the
  // engine does not ask the hook at all.
  void StartCall();
  I64 GetStartTime() const { return m_startTime; }
  // The limit of the current call in milliseconds, 0 for none.
  U32 GetLimit() const { return m_limit; }

  // Milliseconds of the process clock (steady).
  static I64 Now();

 private:
  I64 m_startTime = 0;
  U32 m_limit = 0;
};

class CJavaScript {
 public:
  CJavaScript(SCRIPT_PLUGIN_TYPES type, const QString& path);
  virtual ~CJavaScript();

  CJavaScript(const CJavaScript&) = delete;
  CJavaScript& operator=(const CJavaScript&) = delete;

  virtual bool Load();
  virtual bool IsValid() const;
  virtual int Refresh();
  virtual int Unload();
  // The callback ids of the kind, both bounds exclusive; -1, -1 for none.
  virtual void GetCallbackRange(I32& lo, I32& hi) const;
  virtual I32 GetInitCallbackId() const;

  static QString GetCallbackName(I32 id);

  // 0, or -1 when the kind's init function is not defined or its call failed.
  int CallInit();
  // 0 on success, -1 when the call failed, threw or hit the time limit, -2 when the script does not define
  // the function. result, when given, receives the converted value (invalid for undefined, null, booleans).
  int CallFunction(I32 id, const QStringList& args, QVariant* result);
  // Like CallFunction without the check against the detected callbacks and without conversion; -2 for an
  // id outside the kind's range.
  int CallFunctionSource(I32 id, const QStringList& args, ESCompletion* completion);
  QString MakeCallSource(I32 id, const QStringList& args) const;
  // Evaluates a source text in the script's context: 0, or -1 after the error was reported.
  int Execute(const QString& source, ESCompletion* completion);

  SCRIPT_PLUGIN_TYPES GetType() const { return m_type; }
  QString GetDisplayName() const { return m_displayName; }
  QString GetFilePath() const { return m_filePath; }
  CAbortableJSContext* GetContext() const { return m_context; }
  const QList<I32>& GetDetectedCallbacks() const { return m_callbacks; }
  bool HasCallback(I32 id) const { return m_callbacks.contains(id); }
  ESObject* GetInstalledObject(I32 key) const { return m_objects.value(key, nullptr); }
  ESClass* GetHostClass(I32 key) const { return m_classes.value(key, nullptr); }

  // A script string literal of the text, safe to paste into a call text whatever the text holds.
  static QString QuoteArgument(const QString& text);

 protected:
  virtual bool DoLoad();
  virtual bool InstallClasses();
  virtual bool DetectCallbacks();
  virtual void AfterLoad();
  // Converts a completion value: texts, numbers, string lists, number lists; false (and a report) when the
  // conversion itself failed.
  bool ConvertResult(const ESValue& value, QVariant* result);
  // The elements of an Array as unsigned 32-bit values; false (and a report) for anything else.
  bool ToUint32List(const ESValue& value, QList<U32>& numbers);
  // Runs a conversion of a script value outside any evaluation; false (and a report) when it threw.
  bool Guarded(const std::function<void()>& conversion);

  SCRIPT_PLUGIN_TYPES m_type;
  QString m_displayName;
  QString m_filePath;
  CAbortableJSContext* m_context = nullptr;
  QMap<I32, ESClass*> m_classes;
  QMap<I32, ESObject*> m_objects;
  QList<I32> m_callbacks;
};
