// Core support layer: the bridge to the core support plug-in (loading, table exchange, the static core
// description and its digest), the per-frame register table, the program image, the code map and the
// register value caches. C style: module state, integer results, no lock of its own (loading and
// reconfiguring run under the device API lock).
#pragma once

#include "core/core_plugin_api.h"
#include "core/inst_store.h"
#include "core/mem_cache.h"
#include "foundation/types.h"

struct DEVICE_SESSION_HOOKS;
struct ELF_FILE;
struct ELFW_SERVICE_HOOKS;
struct LOAD_SEGMENT;  // foundation/data_file.h: kept out of this header, which the ELF module includes

// One segment of the program image; the same record the symbol store and the data-file readers hand over.
typedef LOAD_SEGMENT CORE_IMAGE_SEGMENT;

namespace Core {

// ---- static description and digest -------------------------------------------------------------

// The static description of the loaded plug-in; all zero until a plug-in was loaded or reset.
CORE_STATIC_INFO& GetStaticInfo();

// Instruction alignment in bytes currently applied: 1 until InstallCoreCallbacks first runs; never 0.
U32 GetInstAlignment();
U32 GetSPRegIndex();
U32 GetPCRegIndex();

// True while a core support plug-in is initialised.
bool IsInitialized();

// ---- the plug-in bridge ---------------------------------------------------------------------------

// Loads the library the block names, checks its exports and exchanges the tables, then runs its Init.
// 0, or -1 with the library unloaded and all pointers cleared.
int LoadPlugin(CORE_CONFIG* config);
// An export of the loaded library; null after reporting.
void* GetPluginExport(const char* name);
// 0, or -1 after reporting the first problem of the static description.
int ValidateCoreInfo();
// Installs the digest, the mapping tables, the store and cache back-ends, the per-frame register table
// and the register value caches. 0.
int InstallCoreCallbacks();
int ResetCaches();
int ReleaseCaches();
// Unloads the plug-in and clears all module state. 0.
int ResetCoreInfo();
// Rebuilds the forward and reverse register index maps from the plug-in. 0.
int BuildRegIndexMap();

// The host table, the module log function and the script hooks for the next LoadPlugin.
void SetHostTables(const CORE_PLUGIN_HOST_API* host, const CORE_PLUGIN_DASM_HOOKS* hooks);
// The module's copy of the configuration block.
CORE_CONFIG& GetConfig();
// The plug-in table; entries may be null.
const CORE_PLUGIN_API& GetPluginAPI();
const CORE_PLUGIN_HOST_API* GetHostAPI();
const CORE_PLUGIN_DASM_HOOKS* GetDasmHooks();
// The plug-in's optional one-decode text and record entry; null when the plug-in lacks it.
CORE_PLUGIN_DECODE_INST_TEXT_FUNC GetDecodeInstText();
// Whether the plug-in's decode and text entries may run on several threads at once (its optional export).
bool PluginDecodesConcurrently();
// Marks the module initialised (the plug-in host's last step of initialisation).
void SetInitialized(bool initialized);
// Allocates the forward register map, the unwind rules and the spare register cell for the register
// count of the static description. 0, -1 on allocation failure.
int AllocRegisterTables();
// The module log: (text, kind 0 error, 1 warning, 2 information); nothing without a log function.
void LogMsg(const char* text, int kind);

// The installed back-ends; null while none is installed.
const INST_STORE_OPS* GetInstStore();
const MEM_CACHE_OPS* GetMemCache();

// Busy flag of the analysis pass; the host's symbol look-ups answer -1 while it is set.
bool IsAnalyzing();
void SetAnalyzing(bool busy);
// Sum of the instruction sizes added by the analysis pass since the last reset.
U64& AnalyzedBytes();

// Register index maps. Forward: per debugger register the probe register index (all ones unmapped).
// Reverse: per probe register index (0..max) the debugger register (all ones none).
U32 GetProbeRegIndex(U32 reg);
U32 GetDebuggerRegIndex(U32 probeReg);

// ---- per-frame register table -----------------------------------------------------------------

CORE_FRAME_REGS* GetFrameRegEntry(U32 context, U32 level);
int SetFrameRegValue(U32 context, U32 level, U32 reg, U64 value, U8 status);
int CopyFrameRegs(CORE_FRAME_REGS* to, const CORE_FRAME_REGS* from);
int ResetFrameRegTable(U32 levels, U32 regsPerCell);
// Row 0 of the table (one cell per level); null while the table has no rows.
CORE_FRAME_REGS* GetFrameRegRow(U32 context);
U32 GetFrameRegLevels();
// The spare register cell outside the table.
CORE_FRAME_REGS* GetSpareFrameRegs();

// ---- program image ------------------------------------------------------------------------------

int LoadProgramImage(U32 count, const CORE_IMAGE_SEGMENT* segments);
int AddImageSegment(const CORE_IMAGE_SEGMENT* segment);
int WriteImageBytes(U64 address, U64 length, const U8* bytes);
// Memory restored while no target is connected: read before the image's bytes (MapImageAddr, the data
// manager's reads without a target), never downloaded; dropped with the image and when a session connects.
int WriteRestoredBytes(U64 address, U64 length, const U8* bytes);
void DropRestoredBytes();
// Fills the bytes of [address, address + length) whose status is not valid yet; the number filled.
U32 ReadRestoredBytes(U64 address, U32 length, U8* data, U8* statuses);
const U8* MapImageAddr(U64 address, U64 length);
U32 GetImageModeAt(U64 address);
// Address size (4 or 8) at an address: by the image segment's class; the static description's pointer
// size outside the image (4 while none is loaded).
U32 GetAddrSizeAt(U64 address);
U32 GetImageSegmentCount();
const CORE_IMAGE_SEGMENT* GetImageSegment(U32 i);

struct IMAGE_STATS {
  U64 LowestPhysAddr;
  U64 HighestPhysEnd;
  U64 LowestAddr;
  U64 HighestEnd;
  U64 TotalMemSize;
  U64 LoadClock;
};
const IMAGE_STATS& GetImageStats();
// The path of the program file the image was read from (at most 2047 bytes); empty while none.
void SetProgramImagePath(const char* path);
const char* GetProgramImagePath();

// ---- code map -----------------------------------------------------------------------------------

int SetProgramFile(ELF_FILE* file);
int AllocMappingCaches();
U32 BuildMappingSymbols();
int FreeMappingTables();
I64 FindMappingSymbol(U64 address);
I64 GetMappingSymbolIndex(U64 address);
int GetMappingSymbolInfo(I64 position, const char** name, const char** text, U64* start, U64* end,
                         U8* isData);
U8 IsDataAddr(U64 address);
U32 GetDistanceToNextMappingSymbol(U64 address);
U32 GetDataItemSize(U64 address);
U32 ClampItemLength(U64 address, U32 length);
// The disassembly view's anchor address, all ones when none.
void SetDasmAnchorAddr(U64 address);
ELF_FILE* GetProgramFile();

// ---- program-file values -----------------------------------------------------------------------

int ReadImageValue(U64 address, U32 size, U64* value);
int ReadImage(U64 address, U32 length, U8* bytes);
I32 FindElfSymbolAt(U64 address, U8 exact, I32 type);
int GetVectorTableAddr(U64* address);
int GetProgramInfoFromPlugin(U32* dataEndian, I32* codeEndian);
I32 GetProgramCodeEndian();
// The code range (executable section) of the program file that holds the address; 0, -1 none.
int FindCodeSection(U64 address, U64* start, U64* end);

// ---- register value caches ----------------------------------------------------------------------

int PutSysRegValue(const char* name, U64 value);
int GetSysRegValue(const char* name, U64* value);
int SetRegCacheValues(U32 count, const U32* indices, const U64* values);
// Cached value and status (0 valid .. 3 not read) of a probe register index; 3 when disabled or out of range.
int GetRegCacheValue(U32 index, U64* value);
// Entries of each register value array (maximum probe register index + 1); 0 while disabled.
U32 GetRegCacheSize();
bool IsRegCacheEnabled();
// The djb2 hash of a name (32-bit arithmetic, bytes as signed char); 0 for null.
I32 HashName(const char* name);

U32 ByteSwap(U32 size, void* destination, const void* source);

// Fills the symbol store's hooks that this layer answers: program file opened, program image, the core
// description and the code map.
void FillStoreHooks(ELFW_SERVICE_HOOKS* hooks);

// Fills the probe thread's hooks that this layer answers: the core description, register access and
// vector catch through the plug-in, and the resume skip of an instruction. The GUI entries stay as they are.
void FillDeviceHooks(DEVICE_SESSION_HOOKS* hooks);

// Where loader messages go: the application log unless a test replaces it.
typedef int (*APP_LOG_FUNC)(const char* text, MSG_FLAGS flags);
void SetAppLog(APP_LOG_FUNC log);

// ---- instruction queries ------------------------------------------------------------------------

// Decodes through the plug-in; negative with the record zeroed on failure.
int GetInstInfo(U32 mode, U64 address, CORE_INST_INFO* info);
// Fills the instruction-information store for [start, end); the instruction bytes added, 0 on refusal.
U64 AnalyzeAdd(U64 start, U64 end);
int GetInstAsmText(U64 address, char* text, U32 size);
int GetAsmText(U64 address, char* text, U32 size);
// GetAsmText's text and answer, with the record and result that GetInstInfo(GetImageModeAt(address), address)
// gives: from one decode where the plug-in offers its one-decode export, else from the two queries.
int GetAsmTextAndInfo(U64 address, char* text, U32 size, CORE_INST_INFO* info, int* infoResult);
// While one lives on the calling thread, the code queries there ask whether the target's start-up is pending
// and whether a disassembly script is loaded once, not per call: a walk over millions of instructions asks
// them for each. Refresh asks again; call it whenever events may have run (a connection, the start-up point
// or a script load may have come meanwhile).
struct CODE_QUERY_STATE {
  bool StartupPending = false;
  bool ScriptsMayAnswer = false;
  bool operator==(const CODE_QUERY_STATE&) const = default;
};
class CodeQueryBatch {
 public:
  CodeQueryBatch();
  ~CodeQueryBatch();
  CodeQueryBatch(const CodeQueryBatch&) = delete;
  CodeQueryBatch& operator=(const CodeQueryBatch&) = delete;
  void Refresh();
  // The answers the batch holds now.
  static CODE_QUERY_STATE State();

 private:
  bool outerActive_;
  bool outerPending_;
  bool outerScripts_;
};
// Makes the calling thread a code-query worker while it lives: its code queries (the texts, records and
// sizes above) answer as the owning thread's batch with the given answers would, from the program image,
// the code map and the instruction store, but never through a script, the memory cache or the target:
// such a query fails and is noted instead, so that the owner can ask it again itself. The owner must not
// change what the queries read (run events) while a worker queries.
class CodeQueryWorker {
 public:
  explicit CodeQueryWorker(const CODE_QUERY_STATE& state);
  ~CodeQueryWorker();
  CodeQueryWorker(const CodeQueryWorker&) = delete;
  CodeQueryWorker& operator=(const CodeQueryWorker&) = delete;
  // Whether a query since the last call wanted what only the owner may read; clears the note.
  static bool TakeMissed();
  // Whether the calling thread is a worker.
  static bool IsWorker();
  // Notes a query the worker could not answer.
  static void NoteMissed();
};
U32 GetInstSize(U64 address);
int FindNextInstStart(U64 address, U64* out);
int IsKnownInstStart(U64 address);
// Deepest stack use of the function with the ELF symbol index, from the store's stack adjustments.
U32 GetStackUsage(U32 symbolIndex);
// 0, 1 (instruction-based unwinding available) or 2 by the core family in the top byte.
int GetCoreClass(U32 coreId);

// ---- instruction counts ------------------------------------------------------------------------

// Size of the instruction at an address from the store, else decoded; 0 when none starts there or no
// plug-in is initialised.
U32 GetDecodedInstSize(U64 address);

}  // namespace Core
