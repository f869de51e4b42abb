// Assembler-source writer: code sections cut into functions and memory blocks (code, literal pools,
// TBB/TBH tables, address tables), function headers with callers and directives, literal pools.
#include <algorithm>
#include <cstring>

#include "core/core.h"
#include "debuginfo/elf.h"
#include "ui/windows/disassembly/dasm.h"
#include "ui/windows/disassembly/dasm_internal.h"

using namespace DasmInternal;

int CDASM::BeginFunction(I32 index) {
  if (index == Func.SymIndex) return 0;
  const bool previousTail = Func.Tail;
  Func = FUNCTION();
  Func.SymIndex = index;
  if (index >= 0 && index < static_cast<I32>(Symbols.size())) {
    const CDASM_SYMBOL& s = Symbols[index];
    Func.Start = s.Start;
    Func.End = s.End;
    Func.Size = s.Size;
    Func.Name = s.Name;
    Func.Label = s.Label;
  }
  // Tail flag: the last instruction that is no NOP does not transfer control.
  const U64 step = std::max<U32>(1, MinInstLen);
  if (Func.Start < Func.End && Func.End >= step) {
    for (U64 q = Func.End - step;; q -= step) {
      if (!Core::IsDataAddr(q) && StoreKnows(q, nullptr)) {
        CORE_INST_INFO info;
        U32 flags = 0;
        if (InfoAt(q, &info)) flags = WriterFlags(info, q, true);
        if (!(flags & CDASM_INST_NOP)) {
          Func.Tail = !(flags & CDASM_INST_TRANSFER);
          break;
        }
      }
      if (q < Func.Start + step) break;
    }
  }
  Func.Align = !previousTail;
  return 1;
}

void CDASM::PrintFunctionHeader(std::string& out) {
  const char* label = Func.Label.empty() ? "?" : Func.Label.c_str();
  const char* blanks = "   ";  // the length of "Function" minus 5
  std::string pool = Func.PoolBytes ? Format(" + %d Pool", static_cast<int>(Func.PoolBytes)) : std::string();
  out += Format(
      "/*********************************************************************\n*\n*       %s %s\n*\n*       "
      "Start:%s0x%.08X\n*       Size: %s%d%s\n",
      "Function", label, blanks, static_cast<U32>(Func.Start), blanks, static_cast<int>(Func.CodeBytes),
      pool.c_str());
  if (Func.Tail) out += Format("*       Note: %sTail optimized - Keep with code following\n", blanks);
  if (Func.SymIndex > 0 && Func.SymIndex < static_cast<I32>(Callers.size())) {
    std::vector<std::string> names;
    for (I32 c : Callers[Func.SymIndex]) {
      std::string l = Symbols[c].Label;
      if (l.size() > 1023) l.resize(1023);
      names.push_back(l);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      return std::strcmp(a.c_str(), b.c_str()) < 0;
    });
    for (size_t k = 0; k < names.size(); ++k)
      out += (k == 0 ? "*       Callers: " : "*                ") + names[k] + "\n";
  }
  out += "*/\n";
}

int CDASM::PrintFunctionDirectives(std::string& out) {
  if (Func.Label.empty()) {
    // Code that no symbol owns (padding, a literal pool between functions) is written as "?" without
    // directives, as it should be; only a symbol that owns code and has no name is worth a report.
    if (Func.SymIndex >= 0) Report("function with empty name encountered");
    return -1;
  }
  U64 entry = ELF_GetEntryPoint(File);
  if (entry != ~0ull) entry -= entry % Alignment;
  if (Func.Start == entry) out += "    .global " + Func.Label + "\n";
  if (Func.Mode != Func.ModeInEffect) {
    out += Func.Mode == 1 ? "    .thumb\n" : "    .arm\n";
    Func.ModeInEffect = Func.Mode;
  }
  if (Func.Mode == 1) out += "    .thumb_func\n";
  if (Func.Align) {
    U32 a = 1;
    for (U32 d : {2u, 4u, 8u, 16u})
      if (Func.Start % d == 0) a = d;
    const U32 m = Options.MaxFuncAlignment;
    if (m != 0 && a >= m) a = m;
    out += Format("    .balign %u\n", a);
  }
  out += Format("    .type %s, %%function\n", Func.Label.c_str());
  out += Func.Label + ":\n";
  return 0;
}

int CDASM::FlushFunction(const std::string& functionText, std::string& out) {
  if (functionText.empty()) return -1;
  PrintFunctionHeader(out);
  PrintFunctionDirectives(out);
  out += functionText;
  out += "\n";
  return 0;
}

void CDASM::CutTrailingNops(std::string& text, U64* codeBytes) {
  while (!text.empty()) {
    if (text.size() < 5) return;
    const size_t tail = text.size() - 5;
    const size_t nop = text.find("nop", tail);
    if (nop == std::string::npos) return;
    if (nop == 0) return;
    const size_t lineStart = text.rfind('\n', nop - 1);
    if (lineStart == std::string::npos) return;
    text.resize(lineStart + 1);
    if (codeBytes) *codeBytes = *codeBytes >= 2 ? *codeBytes - 2 : 0;
  }
}

int CDASM::FindBlockEnd(U64 p, U64* end) {
  const I64 m = Core::GetMappingSymbolIndex(p);
  if (m < 0) return -1;
  U64 rangeEnd = 0;
  if (Core::GetMappingSymbolInfo(m, nullptr, nullptr, nullptr, &rangeEnd, nullptr) < 0) return -1;
  U64 limit = std::min(rangeEnd, Sec.End);
  if (limit <= p) limit = std::min<U64>(Sec.End, p + Alignment);
  // The first function start after p, other than the selected symbol's own, ends the block.
  for (auto it = FunctionStarts.lower_bound(p + Alignment); it != FunctionStarts.end() && it->first < limit;
       ++it) {
    if (it->second == SelIndex) {
      SelIndex = -1;  // passed: a later start of the same symbol would end the block
      continue;
    }
    SelectSymbol(it->second);
    *end = it->first;
    return 0;
  }
  *end = limit;
  return 0;
}

int CDASM::UpdateBlock(U64 p) {
  if (p == Block.Start && Block.End > Block.Start) return 0;
  U64 end = 0;
  if (FindBlockEnd(p, &end) < 0) {
    Report("failed to update information for the memory block starting at %0.8llX",
           static_cast<unsigned long long>(p));
    const std::vector<U32> words = std::move(Block.PoolWords);
    const U32 poolNo = Block.PoolNo;
    Block = BLOCK();
    Block.PoolWords = words;
    Block.PoolNo = poolNo;
    return -1;
  }
  Block.Start = p;
  Block.End = end;
  Block.Size = end - p;
  Block.Kind = CDASM_BLOCK_CODE;
  if (Core::IsDataAddr(p)) {
    Block.Kind = CDASM_BLOCK_LITERALS;
    U64 q = p >= 2 ? p - 2 : 0;
    CORE_INST_INFO info;
    while (q >= 2 && InfoAt(q, &info) && (WriterFlags(info, q, true) & CDASM_INST_NOP)) q -= 2;
    U32 word = 0;
    if (q >= 2 && ReadInstWord(q - 2, &word) == 0) {
      const bool tbb = (word & 0xFFF0FFF0u) == 0xE8D0F000u;
      const bool tbh = (word & 0xFFF0FFF0u) == 0xE8D0F010u;
      if (tbb || tbh) {
        Block.Kind = tbb ? CDASM_BLOCK_TBB_TABLE : CDASM_BLOCK_TBH_TABLE;
        Block.ItemSize = tbb ? 1 : 2;
        U64 nextEnd = 0;
        const I32 sel = SelIndex;
        if (Block.End < Sec.End && FindBlockEnd(Block.End, &nextEnd) == 0 && nextEnd - Block.End == 2) {
          Block.End += 2;
          Block.Size += 2;
        }
        SelIndex = sel;
        return 1;
      }
      if ((word & 0xF000u) == 0xF000u &&
          ((word & 0xFFF00FC0u) == 0xF8500000u || (word & 0x0E500010u) == 0x06100000u)) {
        Block.Kind = CDASM_BLOCK_ADDR_TABLE;
        Block.ItemSize = std::min<U64>(Block.Size, 4);
        return 1;
      }
    }
  }
  Block.ItemSize = std::min<U64>(Block.Size, 4);
  return 1;
}

U64 CDASM::PrintCodeBlock(std::string& blockText) {
  const U64 a = Block.End;
  U64 r = Block.Start - Block.Start % Alignment;
  if (Block.Start >= a) return 0;
  while (r < a) {
    std::string line;
    bool labelled = false;
    if (r != Func.Start && IsLabelAddr(r)) {
      std::string label;
      if (GetCodeLabel(r, label) == 0) {
        line += label + ":\n";
        labelled = true;
      }
    }
    if (r != Func.Start && !labelled) {
      SelectSymbolAt(r, true, CDASM_SYM_UNTYPED);
      if (SelIndex > 0 && !Symbols[SelIndex].Name.empty()) line += Symbols[SelIndex].Label + ":\n";
    }
    std::string inst;
    int f = PrintInst(r, inst);
    blockText += line;
    blockText += "    ";
    blockText += inst;
    blockText += '\n';
    if (f < 1) {
      // Nothing could be printed here: move on by the decoded size, at least by the alignment.
      f = static_cast<int>(std::max<U32>(Inst.Addr == r ? Inst.Size : 0, Alignment));
    }
    r += static_cast<U64>(f);
    if (r >= a || Core::IsDataAddr(r)) break;
  }
  PairMovwMovt(blockText);
  const U64 covered = r > Block.Start ? r - Block.Start : 0;
  return covered < (1ull << 31) ? covered : 0;
}

U64 CDASM::PrintBlockItems(std::string& blockText) {
  U64 s = Block.ItemSize;
  U64 offset = 0;
  U64 result = 0;
  while (s > 0) {
    while (offset + s <= Block.Size) {
      std::string line;
      const U32 g = PrintDataItem(Block.Start + offset, static_cast<U32>(s), line);
      if (g) {
        blockText += line;
        result += g;
      }
      offset += s;
    }
    s /= 2;
  }
  return result;
}

void CDASM::PrintPool(std::string& functionText) {
  if (Block.PoolWords.empty()) return;
  functionText += Format("_%s_pool_%d:\n", Func.Label.c_str(), static_cast<int>(Block.PoolNo + 1));
  // The words the rewritten ADR instructions refer to, in the order they were collected.
  for (U32 w : Block.PoolWords) {
    std::string text = Format(".word\t0x%.08X\n", w);
    PadMnemonic(text);
    functionText += "    " + text;
  }
}

void CDASM::PrintBlockObjects(std::string& functionText) {
  // Read-only data objects placed among the code keep their bytes and labels; the assembler's pool
  // replaces only the literals.
  const std::vector<I32>& objects = ByStart[CDASM_SYM_OBJECT];
  auto it = std::lower_bound(objects.begin(), objects.end(), Block.Start,
                             [this](I32 i, U64 a) { return Symbols[i].Start < a; });
  if (it == objects.end() || Symbols[*it].Start >= Block.End) return;
  std::string text;
  for (U64 p = Symbols[*it].Start; p < Block.End;) {
    U64 limit = Block.End;
    while (it != objects.end() && Symbols[*it].Start < p) ++it;
    if (it != objects.end() && Symbols[*it].Start == p) {
      text += Symbols[*it].Label + ":\n";
      ++it;
    }
    if (it != objects.end() && Symbols[*it].Start < limit) limit = Symbols[*it].Start;
    const U64 room = limit - p;
    const U32 size = (p % 4 == 0 && room >= 4) ? 4 : (p % 2 == 0 && room >= 2) ? 2 : 1;
    std::string line;
    if (PrintDataItem(p, size, line) == 0) break;
    text += line;
    p += size;
  }
  functionText += text;
}

void CDASM::AppendBlock(const std::string& blockText, std::string& functionText) {
  if (Block.Kind == CDASM_BLOCK_TBH_TABLE || Block.Kind == CDASM_BLOCK_ADDR_TABLE) {
    functionText += Format("    .balign %d\n", static_cast<int>(Block.ItemSize));
    functionText += blockText;
  } else if (Block.Kind == CDASM_BLOCK_LITERALS) {
    PrintPool(functionText);
    Block.PoolWords.clear();
    ++Block.PoolNo;
    functionText += "    .pool\n";
    PrintBlockObjects(functionText);
  } else {
    functionText += blockText;
  }
}

int CDASM::PrintCodeSection(U64 start, std::string& out) {
  std::string blockText, functionText;
  const U64 total = TotalCodeBytes + TotalDataBytes;
  Func = FUNCTION();
  SelIndex = -1;
  Block = BLOCK();
  DecodeInst(start, nullptr);
  bool lastWasCode = false;
  for (U64 p = start;;) {
    const bool atEnd = p >= Sec.End;
    I32 owner = -1;
    if (!atEnd) {
      owner = FindSymbol(p, false, CDASM_SYM_FUNCTION);
      if (owner < 0) {
        SelectSymbolAt(p, true, CDASM_SYM_UNTYPED);
        if (SelIndex > 0 && !Symbols[SelIndex].Name.empty()) owner = SelIndex;
      }
    }
    if (owner != Func.SymIndex || atEnd) {
      if (lastWasCode && (Options.Flags & REMOVE_TRAILING_NOPS))
        CutTrailingNops(functionText, &Func.CodeBytes);
      FlushFunction(functionText, out);
      const U32 poolNo = 0;
      BeginFunction(owner);
      Block.PoolNo = poolNo;
      Block.PoolWords.clear();
      functionText.clear();
      if (atEnd) return 0;
    }
    UpdateBlock(p);
    blockText.clear();
    U64 b = 0;
    if (Block.Start == p && Block.End > p)
      b = Block.Kind == CDASM_BLOCK_CODE ? PrintCodeBlock(blockText) : PrintBlockItems(blockText);
    if (b < 1) {
      // Keep the function gathered so far; the rest of the section cannot be laid out.
      FlushFunction(functionText, out);
      Failed = true;
      return 0;
    }
    AppendBlock(blockText, functionText);
    lastWasCode = Block.Kind == CDASM_BLOCK_CODE;
    if (lastWasCode)
      Func.CodeBytes += b;
    else
      Func.PoolBytes += b;
    if (lastWasCode) Func.Mode = Inst.Mode;
    p += b;
    AddProgress(b, total);
    // The next block starts afresh even when it begins where this one began.
    Block.Start = Block.End = 0;
  }
}
