#include "script/script_host.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "commands/command_call_text.h"
#include "commands/command_registry.h"
#include "foundation/app.h"
#include "foundation/clock.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"
#include "script/project_file.h"
#include "script/script_const.h"
#include "script/script_events.h"
#include "script/zapi.h"

U8* Script_Heap = nullptr;
SCRIPT_CONTEXT* Script_Context = nullptr;

namespace {

constexpr I32 kSysVarCount = 122;
constexpr I32 kColorRoleCount = 41;
constexpr I32 kFontRoleCount = 11;
// Handler names are looked up with at most this many bytes.
constexpr U32 kMaxHandlerNameBytes = 49;

struct HOST_STATE {
  QString ScriptPath;
  QString ScriptFolder;
  QByteArray LoadedText;  // the context's text points into it
  U32 TextHash = 0;
  QString LastError;
  I32 ErrorLine = -1;
  I32 ErrorColumn = -1;
  bool FailedFlag = false;
  bool Closing = false;
  I32 CallDepth = 0;
  I32 RunningFunction = -1;
  // The outermost host call: its function, when it started, and whether the Running hook heard of it.
  QString OuterFunction;
  U64 OuterStartMs = 0;
  U64 LastPollMs = 0;
  U32 PollTurns = 0;
  bool RunningReported = false;
  bool StoppedByUser = false;
  I32 StopLine = -1;  // the line the script stood on when it stopped at the user's request
  SCRIPT_REGISTRAR Registrar = nullptr;
  SCRIPT_HOST_HOOKS Hooks{};
  // Errors logged without a project to report them, once each per loaded script.
  QSet<U32> ReportedErrors;
};

HOST_STATE Host;

U32 HashText(const QByteArray& utf8) { return U32(qHash(utf8)); }

QString MessageTitle(I32 id) {
  char buffer[256];
  return QString::fromUtf8(Msg_FormatTitle(id, buffer, sizeof(buffer)));
}

void SetLastError(const QString& text) {
  Host.LastError = text;
  Host.ErrorLine = Host.ErrorColumn = -1;
}

void ReleaseHeap() {
  Script_Context = nullptr;
  free(Script_Heap);
  Script_Heap = nullptr;
  Host.LoadedText.clear();
}

// Adds one name; the interpreter copies it into the heap, so names from the temporary-text ring stay
// intact when later conversions reuse their slots.
bool AddConstant(SCRIPT_CONTEXT* ctx, const char* name, I64 value) {
  if (!name || !*name) return true;
  return Interp_AddConstant(ctx, name, value) == 0;
}

bool AddNamedIds(SCRIPT_CONTEXT* ctx, QString (*nameOf)(I32), I32 count) {
  if (!nameOf) return true;
  for (I32 id = 0; id < count; ++id) {
    if (!AddConstant(ctx, Util_ToUtf8(nameOf(id)), id)) return false;
  }
  return true;
}

// The handler's function name when the script defines it as a script function.
bool LookupHandler(I32 id) {
  if (!Script_Context) return false;
  const QByteArray name = Script_GetEventHandlerName(id).toUtf8().left(kMaxHandlerNameBytes);
  if (name.isEmpty()) return false;
  const SCRIPT_IDENT* fn = Interp_Lookup(Script_Context, name.constData(), U32(name.size()));
  return fn && fn->Kind == IK_FUNCTION && !Interp_IsApiFunction(fn) && fn->Body;
}

// Runs a body without arguments in a fresh local scope and gives the caller's parse state back on every
// way out, so that an outer call goes on where it stood.
I32 RunBodyWithoutArgs(SCRIPT_CONTEXT* ctx, SCRIPT_IDENT* fn, I64* result) {
  struct SAVED_STATE {
    SCRIPT_CONTEXT* Ctx;
    U8* Top;
    SCRIPT_IDENT* LocalFirst;
    SCRIPT_IDENT* LocalLast;
    const char* Pos;
    const char* LineStart;
    U32 Line;
    I32 Dropped;
    ~SAVED_STATE() {
      Ctx->Top = Top;
      Ctx->LocalFirst = LocalFirst;
      Ctx->LocalLast = LocalLast;
      if (LocalLast) LocalLast->Next = nullptr;
      Ctx->Pos = Pos;
      Ctx->LineStart = LineStart;
      Ctx->Line = Line;
      Ctx->Dropped = Dropped;
    }
  } saved{ctx, ctx->Top, ctx->LocalFirst, ctx->LocalLast, ctx->Pos, ctx->LineStart, ctx->Line, ctx->Dropped};
  ctx->LocalFirst = ctx->LocalLast = nullptr;
  ctx->Dropped = 0;
  return Interp_RunBody(ctx, fn, result);
}

// Adapters for the log's OnError hook.
I32 LogCallFunction(const QString& name, U32 nameHash, const QList<QVariant>& args, QVariant* result) {
  I64 value = 0;
  const I32 status = Script_CallFunction(name, I32(nameHash), args, &value);
  if (result) *result = QVariant(qlonglong(value));
  return status;
}

bool LogReportScriptErrorOnce() { return Script_ReportError(); }

}  // namespace

// ---- installation ---------------------------------------------------------------------------------

void Script_Install(const SCRIPT_HOST_HOOKS* hooks) {
  Script_SetHostHooks(hooks);
  Script_InitEventHandlerTable();
  Script_InstallLogHooks();
}

void Script_SetHostHooks(const SCRIPT_HOST_HOOKS* hooks) {
  Host.Hooks = hooks ? *hooks : SCRIPT_HOST_HOOKS{};
}

const SCRIPT_HOST_HOOKS& Script_GetHostHooks() { return Host.Hooks; }

void Script_InstallLogHooks() {
  static const LOG_SCRIPT_HOOKS hooks = {
      Script_IsEventHandlerDefined, LogCallFunction, Script_IsFailed, LogReportScriptErrorOnce,
      Script_GetEventHandlerName,
  };
  Log_SetScriptHooks(&hooks);
}

void Script_SetRegistrar(SCRIPT_REGISTRAR registrar) { Host.Registrar = registrar; }

bool Script_IsAppClosing() { return Host.Hooks.IsAppClosing && Host.Hooks.IsAppClosing(); }

QString Script_GetSysVarName(I32 id) {
  return id >= 0 && id < kSysVarCount && Host.Hooks.GetSysVarName ? Host.Hooks.GetSysVarName(id) : QString();
}

QString Script_GetColorRoleName(I32 id) {
  return id >= 0 && id < kColorRoleCount && Host.Hooks.GetColorRoleName ? Host.Hooks.GetColorRoleName(id)
                                                                        : QString();
}

QString Script_GetFontRoleName(I32 id) {
  return id >= 0 && id < kFontRoleCount && Host.Hooks.GetFontRoleName ? Host.Hooks.GetFontRoleName(id)
                                                                      : QString();
}

bool Script_ReportError() {
  if (Host.Hooks.ReportScriptErrorOnce) return Host.Hooks.ReportScriptErrorOnce();
  char buffer[1024];
  const QByteArray error = Script_GetLastError().toUtf8();
  const QString text = QString::fromUtf8(Msg_FormatTitle(86, buffer, sizeof(buffer), error.constData()));
  const U32 hash = Util_HashString(text.toLower());
  if (Host.ReportedErrors.contains(hash)) return false;
  Host.ReportedErrors.insert(hash);
  Log_Error(text);
  return true;
}

// ---- loading and files ------------------------------------------------------------------------------

bool _WaitForAllScriptFunctionsToReturn() {
  const QString limit = QString::number(SCRIPT_WAIT_FOR_FUNCTIONS_MS);
  Log_InfoToFile("Entering _WaitForAllScriptFunctionsToReturn, Timeout=" + limit);
  QDeadlineTimer deadline(SCRIPT_WAIT_FOR_FUNCTIONS_MS);
  while (Host.CallDepth != 0 && !deadline.hasExpired() && !Script_IsAppClosing()) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
    QThread::yieldCurrentThread();
  }
  Log_InfoToFile("Leaving _WaitForAllScriptFunctionsToReturn, Timeout=" + limit);
  return Host.CallDepth == 0;
}

I32 Script_Load(const QString& text) {
  // Only the GUI thread runs scripts, so a load that starts while a host call runs was started from
  // inside that call: waiting could never see it return. Refuse at once and leave the running script
  // untouched.
  if (Host.CallDepth != 0) {
    SetLastError("cannot parse script text: script function still executing");
    return -1;
  }
  Script_RequestStop();
  if (!_WaitForAllScriptFunctionsToReturn() || Host.RunningFunction != -1) {
    Host.FailedFlag = true;
    SetLastError("cannot parse script text: script function still executing");
    return -1;
  }
  ReleaseHeap();
  Host.TextHash = 0;
  SetLastError(QString());
  Host.CallDepth = 0;
  Host.RunningFunction = -1;
  Host.FailedFlag = false;
  if (text.isEmpty()) {
    Host.FailedFlag = true;
    SetLastError("empty file");
    return -1;
  }
  Script_Heap = static_cast<U8*>(calloc(1, SCRIPT_HEAP_SIZE));
  Host.LoadedText = text.toUtf8();
  Host.TextHash = HashText(Host.LoadedText);
  Script_Context = Interp_Create(Host.LoadedText.constData());
  if (!Script_Context) {
    SetLastError("could not allocate script heap");
  } else if (Script_RegisterConstants(Script_Context) == 0) {
    if (Host.Registrar) Host.Registrar(Script_Context);
    Script_RegisterApi();
    if (Interp_ParseScript() == 0) {
      Host.Closing = false;
      Host.FailedFlag = false;
      Host.ReportedErrors.clear();
      return 0;
    }
  }
  ReleaseHeap();
  Host.FailedFlag = true;
  return -1;
}

I32 Script_LoadFile(const QString& path) {
  if (Util_FileExists(path)) return Script_Load(ZFile::ReadText(path));
  Host.FailedFlag = true;
  SetLastError(MessageTitle(42));
  return -1;
}

I32 Script_LoadProjectFile(const QString& path) {
  if (Host.CallDepth != 0) {
    Log_Warning(MessageTitle(168));
    return -1;
  }
  Host.Closing = false;
  Script_SetScriptPath(path);
  const I32 status = Script_LoadFile(path);
  if (status < 0) return status;
  if (Script_IsEventHandlerDefined(SCRIPT_EVENT_ON_PROJECT_LOAD)) return 0;
  Script_ReportMissingOnProjectLoad();
  return -1;
}

bool Script_HasFileChanged() {
  if (!Util_FileExists(Host.ScriptPath)) return false;
  return HashText(ZFile::ReadText(Host.ScriptPath).toUtf8()) != Host.TextHash;
}

I32 Script_ReloadIfChanged() {
  if (!Script_HasFileChanged()) return 0;
  if (Host.CallDepth != 0) {
    Log_Warning(MessageTitle(168));
    return 1;
  }
  Host.Closing = false;
  Script_SetScriptPath(Host.ScriptPath);
  if (Script_Load(ZFile::ReadText(Host.ScriptPath)) == 0 &&
      !Script_IsEventHandlerDefined(SCRIPT_EVENT_ON_PROJECT_LOAD))
    Script_ReportMissingOnProjectLoad();
  return 1;
}

void Script_SetScriptPath(const QString& path) {
  Host.ScriptPath = path;
  Host.ScriptFolder = Util_DirOfPath(path);
  if (!Host.ScriptFolder.isEmpty() && QFileInfo(Host.ScriptFolder).isDir())
    QDir::setCurrent(Host.ScriptFolder);
  else if (!App_StartupFolder.isEmpty())
    QDir::setCurrent(App_StartupFolder);
}

QString Script_GetScriptPath() { return Host.ScriptPath; }
QString Script_GetScriptFolder() { return Host.ScriptFolder; }

I32 Script_SaveProjectFile(const QString& path, const QString& text) {
  // Neither an empty path (which the file layer would take as a new in-memory file) nor an empty text
  // without a loaded script (which would empty the project file) is a save.
  if (path.isEmpty()) return -1;
  if (text.isEmpty()) {
    if (Host.LoadedText.isEmpty()) return -1;
    if (ZFile::WriteText(path, QString::fromUtf8(Host.LoadedText), nullptr, true) != 0) return -1;
    Host.TextHash = HashText(Host.LoadedText);
    return 0;
  }
  QString written = text;
  written.replace(ProjectFile_GetHeaderComment(QString()), ProjectFile_GetHeaderComment(path),
                  Qt::CaseSensitive);
  if (ZFile::WriteText(path, written, nullptr, true) != 0) return -1;
  Host.TextHash = HashText(written.toUtf8());
  return 0;
}

QString Script_GetLoadedText() { return QString::fromUtf8(Host.LoadedText); }

// ---- registration -------------------------------------------------------------------------------------

I32 Script_RegisterConstants(SCRIPT_CONTEXT* ctx) {
  if (!ctx) return -1;
  bool ok = true;
  const int count = ScriptConst_Count();
  for (int i = 0; ok && i < count; ++i) {
    const SCRIPT_CONST* c = ScriptConst_At(i);
    if (!c) continue;
    ok =
        AddConstant(ctx, c->Name, c->Value) && AddConstant(ctx, ScriptConst_LegacyPartner(c->Name), c->Value);
  }
  ok = ok && AddNamedIds(ctx, Host.Hooks.GetSysVarName, kSysVarCount);
  ok = ok && AddNamedIds(ctx, Host.Hooks.GetColorRoleName, kColorRoleCount);
  ok = ok && AddNamedIds(ctx, Host.Hooks.GetFontRoleName, kFontRoleCount);
  if (ok) return 0;
  // A script that silently lacks built-in names would fail later in confusing ways: fail the load here.
  Interp_SetError(ctx, "out of memory");
  return -1;
}

void Script_RegisterApi() {
  ZAPI_InstallEntryPoints();
  for (int id = 0; id < int(CMD_COUNT); ++id) {
    const CCommandEntry& entry = CmdTable_GetEntry(id);
    if (!entry.ScriptFunc) continue;
    const auto func = reinterpret_cast<SCRIPT_API_FUNC>(entry.ScriptFunc);
    const bool untyped = entry.UntypedArgs != 0;
    Script_RegisterApiFunction(Script_Context, func, entry.Prototype, untyped);
    const QString alias = CmdTable_GetAliasPrototype(id);
    if (!alias.isEmpty()) Script_RegisterApiFunction(Script_Context, func, alias, untyped);
  }
}

I32 Script_RegisterApiFunction(SCRIPT_CONTEXT* ctx, SCRIPT_API_FUNC entry, const QString& prototype,
                               bool untyped) {
  const QByteArray utf8 = prototype.toUtf8();
  if (ctx && !ctx->Error && !ctx->Stop) {
    // The prototype text only needs to live through the parse: names are copied into the heap.
    const char* saved = ctx->Pos;
    const char* savedLineStart = ctx->LineStart;
    const U32 savedLine = ctx->Line;
    ctx->Pos = utf8.constData();
    SCRIPT_IDENT* fn = Interp_ParseFunctionHead(ctx);
    bool registered = false;
    if (fn && !ctx->Error && !Interp_SkipBlank(ctx)) {
      if (*ctx->Pos == ';') {
        fn->Api = entry;
        fn->UntypedArgs = untyped ? 1 : 0;
        registered = true;
      } else {
        Interp_ReportError(ctx, "Expected a '%c'", ';');
      }
    }
    ctx->Pos = saved;
    ctx->LineStart = savedLineStart;
    ctx->Line = savedLine;
    if (registered) return 0;
  }
  Log_Error("Error registering API function " + prototype);
  return -1;
}

// ---- calls ----------------------------------------------------------------------------------------

I32 Script_CallFunction(const QString& name, I32 id, const QList<QVariant>& args, I64* result) {
  if (result) *result = 0;
  if (!Script_Context) {
    SetLastError("script interpreter not allocated");
    return SCRIPT_CALL_FAILED;
  }
  if (Host.Closing) {
    SetLastError("script is closing");
    return SCRIPT_CALL_SCRIPT_CLOSING;
  }
  // The error that stopped the script stays the one reported, with its line.
  if (Host.FailedFlag) return SCRIPT_CALL_SCRIPT_FAILED;
  if (name.isEmpty()) {
    SetLastError("empty function name");
    return SCRIPT_CALL_NO_FUNCTION;
  }
  if (Host.CallDepth >= SCRIPT_MAX_CALL_DEPTH) {
    SetLastError("maximum call level reached");
    return SCRIPT_CALL_TOO_DEEP;
  }
  if (args.size() > SCRIPT_MAX_HOST_ARGS) {
    SetLastError(QString("maximum amount of function parameters (%1) exceeded").arg(SCRIPT_MAX_HOST_ARGS));
    return SCRIPT_CALL_TOO_MANY_ARGS;
  }
  // A nested call gives the outer call its marker back, so that readers of the marker (opening a project
  // waits for -1; OnProjectLoad is recognised by 0) still see the outer call.
  const I32 outerMarker = Host.RunningFunction;
  if (Host.CallDepth == 0) {
    Host.OuterFunction = name;
    Host.OuterStartMs = Host.LastPollMs = Clock_Milliseconds();
    Host.PollTurns = 0;
    Host.RunningReported = Host.StoppedByUser = false;
    Host.StopLine = -1;
  }
  ++Host.CallDepth;
  Host.RunningFunction = id;
  SCRIPT_CONTEXT* ctx = Script_Context;
  const QByteArray utf8Name = name.toUtf8();
  std::vector<QByteArray> strings;  // the host's copies, alive for this call
  I32 status = SCRIPT_CALL_FAILED;
  I64 value = 0;
  try {
    if (args.isEmpty()) {
      if (!ctx->Error && !ctx->Stop) {
        ctx->Message = "";
        SCRIPT_IDENT* fn = Interp_Lookup(ctx, utf8Name.constData(), U32(utf8Name.size()));
        if (!fn || fn->Kind != IK_FUNCTION || Interp_IsApiFunction(fn) || !fn->Body)
          status = SCRIPT_CALL_NO_FUNCTION;
        else
          status = RunBodyWithoutArgs(ctx, fn, &value);
      }
    } else {
      I32 kinds[SCRIPT_MAX_HOST_ARGS];
      I64 values[SCRIPT_MAX_HOST_ARGS];
      strings.reserve(size_t(args.size()));
      for (int i = 0; i < args.size(); ++i) {
        bool ok = false;
        const qlonglong v = args[i].toLongLong(&ok);
        kinds[i] = 0;
        values[i] = ok ? I64(v) : 0;
        if (ok) continue;
        const QString s = args[i].toString();
        if (s.isEmpty()) continue;
        strings.push_back(s.toUtf8());
        kinds[i] = 1;
        values[i] = I64(reinterpret_cast<intptr_t>(strings.back().constData()));
      }
      status = Interp_CallFunctionByName(utf8Name.constData(), I32(args.size()), kinds, values, &value);
    }
  } catch (...) {
    // Recorded for every caller, so that Script.Exec can say why its function failed; only an event
    // handler's exception fails the script.
    SetLastError(MessageTitle(72) + " " + name);
    if (id >= 0 && id < SCRIPT_EVENT_COUNT) Host.FailedFlag = true;
    status = SCRIPT_CALL_FAILED;
  }
  if (status == SCRIPT_CALL_OK && result) *result = value;
  Host.RunningFunction = outerMarker;
  --Host.CallDepth;
  if (Host.CallDepth == 0) {
    if (Host.StoppedByUser) {
      // The failure names where the script stood, so that the user finds the loop.
      Host.LastError = QStringLiteral("stopped by the user");
      Host.ErrorLine = Host.StopLine;
      Host.ErrorColumn = -1;
      Host.FailedFlag = true;
      status = SCRIPT_CALL_FAILED;
    }
    if (Host.RunningReported && Host.Hooks.Ended) Host.Hooks.Ended();
    Host.RunningReported = false;
  }
  return status;
}

I32 Script_CallEventHandler(I32 id) {
  const SCRIPT_EVENT_INFO* info = Script_FindEventHandler(id);
  if (!info) {
    SetLastError("invalid function ID: " + QString::number(id));
    return SCRIPT_CALL_NO_FUNCTION;
  }
  bool ok = false;
  const QString prototype = QString::fromLatin1(info->Prototype);
  const QString name = CmdTable_ParseFunctionName(prototype, &ok);
  if (!ok) {
    SetLastError("invalid function prototype: " + prototype);
    return SCRIPT_CALL_BAD_PROTOTYPE;
  }
  return Script_CallFunction(name, id, {}, nullptr);
}

bool Script_IsEventHandlerDefined(I32 id) {
  if (!Script_Context || id < 0 || id >= SCRIPT_EVENT_COUNT) return false;
  if (Host.FailedFlag || Host.Closing || !Script_FindEventHandler(id)) return false;
  if (Script_Context->Error || Script_Context->Stop) return false;
  return LookupHandler(id);
}

// ---- errors and state -------------------------------------------------------------------------------

void Script_OnParseError(SCRIPT_CONTEXT* ctx) {
  Host.LastError = QString::fromUtf8(ctx->Message ? ctx->Message : "");
  Host.ErrorLine = I32(ctx->Line);
  Host.ErrorColumn = I32(ctx->Column);
  Host.FailedFlag = true;
  // An error of running code is reported where it happens, once: the call that raised it may go on (a
  // dropped command), and what the script does next must not be taken for its cause.
  if (Host.CallDepth > 0) Script_ReportError();
}

QString Script_GetLastError() {
  QString text = Host.LastError.simplified();
  if (text.endsWith('.')) text.chop(1);
  if (Host.ErrorLine >= 0) {
    text += QString(" at line %1").arg(Host.ErrorLine);
    if (Host.ErrorColumn >= 0) text += QString(", column %1").arg(Host.ErrorColumn);
  }
  return text;
}

void Script_ReportMissingOnProjectLoad() {
  SetLastError(MessageTitle(70) + ": " + Script_GetEventHandlerName(SCRIPT_EVENT_ON_PROJECT_LOAD));
  Host.FailedFlag = true;
}

void Script_RequestStop() {
  Host.Closing = true;
  if (Script_Context) Script_Context->Stop = 1;
}

void Script_StopRunning() {
  if (!Script_Context || Host.CallDepth == 0) return;
  Script_Context->Stop = 1;
  Host.StoppedByUser = true;
}

void Interp_Poll(SCRIPT_CONTEXT* ctx) {
  // The clock is read every so many turns, and the hook called at most every few tens of milliseconds: a
  // loop of the script must not become slow for a question it will never need.
  constexpr U32 kTurnsPerClockRead = 256;
  constexpr U64 kPollIntervalMs = 40;
  if (ctx->Stop && Host.StoppedByUser && Host.StopLine < 0) Host.StopLine = I32(ctx->Line);
  if (ctx->Stop || !Host.Hooks.Running || Host.CallDepth == 0 || ++Host.PollTurns % kTurnsPerClockRead)
    return;
  const U64 now = Clock_Milliseconds();
  if (now - Host.LastPollMs < kPollIntervalMs) return;
  Host.LastPollMs = now;
  Host.RunningReported = true;
  Host.Hooks.Running(now - Host.OuterStartMs, Host.OuterFunction);
  if (ctx->Stop && Host.StoppedByUser && Host.StopLine < 0) Host.StopLine = I32(ctx->Line);
}

bool Script_IsFailed() { return Host.FailedFlag; }
bool Script_IsClosing() { return Host.Closing; }
I32 Script_GetCallDepth() { return Host.CallDepth; }
I32 Script_GetRunningFunction() { return Host.RunningFunction; }
