// One cold process that opens a program through the symbol store and answers what a user waits for, for
// the open benchmarks to time as a whole (CPU and peak memory from /usr/bin/time, as gdb's and addr2line's
// runs are timed):
//   store_probe pc ELF ADDRESS   the line and the innermost function at a halt's PC (what a halt that is no
//                                breakpoint asks first; gdb: "info line *ADDRESS")
//   store_probe main ELF         the line of main (gdb: "info line main")
//   store_probe addrs ELF FILE   the line, function and inlined callers of every address in FILE, one a
//                                line in hex (addr2line -f -i -C -e ELF < FILE)
// Each answer is printed, so that nothing is optimised away and a run can be compared by hand.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "app/wiring.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"

namespace {

void PrintAt(U64 address) {
  const CSrcLoc loc = ELFW_GetSrcLocAt(address);
  const ELF_SYM_HANDLE function = ELFW_GetFunctionAt(address, false);
  std::printf("0x%llx %s:%u %s\n", static_cast<unsigned long long>(address),
              ELFW_GetSrcFilePath(loc.FileNo).toUtf8().constData(), loc.Line,
              ELFW_GetSymbolName(function).toUtf8().constData());
  // The callers an inlined copy stands in, as addr2line -i lists them.
  for (ELF_SYM_HANDLE h = function; h && ELFW_GetSymbolTag(h) == 0x1d; h = ELF_GetParent(h)) {
    const CSrcLoc call = ELFW_GetInlineCallSiteLoc(h);
    std::printf("  inlined at %s:%u\n", ELFW_GetSrcFilePath(call.FileNo).toUtf8().constData(), call.Line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: store_probe pc|main|addrs ELF [ADDRESS|FILE]\n");
    return 2;
  }
  Wiring_InstallAll();
  const std::string mode = argv[1];
  if (ELFW_Open(QString::fromUtf8(argv[2])) != 0) {
    std::fprintf(stderr, "store_probe: cannot open %s\n", argv[2]);
    return 1;
  }
  if (mode == "main") {
    // gdb's "info line main" names the line only.
    const ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(ELFW_GetMainFunction());
    const CSrcLoc loc = ELFW_GetSrcLocAt(range.first);
    std::printf("0x%llx %s:%u\n", static_cast<unsigned long long>(range.first),
                ELFW_GetSrcFilePath(loc.FileNo).toUtf8().constData(), loc.Line);
  } else if (mode == "pc" && argc > 3) {
    PrintAt(std::strtoull(argv[3], nullptr, 16));
  } else if (mode == "addrs" && argc > 3) {
    std::ifstream in(argv[3]);
    for (std::string line; std::getline(in, line);) PrintAt(std::strtoull(line.c_str(), nullptr, 16));
  } else {
    return 2;
  }
  // The process ends as a user's session does not: the store's own teardown is no part of the answer.
  std::fflush(stdout);
  std::_Exit(0);
}
