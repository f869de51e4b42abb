#pragma once
// The symbol store's process-wide state, shared by the store's modules. Read and written only under
// ELFW_Lock.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "debuginfo/elfw.h"

struct ELFW_STATE {
  ELF_FILE* CurrentFile = nullptr;
  QString ProgramFilePath;
  QStringList ProducerList;
  I32 SourceLanguage = 0;
  bool MultiPieceWarned = false;
  U64 ImageLowestVirtAddr = 0;  // lowest virtual address of the program image, 0 without segments

  QList<U64> ElfSymbolList;
  QList<U64> ElfFunctionSymbolList;
  QList<U64> ElfSymbolAddrList;
  QList<U64> InlinedSubroutineList;
  QList<U64> DwarfFunctionList;
  QList<U64> GlobalVariableList;
  QList<U64> NamespaceList;
  QList<U64> CompileUnitList;
  QList<U64> TypeList;
  QList<U64> GlobalSymbolList;
  QList<U64> LocalsList;
  QMultiHash<U64, U64> ElfSymbolsByAddr;  // newest-inserted first per key
  U64 LowestFunctionSymbolAddr = ~0ull;
  U64 HighestFunctionSymbolAddr = 0;
  QHash<QString, QString> MacroDefinitions;

  // Function tables filled by the function builders. Those whose bit is set in PendingTables are built
  // on the first question that reads them (ELFW_EnsureTables).
  U32 PendingTables = 0;
  QList<U64> FunctionList;
  QMultiHash<U32, U64> FileFunctions;
  QHash<U32, ELFW_ADDR_RANGE> FileAddrRange;
  QHash<U32, QList<ELFW_ADDR_RANGE>> FileAddrRanges;

  // Source files.
  QHash<U32, U32> PathMemo;
  QHash<U32, QString> PathTable;
  QList<U32> PathOrder;  // the file numbers of PathTable in the order the debug information named them
  QHash<U32, QString> FileNameTable;
  // How many source files bear each case-folded file name; made on the first question after a file is
  // added, as every source-location text of a window asks it.
  QHash<QString, int> FileNameCounts;
  bool FileNameCountsValid = false;
  QHash<U32, bool> ExistenceCache;
  QHash<U32, U32> AliasTable;
  QHash<U32, U64> CodeSizeCache;
  // Derived per-file lists, in maps of their own so that they never collide with another file's
  // entry of FileAddrRanges.
  QHash<U32, QList<ELFW_ADDR_RANGE>> FileFunctionRanges;
  QHash<U32, QList<ELFW_ADDR_RANGE>> FileOtherCodeRanges;
  QHash<U32, U32> LineCountCache;

  // Symbol attribute caches.
  QHash<U64, U16> TagCache;
  QHash<U64, U64> SizeCache;
  QHash<U64, ELFW_ADDR_RANGE> RangeCache;
  // The one code piece of each symbol whose range the open computed (empty when it has none), kept
  // until the open's later steps have used it instead of asking libdwarf again.
  QHash<U64, ELFW_ADDR_RANGE> OnePieceCache;
  bool CollectOnePieces = false;  // only while ELFW_Open builds its tables
  QHash<U64, CSrcLoc> DeclLocCache;
  QHash<U64, CSrcLoc> DefLocCache;
  QHash<U64, CSrcLoc> CallSiteCache;
  QHash<U64, I32> AccessCache;
  QHash<U64, QByteArray> SymLocCache;  // ELF_SYM_LOC bytes
};

ELFW_STATE& ELFW_State();
const ELFW_SERVICE_HOOKS& ELFW_Services();
const ELFW_PART_HOOKS& ELFW_Parts();

// The tables the open leaves to the first question that reads them, in the order each builds on the ones
// before it: the functions list (with the inline expansions and the global symbol list) comes first, the
// function tree is made of it, the file-function map asks the tree, the file ranges read the map.
enum ELFW_LAZY_TABLE : U32 {
  ELFW_TABLE_FUNCTIONS = 1,
  ELFW_TABLE_FUNCTION_TREE = 2,
  ELFW_TABLE_FILE_FUNCTIONS = 4,
  ELFW_TABLE_FILE_RANGES = 8,
  ELFW_TABLES_ALL = 15,
};
// Builds the pending tables named and those they build on, under ELFW_Lock; a table once built (or
// never pending) is left as it is.
void ELFW_EnsureTables(U32 Tables);
// Builds every table the open leaves to its first question: the store then holds what an open that built
// everything before its first answer held.
void ELFW_ExpandAll();
