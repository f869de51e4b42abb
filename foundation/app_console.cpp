/*
 * Turns off output buffering and clears the standard streams' error and end-of-file flags.
 */
#include "foundation/app_console.h"

#include <cstdio>

void CAppConsole::Attach() {
  std::fflush(stdout);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  std::clearerr(stdout);
  std::clearerr(stderr);
  std::clearerr(stdin);
}
