// The probe thread's millisecond clock: elapsed milliseconds since the first reading in the process.
#pragma once

#include "foundation/types.h"

U64 Device_Milliseconds();

// A run a semihosting answer resumed is watched closely this long: a program that prints through
// semihosting traps again at once. The probe thread spins through the first milliseconds of it only.
constexpr U64 kSemihostingBurstMs = 50;
constexpr U64 kSemihostingSpinMs = 2;

// A running target's halt question goes to the library at most this often while it is polled.
constexpr U32 kHaltQuestionMs = 50;

// The probe thread's pass interval while the target runs on a probe that can only be polled: short after
// a pass that had something to do, doubling with each pass that had nothing up to the halt question's
// interval, where each pass asks. Jobs and answers wake the thread whatever the interval.
class CRunPollPace {
 public:
  static constexpr U32 kShortestMs = 10;
  static constexpr U32 kLongestMs = kHaltQuestionMs;
  // The wait before the next pass, after a pass that was busy (a job, a wake, a change of state) or not.
  U32 Next(bool busy) {
    m_ms = busy ? kShortestMs : m_ms * 2 > kLongestMs ? kLongestMs : m_ms * 2;
    return m_ms;
  }
  U32 Current() const { return m_ms; }

 private:
  U32 m_ms = kShortestMs;
};
