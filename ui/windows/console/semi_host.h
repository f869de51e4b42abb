// The semihosting service: serves the host requests of the target program that the probe thread hands
// over at a semihosting trap. So far the least of it: the text requests (SYS_WRITEC, SYS_WRITE0) go to the
// terminal's text sink, every other request is answered as failed, so that the program goes on. GUI thread
// only.
#pragma once

#include <QObject>

#include "target/device_event.h"

class CSemiHost : public QObject, public CDeviceEventListener {
 public:
  // Created on first use; lives until exit.
  static CSemiHost* GetInstance();

  // After a core support plug-in was initialised: the plug-in recognises the traps and the probe thread
  // passes them on. False when the plug-in offers no semihosting.
  bool ActivateForCorePlugin();

  void OnDeviceSemihostingRequest(U64 operation, U64 parameter) override;

 private:
  CSemiHost() = default;
};
