// The probe's status page as a browser asks for it while other local clients hold connections open and
// send nothing (a stalled tab, a port scanner): the time from connecting to the whole page, with 0 and 50
// such clients waiting. The goal is under 100 ms with 50 of them.
#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"
#include "tests/quorix/loopback_client.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

void BM_StatusPageBesideIdleClients(benchmark::State& state) {
  QuorixSim_ResetAll();
  char answer[256];
  if (QUORIXARM_Open() || QUORIXARM_ExecCommand("device=CVSIM-M4F", answer, sizeof(answer))) {
    state.SkipWithError("probe did not open");
    return;
  }
  auto web = reinterpret_cast<int (*)(QUORIX_WEBSERVER_INFO*)>(QUORIX_GetpFunc(QUORIX_IFUNC_GET_WEBSERVER));
  QUORIX_WEBSERVER_INFO info{sizeof(QUORIX_WEBSERVER_INFO), 0, 0, 0};
  if (!web || web(&info) != 0 || info.Port == 0) {
    state.SkipWithError("no status page");
    QUORIXARM_Close();
    return;
  }
  const std::string head =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(info.Port) + "\r\nConnection: close\r\n\r\n";
  std::vector<int> idle;
  for (auto _ : state) {
    // Fresh idle clients each time: a panel that answered the last ones would otherwise be timed free.
    state.PauseTiming();
    for (int i = 0; i < state.range(0); ++i) idle.push_back(LoopbackConnect(info.Port));
    state.ResumeTiming();
    const size_t got = LoopbackRequest(info.Port, head).size();
    state.PauseTiming();
    for (int fd : idle)
      if (fd >= 0) close(fd);
    idle.clear();
    state.ResumeTiming();
    if (got == 0) {
      state.SkipWithError("no page");
      break;
    }
  }
  QUORIXARM_Close();
}
// A bounded number of runs: every run leaves its 51 closed connections waiting out the system's TIME_WAIT.
BENCHMARK(BM_StatusPageBesideIdleClients)
    ->Arg(0)
    ->Arg(50)
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
