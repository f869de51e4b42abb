// Symbol addresses and data locations, and the texts of location pieces.

#include <QMutexLocker>

#include <cstring>

#include "debuginfo/elfw.h"
#include "debuginfo/sym_loc.h"
#include "debuginfo/symbol_store.h"
#include "foundation/conversions.h"
#include "foundation/format.h"

namespace {

// Finds where a symbol lives at a given PC, reduces that to one address, and renders the first
// piece of a location as text. An address comes from the symbol's address range if it has one,
// then from the symbol table value, then from its data location, which for function-scope symbols
// may go through the frame service. While relocation ranges exist, PCs are moved back to file
// addresses before a query and the results are moved forward again. The lookups call each other
// with ELFW_Lock held, so that lock has to stay recursive.
constexpr U64 kAllOnes = ~0ull;

// A zeroed location has a piece count of 0, which ELFW_GetSymbolAddr reports as no address.
ELF_SYM_LOC EmptyLoc() {
  ELF_SYM_LOC loc;
  std::memset(&loc, 0, sizeof(loc));
  return loc;
}

// Copies the raw object bytes for the cache, so ELF_SYM_LOC must stay trivially copyable; a
// pointer added to it would be cached as a bare pointer.
QByteArray LocBytes(const ELF_SYM_LOC& loc) {
  return QByteArray(reinterpret_cast<const char*>(&loc), static_cast<int>(sizeof(loc)));
}

ELF_SYM_LOC LocFromBytes(const QByteArray& bytes) {
  ELF_SYM_LOC loc = EmptyLoc();
  // Bytes of any other length yield the zeroed location rather than a partial copy.
  if (bytes.size() == static_cast<qsizetype>(sizeof(loc))) std::memcpy(&loc, bytes.constData(), sizeof(loc));
  return loc;
}

}  // namespace

ELF_SYM_LOC ELFW_GetSymbolLoc(ELF_SYM_HANDLE Handle, U64 PC) {
  QMutexLocker lock(&ELFW_Lock);
  bool isFunction = ELFW_IsFunction(Handle);
  if (!ELFW_IsDataSymbol(Handle) && !isFunction) return EmptyLoc();
  // All ones asks for the current frame's PC, and stays all ones when no frame supplies one.
  if (PC == kAllOnes) PC = ELFW_GetCurrentFramePC();
  ELFW_STATE& s = ELFW_State();
  auto it = s.SymLocCache.constFind(Handle);
  // The cache key is the handle alone, without the PC. A hit therefore serves only data symbols
  // outside functions; functions and locals are read again on each call, although their result is
  // stored too.
  if (it != s.SymLocCache.constEnd() && !isFunction && !ELFW_IsInFunctionScope(Handle))
    return LocFromBytes(it.value());
  ELF_SYM_LOC loc;
  if (ELF_GetRelocRangeCount() != 0)
    loc = ELF_RelocateSymLoc(ELF_GetSymLoc(Handle, ELF_UnrelocateAddr(PC, 0)));
  else
    loc = ELF_GetSymLoc(Handle, PC);
  s.SymLocCache.insert(Handle, LocBytes(loc));
  return loc;
}

ELF_SYM_LOC ELFW_GetSymLocPartAt(const ELF_SYM_LOC_PIECE& Composite, U64 Offset, U64* PartStart) {
  QMutexLocker lock(&ELFW_Lock);
  if (ELF_GetRelocRangeCount() == 0) return ELF_GetSymLocPartAt(Composite, Offset, PartStart);
  // The composite holds the PC moved as the location's addresses were: its description is the file's.
  ELF_SYM_LOC_PIECE inFile = Composite;
  // Only the copy's nested address changes, so the caller's composite keeps its relocated PC.
  inFile.nestedAddress = ELF_UnrelocateAddr(Composite.nestedAddress, 0);
  return ELF_RelocateSymLoc(ELF_GetSymLocPartAt(inFile, Offset, PartStart));
}

// All ones means no address. NoFrame skips the frame evaluation, so a local is then looked up at
// PC 0.
U64 ELFW_GetSymbolAddr(ELF_SYM_HANDLE Handle, bool NoFrame) {
  if (Handle == 0) return kAllOnes;
  QMutexLocker lock(&ELFW_Lock);
  ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(Handle);
  // Start 0 with size 0 is the "no range" answer, while start 0 with size 16 is a real range and
  // returns 0.
  if (range.first != kAllOnes && !(range.first == 0 && range.second == 0)) return range.first;
  // Linker symbols (_edata, __bss_start, __global_pointer$) mark an address with neither size nor
  // type: their value is the address. Undefined symbols have none.
  if (ELF_IsElfSymbolHandle(Handle)) {
    if (ELF_GetSymbolSectionIndex(Handle) == 0) return kAllOnes;
    U64 value = ELF_GetElfSymbolValue(Handle);
    return ELF_GetRelocRangeCount() != 0 ? ELF_RelocateAddr(value, 1, 0) : value;
  }
  if (!ELFW_IsDataSymbol(Handle)) return kAllOnes;
  ELF_SYM_LOC loc;
  if (!NoFrame && ELFW_IsInFunctionScope(Handle)) {
    ELF_SYM_LOC raw = ELFW_GetSymbolLoc(Handle, ELFW_GetCurrentFramePC());
    if (ELFW_Services().EvalRegDataLocations) {
      // Cleared first so that a service that writes nothing leaves a count of 0, which ends as all
      // ones below.
      loc = EmptyLoc();
      ELFW_Services().EvalRegDataLocations(&raw, &loc);
    } else {
      loc = raw;
    }
  } else {
    // PC 0 rather than all ones, which ELFW_GetSymbolLoc would replace with the current frame's
    // PC.
    loc = ELFW_GetSymbolLoc(Handle, 0);
  }
  // A frame-relative piece that no frame turned into an address has none; its address field is not one.
  if (!ELF_IsSymLocInMemory(loc) || loc.count == 0) return kAllOnes;
  // The first piece alone decides: a symbol split over several pieces gets the address of its
  // first, or none if that one is a register.
  U32 kind = loc.pieces[0].kind;
  return kind == ELF_LOC_ADDR || kind == ELF_LOC_ADDR_OFFSET ? loc.pieces[0].address : kAllOnes;
}

// Describes the first piece only, whatever the count.
QString ELFW_FormatSymLoc(const ELF_SYM_LOC& Loc, bool Compact) {
  const ELF_SYM_LOC_PIECE& p = Loc.pieces[0];
  // Sign and magnitude are printed separately: -8 becomes "-" and 8.
  I64 offset = p.offset;
  const char* sign = offset < 0 ? "-" : "+";
  // The magnitude of the most negative offset does not fit I64; print it unsigned.
  unsigned long long magnitude =
      offset < 0 ? 0ull - static_cast<unsigned long long>(offset) : static_cast<unsigned long long>(offset);
  char* out = Util_SharedTextBuffer;
  const I32 size = sizeof(Util_SharedTextBuffer);
  QString address;
  if (p.kind == ELF_LOC_ADDR || p.kind == ELF_LOC_ADDR_OFFSET) {
    // Two hex digits per address byte, so 8-byte addresses are padded to 16.
    int digits = static_cast<int>(ELFW_GetCoreAddrSize() * 2);
    address = Compact ? Util_FormatHex(p.address, digits, false, Util_IsHexGroupingEnabled(), false)
                      : Util_FormatHex(p.address, digits, true, false, false);
  }
  QByteArray addr = address.toUtf8();
  switch (p.kind) {
    case ELF_LOC_CONST:
      Util_SNPrintf(out, size, "const");
      break;
    case ELF_LOC_ADDR:
      Util_SNPrintf(out, size, "[%s]", addr.constData());
      break;
    case ELF_LOC_ADDR_OFFSET:
      if (offset == 0)
        Util_SNPrintf(out, size, "[%s]", addr.constData());
      else
        Util_SNPrintf(out, size, "[%s]%s%llu", addr.constData(), sign, magnitude);
      break;
    case ELF_LOC_REG: {
      // ELFW_GetRegisterText returns the same shared buffer that out points to, so the text is
      // copied before the buffer is written again.
      QByteArray reg(ELFW_GetRegisterText(p.reg));
      Util_SNPrintf(out, size, "%s", reg.constData());
      break;
    }
    case ELF_LOC_REG_OFFSET: {
      QByteArray reg(ELFW_GetRegisterText(p.reg));
      if (offset == 0)
        Util_SNPrintf(out, size, "%s", reg.constData());
      else
        Util_SNPrintf(out, size, "%s%s%llu", reg.constData(), sign, magnitude);
      break;
    }
    case ELF_LOC_MEM_REG_OFFSET: {
      // The memory at a register plus an offset (DW_OP_bregN, a frame base plus DW_OP_fbreg): both are the
      // nested part's; the piece's own offset is what a member or piece adds to that address.
      QByteArray reg(ELFW_GetRegisterText(static_cast<U32>(p.nestedReg)));
      const I64 nested = p.nestedOffset;
      const unsigned long long nestedMagnitude = nested < 0 ? 0ull - static_cast<unsigned long long>(nested)
                                                            : static_cast<unsigned long long>(nested);
      // The bracketed part is built apart from out, since it becomes an argument when out is
      // written. With register text R7, nested offset -16 and piece offset 4 the result is
      // "[R7-16]+4".
      char base[96];
      if (nested == 0)
        Util_SNPrintf(base, sizeof base, "[%s]", reg.constData());
      else
        Util_SNPrintf(base, sizeof base, "[%s%s%llu]", reg.constData(), nested < 0 ? "-" : "+",
                      nestedMagnitude);
      if (offset == 0)
        Util_SNPrintf(out, size, "%s", base);
      else
        Util_SNPrintf(out, size, "%s%s%llu", base, sign, magnitude);
      break;
    }
    case ELF_LOC_SP_OFFSET:
      offset == 0 ? Util_SNPrintf(out, size, "SP") : Util_SNPrintf(out, size, "SP%s%llu", sign, magnitude);
      break;
    case ELF_LOC_BP_OFFSET:
      offset == 0 ? Util_SNPrintf(out, size, "BP") : Util_SNPrintf(out, size, "BP%s%llu", sign, magnitude);
      break;
    case ELF_LOC_CFA_OFFSET:
      offset == 0 ? Util_SNPrintf(out, size, "CFA") : Util_SNPrintf(out, size, "CFA%s%llu", sign, magnitude);
      break;
    // Brackets mark the memory at the address: "[SP+8]" here, against "SP+8" for the plain sum
    // above.
    case ELF_LOC_MEM_SP_OFFSET:
      offset == 0 ? Util_SNPrintf(out, size, "[SP]")
                  : Util_SNPrintf(out, size, "[SP%s%llu]", sign, magnitude);
      break;
    case ELF_LOC_MEM_BP_OFFSET:
      offset == 0 ? Util_SNPrintf(out, size, "[BP]")
                  : Util_SNPrintf(out, size, "[BP%s%llu]", sign, magnitude);
      break;
    case ELF_LOC_MEM_CFA_OFFSET:
      offset == 0 ? Util_SNPrintf(out, size, "[CFA]")
                  : Util_SNPrintf(out, size, "[CFA%s%llu]", sign, magnitude);
      break;
    case ELF_LOC_PARENT_VALUE_OFFSET:
      offset == 0 ? Util_SNPrintf(out, size, "Parent value")
                  : Util_SNPrintf(out, size, "Parent value %s %llu", sign, magnitude);
      break;
    case ELF_LOC_PARENT_LOC_OFFSET:
      offset == 0 ? Util_SNPrintf(out, size, "Parent loc")
                  : Util_SNPrintf(out, size, "Parent loc %s %llu", sign, magnitude);
      break;
    case ELF_LOC_ENTRY_VALUE:
      Util_SNPrintf(out, size, "%s (on entry)", "?");
      break;
    default:
      Util_SNPrintf(out, size, "N/A");
      break;
  }
  // The returned string owns its characters, so later writes to the shared buffer do not change
  // it.
  return QString::fromUtf8(out);
}
