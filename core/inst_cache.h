// Instruction cache: the code ranges whose instruction information has been filled by Core::AnalyzeAdd,
// and the target reads that bring code into the program image when the program file does not hold it as
// the target runs it (code the start-up copies into RAM). It also tells the device which ranges are cached
// code and asks the probe to load code ranges into its trace cache. GUI thread only.
#pragma once

#include <QList>

#include "foundation/types.h"

struct INST_CACHE_PENDING {
  U64 Address;
  U64 Size;
  U32 Flags;  // bit 0: requested by the command; its bytes are analysed on arrival
};

// Refreshes the cache; with alsoTraceCache the probe's trace cache is asked to load the code ranges.
void InstCache_Update(U8 alsoTraceCache);
// Starts the target reads of code the file does not hold; the number started.
U32 InstCache_RequestTargetCode();
// Asks the probe to load the executable sections into its trace cache; the number of merged ranges.
U32 InstCache_RequestTraceCache(U8 skipCoveredByFile);
U32 InstCache_UpdateFromSections();
U32 InstCache_UpdateFromSegments();
// Reads [address, address + size) from the target for the cache (flags bit 0: analyse on arrival).
void InstCache_RequestRead(U64 address, U64 size, U32 flags);
// Index of the pending read of exactly that range, -1 none.
I32 InstCache_FindPending(U64 address, U64 size);
// A read of the cache completed; bytes null when it failed.
void InstCache_OnReadDone(U64 address, U32 size, const U8* bytes);
void InstCache_Clear();
// Empties the cache and fills it again from what the image holds, without a report in the console: for an
// image whose bytes were replaced underneath the cache, as a debug snapshot load does.
void InstCache_Rebuild();
// 1 when the section's bytes are in the file as the target runs them.
U8 InstCache_IsSectionInFile(U32 sectionIndex);

// The three lists and the pending reads, for the windows and the checks.
const QList<ADDR_RANGE>& InstCache_GetAnalyzedRanges();
const QList<ADDR_RANGE>& InstCache_GetCachedCodeRanges();
const QList<ADDR_RANGE>& InstCache_GetRequestedRanges();
const QList<INST_CACHE_PENDING>& InstCache_GetPendingReads();

// Who hears that the cache changed (the main window emits InstCacheUpdated); null removes it.
typedef void (*INST_CACHE_UPDATED_SINK)();
void InstCache_SetUpdatedSink(INST_CACHE_UPDATED_SINK sink);
INST_CACHE_UPDATED_SINK InstCache_GetUpdatedSink();
