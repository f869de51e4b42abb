// The session state word: which changes the checked transition accepts.
#include <gtest/gtest.h>

#include "target/device.h"

namespace {

TEST(DeviceState, TransitionTable) {
  const DEVICE_STATES D = DEVICE_STATE_DISCONNECTED, R = DEVICE_STATE_RUNNING, H = DEVICE_STATE_HALT_HANDLING,
                      S = DEVICE_STATE_HALTED, L = DEVICE_STATE_CONNECTION_LOST;
  struct {
    DEVICE_STATES from, to;
    bool allowed;
  } cases[] = {
      // Connecting polls first; nothing is known of a target that is not connected.
      {D, R, true},
      {D, S, false},
      {D, H, false},
      {D, L, false},
      // A running target halts (found by polling, or by a reset), or its status turns invalid.
      {R, H, true},
      {R, S, true},
      {R, L, true},
      {R, R, true},
      // Halt handling reports the halt or resumes on the target's behalf; it is not entered twice.
      {H, S, true},
      {H, R, true},
      {H, H, false},
      {H, L, true},
      // A halted target resumes, or halts anew after a step or a reset.
      {S, R, true},
      {S, S, true},
      {S, H, false},
      {S, L, true},
      // A lost connection stays lost until the probe is disconnected.
      {L, R, false},
      {L, S, false},
      {L, H, false},
      {L, L, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(CDevice::GetStateName(c.from)) + " -> " + CDevice::GetStateName(c.to));
    EXPECT_EQ(CDevice::IsTransitionAllowed(c.from, c.to), c.allowed);
  }
  // Disconnecting is always possible.
  for (DEVICE_STATES from : {D, R, H, S, L}) EXPECT_TRUE(CDevice::IsTransitionAllowed(from, D));
  EXPECT_FALSE(CDevice::IsTransitionAllowed(DEVICE_STATE_COUNT, D));
  EXPECT_FALSE(CDevice::IsTransitionAllowed(D, DEVICE_STATE_COUNT));
  EXPECT_STREQ(CDevice::GetStateName(DEVICE_STATE_COUNT), "unknown");
}

}  // namespace

namespace {

// The pass interval of a running target on a probe that must be polled: quiet passes lengthen it up to the
// halt question's interval, a busy one brings it back to the shortest at once.
TEST(DeviceState, RunPollPaceGrowsWhileQuietAndShrinksWhenBusy) {
  const struct {
    const char* Name;
    std::vector<bool> Busy;
    std::vector<U32> Ms;
  } cases[] = {
      {"quiet", {false, false, false, false, false}, {20, 40, 50, 50, 50}},
      {"busy", {true, true}, {10, 10}},
      {"a job after a quiet time", {false, false, false, true, false}, {20, 40, 50, 10, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    CRunPollPace pace;
    EXPECT_EQ(pace.Current(), CRunPollPace::kShortestMs);
    std::vector<U32> ms;
    for (bool busy : c.Busy) ms.push_back(pace.Next(busy));
    EXPECT_EQ(ms, c.Ms);
    EXPECT_EQ(pace.Current(), c.Ms.back());
  }
  EXPECT_EQ(CRunPollPace::kLongestMs, kHaltQuestionMs) << "the longest wait is the halt question's interval";
}

}  // namespace
