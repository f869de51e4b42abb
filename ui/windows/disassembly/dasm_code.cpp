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
  // Code that no symbol owns (padding, constants between functions) still needs its mode: a limited export
  // may begin with it.
  if (Func.Mode != Func.ModeInEffect && (Func.Mode == 1 || Func.Mode == 2)) {
    out += Func.Mode == 1 ? "    .thumb\n" : "    .arm\n";
    Func.ModeInEffect = Func.Mode;
  }
  if (Func.Label.empty()) {
    // Code that no symbol owns is written as "?" without further directives, as it should be; only a
    // symbol that owns code and has no name is worth a report.
    if (Func.SymIndex >= 0) Report("function with empty name encountered");
    return -1;
  }
  U64 entry = ELF_GetEntryPoint(File);
  if (entry != ~0ull) entry -= entry % Alignment;
  if (Func.Start == entry && Func.Start >= WalkStart) out += "    .global " + Func.Label + "\n";
  // A limited export that begins inside the function has its code but not its entry.
  if (Func.Start < WalkStart) return 0;
  if (Func.Mode == 1) out += "    .thumb_func\n";
  if (Func.Align) {
    U32 a = 1;
    for (U32 d : {2u, 4u, 8u, 16u})
      if (Func.Start % d == 0) a = d;
    const U32 m = Options.MaxFuncAlignment;
    if (m != 0 && a >= m) a = m;
    a = std::min(a, SectionAlignCap());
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
    Block = BLOCK();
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
    // A label line needs a plain name: "f+0x10" is a place, not a label.
    if ((r != Func.Start || Func.Start < WalkStart) && IsLabelAddr(r)) {
      std::string label;
      if (GetCodeLabel(r, label) == 0 && label.find('+') == std::string::npos && label != Func.Label) {
        line += label + ":\n";
        labelled = true;
      }
    }
    // An untyped symbol gets its label at the function's start too: a linker symbol may share the address.
    if (!labelled) {
      SelectSymbolAt(r, true, CDASM_SYM_UNTYPED);
      if (SelIndex > 0 && !Symbols[SelIndex].Name.empty() && Symbols[SelIndex].Label != Func.Label)
        line += Symbols[SelIndex].Label + ":\n";
    }
    std::string inst;
    int f = PrintInst(r, inst);
    blockText += line;
    if (f < 1) {
      // Bytes the decoder has no instruction for stay what they are.
      f = static_cast<int>(std::min<U64>(Alignment, a - r));
      std::string item;
      const I32 kind = Block.Kind;
      Block.Kind = CDASM_BLOCK_OBJECT;
      if (PrintDataItem(r, static_cast<U32>(f), item) == 0) item = "    .byte 0\n";
      Block.Kind = kind;
      blockText += item;
    } else {
      blockText += "    ";
      blockText += inst;
      blockText += '\n';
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
      // Tables among the code carry the labels that loads and ADR name; objects print their own.
      if (Block.Kind != CDASM_BLOCK_OBJECT) PrintLabelsAt(Block.Start + offset, line);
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

U64 CDASM::NextLabelPoint(U64 p, U64 limit) const {
  U64 next = limit;
  const auto label = std::upper_bound(LabelAddrs.begin(), LabelAddrs.end(), p);
  if (label != LabelAddrs.end()) next = std::min(next, *label);
  for (I32 kind : {CDASM_SYM_OBJECT, CDASM_SYM_UNTYPED}) {
    const std::vector<I32>& v = ByStart[kind];
    const auto it =
        std::upper_bound(v.begin(), v.end(), p, [this](U64 a, I32 i) { return a < Symbols[i].Start; });
    if (it != v.end()) next = std::min(next, Symbols[*it].Start);
  }
  return std::max(next, p + 1);
}

void CDASM::PrintLabelsAt(U64 p, std::string& out) {
  std::string object;
  const I32 o = FindSymbol(p, true, CDASM_SYM_OBJECT);
  if (o > 0 && WillDefine(o)) {
    object = Symbols[o].Label;
    out += Format("    .type %s, %%object\n    .size %s, %llu\n", object.c_str(), object.c_str(),
                  static_cast<unsigned long long>(Symbols[o].Size));
    out += object + ":\n";
  }
  std::string label;
  if (p != Func.Start && IsLabelAddr(p) && GetCodeLabel(p, label) == 0 && label != object &&
      label.find('+') == std::string::npos)
    out += label + ":\n";
}

U64 CDASM::PrintDataBlock(std::string& blockText) {
  U64 p = Block.Start;
  while (p < Block.End) {
    PrintLabelsAt(p, blockText);
    const U64 room = NextLabelPoint(p, Block.End) - p;
    const U32 size = (p % 4 == 0 && room >= 4) ? 4 : (p % 2 == 0 && room >= 2) ? 2 : 1;
    if (PrintDataItem(p, size, blockText) == 0) break;
    p += size;
  }
  return p - Block.Start;
}

// Literal blocks keep their own bytes, with labels where loads and pointers name them: leaving them to
// the assembler's pools moved every later function.
void CDASM::AppendBlock(const std::string& blockText, std::string& functionText) {
  if (Block.Kind == CDASM_BLOCK_TBH_TABLE || Block.Kind == CDASM_BLOCK_ADDR_TABLE)
    functionText +=
        Format("    .balign %d\n", static_cast<int>(std::min<U64>(Block.ItemSize, SectionAlignCap())));
  functionText += blockText;
}

U32 CDASM::SectionAlignCap() const {
  U32 cap = 16;
  while (cap > 1 && WalkStart % cap != 0) cap /= 2;
  return cap;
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
      BeginFunction(owner);
      functionText.clear();
      if (atEnd) return 0;
    }
    UpdateBlock(p);
    blockText.clear();
    U64 b = 0;
    if (Block.Start == p && Block.End > p)
      b = Block.Kind == CDASM_BLOCK_CODE       ? PrintCodeBlock(blockText)
          : Block.Kind == CDASM_BLOCK_LITERALS ? PrintDataBlock(blockText)
                                               : PrintBlockItems(blockText);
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
