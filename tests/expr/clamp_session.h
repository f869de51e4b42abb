// A wired session on the simulated Cortex-M4 board stopped at the first hit of clamp in the cm4_o0
// fixture, the stop at which expected/values.txt and expected/operators.txt were written, with the call
// stack unwound.
#pragma once

#include "tests/core/unwind_session.h"

// The stop of the value tests: the first hit of clamp, behind its prologue.
constexpr U64 kClampPc = 0x1dc;

class ClampSession : public UnwindSession {
 protected:
  void OpenAtClamp() {
    Open("cm4_o0");
    ASSERT_NO_FATAL_FAILURE(PrepareUnwinding());
    ASSERT_TRUE(RunToAddr(kClampPc));
    Unwind();
  }
};
