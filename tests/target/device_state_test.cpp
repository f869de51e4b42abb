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
