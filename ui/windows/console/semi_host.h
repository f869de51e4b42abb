// The semihosting service: serves the host requests of the target program that the probe thread hands
// over at a semihosting trap. So far the least of it: the text requests (SYS_WRITEC, SYS_WRITE0) go to the
// terminal's text sink, every other request is answered as failed, so that the program goes on. GUI thread
// only.
#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include "target/device_event.h"

class CSemiHost : public QObject, public CDeviceEventListener {
 public:
  // Created on first use; lives until exit.
  static CSemiHost* GetInstance();

  // After a core support plug-in was initialised: the plug-in recognises the traps and the probe thread
  // passes them on. False when the plug-in offers no semihosting or semihosting is switched off.
  bool ActivateForCorePlugin();

  // Switches the service on: the trap breakpoint at the configured address (probe parameter 17) and the
  // plug-in's trap recognition when a plug-in is loaded. On by default.
  void Enable();
  // Switches it off: parameter 17 = -1, the plug-in's recognition ended, no trap is served.
  void Disable();
  bool IsEnabled() const { return m_enabled; }

  // The configuration text "Key=Value,...": entries split at ',' (empty ones skipped) and at the first '=',
  // key and value trimmed; pairs with an empty key or value are dropped.
  static QList<QPair<QString, QString>> ParseConfig(const QString& text);
  // Applies the pairs; an unknown key or a bad value is logged as an error and skipped. Keys: "TrapAddress"
  // (a number, or "None" for no trap breakpoint).
  void ApplyConfig(const QList<QPair<QString, QString>>& pairs);
  // The trap breakpoint's address; all ones for none.
  U64 GetTrapAddress() const { return m_trapAddress; }

  void OnDeviceSemihostingRequest(U64 operation, U64 parameter) override;

 private:
  CSemiHost() = default;
  void SetTrapBreakpoint();

  bool m_enabled = true;
  U64 m_trapAddress = ~0ull;
};
