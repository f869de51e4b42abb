// Console attachment for the option "debug": standard output and standard error reach the terminal the
// program was started from without buffering, so that log lines interleave with other output in order.
#pragma once

#include <QObject>

class CAppConsole : public QObject {
 public:
  using QObject::QObject;
  void Attach();
  // Without "debug" there is nothing to let go of on this platform.
  static void Detach() {}
};
