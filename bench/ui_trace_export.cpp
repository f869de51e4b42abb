// The trace CSV writer: 500,000 rows in runs over 1,250 functions, the disassembly texts and source lines
// already cached (the export walks the program image first), written to memory. Goal: under 1.5 s.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QHash>
#include <vector>

#include "core/trace_store.h"
#include "ui/windows/trace/inst_trace_csv.h"
#include "ui/windows/trace/inst_trace_model.h"
#include "ui/windows/trace/inst_trace_text.h"

namespace {

constexpr I64 kEntries = 500000;
constexpr U64 kFunctions = 5000;
constexpr U64 kFunctionSize = 0x200;

// Handles are the function index plus one, which keeps 0 for "no function". Address 0x400 lies in
// index 2 and gives handle 3; addresses from 0x271000 up give 0.
ELF_SYM_HANDLE FunctionAt(U64 address) {
  return address / kFunctionSize < kFunctions ? address / kFunctionSize + 1 : 0;
}
// The inverse of FunctionAt: handle 3 gives start 0x400 and size 0x200, while handle 0 gives an
// empty range.
void Range(ELF_SYM_HANDLE function, U64* start, U64* size) {
  *start = function ? (function - 1) * kFunctionSize : 0;
  *size = function ? kFunctionSize : 0;
}

void BM_TraceCsvExport(benchmark::State& state) {
  ITrace_FreeBlockLayout();
  ITrace_SetMaxEntries(kEntries * 2);
  std::vector<U64> pcs(static_cast<size_t>(kEntries));
  for (I64 i = 0; i < kEntries; ++i) {
    // Each run of 400 entries stays in one function, and the multiplier scatters the runs: run 0
    // goes to function 0, run 1 to 761, run 2 to 1522. No function repeats within the 1,250 runs.
    const U64 function = (static_cast<U64>(i / 400) * 2654435761u) % kFunctions;
    // Each run walks 200 addresses twice, with offsets from 0 to 398, which stay below
    // kFunctionSize.
    pcs[static_cast<size_t>(i)] = function * kFunctionSize + 2 * static_cast<U64>(i % 200);
  }
  ITrace_AddTraceData(pcs.size(), pcs.data(), 0, nullptr, 1, 0, 2, nullptr);
  CInstTraceModel model;
  model.SetFuncLookup({&FunctionAt, &Range});
  model.RebuildFromStore(0, {});

  // Holds one text per distinct address, 250,000 in all, built before timing starts.
  QHash<U64, QString> disasm;
  for (U64 a : pcs)
    if (!disasm.contains(a)) disasm.insert(a, QStringLiteral("ldr\tr3, [r7, #%1]").arg(a % 64));
  TRACE_CSV_JOB job;
  job.Model = &model;
  job.CurrentPC = 0;
  job.TimestampFormat = TIMESTAMP_FORMAT_INST_CNT;
  job.MaxRows = static_cast<U64>(kEntries) + 1;
  // The map is captured by reference and must outlive the job.
  job.DisasmText = [&disasm](U64 address) { return disasm.value(address); };
  job.SourceLine = [](const CSrcLoc&) { return QStringLiteral("  x = y + 1;"); };
  qint64 bytes = 0;
  for (auto _ : state) {
    // A new buffer for each pass keeps the byte count that of one export, and its growth is part
    // of the measured time.
    QByteArray data;
    QBuffer out(&data);
    out.open(QIODevice::WriteOnly);
    if (!ITraceCsv_Write(&out, job)) state.SkipWithError("write failed");
    bytes = data.size();
    benchmark::DoNotOptimize(data.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["rows"] = static_cast<double>(kEntries + 1);
}
BENCHMARK(BM_TraceCsvExport)->Unit(benchmark::kMillisecond);

}  // namespace
