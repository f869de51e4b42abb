// Assembler-source writer: the whole loaded ELF program as one text of unified Arm assembler source,
// with a header comment, every exported section, functions with their blocks, literal pools, branch
// tables, data objects and the vector table. C-style module in the manner of the ELF module: one context
// per export, integer results (0 success, -1 failure), two module-wide hooks. GUI thread only, not
// re-entrant. No widgets.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/types.h"

struct ELF_FILE;

enum CDASM_OPTION_FLAGS : U32 {
  REMOVE_TRAILING_NOPS = 1,
  DEMANGLED_SYMBOL_NAMES = 4,
};

struct CDASM_OPTIONS {
  U32 Flags;
  U32 MaxFuncAlignment;  // 0: no cap; 0x7FFFFFFF: "Default", never caps
  I32 Version;           // major * 10000 + minor * 100 + letter number
  // The part of the program to write, end exclusive; RangeEnd 0 writes the whole program.
  U64 RangeStart = 0;
  U64 RangeEnd = 0;
};

enum CDASM_SYMBOL_KINDS : I32 {
  CDASM_SYM_NONE = 0,
  CDASM_SYM_UNTYPED = 1,
  CDASM_SYM_OBJECT = 2,
  CDASM_SYM_FUNCTION = 3,
};

enum CDASM_BLOCK_KINDS : I32 {
  CDASM_BLOCK_CODE = 0,
  CDASM_BLOCK_LITERALS = 1,
  CDASM_BLOCK_TBB_TABLE = 2,
  CDASM_BLOCK_TBH_TABLE = 3,
  CDASM_BLOCK_ADDR_TABLE = 4,
  CDASM_BLOCK_OBJECT = 5,
};

struct CDASM_SYMBOL {
  U64 Start = 0;
  U64 End = 0;
  U64 Size = 0;
  I32 ElfIndex = 0;
  I32 Kind = CDASM_SYM_NONE;
  std::string Name;
  std::string Label;
  bool Usable = false;  // the demangled raw name can stand as a label
  bool Thumb = false;   // the raw value carries the Thumb bit
};

struct CDASM {
  typedef I32 (*LOG_FUNC)(const char* text, MSG_FLAGS flags);
  typedef void (*PROGRESS_FUNC)(int percent);
  static LOG_FUNC pfnLog;
  static PROGRESS_FUNC pfnProgress;

  static int Create(ELF_FILE* file, const char* sourceName, const CDASM_OPTIONS* options, CDASM** context);
  static int Export(CDASM* context, const char* outputPath, const char** text);
  static void Destroy(CDASM* context);

  // ---- below: the writer's own steps, public for its tests ----

  int InitProgramInfo();
  int InitSymbolNames();
  void MakeUniqueLabel(I32 i);
  void CollectBranchTargets();
  void CollectTableTargets(U32 section);
  bool IsLabelAddr(U64 address) const;

  // Header (file header comment).
  int PrintFileHeader(std::string& out);
  static void FormatVersion(I32 version, char* out8);
  static std::string CutProducer(const char* producer);
  U32 GetMaxSectionNameLength() const;
  bool IsExportedSection(U32 i) const;

  // Sections and data.
  int PrintSections(std::string& out);
  // Allocated zero-filled space inside a loaded segment (.bss): written as labels and .space.
  bool IsZeroFillSection(U32 i) const;
  int PrintZeroFillSection(U64 start, std::string& out);
  int SelectSection(I32 index);
  int ReadDataItem(U64 address, U32 size, U64* value);
  int ReadInstWord(U64 address, U32* word);
  static void PrintBlockComment(const char* title, const char* name, U64 address, U64 size, bool boxed,
                                std::string& out);
  int MakeSectionDirective(std::string& out);
  int PrintSectionHead(std::string& out);
  int PrintVectorHeader(std::string& out);
  I64 PrintVectorTable(std::string& out);
  int PrintDataSection(U64 start, std::string& out);
  int FindObjectStart(U64 p);
  U64 PrintObject(std::string& out);
  U32 PrintDataItem(U64 address, U32 size, std::string& line);
  // Data blocks among the code (literals, constants, strings): items with the labels that name them.
  U64 PrintDataBlock(std::string& blockText);
  void PrintLabelsAt(U64 p, std::string& out);
  // The first place after p, below limit, where a label or a symbol starts (limit when none).
  U64 NextLabelPoint(U64 p, U64 limit) const;

  // Pointers in data. Typed words come from the debug information of the program's variables (pointer or
  // not); other words are pointers when their value is an entry of a function in its mode, lies in an
  // object, starts an untyped symbol or lies in data among the code outside functions (strings).
  enum POINTER_KINDS : int { PTR_NONE, PTR_FUNCTION, PTR_OBJECT, PTR_UNTYPED, PTR_LABEL };
  void BuildWordKinds();
  int ClassifyPointer(U64 at, U64 value, I32* symbol, U64* labelAddr);
  bool PointerLabel(U64 at, U64 value, std::string& label);
  void CollectDataTargets();
  // The label of a place that no symbol names: the section's name and the address.
  std::string DataLabel(U64 address) const;
  // Whether the text can name the symbol: it defines it, or (a limited export) declares it at the end.
  bool Refer(I32 index);
  // A label of a code or data place outside a limited export: declared at the end with its address.
  void ReferOutside(const std::string& label, U64 address, bool thumb);
  bool Limited() const { return Options.RangeEnd > Options.RangeStart; }
  bool InRange(U64 address) const {
    return !Limited() || (address >= Options.RangeStart && address < Options.RangeEnd);
  }
  void PrintExternals(std::string& out);
  // The sections of the whole program the text can hold, limited or not.
  struct PROGRAM_SECTION {
    U32 Index = 0;
    U64 Start = 0, End = 0;
    bool Code = false, ZeroFill = false;
  };
  std::vector<PROGRAM_SECTION> ProgramSections;
  bool InProgram(U64 address, bool* code) const;

  // Functions and code blocks.
  int PrintCodeSection(U64 start, std::string& out);
  int BeginFunction(I32 index);
  int FlushFunction(const std::string& functionText, std::string& out);
  void PrintFunctionHeader(std::string& out);
  int PrintFunctionDirectives(std::string& out);
  int FindBlockEnd(U64 p, U64* end);
  int UpdateBlock(U64 p);
  U64 PrintCodeBlock(std::string& blockText);
  U64 PrintBlockItems(std::string& blockText);
  void AppendBlock(const std::string& blockText, std::string& functionText);
  static void CutTrailingNops(std::string& functionText, U64* codeBytes);
  // The largest alignment the text may ask for in the current section: what its start address allows,
  // since the assembler aligns the section itself to the largest one asked for.
  U32 SectionAlignCap() const;

  // Instruction lines and labels.
  int PrintInst(U64 address, std::string& line);
  int DecodeInst(U64 address, const char* text);
  int GetCodeLabel(U64 address, std::string& label);
  int GetLabelOrdinal(U64 address);
  int GetSectionLabel(U64 value, std::string& label);
  int SelectSymbol(I32 index);
  void SelectSymbolAt(U64 address, bool exact, I32 kind);
  I32 FunctionCovering(U64 address);
  void SubstBranchTarget(U64 target, std::string& line);
  void SubstLiteral(U64 accessAddress, std::string& line);
  // The label of a PC-relative load's or ADR's target: an object starting there, else its code label.
  bool LiteralLabel(U64 target, std::string& label);
  void PairMovwMovt(std::string& blockText);
  void PadMnemonic(std::string& text) const;
  static int GetRegisterIndex(const char* text);
  bool IsThumbAt(U64 address);
  bool InLoadImage(U64 value, bool objectToo) const;
  void BuildSymbolIndexes();
  // Whether the text will carry a label line for the symbol, so that operands may name it.
  bool WillDefine(I32 index);
  // A symbol of a kind with a usable name: starting at the address (exact) or covering it; -1 none.
  // Function look-ups round the address down to the instruction alignment.
  I32 FindSymbol(U64 address, bool exact, I32 kind) const;

  void Report(const char* format, ...);
  void AddProgress(U64 bytes, U64 total);

  // ---- state ----
  CDASM_OPTIONS Options{};
  ELF_FILE* File = nullptr;
  U64 LoadAddr = ~0ull;
  int ByteOrder = 0;
  U64 MaxFunctionSize = 0;
  U64 MaxObjectSize = 0;
  U64 TotalDataBytes = 0;
  U64 TotalCodeBytes = 0;
  U32 SectionCount = 0;
  U32 VectorSection = ~0u;
  std::string SourceName;
  std::string OutputName;
  std::vector<CDASM_SYMBOL> Symbols;
  std::vector<std::vector<I32>> Callers;
  std::vector<U64> LabelAddrs;
  std::vector<I32> ByStart[4];            // per kind, entries with usable names sorted by start
  std::map<U64, I32> FunctionStarts;      // start -> first function entry with a usable name
  std::vector<I8> Defined;                // per symbol: -1 not yet known, else WillDefine's answer
  std::unordered_map<U64, U8> WordKinds;  // address-size words of typed variables: 1 pointer, 2 not
  // Labels a limited export uses but does not define: name -> (address, Thumb code).
  std::map<std::string, std::pair<U64, bool>> Externals;
  U64 WalkStart = 0;  // where the current section's printing began
  std::string Text;
  float Progress = 0;
  int LastProgress = 0;
  bool Failed = false;  // a section or the header failed during the current export
  U32 Alignment = 1;
  U32 MinInstLen = 2;
  U32 MnemonicLen = 8;

  struct SECTION {
    I32 Index = -1;
    U64 Addr = 0, End = 0, Size = 0;
    const char* Name = nullptr;
    const U8* Data = nullptr;
  } Sec;
  struct FUNCTION {
    U64 Start = 0, End = 0, Size = 0;
    I32 SymIndex = -1;
    std::string Name, Label;
    U64 CodeBytes = 0, PoolBytes = 0;
    bool Tail = false, Align = false;
    U32 Mode = 0;  // mode of the last decoded instruction
    U32 ModeInEffect = 0;
  } Func;
  struct BLOCK {
    I32 Kind = CDASM_BLOCK_CODE;
    U64 Start = 0, End = 0, Size = 0, ItemSize = 0;
  } Block;
  struct INSTRUCTION {
    U64 Addr = ~0ull;
    U64 Target = 0;
    U32 Size = 0;
    U32 Mode = 0;
    U32 Flags = 0;  // 0x2 transfers control, 0x8 target known, 0x40 known access, 0x400 NOP
    I32 Reg = -1;
  } Inst;
  I32 SelIndex = -1;
};

enum : U32 {
  CDASM_INST_TRANSFER = 0x2,
  CDASM_INST_TARGET_KNOWN = 0x8,
  CDASM_INST_KNOWN_ACCESS = 0x40,
  CDASM_INST_NOP = 0x400,
};
