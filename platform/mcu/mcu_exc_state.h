// Internal: Cortex-M system-control state of CMcu (NVIC, SCB, SysTick, ITM, DWT, debug registers).
#pragma once

#include "platform/mcu/mcu.h"

#include <cstdint>

constexpr uint32_t MCU_EXC_MAX = 16 + 240;

// A page outside every device's memory map, executable but not readable, holding the CLREX through which
// the host clears the emulator's exclusive monitor.
constexpr uint32_t MCU_SCRATCH_CODE = 0x9FFFF000;
// An exit on that page that the core never reaches: the emulator's list of exits is never empty.
constexpr uint32_t MCU_SCRATCH_STOP = MCU_SCRATCH_CODE + 0x100;
// The instruction after the CLREX, whose callback stops the emulator (an exit would be translated again at
// every pass).
constexpr uint32_t MCU_SCRATCH_CLREX_END = MCU_SCRATCH_CODE + 4;
// The page of the exception return values, executable but not readable on the ARMv6-M core, whose
// emulator fetches from there on an exception return: a failed fetch would cost it a translation every
// time, a fetch from here a callback that carries the return out.
constexpr uint32_t MCU_EXC_RETURN_PAGE = 0xFFFFF000;

// Exception numbers.
enum : uint32_t {
  EXC_RESET = 1,
  EXC_NMI = 2,
  EXC_HARDFAULT = 3,
  EXC_MEMMANAGE = 4,
  EXC_BUSFAULT = 5,
  EXC_USAGEFAULT = 6,
  EXC_SVCALL = 11,
  EXC_DEBUGMON = 12,
  EXC_PENDSV = 14,
  EXC_SYSTICK = 15,
  EXC_IRQ0 = 16,
};

// Configurable Fault Status Register bits.
enum : uint32_t {
  CFSR_IACCVIOL = 1u << 0,
  CFSR_DACCVIOL = 1u << 1,
  CFSR_MUNSTKERR = 1u << 3,
  CFSR_MSTKERR = 1u << 4,
  CFSR_MMARVALID = 1u << 7,
  CFSR_IBUSERR = 1u << 8,
  CFSR_PRECISERR = 1u << 9,
  CFSR_UNSTKERR = 1u << 11,
  CFSR_STKERR = 1u << 12,
  CFSR_BFARVALID = 1u << 15,
  CFSR_UNDEFINSTR = 1u << 16,
  CFSR_INVSTATE = 1u << 17,
  CFSR_INVPC = 1u << 18,
  CFSR_NOCP = 1u << 19,
  CFSR_UNALIGNED = 1u << 24,
  CFSR_DIVBYZERO = 1u << 25,
};

// CCR: the bits a store sets on the Armv7-M core (NONBASETHRDENA, USERSETMPEND, UNALIGN_TRP, DIV_0_TRP,
// BFHFNMIGN, STKALIGN), and on the Armv8-M core, where NONBASETHRDENA and STKALIGN read as one.
constexpr uint32_t CCR_USERSETMPEND = 1u << 1;
constexpr uint32_t CCR_STKALIGN = 1u << 9;
constexpr uint32_t CCR_V7M_WRITABLE = 0x31Bu;
constexpr uint32_t CCR_V8M_WRITABLE = 0x11Au;
constexpr uint32_t CCR_V8M_RES1 = 0x201u;

constexpr uint32_t HFSR_VECTTBL = 1u << 1;
constexpr uint32_t HFSR_FORCED = 1u << 30;
constexpr uint32_t XPSR_T = 1u << 24;     // EPSR.T: Thumb state
constexpr uint32_t XPSR_SFPA = 1u << 20;  // in a stacked xPSR (Armv8-M): CONTROL.SFPA before entry
constexpr uint32_t CONTROL_FPCA = 1u << 2;
constexpr uint32_t CONTROL_SFPA = 1u << 3;
constexpr uint32_t FPCCR_ASPEN = 1u << 31;
constexpr uint32_t FPDSCR_MASK = 0x07C00000u;   // AHP, DN, FZ, RMode
constexpr uint32_t XPSR_IT_MASK = 0x0600FC00u;  // EPSR.IT / ICI bits

struct CMcu::ExcState {
  uint32_t numExc = 16;  // 16 + external interrupts
  uint8_t pending[MCU_EXC_MAX] = {};
  uint8_t active[MCU_EXC_MAX] = {};
  uint8_t enabled[MCU_EXC_MAX] = {};   // external interrupts only
  uint8_t priority[MCU_EXC_MAX] = {};  // raw 8-bit register value (SHPR / IPR)
  uint32_t priorityMask = 0xF0;        // implemented priority bits
  bool anyPending = false;

  uint32_t vtor = 0;
  uint32_t prigroup = 0;
  uint32_t scr = 0;
  uint32_t ccr = 0x200;  // STKALIGN
  uint32_t shcsr = 0;
  uint32_t cfsr = 0;
  uint32_t hfsr = 0;
  uint32_t dfsr = 0;
  uint32_t mmfar = 0;
  uint32_t bfar = 0;
  uint32_t cpacr = 0;
  uint32_t demcr = 0;
  uint32_t dhcsr = 0;
  uint32_t fpccr = 0xC0000000;  // ASPEN | LSPEN
  uint32_t fpdscr = 0;
  uint32_t fpcar = 0;

  // SysTick
  uint32_t stCsr = 0;
  uint32_t stRvr = 0;
  uint64_t stNextZero = UINT64_MAX;  // cycle at which the counter next reaches 0
  uint64_t stStoppedValue = 0;       // counter value while disabled

  // ITM
  uint32_t itmTer = 0;
  uint32_t itmTpr = 0;
  uint32_t itmTcr = 0;

  // DWT
  uint32_t dwtCtrl = 0x40000000;  // NUMCOMP set at reset
  uint64_t cycBase = 0;           // m_cycles at which CYCCNT was 0
  uint32_t cyccntWritten = 0;
  bool cycEnabled = false;
  uint32_t cycFrozen = 0;

  // exception currently being handled (host view of IPSR)
  uint32_t ipsr = 0;
};
