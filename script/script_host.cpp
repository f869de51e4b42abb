#include "script/script_host.h"

#include <QByteArray>
#include <cstdlib>
#include <vector>

#include "foundation/log.h"
#include "foundation/messages.h"

U8* Script_Heap = nullptr;
SCRIPT_CONTEXT* Script_Context = nullptr;

namespace {

struct HOST_STATE {
  QByteArray LoadedText;  // the context's text points into it
  QString LastError;
  I32 ErrorLine = -1;
  I32 ErrorColumn = -1;
  bool FailedFlag = false;
  bool Closing = false;
  I32 CallDepth = 0;
  I32 RunningFunction = -1;
  SCRIPT_REGISTRAR Registrar = nullptr;
};

HOST_STATE Host;

void ReleaseHeap() {
  Script_Context = nullptr;
  free(Script_Heap);
  Script_Heap = nullptr;
  Host.LoadedText.clear();
}

}  // namespace

void Script_SetRegistrar(SCRIPT_REGISTRAR registrar) { Host.Registrar = registrar; }
SCRIPT_REGISTRAR Script_GetRegistrar() { return Host.Registrar; }

void Script_RequestStop() {
  Host.Closing = true;
  if (Script_Context) Script_Context->Stop = 1;
}

I32 Script_Load(const QString& text) {
  Script_RequestStop();
  if (Host.CallDepth != 0 || Host.RunningFunction != -1) {
    Host.FailedFlag = true;
    Host.LastError = "cannot parse script text: script function still executing";
    return -1;
  }
  ReleaseHeap();
  Host.LastError.clear();
  Host.ErrorLine = Host.ErrorColumn = -1;
  Host.FailedFlag = false;
  if (text.isEmpty()) {
    Host.FailedFlag = true;
    Host.LastError = "empty file";
    return -1;
  }
  Script_Heap = static_cast<U8*>(calloc(1, SCRIPT_HEAP_SIZE));
  Host.LoadedText = text.toUtf8();
  Script_Context = Interp_Create(Host.LoadedText.constData());
  if (!Script_Context) {
    Host.LastError = "could not allocate script heap";
  } else {
    if (Host.Registrar) Host.Registrar(Script_Context);
    if (Interp_ParseScript() == 0) {
      Host.Closing = false;
      Host.FailedFlag = false;
      return 0;
    }
  }
  ReleaseHeap();
  Host.FailedFlag = true;
  return -1;
}

I32 Script_RegisterApiFunction(SCRIPT_CONTEXT* ctx, SCRIPT_API_FUNC entry, const QString& prototype,
                               bool untyped) {
  QByteArray utf8 = prototype.toUtf8();
  if (ctx && !ctx->Error && !ctx->Stop) {
    // The prototype text only needs to live through the parse: names are copied into the heap.
    const char* saved = ctx->Pos;
    const char* savedLineStart = ctx->LineStart;
    U32 savedLine = ctx->Line;
    ctx->Pos = utf8.constData();
    SCRIPT_IDENT* fn = Interp_ParseFunctionHead(ctx);
    if (fn && !ctx->Error && !Interp_SkipBlank(ctx)) {
      if (*ctx->Pos == ';') {
        fn->Api = entry;
        fn->UntypedArgs = untyped ? 1 : 0;
        ctx->Pos = saved;
        ctx->LineStart = savedLineStart;
        ctx->Line = savedLine;
        return 0;
      }
      Interp_ReportError(ctx, "Expected a '%c'", ';');
    }
    ctx->Pos = saved;
    ctx->LineStart = savedLineStart;
    ctx->Line = savedLine;
  }
  Log_Error("Error registering API function " + prototype);
  return -1;
}

I32 Script_CallFunction(const QString& name, I32 id, const QList<QVariant>& args, I64* result) {
  if (result) *result = 0;
  if (!Script_Context) {
    Host.LastError = "script interpreter not allocated";
    return -1;
  }
  if (Host.Closing) {
    Host.LastError = "script is closing";
    return 0;
  }
  if (Host.FailedFlag) {
    Host.LastError = "syntax error";
    return -4;
  }
  if (name.isEmpty()) {
    Host.LastError = "empty function name";
    return -2;
  }
  if (Host.CallDepth >= SCRIPT_MAX_CALL_DEPTH) {
    Host.LastError = "maximum call level reached";
    return -5;
  }
  if (args.size() > SCRIPT_MAX_HOST_ARGS) {
    Host.LastError = QString("maximum amount of function parameters (%1) exceeded").arg(SCRIPT_MAX_HOST_ARGS);
    return -6;
  }
  ++Host.CallDepth;
  Host.RunningFunction = id;
  SCRIPT_CONTEXT* ctx = Script_Context;
  QByteArray utf8Name = name.toUtf8();
  std::vector<QByteArray> strings;  // the host's copies, alive for this call
  I32 status = -1;
  try {
    if (args.isEmpty()) {
      if (!ctx->Error && !ctx->Stop) {
        ctx->Message = "";
        SCRIPT_IDENT* fn = Interp_Lookup(ctx, utf8Name.constData(), U32(utf8Name.size()));
        if (!fn || fn->Kind != IK_FUNCTION || Interp_IsApiFunction(fn) || !fn->Body) {
          status = -2;
        } else {
          // Given back on every way out, so that an outer call goes on where it stood.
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
          } saved{ctx,      ctx->Top,       ctx->LocalFirst, ctx->LocalLast,
                  ctx->Pos, ctx->LineStart, ctx->Line,       ctx->Dropped};
          ctx->LocalFirst = ctx->LocalLast = nullptr;
          ctx->Dropped = 0;
          status = Interp_RunBody(ctx, fn, nullptr);
        }
      }
    } else {
      I32 kinds[SCRIPT_MAX_HOST_ARGS];
      I64 values[SCRIPT_MAX_HOST_ARGS];
      strings.reserve(args.size());
      for (int i = 0; i < args.size(); ++i) {
        bool ok = false;
        qlonglong v = args[i].toLongLong(&ok);
        if (ok) {
          kinds[i] = 0;
          values[i] = v;
          continue;
        }
        QString s = args[i].toString();
        if (s.isEmpty()) {
          kinds[i] = 0;
          values[i] = 0;
          continue;
        }
        strings.push_back(s.toUtf8());
        kinds[i] = 1;
        values[i] = I64(reinterpret_cast<intptr_t>(strings.back().constData()));
      }
      status = Interp_CallFunctionByName(utf8Name.constData(), I32(args.size()), kinds, values, result);
    }
  } catch (...) {
    if (id >= 0 && id < 20) {
      char buf[256];
      Host.LastError = QString::fromUtf8(Msg_FormatTitle(72, buf, sizeof(buf))) + " " + name;
      Host.ErrorLine = Host.ErrorColumn = -1;
      Host.FailedFlag = true;
    }
    status = -1;
  }
  Host.RunningFunction = -1;
  --Host.CallDepth;
  return status;
}

void Script_OnParseError(SCRIPT_CONTEXT* ctx) {
  Host.LastError = QString::fromUtf8(ctx->Message ? ctx->Message : "");
  Host.ErrorLine = I32(ctx->Line);
  Host.ErrorColumn = I32(ctx->Column);
  Host.FailedFlag = true;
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

I32 Script_GetErrorLine() { return Host.ErrorLine; }
I32 Script_GetErrorColumn() { return Host.ErrorColumn; }
bool Script_IsFailed() { return Host.FailedFlag; }
I32 Script_GetCallDepth() { return Host.CallDepth; }
I32 Script_GetRunningFunction() { return Host.RunningFunction; }
