// Disassembly text cache and instruction-count cache: the formatted text of every instruction that a walk
// disassembled, by address, and the instruction counts of ranges and lists of ranges. Both live until
// Core::ClearDisasmCache (after a program file opens, a plug-in script loads, or the disassembly window
// asks).
//
// GUI thread only; the caches are not locked.
#pragma once

#include <QString>
#include <vector>

#include "foundation/types.h"

namespace Core {

// Disassembles one instruction (or data item) and caches its formatted text. The size of the item, at
// least the minimum instruction length (and never 0, so that walks always advance).
U32 DisassembleInst(U64 address);
// DisassembleInst without the cache: the same size, and in text (textSize bytes) the formatted text the
// cache would keep as UTF-8, empty when it would keep none.
U32 DecodeInst(U64 address, char* text, U32 textSize);

U8 IsDisasmCached(U64 address);
// The cached text; empty when there is none or for address -1.
QString GetCachedDisasmText(U64 address);
// Empties the text cache and the count cache.
void ClearDisasmCache();
// Aligns the operands of a "mnemonic<TAB>operands" text to the column after the longest mnemonic.
QString FormatDisasmText(const QString& text);

// The count cache, keyed by the ranges themselves as [start, end) pairs in order (a list of one range
// shares its entry with that range). False when no count is cached.
bool FindCachedInstCount(const std::vector<U64>& key, I64* count);
void CacheInstCount(const std::vector<U64>& key, I64 count);
// Forgets the counts only (the store they come from was emptied, or another program or image).
void ClearInstCounts();

}  // namespace Core
