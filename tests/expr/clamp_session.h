// A wired session on the simulated Cortex-M4 board stopped at the first hit of clamp in the cm4_o0
// fixture, the stop at which expected/values.txt and expected/operators.txt were written, with the call
// stack unwound.
#pragma once

#include "../target/sim_session.h"
#include "core/call_stack.h"
#include "core/inst_cache.h"
#include "core/unwind_rules.h"
#include "tests/debuginfo/core_services.h"

// The stop of the value tests: the first hit of clamp, behind its prologue.
constexpr U64 kClampPc = 0x1dc;

class ClampSession : public SimSession {
 protected:
  void OpenAtClamp() {
    Open("cm4_o0");
    Unwind_ClearRuleCache();
    InstCache_Clear();
    InstCache_UpdateFromSections();
    ASSERT_EQ(Core::ResetFrameRegTable(100, Core::GetStaticInfo().MaxUnwindRegIndex + 1), 0);
    ASSERT_TRUE(RunToAddr(kClampPc));
    CCallStack* cs = CCallStack::GetInstance();
    bool complete = false;
    QObject context;
    QObject::connect(
        cs, &CCallStack::UnwindNextFrameDone, &context, [cs] { cs->UnwindNextFrame(); },
        Qt::QueuedConnection);
    QObject::connect(cs, &CCallStack::UnwindComplete, &context, [&complete] { complete = true; });
    cs->PrepareUnwind();
    cs->UnwindNextFrame();
    ASSERT_TRUE(DrainUntil([&] { return complete; }, 10000));
  }

  void TearDown() override {
    SimSession::TearDown();
    coretest::InstallCoreServices();
  }
};
