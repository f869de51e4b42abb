/* The boundary between the debugger and a core support plug-in: the four exports (and one optional
 * export), the plug-in's function table, the host's function table and every record that crosses between
 * them.
 *
 * Plain C so that a plug-in can be built from this header alone (it includes nothing of the
 * project). Every record has fixed-width fields and a checked size; pointers are 8 bytes. */
#ifndef CORVANE_CORE_PLUGIN_API_H
#define CORVANE_CORE_PLUGIN_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define CORE_PLUGIN_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#define CORE_PLUGIN_EXTERN_C extern "C"
#else
#define CORE_PLUGIN_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#define CORE_PLUGIN_EXTERN_C
#endif

CORE_PLUGIN_STATIC_ASSERT(sizeof(void*) == 8, "the plug-in records assume 8-byte pointers");

/* ---- exports ---------------------------------------------------------------------------------- */

#define CORE_PLUGIN_EXPORT_GET_API "CORE_PLUGIN_GetAPI"
#define CORE_PLUGIN_EXPORT_SET_API "CORE_PLUGIN_SetAPI"
#define CORE_PLUGIN_EXPORT_GET_VERSION "CORE_PLUGIN_GetVersion"
#define CORE_PLUGIN_EXPORT_GET_NAME "CORE_PLUGIN_GetName"
/* Optional: DecodeInst and GetInstAsmText of one instruction from one decode (see its signature). */
#define CORE_PLUGIN_EXPORT_DECODE_INST_TEXT "CORE_PLUGIN_DecodeInstText"
/* Optional: non-zero when DecodeInst, GetInstAsmText, GetDataAsmText and DecodeInstText may run on several
   threads at once (CORE_PLUGIN_DECODES_CONCURRENTLY_FUNC). */
#define CORE_PLUGIN_EXPORT_DECODES_CONCURRENTLY "CORE_PLUGIN_DecodesConcurrently"

#define CORE_PLUGIN_API_SIZE 360u     /* 45 entries */
#define CORE_PLUGIN_HOST_API_SIZE 72u /* 9 entries */
#define CORE_STATIC_INFO_SIZE 96u
#define CORE_REG_BITMAP_MAX 36u
#define CORE_UNWIND_RULE_SIZE 168u

/* ---- records ---------------------------------------------------------------------------------- */

/* Configuration block handed to Init and Reconfigure (2064 bytes). */
typedef struct CORE_CONFIG {
  uint32_t CoreId;         /* top byte: core family; 0 or negative (as I32): no known device */
  uint32_t DataEndian;     /* 1 big-endian, otherwise little-endian */
  uint32_t CodeEndian;     /* 1 big-endian, otherwise little-endian */
  uint32_t DasmFlags;      /* see CORE_DASM_FLAG_* */
  char acPluginPath[2048]; /* NUL-terminated */
} CORE_CONFIG;
typedef CORE_CONFIG CORE_PLUGIN_CONFIG;
CORE_PLUGIN_STATIC_ASSERT(sizeof(CORE_CONFIG) == 2064, "CORE_CONFIG size");

/* Set when the register-name format preference is 0 (its default): the assembler's names sp, lr,
 * pc, sl, fp, ip; clear: r0-r15 throughout. */
#define CORE_DASM_FLAG_STD_REG_NAMES 0x4u
#define CORE_DASM_FLAG_NUMERIC_REG_NAMES CORE_DASM_FLAG_STD_REG_NAMES /* earlier spelling of the same bit */
#define CORE_DASM_FLAG_PSEUDO_INSTS 0x8u /* prefer pseudo instructions where the core has them */

/* Static core description (96 bytes). */
typedef struct CORE_STATIC_INFO {
  uint32_t PointerSize;   /* default address size outside the program image */
  uint32_t AddrSize;      /* address size in bytes; 0 until a plug-in is initialised */
  uint32_t RegCount;      /* number of debugger registers; not 0 */
  uint32_t RegSize;       /* 1..8 */
  uint32_t PCRegSize;     /* at most 8 */
  uint32_t SPRegSize;     /* at most 8 */
  uint32_t aReserved[8];  /* not read by the host */
  uint32_t InstAlignment; /* never 0 once validated */
  uint32_t MinInstLen;    /* 1..MaxInstLen */
  uint32_t MaxInstLen;
  uint32_t MaxMnemonicLen;
  uint32_t MaxProbeRegIndex;  /* size - 1 of the reverse register map and the register value caches */
  uint32_t MaxUnwindRegIndex; /* below RegCount; registers per frame cell = this + 1 */
  uint32_t RegBitmapLen;      /* valid bytes of the CORE_INST_INFO bitmaps, at most 36 */
  uint32_t SPRegIndex;
  uint32_t LRRegIndex;
  uint32_t PCRegIndex;
} CORE_STATIC_INFO;
CORE_PLUGIN_STATIC_ASSERT(sizeof(CORE_STATIC_INFO) == 96, "CORE_STATIC_INFO size");
CORE_PLUGIN_STATIC_ASSERT(offsetof(CORE_STATIC_INFO, InstAlignment) == 56, "CORE_STATIC_INFO layout");
CORE_PLUGIN_STATIC_ASSERT(offsetof(CORE_STATIC_INFO, PCRegIndex) == 92, "CORE_STATIC_INFO layout");

/* Instruction-information record (112 bytes). */
typedef struct CORE_INST_INFO {
  uint32_t Mode;       /* instruction-set mode the decoder used */
  uint32_t Size;       /* bytes; 0: no instruction */
  uint64_t AccessAddr; /* branch target, address of the pointer to it, or accessed address */
  int32_t StackAdjust; /* change of SP by this instruction; negative when the stack grows */
  uint32_t Flags;      /* CORE_INST_FLAG_* */
  uint32_t RegFlags;   /* CORE_INST_REGFX_* */
  uint8_t abRegsRead[CORE_REG_BITMAP_MAX]; /* bit n of byte n / 8: debugger register n */
  uint8_t abRegsWritten[CORE_REG_BITMAP_MAX];
  uint8_t aReserved[4];
  int64_t Operand; /* SP change of a stack adjustment; SP-relative offset of a store */
} CORE_INST_INFO;
CORE_PLUGIN_STATIC_ASSERT(sizeof(CORE_INST_INFO) == 112, "CORE_INST_INFO size");
CORE_PLUGIN_STATIC_ASSERT(offsetof(CORE_INST_INFO, abRegsRead) == 28, "CORE_INST_INFO layout");
CORE_PLUGIN_STATIC_ASSERT(offsetof(CORE_INST_INFO, abRegsWritten) == 64, "CORE_INST_INFO layout");
CORE_PLUGIN_STATIC_ASSERT(offsetof(CORE_INST_INFO, Operand) == 104, "CORE_INST_INFO layout");

#define CORE_INST_FLAG_DECODED 0x1u   /* set by the host when DecodeInst answers 0 */
#define CORE_INST_FLAG_BRANCH 0x2u    /* changes the flow of control */
#define CORE_INST_FLAG_EXC_ENTRY 0x4u /* a following trace discontinuity is an exception entry */
#define CORE_INST_FLAG_JUMP 0x8u      /* trace analysis treats it like a branch on a matching target */
#define CORE_INST_FLAG_CALL 0x10u
#define CORE_INST_FLAG_RETURN 0x20u
#define CORE_INST_FLAG_INDIRECT 0x40u   /* the target is the pointer-sized value at AccessAddr */
#define CORE_INST_FLAG_ADDR_KNOWN 0x80u /* AccessAddr holds a statically known target or address */
#define CORE_INST_FLAG_SKIP_ON_RESUME 0x100u
#define CORE_INST_FLAG_ENDS_STEP 0x200u   /* ends a source-line step-over walk like a branch */
#define CORE_INST_FLAG_NOT_INST 0x400u    /* data, skipped by the disassembly view and code profile */
#define CORE_INST_FLAG_CONDITIONAL 0x800u /* the fall-through is a further successor */
#define CORE_INST_FLAG_NOP 0x1000u /* a no-operation instruction (padding the code profile leaves out) */

#define CORE_INST_REGFX_DESCRIBED 0x1u    /* bitmaps and operand are valid */
#define CORE_INST_REGFX_TABLE_BRANCH 0x2u /* target from a table of offsets after the instruction */
#define CORE_INST_REGFX_TABLE_HALF 0x4u   /* table entries are halfwords, else bytes */
#define CORE_INST_REGFX_WRITES_REGS 0x8u
#define CORE_INST_REGFX_STACK_FORM 0x20u /* push, pop or stack adjustment */
#define CORE_INST_REGFX_STORE 0x40u

/* DecodeInst results. */
#define CORE_DECODE_OK 0
#define CORE_DECODE_NOT_DECODED 1 /* a disassembly script may still describe it */
#define CORE_DECODE_NO_INST 2     /* no instruction starts at the address */

/* One unwind rule (168 bytes): where the caller's value of a register is. Same layout as the
 * debugger's two-piece location record; rules use the first piece only. */
typedef struct CORE_UNWIND_RULE_PIECE {
  uint32_t Kind; /* CORE_UNWIND_KIND_* */
  uint32_t aPad0;
  uint64_t Address;
  uint64_t Size;
  uint32_t Reg; /* debugger register number, or CORE_UNWIND_REG_* */
  uint32_t aPad1;
  int64_t Offset;
  uint8_t aValue[8];
  uint32_t NestedKind;
  uint32_t aPad2;
  uint64_t NestedAddress;
  uint64_t NestedReg;
  int64_t NestedOffset;
} CORE_UNWIND_RULE_PIECE;
typedef struct CORE_UNWIND_RULE {
  uint32_t Count; /* pieces in use: 0, 1 or 2 */
  uint32_t aPad;
  CORE_UNWIND_RULE_PIECE aPiece[2];
} CORE_UNWIND_RULE;
CORE_PLUGIN_STATIC_ASSERT(sizeof(CORE_UNWIND_RULE_PIECE) == 80, "CORE_UNWIND_RULE_PIECE size");
CORE_PLUGIN_STATIC_ASSERT(sizeof(CORE_UNWIND_RULE) == CORE_UNWIND_RULE_SIZE, "CORE_UNWIND_RULE size");

#define CORE_UNWIND_KIND_NONE 0u           /* caller's value unavailable */
#define CORE_UNWIND_KIND_ADDR 2u           /* caller's value in memory at Address */
#define CORE_UNWIND_KIND_REG 4u            /* caller's value is register Reg of this frame */
#define CORE_UNWIND_KIND_REG_OFFSET 5u     /* caller's value is Reg + Offset */
#define CORE_UNWIND_KIND_CFA_OFFSET 9u     /* caller's value is CFA + Offset */
#define CORE_UNWIND_KIND_MEM_SP_OFFSET 10u /* caller's value in memory at this frame's SP + Offset */
#define CORE_UNWIND_KIND_MEM_CFA_OFFSET 12u
#define CORE_UNWIND_REG_UNDEFINED 1034u
#define CORE_UNWIND_REG_SAME_VALUE 1035u

/* One cell of the per-frame register table. */
typedef struct CORE_FRAME_REGS {
  uint32_t Level; /* the cell's frame level; first field, read through a level pointer */
  uint32_t aPad;
  uint64_t FuncStart;
  uint64_t FuncEnd; /* start + size, all ones on overflow */
  uint32_t RegCount;
  uint32_t ValueWidth;       /* always 8 */
  uint8_t* pValues;          /* RegCount x ValueWidth bytes, little-endian */
  uint8_t* pStatus;          /* per register: 0 known, 1 unknown, 3 not read */
  CORE_UNWIND_RULE* paRules; /* one per register */
} CORE_FRAME_REGS;
CORE_PLUGIN_STATIC_ASSERT(sizeof(CORE_FRAME_REGS) == 56, "CORE_FRAME_REGS size");
CORE_PLUGIN_STATIC_ASSERT(offsetof(CORE_FRAME_REGS, Level) == 0, "CORE_FRAME_REGS layout");

/* In/out record of UnwindFrame (40 bytes). */
typedef struct CORE_UNWIND_RESULT {
  uint32_t RuleCount;       /* in: the frame's unwindable register count */
  uint32_t RulesObtained;   /* in: 0 */
  uint8_t StackSwitch;      /* out */
  uint8_t AdjustReturnAddr; /* out: the return address is advanced by the instruction size there */
  uint8_t aZero[6];
  uint64_t SP;               /* in all ones; out a replacement SP of the frame */
  uint64_t PC;               /* in all ones; out a replacement PC of the frame */
  CORE_UNWIND_RULE* paRules; /* the frame cell's rules, zeroed by the caller */
} CORE_UNWIND_RESULT;
CORE_PLUGIN_STATIC_ASSERT(sizeof(CORE_UNWIND_RESULT) == 40, "CORE_UNWIND_RESULT size");
CORE_PLUGIN_STATIC_ASSERT(offsetof(CORE_UNWIND_RESULT, SP) == 16, "CORE_UNWIND_RESULT layout");

/* Vector-catch record of GetVectorCatchInfo (32 bytes). */
typedef struct CORE_VECTOR_CATCH_INFO {
  uint32_t Index;
  uint32_t CatchMask;   /* bit i set: catch i enabled */
  uint32_t InitialMask; /* the catches to arm once the plug-in is loaded */
  uint32_t Bit;         /* the catch's bit number in the target's catch register */
  const char* sName;
  const char* sDescription;
} CORE_VECTOR_CATCH_INFO;
CORE_PLUGIN_STATIC_ASSERT(sizeof(CORE_VECTOR_CATCH_INFO) == 32, "CORE_VECTOR_CATCH_INFO size");
CORE_PLUGIN_STATIC_ASSERT(offsetof(CORE_VECTOR_CATCH_INFO, sName) == 16, "CORE_VECTOR_CATCH_INFO layout");

/* Script constant of GetScriptConst (24 bytes). */
typedef struct CORE_SCRIPT_CONST {
  uint32_t Value;
  uint8_t IsWizardChoice; /* offered by the new-project wizard */
  uint8_t aPad[3];
  const char* sText;  /* display text */
  const char* sIdent; /* identifier in the project-script language */
} CORE_SCRIPT_CONST;
CORE_PLUGIN_STATIC_ASSERT(sizeof(CORE_SCRIPT_CONST) == 24, "CORE_SCRIPT_CONST size");

/* C type record of GetTypeInfo (16 bytes, zeroed by the caller); same layout as the host's
 * C type query record. */
typedef struct CORE_TYPE_INFO {
  uint32_t Reserved;
  uint32_t ByteSize;
  int32_t Attribute;
  uint8_t IsSigned;
  uint8_t aFill[3];
} CORE_TYPE_INFO;
CORE_PLUGIN_STATIC_ASSERT(sizeof(CORE_TYPE_INFO) == 16, "CORE_TYPE_INFO size");

/* Instruction-set bits that GetBPTypeFlags answers; the probe library takes them from the low nibble of
 * its breakpoint type word. */
#define CORE_BP_FLAG_ARM 0x1u
#define CORE_BP_FLAG_THUMB 0x2u

/* Core-family defaults for a new project (GetCoreDefaults); also the initial-register record handed to
 * GetEventHandlerBody. */
typedef struct CORE_DEFAULTS {
  uint32_t PCChoice;      /* initial PC after download and reset */
  uint32_t SPChoice;      /* initial stack pointer */
  char acPCLocation[512]; /* with PC choices 3 and 4 */
  char acSPLocation[512]; /* with SP choices 3 and 4 */
} CORE_DEFAULTS;
CORE_PLUGIN_STATIC_ASSERT(sizeof(CORE_DEFAULTS) == 1032, "CORE_DEFAULTS size");
/* The same record under the name the project layer gives it: the initial-register record of a new
 * project, filled by whoever creates the project and handed on to GetEventHandlerBody. */
typedef CORE_DEFAULTS CORE_SCRIPT_FUNC_PARAS;

/* The exception description of function-table entry 15: texts 8-bit and NUL-terminated within their
 * fields. Register names are separated by "," and may be dotted paths of the register tree. */
typedef struct TARGET_EXCEPTION_INFO {
  uint8_t Present; /* non-zero when the record describes an exception */
  char acTitle[100];
  char acDescription[2048]; /* may hold line breaks */
  char acRegisterNames[1024];
} TARGET_EXCEPTION_INFO;
CORE_PLUGIN_STATIC_ASSERT(sizeof(TARGET_EXCEPTION_INFO) == 3173, "TARGET_EXCEPTION_INFO size");

/* ---- the plug-in's function table (45 entries, 360 bytes) ------------------------------------ */

typedef struct CORE_PLUGIN_API {
  int (*pfInit)(const CORE_CONFIG* pConfig);        /* 0 */
  void (*pfReserved1)(void);                        /* 1: never called */
  int (*pfReconfigure)(const CORE_CONFIG* pConfig); /* 2 */
  int (*pfReadRegs)(uint32_t NumRegs, const uint32_t* paProbeRegIndex, uint32_t NumBytes, uint64_t* paValues,
                    uint8_t* paError); /* 3 */
  int (*pfWriteRegs)(uint32_t NumRegs, const uint32_t* paProbeRegIndex, uint32_t NumBytes,
                     const uint64_t* paValues, uint8_t* paError);                     /* 4 */
  int (*pfReadSysReg)(const char* sName, uint32_t NumBytes, uint64_t* pValue);        /* 5 */
  int (*pfWriteSysReg)(const char* sName, uint32_t NumBytes, const uint64_t* pValue); /* 6 */
  int (*pfGetVectorCatchInfo)(uint32_t Index, CORE_VECTOR_CATCH_INFO* pInfo);         /* 7 */
  int (*pfSetVectorCatch)(uint32_t Mask);                                             /* 8 */
  int (*pfGetStaticInfo)(CORE_STATIC_INFO* pInfo, uint32_t Size);                     /* 9 */
  int (*pfGetActiveRegGroup)(uint32_t* pGroup);                                       /* 10 */
  int (*pfGetDisasmState)(int32_t* pState);                                           /* 11 */
  int32_t (*pfGetBPTypeFlags)(uint32_t Mode, uint64_t Addr);                          /* 12 */
  int (*pfUnwindFrame)(CORE_FRAME_REGS* pFrame, CORE_UNWIND_RESULT* pResult);         /* 13 */
  int (*pfDecodeInst)(uint32_t Mode, uint64_t Addr, CORE_INST_INFO* pInfo);           /* 14 */
  /* fills a TARGET_EXCEPTION_INFO of TextSize bytes (at least its size) */
  int (*pfGetExceptionText)(char* sText, uint32_t TextSize);                                        /* 15 */
  int (*pfGetScriptConst)(int32_t Index, CORE_SCRIPT_CONST* pConst);                                /* 16 */
  int32_t (*pfGetProbeRegIndex)(uint32_t RegIndex);                                                 /* 17 */
  int (*pfGetRegGroupName)(uint32_t Group, char* sText, uint32_t TextSize);                         /* 18 */
  int (*pfGetCoreName)(uint32_t CoreId, char* sText, uint32_t TextSize);                            /* 19 */
  int (*pfGetRegFileName)(uint32_t CoreId, char* sText, uint32_t TextSize);                         /* 20 */
  int (*pfGetFrameFunctionText)(const CORE_FRAME_REGS* pFrame, char* sText, uint32_t TextSize);     /* 21 */
  int (*pfGetInstText)(uint32_t Mode, uint64_t Addr, uint8_t Size, char* sText, uint32_t TextSize); /* 22 */
  int (*pfGetInstAsmText)(uint32_t Mode, uint64_t Addr, uint8_t Size, char* sText,
                          uint32_t TextSize);                                                     /* 23 */
  int (*pfGetDataText)(uint64_t Addr, uint32_t Size, char* sText, uint32_t TextSize);             /* 24 */
  int (*pfGetDataAsmText)(uint64_t Addr, uint32_t Size, char* sText, uint32_t TextSize);          /* 25 */
  int (*pfGetEventHandlerBody)(uint32_t EventId, void* pContext, char* sText, uint32_t TextSize); /* 26 */
  int (*pfGetMappingSymbolPrefix)(char* sText, uint32_t TextSize);                                /* 27 */
  int (*pfTranslateMappingSymbol)(const char* sName, uint8_t* pIsData, char* sText,
                                  uint32_t TextSize);                                 /* 28 */
  int (*pfClassifyCodeAddr)(uint64_t Addr, uint64_t VectorTableAddr, int32_t* pKind); /* 29 */
  int (*pfGetProgramInfo)(uint32_t HeaderSize, const uint8_t* pElfHeader, uint32_t* pDataEndian,
                          int32_t* pCodeEndian);                                          /* 30 */
  int (*pfCheckProgramHeader)(uint32_t HeaderSize, const uint8_t* pElfHeader);            /* 31 */
  int (*pfGetTypeInfo)(uint32_t ElfClass, uint32_t BaseType, CORE_TYPE_INFO* pInfo);      /* 32 */
  int (*pfOnAfterTargetConnect)(uint8_t HandlerDefined);                                  /* 33 */
  int (*pfOnBeforeTargetDisconnect)(uint8_t HandlerDefined);                              /* 34 */
  int (*pfOnAfterTargetResetOrDownload)(uint8_t HandlerDefined);                          /* 35 */
  int (*pfOnAfterTargetHalt)(uint8_t HandlerDefined);                                     /* 36 */
  int (*pfOnBeforeTargetResume)(uint8_t HandlerDefined);                                  /* 37 */
  int (*pfInitSemihosting)(const char* sText);                                            /* 38 */
  int (*pfDeinitSemihosting)(void);                                                       /* 39 */
  int (*pfCheckSemihostingHalt)(uint64_t PC, uint64_t* pOperation, uint64_t* pParameter); /* 40 */
  int (*pfCompleteSemihostingOp)(uint64_t Result);                                        /* 41 */
  const char* (*pfDescribeSemihostingTrap)(void);                                         /* 42 */
  int (*pfOnTimelineHalt)(void* pTimelineState);                                          /* 43 */
  int (*pfGetCoreDefaults)(uint32_t CoreFamily, CORE_DEFAULTS* pDefaults);                /* 44 */
} CORE_PLUGIN_API;
CORE_PLUGIN_STATIC_ASSERT(sizeof(CORE_PLUGIN_API) == CORE_PLUGIN_API_SIZE, "CORE_PLUGIN_API size");
CORE_PLUGIN_STATIC_ASSERT(offsetof(CORE_PLUGIN_API, pfGetStaticInfo) == 9 * 8, "CORE_PLUGIN_API layout");
CORE_PLUGIN_STATIC_ASSERT(offsetof(CORE_PLUGIN_API, pfDecodeInst) == 14 * 8, "CORE_PLUGIN_API layout");
CORE_PLUGIN_STATIC_ASSERT(offsetof(CORE_PLUGIN_API, pfGetTypeInfo) == 32 * 8, "CORE_PLUGIN_API layout");
CORE_PLUGIN_STATIC_ASSERT(offsetof(CORE_PLUGIN_API, pfGetCoreDefaults) == 44 * 8, "CORE_PLUGIN_API layout");

/* CheckSemihostingHalt results. */
#define CORE_SEMIHOST_REQUEST 1 /* pass the operation to the GUI */
#define CORE_SEMIHOST_HANDLED 3
#define CORE_SEMIHOST_REQUEST_NO_OP 4

/* ---- the host's function table (9 entries, 72 bytes) ----------------------------------------- */

/* Entries return 0 (or a non-negative value) on success and -1 on failure. Entries 2 and 8 follow
 * the host's own definition: 2 gives the symbol that the value stored at the address designates
 * (its address, not an offset); 8 the code range with instruction information that holds the
 * address. */
typedef struct CORE_PLUGIN_HOST_API {
  int (*pfGetMappingSymbolAt)(uint64_t Addr, const char** psName, uint64_t* pStart, uint64_t* pEnd); /* 0 */
  int (*pfGetSymbolByAddr)(uint64_t Addr, const char** psName, uint64_t* pOffset);                   /* 1 */
  int (*pfGetPointedSymbol)(uint64_t Addr, const char** psName, uint64_t* pSymbolAddr);              /* 2 */
  int (*pfReadMem)(uint64_t Addr, uint32_t NumBytes, void* pData);                                   /* 3 */
  int (*pfReadImage)(uint64_t Addr, uint32_t NumBytes, void* pData);                                 /* 4 */
  int (*pfGetFrameRegTables)(CORE_FRAME_REGS** ppTables);                                            /* 5 */
  /* level: a pointer to a frame level, e.g. &pFrame->Level of a cell. */
  int (*pfReadFrameReg)(const int32_t* pLevel, int32_t RegIndex, int32_t NumBytes, void* pData); /* 6 */
  int (*pfLog)(const char* sText, int32_t Kind);                           /* 7: 0 error, 1 warning, 2 info */
  int (*pfFindCodeRange)(uint64_t Addr, uint64_t* pStart, uint64_t* pEnd); /* 8 */
} CORE_PLUGIN_HOST_API;
CORE_PLUGIN_STATIC_ASSERT(sizeof(CORE_PLUGIN_HOST_API) == CORE_PLUGIN_HOST_API_SIZE,
                          "CORE_PLUGIN_HOST_API size");

#define CORE_LOG_ERROR 0
#define CORE_LOG_WARNING 1
#define CORE_LOG_INFO 2

/* The two disassembly-script hooks, kept and called by the host's core layer. */
typedef struct CORE_PLUGIN_DASM_HOOKS {
  int (*pfPrintInstViaScript)(uint64_t Addr, uint32_t InstSize, uint32_t Mode, uint8_t Override, char* sText,
                              uint32_t TextSize);
  int (*pfGetInstInfoViaScript)(uint64_t Addr, uint32_t InstSize, uint32_t Mode, uint8_t Override,
                                CORE_INST_INFO* pInfo);
} CORE_PLUGIN_DASM_HOOKS;
CORE_PLUGIN_STATIC_ASSERT(sizeof(CORE_PLUGIN_DASM_HOOKS) == 16, "CORE_PLUGIN_DASM_HOOKS size");

/* ---- export signatures ------------------------------------------------------------------------ */

typedef int (*CORE_PLUGIN_GET_API_FUNC)(CORE_PLUGIN_API* pAPI, uint32_t Size, uint32_t CoreId);
typedef int (*CORE_PLUGIN_SET_API_FUNC)(const CORE_PLUGIN_HOST_API* pHostAPI, uint32_t Size);
typedef uint32_t (*CORE_PLUGIN_GET_VERSION_FUNC)(void); /* major * 10000 + minor * 100 + patch */
typedef const char* (*CORE_PLUGIN_GET_NAME_FUNC)(void);
/* The optional export: answers what GetInstAsmText(Mode, Addr, Size, sText, TextSize) answers and fills
 * *pInfo and *pDecodeResult as DecodeInst(Mode, Addr, pInfo) would, from one decode. A host without it
 * makes the two calls. */
typedef int (*CORE_PLUGIN_DECODES_CONCURRENTLY_FUNC)(void);
typedef int (*CORE_PLUGIN_DECODE_INST_TEXT_FUNC)(uint32_t Mode, uint64_t Addr, uint8_t Size, char* sText,
                                                 uint32_t TextSize, CORE_INST_INFO* pInfo,
                                                 int32_t* pDecodeResult);

#endif /* CORVANE_CORE_PLUGIN_API_H */
