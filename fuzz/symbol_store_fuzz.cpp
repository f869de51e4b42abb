// Symbol store fuzz target: the input is a whole program file. It is opened through the store the way
// the debugger opens a program, then a few queries of each kind run on what the open produced.
#include <unistd.h>

#include <QString>

#include <cstdio>
#include <cstdlib>

#include "core/core.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/sym_loc.h"
#include "debuginfo/symbol_lookup.h"

namespace {

// The temporary file is created once per process and its name reused, so each input overwrites the
// last; mkstemp gives parallel processes different names.
QString InputPath() {
  static QString path;
  if (path.isEmpty()) {
    char name[] = "/tmp/corvane-store-fuzz-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    path = QString::fromLocal8Bit(name);
  }
  return path;
}

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  Core::InstallCoreCallbacks();
  ELFW_InstallStoreParts();
  // Static because the store is handed its address, which must not point into a finished call.
  static const ELFW_SERVICE_HOOKS hooks = [] {
    ELFW_SERVICE_HOOKS h = {};
    Core::FillStoreHooks(&h);
    return h;
  }();
  ELFW_SetServiceHooks(&hooks);
}

void Query() {
  QList<ELF_SYM_HANDLE> functions = ELFW_GetFunctions();
  for (ELF_SYM_HANDLE f : functions.mid(0, 16)) {
    ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(f);
    (void)ELFW_GetSymbolName(f);
    (void)ELFW_GetSymbolDefLoc(f);
    (void)ELFW_GetSrcLocAt(range.first);
    // The second member is taken as a length: start 0x100 and length 0x20 give 0x110, and a zero
    // length gives the start itself.
    U64 inside = range.first + range.second / 2;
    (void)ELFW_GetFunctionAt(inside, false);
    // Must precede the locals query, which takes no address or function of its own.
    ELFW_SetScopePC(inside);
    for (ELF_SYM_HANDLE local : ELFW_GetScopeLocals(true).mid(0, 16)) {
      (void)ELFW_GetSymbolName(local);
      (void)ELFW_GetSymbolLoc(local, inside);
    }
    for (ELF_SYM_HANDLE inlined : ELFW_GetInlineExpansions(f).mid(0, 4))
      (void)ELFW_GetInlineCallSiteLoc(inlined);
  }
  for (ELF_SYM_HANDLE g : ELFW_FindSymbolsByName(QStringLiteral("main"), true, false, false, true, true)) {
    (void)ELFW_GetSymbolAddr(g, true);
    (void)ELFW_GetSymbolSize(g);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  FILE* out = std::fopen(InputPath().toLocal8Bit().constData(), "wb");
  if (!out) std::abort();
  // An empty input skips the write but still leaves an empty file, since "wb" has already
  // truncated the previous input.
  if (size != 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
  if (ELFW_Open(InputPath()) == 0) Query();
  // Runs after a failed open as well, before the next input replaces the file.
  ELFW_Close();
  return 0;
}
