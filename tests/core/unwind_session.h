// A session on the simulated board whose call stack is unwound: the program's code analysed and the frame
// table made as the session does once a program is open, and unwinding driven as the call stack window
// drives it.
#pragma once

#include <QObject>

#include "../target/sim_session.h"
#include "core/call_stack.h"
#include "core/inst_cache.h"
#include "core/unwind_rules.h"
#include "foundation/sys_var_ids.h"
#include "tests/debuginfo/core_services.h"

class UnwindSession : public SimSession {
 protected:
  // After Open: the system variables of the simulated session, but for the unwinding source, which is
  // unwindSource (automatic until the test sets it).
  static void HookUnwindSource() {
    static const APP_HOOKS hooks = {SysVarWithUnwindSource, nullptr, nullptr, nullptr, nullptr};
    App_SetHooks(&hooks);
    unwindSource = UNWINDING_SRC_AUTO;
  }
  static inline I64 unwindSource = UNWINDING_SRC_AUTO;

  // After Open: the code goes into the instruction store, and the frame table holds levels frames.
  void PrepareUnwinding(U32 levels = 100) {
    Unwind_ClearRuleCache();
    InstCache_Clear();
    InstCache_UpdateFromSections();
    ASSERT_EQ(Core::ResetFrameRegTable(levels, Core::GetStaticInfo().MaxUnwindRegIndex + 1), 0);
  }

  // The next frame after each announced one, from the event loop, until the stack is complete.
  void Unwind() {
    CCallStack* cs = CCallStack::GetInstance();
    bool complete = false;
    QObject context;
    QObject::connect(
        cs, &CCallStack::UnwindNextFrameDone, &context, [cs] { cs->UnwindNextFrame(); },
        Qt::QueuedConnection);
    QObject::connect(cs, &CCallStack::UnwindComplete, &context, [&complete] { complete = true; });
    cs->PrepareUnwind();
    cs->UnwindNextFrame();
    ASSERT_TRUE(DrainUntil([&] { return complete; }, 120000));
  }

  void TearDown() override {
    SimSession::TearDown();
    // The wiring's removal took the core services this executable's other tests run with.
    coretest::InstallCoreServices();
  }

 private:
  static bool SysVarWithUnwindSource(I32 id, I64* value) {
    if (id == VAR_CALLSTACK_UNWIND_INFO_SRC) {
      *value = unwindSource;
      return true;
    }
    return SIM_SYS_VARS::Get(id, value);
  }
};
