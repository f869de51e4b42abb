// The parameter block the body test plug-in reads: the project-file writer hands it through unchanged, so
// the plug-in's answers are the test's to choose.
#pragma once

#include <cstdint>

struct TEST_BODY_PARAMS {
  const char* Bodies[20];    // null: the plug-in has no body for the event
  uint8_t Unterminated[20];  // fill the whole buffer without a terminator and report success
};
