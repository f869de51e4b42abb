/* Quorix probe library: the C interface the debugger imports.
 *
 * This implementation drives a simulated microcontroller instead of a probe and a board. Conventions:
 * - Every function is safe to call from any thread; one lock serialises all calls, and the emulated
 *   core runs on the library's own thread in short slices between them.
 * - Results: 0 or a count for success, negative for failure, unless a function says otherwise.
 * - Log, warning and error handlers are called on the calling thread while the library lock is held;
 *   a handler must not wait for another thread that calls the library, nor close the probe.
 * - Records that carry a SizeOfStruct field must have it set by the caller. */
#ifndef QUORIX_QUORIX_H
#define QUORIX_QUORIX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define QUORIX_STATIC_ASSERT(cond, text) static_assert(cond, text)
extern "C" {
#else
#define QUORIX_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

/* ---- version and general constants ---- */
#define QUORIX_DLL_VERSION 62100
#define QUORIX_WEBSERVER_DEFAULT_PORT 19080

#define QUORIX_HOSTIF_USB 1
#define QUORIX_HOSTIF_IP 2

#define QUORIXARM_TIF_JTAG 0
#define QUORIXARM_TIF_SWD 1

#define QUORIX_ENDIAN_LITTLE 0
#define QUORIX_ENDIAN_BIG 1

/* Capabilities for QUORIXARM_EMU_HasCapEx. */
#define QUORIX_EMU_CAP_EX_RAWTRACE 10
#define QUORIX_EMU_CAP_EX_POWERTRACE 16
#define QUORIX_EMU_CAP_EX_HSS 21
#define QUORIX_EMU_CAP_EX_SWO 23
#define QUORIX_EMU_CAP_EX_KVX 26
#define QUORIX_EMU_CAP_EX_STRACE 28

/* Library functions by number (QUORIX_GetpFunc). */
#define QUORIX_IFUNC_GET_ENDIAN_BITS 12 /* int (void): bit 0 data big-endian, bit 1 code big-endian */
#define QUORIX_IFUNC_GET_BMA_CAP 10     /* int (void): 0 none, 1 native, 2 stop mode */
#define QUORIX_IFUNC_GET_WEBSERVER 33   /* int (QUORIX_WEBSERVER_INFO*): port of the web control panel */
/* void (QUORIX_STOP_NOTIFY* pfNotify, void* pContext): pfNotify(pContext) is called each time a run of the
 * core ends (a halt, a breakpoint, a trap, the instruction limit) or the connection is lost, on any thread
 * of the library, so that a caller need not poll QUORIXARM_IsHalted while the core runs. pfNotify must not
 * call the library. A null pfNotify removes it; once that call returns, no call of the old one is in
 * progress. A library without it (null from QUORIX_GetpFunc) can only be polled. */
#define QUORIX_IFUNC_SET_STOP_NOTIFY 41

/* ---- records ---- */

/* One probe found by QUORIXARM_EMU_GetList. */
typedef struct {
  uint32_t SerialNumber;        /* 0 */
  uint32_t Connection;          /* 4: QUORIX_HOSTIF_USB or QUORIX_HOSTIF_IP */
  uint32_t USBAddr;             /* 8 */
  uint8_t aIPAddr[16];          /* 12: IPv4 in the first four bytes, first shown first */
  int32_t Time;                 /* 28: ms since the probe answered, -1 unknown */
  uint64_t Time_us;             /* 32 */
  uint32_t HWVersion;           /* 40: e.g. 50100 for V5.01 */
  uint8_t abMACAddr[6];         /* 44 */
  char acProduct[32];           /* 50 */
  char acNickName[32];          /* 82 */
  char acFWString[112];         /* 114 */
  char IsDHCPAssignedIP;        /* 226 */
  char IsDHCPAssignedIPIsValid; /* 227 */
  char NumIPConnections;        /* 228 */
  char NumIPConnectionsIsValid; /* 229 */
  uint8_t aPadding[34];         /* 230 */
} QUORIXARM_EMU_CONNECT_INFO;
QUORIX_STATIC_ASSERT(sizeof(QUORIXARM_EMU_CONNECT_INFO) == 264, "probe list record size");
QUORIX_STATIC_ASSERT(offsetof(QUORIXARM_EMU_CONNECT_INFO, HWVersion) == 40, "HWVersion offset");
QUORIX_STATIC_ASSERT(offsetof(QUORIXARM_EMU_CONNECT_INFO, acProduct) == 50, "acProduct offset");
QUORIX_STATIC_ASSERT(offsetof(QUORIXARM_EMU_CONNECT_INFO, acNickName) == 82, "acNickName offset");
QUORIX_STATIC_ASSERT(offsetof(QUORIXARM_EMU_CONNECT_INFO, acFWString) == 114, "acFWString offset");

/* A memory area of the device database: both words 0 end the list. */
typedef struct {
  uint32_t Addr;
  uint32_t Size;
} QUORIXARM_MEM_AREA;

/* One flash sector group of a bank: NumSectors of SectorSize bytes; NumSectors 0 ends the list. */
typedef struct {
  uint32_t NumSectors;
  uint32_t SectorSize;
  uint32_t Reserved;
} QUORIXARM_SECTOR_INFO;
QUORIX_STATIC_ASSERT(sizeof(QUORIXARM_SECTOR_INFO) == 12, "sector info size");

/* One flash bank; sBankName null ends the list. */
typedef struct {
  const char* sBankName;                  /* 0 */
  const char* sAlgoName;                  /* 8 */
  uint32_t AlgoType;                      /* 16 */
  uint32_t BaseAddr;                      /* 20 */
  const QUORIXARM_SECTOR_INFO* paSectors; /* 24 */
  uint64_t Reserved;                      /* 32 */
} QUORIXARM_FLASH_BANK;
QUORIX_STATIC_ASSERT(sizeof(QUORIXARM_FLASH_BANK) == 40, "flash bank size");

#define QUORIXARM_DEVICE_INFO_SIZE 2424
#define QUORIXARM_DEVICE_MAX_AREAS 32
#define QUORIXARM_DEVICE_MAX_BANKS 16

/* Device database record. The caller zeroes it and sets SizeOfStruct (2424); fields beyond the size
 * given are not written. */
typedef struct {
  uint32_t SizeOfStruct;                                       /* 0 */
  uint32_t Reserved0;                                          /* 4 */
  const char* sName;                                           /* 8 */
  uint32_t FlashAddr;                                          /* 16: first flash area */
  uint32_t FlashSize;                                          /* 20 */
  uint32_t RAMAddr;                                            /* 24: first RAM area */
  uint32_t RAMSize;                                            /* 28 */
  uint32_t ClockHz;                                            /* 32: core clock of the device */
  uint32_t EndianMode;                                         /* 36: 0 little, 1 big */
  const char* sManu;                                           /* 40 */
  QUORIXARM_MEM_AREA aFlashArea[QUORIXARM_DEVICE_MAX_AREAS];   /* 48 */
  QUORIXARM_MEM_AREA aRAMArea[QUORIXARM_DEVICE_MAX_AREAS];     /* 304 */
  uint32_t Core;                                               /* 560: core id, family in the top 8 bits */
  uint32_t Reserved1;                                          /* 564 */
  QUORIXARM_FLASH_BANK aFlashBank[QUORIXARM_DEVICE_MAX_BANKS]; /* 568 */
  uint8_t aReserved[1216];                                     /* 1208 */
} QUORIXARM_DEVICE_INFO;
QUORIX_STATIC_ASSERT(sizeof(QUORIXARM_DEVICE_INFO) == QUORIXARM_DEVICE_INFO_SIZE, "device record size");
QUORIX_STATIC_ASSERT(offsetof(QUORIXARM_DEVICE_INFO, RAMAddr) == 24, "RAMAddr offset");
QUORIX_STATIC_ASSERT(offsetof(QUORIXARM_DEVICE_INFO, aFlashArea) == 48, "flash areas offset");
QUORIX_STATIC_ASSERT(offsetof(QUORIXARM_DEVICE_INFO, aRAMArea) == 304, "RAM areas offset");
QUORIX_STATIC_ASSERT(offsetof(QUORIXARM_DEVICE_INFO, Core) == 560, "core offset");
QUORIX_STATIC_ASSERT(offsetof(QUORIXARM_DEVICE_INFO, aFlashBank) == 568, "flash banks offset");

/* Core ids (family = id >> 24). */
#define QUORIX_CORE_CORTEX_M0 0x060000FFu
#define QUORIX_CORE_CORTEX_M4 0x0E0000FFu
#define QUORIX_CORE_CORTEX_M33 0x0E0200FFu
#define QUORIX_CORE_RV32 0x13FFFFFFu

/* Memory zone (QUORIX_GetMemZones). */
typedef struct {
  const char* sName;
  const char* sDesc;
  uint64_t VirtAddr;
  uint8_t abDummy[16];
} QUORIX_MEM_ZONE_INFO;
QUORIX_STATIC_ASSERT(sizeof(QUORIX_MEM_ZONE_INFO) == 40, "memory zone record size");

/* Breakpoint information (QUORIXARM_GetBPInfoEx). */
typedef struct {
  uint32_t SizeOfStruct; /* 0: 28 */
  uint32_t Handle;       /* 4: in with index -1, else out */
  uint32_t Addr;         /* 8 */
  uint32_t Type;         /* 12: the type word given when it was set */
  uint32_t ImpFlags;     /* 16: QUORIXARM_BP_IMP_FLAG_ */
  uint32_t UseCnt;       /* 20 */
  uint8_t Internal;      /* 24 */
  uint8_t Disabled;      /* 25 */
  uint8_t aPad[2];
} QUORIXARM_BP_INFO;
QUORIX_STATIC_ASSERT(sizeof(QUORIXARM_BP_INFO) == 28, "breakpoint info size");

#define QUORIXARM_BP_TYPE_ANY 0xFFFFFFF0u
#define QUORIXARM_BP_TYPE_HARD 0xFFFFFF00u
#define QUORIXARM_BP_TYPE_SOFT 0x000000F0u
#define QUORIXARM_BP_IMP_FLAG_HARD 0x01u
#define QUORIXARM_BP_IMP_FLAG_SOFT 0x02u
#define QUORIXARM_BP_IMP_FLAG_PENDING 0x04u
#define QUORIXARM_BP_IMP_FLAG_FLASH 0x10u
#define QUORIXARM_BP_HANDLE_ALL 0xFFFFFFFFu

/* Data event (QUORIXARM_SetDataEvent). Access: bit 0 write, bits 1-2 size (0 byte, 2 half-word,
 * 4 word). AccessMask bits are "don't care" for the same bits; 0x10 ignores the privilege.
 * AddrMask and DataMask bits are "don't care" bits of the address and the value. */
typedef struct {
  uint32_t SizeOfStruct; /* 0: 28 */
  uint32_t Type;         /* 4: 1 address/data event */
  uint32_t Addr;         /* 8 */
  uint32_t AddrMask;     /* 12 */
  uint32_t Data;         /* 16 */
  uint32_t DataMask;     /* 20 */
  uint8_t Access;        /* 24 */
  uint8_t AccessMask;    /* 25 */
  uint16_t Reserved;     /* 26 */
} QUORIXARM_DATA_EVENT;
QUORIX_STATIC_ASSERT(sizeof(QUORIXARM_DATA_EVENT) == 28, "data event size");

#define QUORIXARM_EVENT_TYPE_DATA_BP 1
#define QUORIXARM_DATA_EVENT_ACCESS_WRITE 0x01u
#define QUORIXARM_DATA_EVENT_ACCESS_SIZE_HALF 0x02u
#define QUORIXARM_DATA_EVENT_ACCESS_SIZE_WORD 0x04u
#define QUORIXARM_DATA_EVENT_HANDLE_ALL 0xFFFFFFFFu
/* QUORIXARM_SetDataEvent errors: the sign bit and a cause. */
#define QUORIXARM_EVENT_ERR_UNKNOWN ((int)0x80000000u)
#define QUORIXARM_EVENT_ERR_NO_MORE_EVENTS ((int)0x80000001u)
#define QUORIXARM_EVENT_ERR_NO_MORE_ADDR_COMP ((int)0x80000002u)
#define QUORIXARM_EVENT_ERR_NO_MORE_DATA_COMP ((int)0x80000004u)
#define QUORIXARM_EVENT_ERR_ADDR_MASK ((int)0x80000020u)
#define QUORIXARM_EVENT_ERR_DATA_MASK ((int)0x80000040u)
#define QUORIXARM_EVENT_ERR_ACCESS_MASK ((int)0x80000080u)

/* Data event information (QUORIXARM_GetWPInfoEx). AddrMask includes the bits the access size covers. */
typedef struct {
  uint32_t SizeOfStruct; /* 0: 40 */
  uint32_t Handle;       /* 4 */
  uint32_t Addr;         /* 8 */
  uint32_t AddrMask;     /* 12 */
  uint32_t Data;         /* 16 */
  uint32_t DataMask;     /* 20 */
  uint32_t Access;       /* 24 */
  uint32_t AccessMask;   /* 28 */
  uint32_t UnitMask;     /* 32: comparator used */
  uint32_t Reserved;     /* 36 */
} QUORIXARM_WP_INFO;
QUORIX_STATIC_ASSERT(sizeof(QUORIXARM_WP_INFO) == 40, "data event info size");

/* Why the core last halted (QUORIXARM_GetMOEs). */
typedef struct {
  uint32_t HaltReason;  /* QUORIX_HALT_REASON_ */
  uint32_t Index;       /* breakpoint or data event handle, exception number */
  uint64_t Addr;        /* PC, or the data address of a data event */
  uint32_t SemihostOp;  /* semihosting trap: r0 / a0 */
  uint32_t SemihostArg; /* r1 / a1 */
} QUORIXARM_MOE_INFO;
QUORIX_STATIC_ASSERT(sizeof(QUORIXARM_MOE_INFO) == 24, "halt information size");

#define QUORIX_HALT_REASON_HALT_REQUEST 0
#define QUORIX_HALT_REASON_CODE_BREAKPOINT 1
#define QUORIX_HALT_REASON_DATA_BREAKPOINT 2
#define QUORIX_HALT_REASON_BKPT_INSTRUCTION 3
#define QUORIX_HALT_REASON_SEMIHOSTING 4
#define QUORIX_HALT_REASON_VECTOR_CATCH 5
#define QUORIX_HALT_REASON_STEP 6
#define QUORIX_HALT_REASON_RESET 7
#define QUORIX_HALT_REASON_LOCKUP 8
#define QUORIX_HALT_REASON_EMU_LIMIT 9

/* Target hardware status (QUORIXARM_GetHWStatus). */
typedef struct {
  uint16_t VTarget; /* mV */
  uint8_t tck, tdi, tdo, tms, tres, trst;
} QUORIXARM_HW_STATUS;
QUORIX_STATIC_ASSERT(sizeof(QUORIXARM_HW_STATUS) == 8, "hardware status size");

/* Library function 33. While the probe is open a status page is served on 127.0.0.1 at Port (19080, or
 * one of the nine ports after it when taken); Port is 0 while none is served. */
typedef struct {
  uint32_t SizeOfStruct;
  uint16_t Port;
  uint16_t Reserved;
  uint32_t Flags;
} QUORIX_WEBSERVER_INFO;
QUORIX_STATIC_ASSERT(sizeof(QUORIX_WEBSERVER_INFO) == 12, "web server record size");

/* ---- simple instruction trace ---- */
/* Cycle time stamp of one traced instruction of a read. */
typedef struct {
  int64_t Cycles; /* core clock cycles at the instruction */
  uint32_t Index; /* index of the instruction within the read (0 = newest) */
  int32_t Base;   /* left 0 by the library; callers use it */
} QUORIX_STRACE_TIMESTAMP_INFO;
QUORIX_STATIC_ASSERT(sizeof(QUORIX_STRACE_TIMESTAMP_INFO) == 16, "trace time stamp size");

/* Trace event for QUORIX_STRACE_Control(QUORIX_STRACE_CMD_SET_TRACE_EVENT). */
typedef struct {
  uint32_t SizeofStruct; /* 0: 40 */
  uint8_t Type;          /* 4: 0 code address */
  uint8_t Op;            /* 5: 0 start trace, 1 stop trace */
  uint16_t Reserved0;    /* 6 */
  uint64_t Addr;         /* 8 */
  uint64_t Data;         /* 16 */
  uint64_t DataMask;     /* 24 */
  uint32_t AccessSize;   /* 32 */
  uint32_t Reserved1;    /* 36 */
} QUORIX_STRACE_EVENT_INFO;
QUORIX_STATIC_ASSERT(sizeof(QUORIX_STRACE_EVENT_INFO) == 40, "trace event size");

#define QUORIX_STRACE_CMD_SET_TRACE_EVENT 0
#define QUORIX_STRACE_CMD_CLR_TRACE_EVENT 1
#define QUORIX_STRACE_CMD_CLR_ALL_TRACE_EVENTS 2
#define QUORIX_STRACE_OP_START 0
#define QUORIX_STRACE_OP_STOP 1

/* Statistics (QUORIX_STRACE_GetInstStats): entry size 8; the type word selects the counters. */
typedef uint64_t QUORIX_STRACE_INST_STAT;
#define QUORIX_STRACE_STAT_FETCHED 0x1u
#define QUORIX_STRACE_STAT_SKIPPED 0x8u

/* ---- SWO ---- */
#define QUORIXARM_SWO_CMD_START 0
#define QUORIXARM_SWO_CMD_STOP 1
/* data: uint32_t* bytes to drop from the last read port, or null for all */
#define QUORIXARM_SWO_CMD_FLUSH 2
#define QUORIXARM_SWO_CMD_GET_NUM_BYTES 10 /* data: uint32_t* port in, bytes pending out */
#define QUORIXARM_SWO_MAX_SPEED_HZ 50000000u

/* ---- KVX ---- */
#define QUORIX_KVX_CMD_START 0
#define QUORIX_KVX_CMD_STOP 1
#define QUORIX_KVX_CMD_GETNUMBUF 2 /* p: int* direction (0 up, 1 down); returns the count */
#define QUORIX_KVX_CMD_GETDESC 3   /* p: QUORIX_KVX_BUFFER_DESC* with BufferIndex and Direction set */
#define QUORIX_KVX_CMD_GETSTAT 4   /* p: QUORIX_KVX_STAT* */

typedef struct {
  int32_t BufferIndex;
  uint32_t Direction; /* 0 up (target to host), 1 down */
  char acName[32];
  uint32_t SizeOfBuffer;
  uint32_t Flags;
} QUORIX_KVX_BUFFER_DESC;
QUORIX_STATIC_ASSERT(sizeof(QUORIX_KVX_BUFFER_DESC) == 48, "KVX buffer description size");

typedef struct {
  uint32_t IsRunning;
  uint32_t ControlBlockFound;
  uint64_t ControlBlockAddr;
  int32_t NumUpBuffers;
  int32_t NumDownBuffers;
  uint64_t NumBytesRead;    /* from up buffers */
  uint64_t NumBytesWritten; /* into down buffers */
} QUORIX_KVX_STAT;
QUORIX_STATIC_ASSERT(sizeof(QUORIX_KVX_STAT) == 40, "KVX status size");

/* ---- high-speed sampling ---- */
typedef struct {
  uint32_t Addr;
  uint32_t NumBytes;
  uint32_t Flags;
  uint32_t Dummy;
} QUORIX_HSS_MEM_BLOCK_DESC;
QUORIX_STATIC_ASSERT(sizeof(QUORIX_HSS_MEM_BLOCK_DESC) == 16, "HSS block size");
/* HSS_Read delivers whole samples: a uint32_t time stamp in microseconds of emulated time, then the
 * bytes of every block in the order given. */
#define QUORIX_HSS_MAX_BLOCKS 511
#define QUORIX_HSS_ERR_UNSPECIFIED (-1)
#define QUORIX_HSS_ERR_NO_MEMORY (-2)
#define QUORIX_HSS_ERR_TOO_MANY_BLOCKS (-3)
#define QUORIX_HSS_ERR_NOT_SUPPORTED (-4)

/* ---- power trace ---- */
#define QUORIX_POWERTRACE_CMD_SETUP 0 /* in: QUORIX_POWERTRACE_SETUP*; returns the selected frequency */
#define QUORIX_POWERTRACE_CMD_START 1
#define QUORIX_POWERTRACE_CMD_STOP 2 /* returns the samples still held */
#define QUORIX_POWERTRACE_CMD_FLUSH 3
#define QUORIX_POWERTRACE_CMD_GET_CAPS 4 /* out: QUORIX_POWERTRACE_CAPS*; 0 when supported */
#define QUORIX_POWERTRACE_CMD_GET_NUM_ITEMS 5

typedef struct {
  uint32_t SizeOfStruct; /* 12 */
  uint32_t ChannelMask;  /* channels the probe can sample */
  uint32_t Flags;        /* bit 1: values in microamperes (else milliamperes) */
} QUORIX_POWERTRACE_CAPS;
QUORIX_STATIC_ASSERT(sizeof(QUORIX_POWERTRACE_CAPS) == 12, "power caps size");

typedef struct {
  uint32_t SizeOfStruct; /* 24 */
  uint32_t ChannelMask;
  uint32_t SampleFreq; /* Hz */
  uint32_t RefSelect;
  uint32_t EnableCond;
  uint32_t Flags;
} QUORIX_POWERTRACE_SETUP;
QUORIX_STATIC_ASSERT(sizeof(QUORIX_POWERTRACE_SETUP) == 24, "power setup size");

/* One sample: time stamp in microseconds of emulated time, value in the unit of the caps flags. */
typedef struct {
  uint32_t Time_us;
  uint32_t Value;
} QUORIX_POWERTRACE_ITEM;
QUORIX_STATIC_ASSERT(sizeof(QUORIX_POWERTRACE_ITEM) == 8, "power sample size");

/* ---- registers (QUORIXARM_ReadRegs/WriteRegs) ---- */
/* Cortex-M */
#define QUORIX_ARM_REG_R0 0u  /* R0..R12 are 0..12 */
#define QUORIX_ARM_REG_SP 13u /* the active stack pointer */
#define QUORIX_ARM_REG_LR 14u
#define QUORIX_ARM_REG_PC 15u
#define QUORIX_ARM_REG_XPSR 16u
#define QUORIX_ARM_REG_MSP 17u
#define QUORIX_ARM_REG_PSP 18u
#define QUORIX_ARM_REG_PRIMASK 19u
#define QUORIX_ARM_REG_BASEPRI 20u
#define QUORIX_ARM_REG_FAULTMASK 21u
#define QUORIX_ARM_REG_CONTROL 22u
#define QUORIX_ARM_REG_FPSCR 23u
#define QUORIX_ARM_REG_S0 24u /* S0..S31 are 24..55 */
#define QUORIX_ARM_REG_COUNT 56u
/* RV32 */
#define QUORIX_RV_REG_X0 0u /* x0..x31 are 0..31 */
#define QUORIX_RV_REG_PC 32u
#define QUORIX_RV_REG_MSTATUS 33u
#define QUORIX_RV_REG_MISA 34u
#define QUORIX_RV_REG_MIE 35u
#define QUORIX_RV_REG_MTVEC 36u
#define QUORIX_RV_REG_MSCRATCH 37u
#define QUORIX_RV_REG_MEPC 38u
#define QUORIX_RV_REG_MCAUSE 39u
#define QUORIX_RV_REG_MTVAL 40u
#define QUORIX_RV_REG_MIP 41u
#define QUORIX_RV_REG_COUNT 42u

/* Vector catch mask (Cortex-M, the DEMCR VC_ bits). */
#define QUORIX_VC_CORERESET 0x001u
#define QUORIX_VC_MMERR 0x010u
#define QUORIX_VC_NOCPERR 0x020u
#define QUORIX_VC_CHKERR 0x040u
#define QUORIX_VC_STATERR 0x080u
#define QUORIX_VC_BUSERR 0x100u
#define QUORIX_VC_INTERR 0x200u
#define QUORIX_VC_HARDERR 0x400u
#define QUORIX_VC_ALL 0x7F1u

typedef void QUORIX_LOG(const char* sText);
typedef void QUORIX_STOP_NOTIFY(void* pContext);

/* ---- opening, selection and connection ---- */
int QUORIXARM_EMU_GetList(int HostIFs, QUORIXARM_EMU_CONNECT_INFO* paConnectInfo, int MaxInfos);
int QUORIXARM_SelectUSB(int Port);                    /* 0, negative when no probe has that USB address */
int QUORIXARM_EMU_SelectByUSBSN(uint32_t SerialNo);   /* 0, negative when no USB probe has that number */
char QUORIXARM_SelectIP(const char* sHost, int Port); /* 0, 1 when no probe answers at that address */
const char* QUORIXARM_Open(void);                     /* null, or the error text */
void QUORIXARM_Close(void);
char QUORIXARM_IsOpen(void);
int QUORIXARM_Connect(void); /* 0 connected */
char QUORIXARM_IsConnected(void);
/* Command text "Name=Value" or "Name args" (names case-insensitive); a non-empty answer is an error
 * text, and the result is then negative. Probe commands: device=<name>, ScriptFile=<path> (one command
 * per line, "//" and "#" comments), HideDeviceSelection=0|1, SupplyPower=0|1, SetKVXAddr <addr>,
 * SetKVXSearchRanges <addr> <size>[, <addr> <size>...], PortWidth=1|2|4, RiscvEbreakM=0|1 (RISC-V:
 * 1, the default, EBREAK in machine mode halts the core as with dcsr.ebreakm set; 0, it traps to mtvec
 * with mcause 3 for the program's own handler; kept across connections), and accepted as no-ops
 * DEVICE_SelectLoader, TraceSampleAdjust, TRACE_SetEnableTimestamps, SelectTraceSource,
 * ReadIntoTraceCache, DisableAutoUpdateFW, SuppressControlPanel, SuppressBGThread, SuppressEmuUSBDialog.
 * Simulation and fault injection, for tests:
 *   SimFailConnect[=n]      the next n QUORIXARM_Connect calls fail (default 1)
 *   SimLoseConnection       the connection is lost: QUORIXARM_IsHalted is negative until reopened
 *   SimFailEndDownload=code the next QUORIXARM_EndDownload returns the negative code, flash unchanged
 *   SimFailSetBP[=n]        the next n QUORIX_SetBPEx_64 calls return 0
 *   SimFailStep[=n]         the next n QUORIXARM_Step calls fail
 *   SimFailMemRead[=n]      the next n memory read calls (block or sized) fail
 *   SimClearFaults          forgets the faults above
 *   SimBackgroundAccess=n   the background memory access reported: 0 none, 1 native (default), 2 emulated
 *                           (read when the probe connects)
 *   SimLibVersion=n         the library version QUORIXARM_GetDLLVersion reports (default 62100)
 *   SimRealTimePacing=0|1   1 (default): emulated time never runs ahead of the wall clock
 *   SimSliceInstructions=n  instructions per emulation slice, 100 to 200000 (default 20000)
 *   SimStopNotify=0|1       1 (default): QUORIX_GetpFunc offers QUORIX_IFUNC_SET_STOP_NOTIFY; 0: it does
 *                           not and the notification installed is dropped, a probe that can only be polled
 *                           (read when the probe connects) */
int QUORIXARM_ExecCommand(const char* sIn, char* sError, int BufferSize);
/* The record of the command texts QUORIXARM_ExecCommand received, oldest first, each followed by '\n':
 * copied as far as BufferSize allows (always terminated); the length of the whole record. Simulation. */
int QUORIXARM_SimGetCommandRecord(char* sBuffer, int BufferSize);
void QUORIXARM_SimClearCommandRecord(void);
/* The probe thread hands every configuration parameter it takes over to the simulation, sValue for a text
 * parameter (else null and Value counts): the record keeps one line "<id>=<value>" per call, oldest first,
 * read like the command record. Simulation. */
void QUORIX_SimNoteConfigParam(int ParamId, int64_t Value, const char* sValue);
int QUORIX_SimGetConfigRecord(char* sBuffer, int BufferSize);
void QUORIX_SimClearConfigRecord(void);
int QUORIXARM_TIF_Select(int Interface);
void QUORIXARM_SetSpeed(uint32_t SpeedKHz); /* 0 automatic, 0xFFFF adaptive */
uint16_t QUORIXARM_GetSpeed(void);
int QUORIXARM_ConfigJTAG(int IRPre, int DRPre);
int QUORIXARM_SetCoreIndex(uint32_t CoreIndex);
int QUORIXARM_SetEndian(int BigEndian); /* previous byte order, negative when refused */
int QUORIXARM_GetHWStatus(QUORIXARM_HW_STATUS* pStat);

/* ---- logging ---- */
void QUORIXARM_SetLogFile(const char* sFilePath);
void QUORIXARM_EnableLog(QUORIX_LOG* pfLog);
void QUORIXARM_SetWarnOutHandler(QUORIX_LOG* pfWarnOut);
void QUORIXARM_SetErrorOutHandler(QUORIX_LOG* pfErrorOut);

/* ---- probe information ---- */
uint32_t QUORIXARM_GetDLLVersion(void);
int QUORIXARM_GetFirmwareString(char* s, int BufferSize);
uint32_t QUORIXARM_GetHardwareVersion(void);
int QUORIXARM_GetSN(void);
int QUORIXARM_EMU_GetProductName(char* sBuffer, int BufferSize);
int QUORIXARM_EMU_HasCapEx(int CapEx);
int QUORIXARM_ReadEmuConfigMem(uint8_t* p, uint32_t Off, uint32_t NumBytes);
int QUORIXARM_MeasureCPUSpeedEx(uint32_t RAMAddr, int PreserveMem, int AllowFail);
void* QUORIX_GetpFunc(int Index);

/* ---- device database ---- */
int QUORIXARM_DEVICE_GetIndex(const char* sDeviceName);
/* Index -1 and a null record: the number of devices. Otherwise 0, or -1 for an unknown index
 * (the record is left as it was). */
int QUORIXARM_DEVICE_GetInfo(int DeviceIndex, QUORIXARM_DEVICE_INFO* pDeviceInfo);
/* Name of the n-th flash loader (from 0) of the bank at BaseAddr; null ends the list. */
const char* QUORIX_DEVICE_GetLoaderName(int DeviceIndex, uint32_t BaseAddr, int n);
int QUORIXARM_Core2CoreName(uint32_t Core, char* sBuffer, int BufferSize);
int QUORIX_GetMemZones(QUORIX_MEM_ZONE_INFO* paZoneInfo, int MaxNumZones);

/* ---- run control ---- */
char QUORIXARM_Halt(void); /* 0 halted */
void QUORIXARM_GoEx(uint32_t MaxEmulInsts,
                    uint32_t Flags); /* -1: no limit; flag 1 steps over a breakpoint at the PC */
char QUORIXARM_Step(void);           /* 0 stepped */
int QUORIXARM_Reset(void);           /* 0: reset, core halted at the reset vector */
int QUORIXARM_IsHalted(void);        /* 1 halted, 0 running, negative: connection lost */
int QUORIXARM_GetMOEs(QUORIXARM_MOE_INFO* pInfo, int MaxNumMOEs);
#define QUORIXARM_GO_FLAG_OVERSTEP_BP 1u

/* ---- registers ---- */
int QUORIXARM_ReadRegs(const uint32_t* paRegIndex, uint64_t* paData, uint8_t* paStatus, uint32_t NumRegs);
int QUORIXARM_WriteRegs(const uint32_t* paRegIndex, const uint64_t* paData, uint8_t* paStatus,
                        uint32_t NumRegs);
uint32_t QUORIXARM_GetNumRegs(void);
const char* QUORIXARM_GetRegisterName(uint32_t RegIndex);
int QUORIXARM_GetRegisterIndex(const char* sName); /* case-insensitive; negative when unknown */
int QUORIXARM_WriteVectorCatch(uint32_t Mask);
int QUORIXARM_ReadVectorCatch(uint32_t* pMask);

/* ---- memory ---- */
/* Block transfers: bytes transferred (fewer at the end of mapped memory) or negative. */
int QUORIXARM_ReadMemEx(uint32_t Addr, uint32_t NumBytes, void* pData, uint32_t AccessWidth);
int QUORIXARM_WriteMemEx(uint32_t Addr, uint32_t NumBytes, const void* pData, uint32_t AccessWidth);
int QUORIX_ReadMemEx_64(uint64_t Addr, uint32_t NumBytes, void* pData, uint32_t AccessWidth);
int QUORIX_WriteMemEx_64(uint64_t Addr, uint32_t NumBytes, const void* pData, uint32_t AccessWidth);
int QUORIX_ReadMemZonedEx_64(uint64_t Addr, uint32_t NumBytes, void* pData, uint32_t AccessWidth,
                             const char* sZone);
int QUORIX_WriteMemZonedEx_64(uint64_t Addr, uint32_t NumBytes, const void* pData, uint32_t AccessWidth,
                              const char* sZone);
/* Sized reads: the number of items read (from the first), a status byte per item (0 read). */
int QUORIXARM_ReadMemU8(uint32_t Addr, uint32_t NumItems, uint8_t* pData, uint8_t* pStatus);
int QUORIXARM_ReadMemU16(uint32_t Addr, uint32_t NumItems, uint16_t* pData, uint8_t* pStatus);
int QUORIXARM_ReadMemU32(uint32_t Addr, uint32_t NumItems, uint32_t* pData, uint8_t* pStatus);
int QUORIXARM_ReadMemU64(uint32_t Addr, uint32_t NumItems, uint64_t* pData, uint8_t* pStatus);
int QUORIX_ReadMemU8_64(uint64_t Addr, uint32_t NumItems, uint8_t* pData, uint8_t* pStatus);
int QUORIX_ReadMemU16_64(uint64_t Addr, uint32_t NumItems, uint16_t* pData, uint8_t* pStatus);
int QUORIX_ReadMemU32_64(uint64_t Addr, uint32_t NumItems, uint32_t* pData, uint8_t* pStatus);
int QUORIX_ReadMemU64_64(uint64_t Addr, uint32_t NumItems, uint64_t* pData, uint8_t* pStatus);
int QUORIX_ReadMemU16Zoned_64(uint64_t Addr, uint32_t NumItems, uint16_t* pData, uint8_t* pStatus,
                              const char* sZone);
int QUORIX_ReadMemU32Zoned_64(uint64_t Addr, uint32_t NumItems, uint32_t* pData, uint8_t* pStatus,
                              const char* sZone);
/* Sized writes of one item: 0 written, negative failed. */
int QUORIXARM_WriteU8(uint32_t Addr, uint8_t Data);
int QUORIXARM_WriteU16(uint32_t Addr, uint16_t Data);
int QUORIXARM_WriteU32(uint32_t Addr, uint32_t Data);
int QUORIXARM_WriteU64(uint32_t Addr, uint64_t Data);
int QUORIX_WriteU8(uint64_t Addr, uint8_t Data);
int QUORIX_WriteU16_64(uint64_t Addr, uint16_t Data);
int QUORIX_WriteU32_64(uint64_t Addr, uint32_t Data);
int QUORIX_WriteU64_64(uint64_t Addr, uint64_t Data);
int QUORIX_WriteU16Zoned_64(uint64_t Addr, uint16_t Data, const char* sZone);
int QUORIX_WriteU32Zoned_64(uint64_t Addr, uint32_t Data, const char* sZone);
/* Flash is written only between BeginDownload and EndDownload; EndDownload programs it and returns
 * 0 or a negative error code. */
int QUORIXARM_BeginDownload(uint32_t Flags);
int QUORIXARM_EndDownload(void);
int QUORIX_EraseChip(void);

/* ---- breakpoints and data events ---- */
int QUORIX_SetBPEx_64(uint64_t Addr, uint32_t Type); /* handle, 0 failed */
int QUORIXARM_ClrBPEx(int BPHandle);                 /* 0; -1 (all ones) clears every breakpoint */
int QUORIXARM_FindBP(uint32_t Addr);                 /* handle or 0 */
/* Index -1: the breakpoint whose handle is in the record; otherwise the index-th breakpoint.
 * Returns the number of breakpoints, negative on failure. */
int QUORIXARM_GetBPInfoEx(int iBP, QUORIXARM_BP_INFO* pInfo);
int QUORIXARM_EnableSoftBPs(char Enable);
int QUORIXARM_SetDataEvent(QUORIXARM_DATA_EVENT* pEvent, uint32_t* pHandle); /* 0 or QUORIXARM_EVENT_ERR_ */
int QUORIXARM_ClrDataEvent(uint32_t Handle); /* 0; all ones clears every data event */
/* Index -1: only the count; otherwise fills the index-th data event. Returns the number of data
 * events, negative on failure. */
int QUORIXARM_GetWPInfoEx(int iWP, QUORIXARM_WP_INFO* pInfo);

/* ---- simple instruction trace ---- */
int QUORIX_STRACE_Config(const char* sConfig);
int QUORIX_STRACE_Control(uint32_t Cmd, void* pData);
int QUORIX_STRACE_Start(void);
int QUORIX_STRACE_Stop(void);
/* Newest first; each read continues with older instructions not yet read. */
int QUORIX_STRACE_Read(uint32_t* paItem, uint32_t NumItems);
int QUORIX_STRACE_ReadEx(uint32_t* paItem, uint32_t NumItems, QUORIX_STRACE_TIMESTAMP_INFO* paTimestamp,
                         int* pNumTimestamps, uint32_t Flags);
/* NumItems = 2 (n + 1): n fetch counts for the 2-byte positions from Addr, the total, then n skip
 * counts and their total. Returns the number of entries written. */
int QUORIX_STRACE_GetInstStats(void* paItem, uint32_t Addr, uint32_t NumItems, uint32_t SizeOfStruct,
                               uint32_t Type);
int QUORIXARM_RAWTRACE_Control(uint32_t Cmd, void* pData); /* cmd 4: uint32_t caps, bit 5 streaming */

/* ---- SWO ---- */
int QUORIXARM_SWO_Control(uint32_t Cmd, void* pData);
int QUORIXARM_SWO_EnableTarget(uint32_t CPUSpeed, uint32_t SWOSpeed, int Mode, uint32_t PortMask);
int QUORIXARM_SWO_DisableTarget(uint32_t PortMask);
/* Copies the port's bytes without removing them; QUORIXARM_SWO_Control(FLUSH, &n) removes n. */
int QUORIXARM_SWO_ReadStimulus(int Port, uint8_t* pData, uint32_t NumBytes);
int QUORIXARM_SWO_GetCompatibleSpeeds(uint32_t CPUSpeed, uint32_t MaxSWOSpeed, uint32_t* paSWOSpeed,
                                      uint32_t NumEntries);

/* ---- KVX ---- */
int QUORIX_KVX_Control(uint32_t Cmd, void* p);
int QUORIX_KVX_Read(uint32_t BufferIndex, void* pBuffer, uint32_t BufferSize);
int QUORIX_KVX_Write(uint32_t BufferIndex, const void* pBuffer, uint32_t BufferSize);

/* ---- high-speed sampling ---- */
int QUORIX_HSS_Start(QUORIX_HSS_MEM_BLOCK_DESC* paDesc, int NumBlocks, int Period_us, int Flags);
int QUORIX_HSS_Stop(void);
int QUORIX_HSS_Read(void* pBuffer, uint32_t BufferSize);

/* ---- power trace ---- */
int QUORIX_POWERTRACE_Control(int Cmd, void* pIn, void* pOut);
int QUORIX_POWERTRACE_Read(void* paData, uint32_t NumItems); /* QUORIX_POWERTRACE_ITEM records */

#ifdef __cplusplus
}
#endif

#endif
