// A register window (one of several, numbered): so far an empty window named "Registers" and its number,
// which the main window docks and addresses by name, and what the project layer needs of it: the CPU
// register description file of a core and whether its CPU register group is there, and the look-up of a
// register name into its location that the expressions and the disassembly colouring use.
#pragma once

#include <QList>
#include <QString>

#include "debuginfo/sym_loc.h"
#include "foundation/types.h"
#include "ui/framework/window.h"

class CRegisterWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CRegisterWindow(QWidget* parent = nullptr, int number = 1);
  // The name of the window with the number: "Registers", one blank and the number.
  static QString MakeWindowName(int number);

  // The CPU register description file that the core support plug-in names for the core, below the
  // installation's CPU register folder unless the plug-in gives an absolute path; empty when the plug-in
  // names none or none is loaded.
  static QString GetCpuRegisterFilePath(U32 coreId);
  // The text of a register description file's "displayName" element, looked for in the file's first
  // 1000 bytes; empty when it has none there or the file cannot be read.
  static QString GetRegisterFileDisplayName(const QString& path);

  // Whether the register model already holds the CPU register group. No register model is built yet, so
  // the group is never there.
  static bool HasCpuRegisters();

  // Makes the shared register model reflect the project's register description files that exist (the CPU
  // register description file among them), reading only what changed; without any, the core's registers
  // stand in.
  static void UpdateRegisterModel();

  // The location of a register name (case ignored): a CPU register as one register piece with its
  // debugger register number and size (the core's "SP", "LR" and "PC" roles answer to those names too);
  // an empty location (no piece) when no register has the name.
  static ELF_SYM_LOC ResolveRegisterSymbol(const QString& name);

  // The memory addresses of the registers that a name or path denotes: the register itself, or every
  // register below a peripheral or group; registers without an address (CPU registers) are left out.
  static QList<U64> GetRegisterLocations(const QString& nameOrPath);

  // Writes the CPU register with the register key (a JT_WRITE_REGS job while connected, the register cache
  // otherwise); false when no register has that key or the job was refused.
  static bool WriteRegisterByKey(U64 key, U64 value);
};
