#pragma once
// Symbol store: one opened program file turned into program-wide lists, indexes and caches that
// every symbol, source-file and location query reads. All store state is guarded by ELFW_Lock.

#include <QHash>
#include <QList>
#include <QPair>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include "debuginfo/elf.h"
#include "foundation/types.h"

struct ELF_SYM_LOC;
struct ELF_SYM_LOC_PIECE;
struct LOAD_SEGMENT;

// The store's one lock. Recursive: queries call queries, builders call locked queries.
// Constant-initialised, so it exists before any static constructor runs.
extern QRecursiveMutex ELFW_Lock;

// True from the end of a successful ELFW_Open until the start of the next ELFW_Close.
extern bool ELFW_FileLoaded;

// A source location: file number, line (0 invalid), column (0 none), status.
struct CSrcLoc {
  U32 FileNo = 0;
  U32 Line = 0;
  U32 Column = 0;
  U32 Status = 0;
  bool IsValid() const { return Line != 0 && FileNo != 0 && FileNo != 0xFFFFFFFFu; }
  bool operator==(const CSrcLoc& o) const {
    return FileNo == o.FileNo && Line == o.Line && Column == o.Column && Status == o.Status;
  }

  // Text forms and conversions (src_loc.cpp). Status values of a failed conversion:
  enum : U32 { STATUS_BAD_FILE = 2, STATUS_BAD_LINE = 3, STATUS_ADDR_NO_LINE = 4, STATUS_EXPR_NO_LINE = 5 };
  // "file:line[:column]"; Status (may be null) is written only on failure.
  static CSrcLoc Parse(const QString& Text, U32* Status);
  // A descriptor, else a hexadecimal address, else (Evaluate) a symbol expression.
  static CSrcLoc FromText(const QString& Text, bool Evaluate);
  QString ToNumericString() const;
  QString ToStringWithFile(const QString& File) const;
  QString ToFileNameString() const;
  QString ToPathString() const;
  QString ToDisplayString() const;
  // Character offset of the location in a document text; -1 when the text has too few lines.
  int GetTextOffset(const QString& Text) const;
  // The text of the location's document as the source view holds it; with Open, an existing file that
  // the view holds in no tab is loaded first (without a tab). Empty when the view keeps no text for it.
  QString EnsureDocOpen(bool Open) const;
};
// Symbol of an expression text for CSrcLoc::FromText; installed by the expression evaluator.
typedef ELF_SYM_HANDLE (*ELFW_EXPR_EVALUATOR)(const QString& Text);
void ELFW_SetSrcLocExprEvaluator(ELFW_EXPR_EVALUATOR Evaluate);
ELFW_EXPR_EVALUATOR ELFW_GetSrcLocExprEvaluator();

typedef QPair<U64, U64> ELFW_ADDR_RANGE;  // (start, size)

// ---- Open, build and close ----
int ELFW_Open(const QString& Path);
void ELFW_Close();
void ELFW_BuildProgramSegments(const QString& Path);
void ELFW_AddLineTableSrcFiles(const char* Path);
void ELFW_AddDebugInfoSrcFiles();
// The handles of one of the file's DIE lists (ELF_DIE_LIST_FUNCTIONS ...), as ELF_GetListHandles gives them.
void ELFW_BuildDwarfSymbolList(QList<U64>& List, U32 ListKey);
void ELFW_BuildLocalsList(QList<U64>& List, ELF_SYM_HANDLE Function);
void ELFW_BuildNameIndex(QList<U64> List, QMultiHash<U64, U64>& Index);
void ELFW_BuildAddrIndex(QList<U64> List, QHash<U64, U64>& Index);
void ELFW_BuildMacroDefinitions();
void ELFW_BuildCallFrameInfo();
// "%d.%03d ms" of elapsed nanoseconds.
QString ELFW_FormatElapsed(I64 Nanoseconds);

ELF_FILE* ELFW_GetCurrentFile();
QString ELFW_GetProgramFilePath();
// Copies of the store's program-wide variable lists, taken under ELFW_Lock; empty without a program file.
// The global variables, and every variable entry the store indexes program-wide (locals are indexed per
// scope, so these are the globals as well).
QList<ELF_SYM_HANDLE> ELFW_GlobalVariables();
QList<ELF_SYM_HANDLE> ELFW_VariableSymbols();
I32 ELFW_GetSourceLanguage();
// The definition of a macro, building the table on first use; empty when unknown.
QString ELFW_GetMacroDefinition(const QString& Name);

// ---- Program source files ----
U32 ELFW_SrcPathToFileNo(const char* Path);
U32 ELFW_SrcQPathToFileNo(const QString& Path);
QString ELFW_GetFileNameOfPath(const QString& Path);
bool ELFW_IsKnownSrcFileNo(U32 FileNo);
QString ELFW_GetSrcFilePath(U32 FileNo);
QStringList ELFW_GetSrcFilePaths();
U32 ELFW_GetSrcFileNo(const QString& Path);
U32 ELFW_FindSrcFileByName(const QString& FileName);
int ELFW_CountSrcFilesNamed(const QString& FileName);
bool ELFW_SrcFileExists(U32 FileNo);
void ELFW_AddSrcFileAlias(const QString& MissingPath, const QString& ReplacementPath);
ELFW_ADDR_RANGE ELFW_GetSrcFileAddrRange(U32 FileNo);
QList<ELFW_ADDR_RANGE> ELFW_GetSrcFileAddrRanges(U32 FileNo);
QList<ELFW_ADDR_RANGE> ELFW_GetSrcFileFunctionRanges(U32 FileNo);
QList<ELFW_ADDR_RANGE> ELFW_GetSrcFileOtherCodeRanges(U32 FileNo);
QList<ELF_SYM_HANDLE> ELFW_GetSrcFileFunctions(U32 FileNo);
U64 ELFW_GetSrcFileCodeSize(U32 FileNo);
U64 ELFW_GetSrcFileInstCount(U32 FileNo);
U32 ELFW_GetSrcFileLineCount(U32 FileNo);
// Empties the store's two memos computed over a file's code ranges (code size and line count), under
// ELFW_Lock; they are computed again by the next question. After the core support plug-in changed.
void ELFW_ResetCodeRangeCaches();
// The numbers of all known source files, in the order the debug information named them. The caller holds
// ELFW_Lock while it takes them.
QList<U32> ELFW_GetSrcFileNumbers();
// The file's code ranges that belong to none of its functions; empty for an unknown file number.
QList<ELFW_ADDR_RANGE> ELFW_GetSrcFileNoFunctionRanges(U32 FileNo);

// ---- Symbol attributes and locations ----
U16 ELFW_GetSymbolTag(ELF_SYM_HANDLE Handle);
U64 ELFW_GetSymbolSize(ELF_SYM_HANDLE Handle);
int ELFW_GetMemberCount(ELF_SYM_HANDLE Handle);
bool ELFW_IsFunction(ELF_SYM_HANDLE Handle);
bool ELFW_IsDataSymbol(ELF_SYM_HANDLE Handle);
bool ELFW_IsInFunctionScope(ELF_SYM_HANDLE Handle);
int ELFW_GetAccessibility(ELF_SYM_HANDLE Handle);
ELFW_ADDR_RANGE ELFW_GetSymbolAddrRange(ELF_SYM_HANDLE Handle);
ELFW_ADDR_RANGE ELFW_ComputeSymbolAddrRange(ELF_SYM_HANDLE Handle);
U64 ELFW_GetSymbolAddr(ELF_SYM_HANDLE Handle, bool NoFrame = false);
CSrcLoc ELFW_ReadSrcLocAttrs(ELF_SYM_HANDLE Handle, int Mode);
CSrcLoc ELFW_InferCallSiteLoc(ELF_SYM_HANDLE Handle);
CSrcLoc ELFW_GetSymbolDeclLoc(ELF_SYM_HANDLE Handle);
CSrcLoc ELFW_ComputeSymbolDefLoc(ELF_SYM_HANDLE Handle);
CSrcLoc ELFW_GetSymbolDefLoc(ELF_SYM_HANDLE Handle);
CSrcLoc ELFW_GetInlineCallSiteLoc(ELF_SYM_HANDLE Handle);
CSrcLoc ELFW_GetSymbolSrcLoc(ELF_SYM_HANDLE Handle);
QString ELFW_GetSymbolFileName(ELF_SYM_HANDLE Handle);
U64 ELFW_GetCurrentFramePC();
const char* ELFW_GetRegisterText(U32 RegNo);
bool ELFW_ResolveCuSrcPath(int CuIndex, QString& Path);
// Data location of a symbol at a program counter (all ones: the current frame's); the empty location
// for anything but data symbols and functions.
ELF_SYM_LOC ELFW_GetSymbolLoc(ELF_SYM_HANDLE Handle, U64 PC);
// The part of a composite of many parts in such a location that holds the byte at Offset into the value, and
// where that part begins (ELF_GetSymLocPartAt).
ELF_SYM_LOC ELFW_GetSymLocPartAt(const ELF_SYM_LOC_PIECE& Composite, U64 Offset, U64* PartStart);
QString ELFW_FormatSymLoc(const ELF_SYM_LOC& Loc, bool Compact);

// ---- Symbol names (sym_names.cpp) ----
QString ELFW_BuildSymbolName(ELF_SYM_HANDLE Handle);
QString ELFW_GetSymbolName(ELF_SYM_HANDLE Handle);
QString ELFW_GetSymbolDisplayName(ELF_SYM_HANDLE Handle);
QString ELFW_GetFunctionDisplayName(ELF_SYM_HANDLE Handle);
QString ELFW_GetFunctionParamText(ELF_SYM_HANDLE Handle);
QString ELFW_GetBaseClassText(ELF_SYM_HANDLE Handle);
QString ELFW_ComputeScopeName(ELF_SYM_HANDLE Handle);
QString ELFW_GetScopeName(ELF_SYM_HANDLE Handle);
QString ELFW_GetQualifiedSymbolName(ELF_SYM_HANDLE Handle, bool Force);
// Inlined instances first (in reverse order), other debugging symbols next, ELF symbols last.
void ELFW_OrderSymbolMatches(QList<ELF_SYM_HANDLE>& List);
// 0 when a producer names the word "GHS"; the matching producers are appended to Out, quoted.
int ELFW_CheckGhsProducer(QString* Out = nullptr);
// 0 little endian, 1 big endian, 2 no open program or unknown.
int ELFW_GetByteOrder();
// Empties the name caches; they also empty themselves when another program is opened.
void ELFW_ClearSymbolNameCaches();

// ---- Code pieces and source-line blocks (code_pieces.cpp) ----
// 1 data, 0 the first code address of a source line, -1 otherwise.
int ELFW_ClassifyCodeAddr(U64 Addr);
QList<ELFW_ADDR_RANGE> ELFW_GetCodePieces(ELFW_ADDR_RANGE Range);
QList<ELFW_ADDR_RANGE> ELFW_GetDataPieces(ELFW_ADDR_RANGE Range);
// One block per source line of the range, from its first address to the end of its last run.
QList<ELFW_ADDR_RANGE> ELFW_ComputeLineBlocks(ELFW_ADDR_RANGE Range);
QList<ELFW_ADDR_RANGE> ELFW_GetLineBlocks(ELFW_ADDR_RANGE Range);
U32 ELFW_GetLineCount(ELFW_ADDR_RANGE Range);
QList<ELFW_ADDR_RANGE> ELFW_GetLineBlocksOfRanges(const QList<ELFW_ADDR_RANGE>& Ranges);
// The code profile's names for these queries: one span per distinct source line of the ranges, sorted by
// start (empty without instruction decoding); the data parts of a function's range by the mapping
// symbols (empty without mapping symbols or when all of it is code).
QList<ELFW_ADDR_RANGE> ELFW_GetSrcLineSpans(const QList<ELFW_ADDR_RANGE>& Ranges);
QList<ELFW_ADDR_RANGE> ELFW_GetFunctionDataRanges(U64 Start, U64 Size);
// The runs of addresses of one location inside a range, in address order.
QList<ELFW_ADDR_RANGE> ELFW_ComputeSrcLocBlocks(const CSrcLoc& Loc, ELFW_ADDR_RANGE Range);
U64 ELFW_ComputeSrcFileCodeSize(U32 FileNo);

// ---- Listings ----
void ELFW_PrintProgramSegments();
void ELFW_PrintDataSections(bool SortByName);

// ---- Seams ----
// What the store and the ELF module ask of the core support layer, the call stack and the register
// window. Installed at start-up; a missing entry answers as a core support layer without plug-in does:
// "nothing there".
struct ELFW_SERVICE_HOOKS {
  // Program image and code analysis.
  U32 (*OnProgramFileOpened)(ELF_FILE* File);  // non-zero refuses the file
  void (*ClearProgramImage)();
  I32 (*LoadProgramImage)(U32 Count, const LOAD_SEGMENT* Segments);
  void (*SetProgramImagePath)(const char* Path);
  U32 (*GetImageSegmentCount)();
  const LOAD_SEGMENT* (*GetImageSegment)(U32 Index);  // null past the last
  U64 (*CountInstsInRanges)(const QList<ELFW_ADDR_RANGE>& Ranges);
  // The core description: whether a plug-in is initialised, the instruction alignment applied (never 0),
  // stack and program counter register numbers, the address size and longest instruction in bytes.
  bool (*IsCoreInitialized)();
  U32 (*GetInstAlignment)();
  U32 (*GetSPRegIndex)();
  U32 (*GetPCRegIndex)();
  U32 (*GetAddrSize)();
  U32 (*GetMaxInstLen)();
  // The code map: data words inside the image, their size, and the mapping symbol in force at an address.
  bool (*IsDataAddr)(U64 Addr);
  U32 (*GetAddrSizeAt)(U64 Addr);
  bool (*GetMappingSymbolAt)(U64 Addr, const char** Name, const char** Text, U64* Start);
  // The call stack and the register window.
  bool (*GetCurrentFramePC)(U64* PC);  // false when the current frame's program counter is not valid
  void (*EvalRegDataLocations)(const ELF_SYM_LOC* In, ELF_SYM_LOC* Out);
  QStringList (*GetRegisterNames)(U32 RegNo);
};
void ELFW_SetServiceHooks(const ELFW_SERVICE_HOOKS* Hooks);  // null removes them

// The core support layer's answers through the hooks, with the answers of a layer without plug-in when a
// hook is missing: not initialised, alignment 1, register numbers 0, sizes 0, no data, 4-byte words.
bool ELFW_IsCoreInitialized();
U32 ELFW_GetInstAlignment();
U32 ELFW_GetSPRegIndex();
U32 ELFW_GetPCRegIndex();
U32 ELFW_GetCoreAddrSize();
U32 ELFW_GetMaxInstLen();
bool ELFW_IsDataAddr(U64 Addr);
U32 ELFW_GetAddrSizeAt(U64 Addr);

// The store's line table, function tables and scope lookup live in their own modules, which register
// here. Builders run inside ELFW_Open in the fixed order; OnClose empties their own state.
struct ELFW_PART_HOOKS {
  void (*BuildLineMapping)();
  U64 (*GetLineAddrCount)();
  void (*BuildInlineExpansions)();
  void (*BuildFunctionList)();
  void (*BuildFunctionIntervalTree)();
  void (*BuildFileFunctionMap)();
  void (*BuildFileAddrRanges)();
  void (*OnClose)();
  CSrcLoc (*GetSrcLocAt)(U64 Addr);
  QList<CSrcLoc> (*GetSrcLocsAt)(U64 Addr);
  bool (*HasSrcLocAt)(U64 Addr);
  U64 (*GetPrevLineAddr)(U64 Addr);
  ELF_SYM_HANDLE (*FindEnclosingFunction)(ELF_SYM_HANDLE Handle);  // nearest enclosing tag 46 or 29
  ELF_SYM_HANDLE (*GetEnclosingFunction)(ELF_SYM_HANDLE Handle);
  QList<ELF_SYM_HANDLE> (*GetScopeAncestors)(ELF_SYM_HANDLE Handle);
  U32 (*GetLineCountOfRanges)(const QList<ELFW_ADDR_RANGE>& Ranges);
};
void ELFW_SetPartHooks(const ELFW_PART_HOOKS* Hooks);  // null removes them
