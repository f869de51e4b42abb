#pragma once
// Symbol lookup by name, by address and by text; tag and scope-name filters.

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QString>
#include <vector>

#include "debuginfo/elfw.h"

QList<ELF_SYM_HANDLE> ELFW_FindSymbolsByName(const QString& Name, bool Globals, bool Locals, bool Types,
                                             bool Elf, bool Order);
QList<ELF_SYM_HANDLE> ELFW_FindLocalsByName(const QString& Name);
ELF_SYM_HANDLE ELFW_GetObjectPointer(ELF_SYM_HANDLE Function);
QList<ELF_SYM_HANDLE> ELFW_FindSymbolsAtAddr(U64 Addr, bool Globals, bool Locals, bool Elf);
ELF_SYM_HANDLE ELFW_GetElfSymbolAt(U64 Addr);
QList<ELF_SYM_HANDLE> ELFW_FilterSymbolsByTag(const QList<ELF_SYM_HANDLE>& List, int TagCount,
                                              const I32* Tags);
QList<ELF_SYM_HANDLE> ELFW_FilterSymbolsByScopeName(const QList<ELF_SYM_HANDLE>& List, ELF_SYM_HANDLE Scope);
// Text to (address, size); Status: -1 not resolved, 0 number, 1 source location, 2 symbol address,
// 3 declaration line of a symbol.
ELFW_ADDR_RANGE ELFW_ResolveAddrText(const QString& Text, int* Status = nullptr);
U64 ELFW_ResolveAddr(const QString& Text);
// The plain (demangled) name of a handle; empty when it has none.
QString ELFW_PlainSymbolName(ELF_SYM_HANDLE Handle);

// ---- Scopes and functions at addresses (scopes.cpp) ----
QList<ELF_SYM_HANDLE> ELFW_GetAncestors(ELF_SYM_HANDLE Handle);
QList<ELF_SYM_HANDLE> ELFW_GetScopeAncestors(ELF_SYM_HANDLE Handle);
ELF_SYM_HANDLE ELFW_GetEnclosingFunction(ELF_SYM_HANDLE Handle);
ELF_SYM_HANDLE ELFW_GetEnclosingAggregate(ELF_SYM_HANDLE Handle);
QList<ELF_SYM_HANDLE> ELFW_GetFunctionsContaining(U64 Addr);
ELF_SYM_HANDLE ELFW_GetFunctionAt(U64 Addr, bool Outermost);
// ELFW_GetFunctionAt's answer without adding to the containing-functions cache, and in *Last the last
// address up to which every address from Addr on gets the same answer: a walk up the addresses asks once
// per span instead of once per address.
ELF_SYM_HANDLE ELFW_GetFunctionAtSpan(U64 Addr, bool Outermost, U64* Last);
void ELFW_SetScopePC(U64 Addr);
// The same for a function (or inlined instance) named directly: the frame a halt at an inlined call's
// entry shows may be its caller, whose locals are then the ones in scope.
void ELFW_SetScopeFunction(ELF_SYM_HANDLE Function);
ELF_SYM_HANDLE ELFW_GetScopeFunction();
QList<ELF_SYM_HANDLE> ELFW_GetScopeLocals(bool All);
QList<CSrcLoc> ELFW_GetNearSrcLocs(U64 Addr);
QList<ELF_SYM_HANDLE> ELFW_GetFunctions();
QList<ELF_SYM_HANDLE> ELFW_GetNoSourceFunctions();
// The code profile's name for ELFW_GetNoSourceFunctions: no line information in their range, or a start
// in no source file.
QList<ELF_SYM_HANDLE> ELFW_GetFunctionsWithoutSource();
void ELFW_ClearNoSourceFunctions();
QList<ELF_SYM_HANDLE> ELFW_GetInlineExpansions(ELF_SYM_HANDLE Function);
U64 ELFW_GetFunctionInstCount(ELF_SYM_HANDLE Function);
ELF_SYM_HANDLE ELFW_GetPointedFunction(ELF_SYM_HANDLE Handle);

// Lookup state of the current program (scopes.cpp): name and address indexes, caches, scope.
struct ELFW_LOOKUP_STATE {
  QMultiHash<U64, U64> GlobalNames, TypeNames, ElfNames, LocalNames;
  // The symbol table's C++ functions by their names demangled in full (parameters and qualifiers of every
  // scope), made on the first question only such a name answers.
  QMultiHash<U64, U64> ElfFullNames;
  bool ElfFullNamesKnown = false;
  QHash<U64, U64> GlobalAddrs, LocalAddrs;
  ELF_SYM_HANDLE ScopeFunction = 0;
  QMultiHash<U64, U64> ContainingCache;
  std::vector<U64> FunctionStarts;  // every function interval's first address, ascending, made on first use
  QHash<U64, U64> EnclosingFunctionCache, EnclosingAggregateCache;
  QList<U64> NoSourceFunctions;
  // The list above is made: most programs have no such function, and an empty list must not mean "ask again".
  bool NoSourceFunctionsKnown = false;
};
ELFW_LOOKUP_STATE& ELFW_Lookup();
void ELFW_ClearLookupState();
// Empties the code pieces' and line blocks' caches: a program opened again at the same path may be
// another build.
void ELFW_ClearCodePieceCaches();
// Installs this library's line table, function and scope modules into the store.
void ELFW_InstallStoreParts();
