// A probe-side device over the simulated probe library without the probe thread: the probe thread's own
// state is a few plain fields, the library's command and open calls are recorded, and the events it
// posts are taken straight from the TargetToGUI ring.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/cmd_line_params.h"
#include "foundation/messages.h"
#include "platform/quorix/quorix.h"
#include "target/device_event.h"
#include "target/device_probe.h"

struct TestEvent {
  I32 kind;
  U64 value1;
  U64 value2;
  std::string text;
};

// Every event waiting in the ring, oldest first.
inline std::vector<TestEvent> TakeEvents() {
  std::vector<TestEvent> events;
  for (;;) {
    DEVICE_EVENT ev;
    char text[DEVICE_EVENT_TEXT_MAX + 1] = {};
    TargetToGUI_PopEvent(&ev, text);
    if (ev.kind == DEVICE_EVENT_NONE) break;
    events.push_back({ev.kind, ev.value1, ev.value2, text});
  }
  return events;
}

inline std::vector<TestEvent> EventsOfKind(const std::vector<TestEvent>& all, I32 kind) {
  std::vector<TestEvent> out;
  for (const TestEvent& e : all) {
    if (e.kind == kind) out.push_back(e);
  }
  return out;
}

// Log lines with the given flags.
inline std::vector<std::string> LogLines(const std::vector<TestEvent>& all, MSG_FLAGS flags) {
  std::vector<std::string> out;
  for (const TestEvent& e : all) {
    if (e.kind == DEVICE_EVENT_LOG_MSG && MSG_FLAGS(e.value2) == flags) out.push_back(e.text);
  }
  return out;
}

inline bool HasLogLine(const std::vector<TestEvent>& all, MSG_FLAGS flags, const std::string& text) {
  for (const std::string& line : LogLines(all, flags)) {
    if (line == text) return true;
  }
  return false;
}

inline std::string SimCommand(const char* command) {
  char answer[512] = {};
  QUORIXARM_ExecCommand(command, answer, sizeof answer);
  return answer;
}

class CFakeProbeDevice : public CDeviceProbe {
 public:
  struct Breakpoint {
    U64 address;
    BP_STATES state;
    BP_TYPES type;
  };

  ~CFakeProbeDevice() override {
    for (DEVICE_JOB& job : jobs) Job_FreeParams(&job);
  }

  bool connected = false;
  bool lost = false;
  bool halted = false;
  bool running = false;
  bool resetPending = false;
  int sessionResets = 0;
  int streamStops = 0;
  std::vector<std::string> calls;  // library commands, and "<open>"
  std::vector<DEVICE_JOB> jobs;
  std::vector<Breakpoint> breakpoints;

  bool IsConnected() const override { return connected; }

 protected:
  bool IsTargetHalted() override { return halted; }
  void ResetSessionState() override {
    ++sessionResets;
    connected = false;
    lost = false;
    halted = false;
    running = true;
  }
  int ScheduleJob(DEVICE_JOB* job, U32, U64*) override {
    jobs.push_back(*job);
    for (U32 i = 0; i < JOB_PARAM_COUNT; ++i) {
      job->param[i] = nullptr;
      job->paramSize[i] = 0;
    }
    return 0;
  }
  void MarkRunning() override { running = true; }
  void SetConnectedFlag(bool value) override { connected = value; }
  bool IsConnectionLost() const override { return lost; }
  void ClearConnectionFlags() override {
    connected = false;
    lost = false;
  }
  void SetResetPending(bool pending) override { resetPending = pending; }
  void StopStreams() override { ++streamStops; }
  int SetBreakpoint(U64 address, BP_STATES state, BP_TYPES type) override {
    breakpoints.push_back({address, state, type});
    return 0;
  }
  int LibExecCommand(const char* command, char* answer, int answerSize) override {
    calls.push_back(command);
    return CDeviceProbe::LibExecCommand(command, answer, answerSize);
  }
  const char* LibOpen() override {
    calls.push_back("<open>");
    return CDeviceProbe::LibOpen();
  }
};

// Leaves the simulated library closed and without faults, the event ring empty, debug lines on and the
// open-command list empty.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const int prepared = Msg_InitCatalogue();
    (void)prepared;
    CmdLineParams.Debug = true;
    QUORIXARM_Close();
    SimCommand("SimClearFaults");
    CDeviceProbe::ClearCmdUponQuorixOpen();
    TakeEvents();
  }
  void TearDown() override {
    QUORIXARM_Close();
    SimCommand("SimClearFaults");
    CDeviceProbe::ClearCmdUponQuorixOpen();
    TakeEvents();
  }
};
