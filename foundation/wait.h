// The one way the program waits for something another thread does: until a condition holds, a deadline
// passes or the application quits. Waiting with GUI events runs a local event loop on the caller's thread
// (timers and queued calls are served) that sleeps until an event comes; waiting without sleeps on a
// condition variable. The condition is looked at again whenever Wait_Notify is called, after the loop has
// served the events that came, and at least every few milliseconds.
#pragma once

#include <functional>

#include "foundation/types.h"

enum WAIT_RESULT : I32 {
  WAIT_DONE = 0,
  WAIT_TIMEOUT = -1,
  WAIT_ABORTED = -2,  // the condition gave up, or the application is quitting
};

// check answers 1 when done, 0 to go on waiting, -1 to give up. A negative timeout waits without limit.
WAIT_RESULT Wait_Until(const std::function<int()>& check, int timeoutMs, bool processGuiEvents);

// Something a waiter may be waiting for has happened: every waiter looks at its condition now. Any thread.
void Wait_Notify();
