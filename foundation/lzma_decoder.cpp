// LZMA decoder for .lzma streams with a known size, fed through a small input ring.
#include <algorithm>
#include <cstring>

#include "foundation/lzma.h"

namespace {

constexpr U32 kTopValue = 1u << 24;
constexpr U32 kProbBits = 11;
constexpr U32 kProbInit = 1u << (kProbBits - 1);
constexpr U32 kMoveBits = 5;
constexpr U32 kHeaderAndStart = LZMA_HEADER_SIZE + 5;
constexpr U32 kRingMask = LZMA_RING_SIZE - 1;
static_assert((LZMA_RING_SIZE & kRingMask) == 0, "ring size is a power of two");
// One symbol reads at most one byte per coded bit: a match with the longest distance codes
// 2 flags + 10 length + 6 slot + 26 direct/align bits. Further symbols of a step are decoded only
// while the ring holds at least this much (unless the input has ended).
constexpr U32 kMaxSymbolInput = 48;
static_assert(kMaxSymbolInput <= LZMA_RING_SIZE, "one symbol fits the ring");

inline void ProbsInit(U16* p, size_t n) { std::fill(p, p + n, (U16)kProbInit); }

// The range decoder's registers live in locals while a symbol is decoded.
struct RangeDecoder {
  LZMA_DECODER* d;
  U32 range;
  U32 code;

  inline U32 NextByte() {
    if (d->RingCount == 0) {
      d->Error = LZMA_ERR_BITSTREAM;  // ring ran dry: the stream is truncated
      return 0;
    }
    U8 b = d->Ring[d->RingRead];
    d->RingRead = (d->RingRead + 1) & kRingMask;
    d->RingCount--;
    return b;
  }

  inline void Normalize() {
    if (range < kTopValue) {
      range <<= 8;
      code = (code << 8) | NextByte();
    }
  }

  inline U32 Bit(U16* p) {
    U32 bound = (range >> kProbBits) * *p;
    U32 bit;
    if (code < bound) {
      range = bound;
      *p = (U16)(*p + (((1u << kProbBits) - *p) >> kMoveBits));
      bit = 0;
    } else {
      range -= bound;
      code -= bound;
      *p = (U16)(*p - (*p >> kMoveBits));
      bit = 1;
    }
    Normalize();
    return bit;
  }

  inline U32 Tree(U16* probs, U32 numBits) {
    U32 m = 1;
    for (U32 i = 0; i < numBits; i++) {
      m = (m << 1) | Bit(&probs[m]);
    }
    return m - (1u << numBits);
  }

  inline U32 TreeReverse(U16* probs, U32 numBits) {
    U32 m = 1;
    U32 symbol = 0;
    for (U32 i = 0; i < numBits; i++) {
      U32 bit = Bit(&probs[m]);
      m = (m << 1) | bit;
      symbol |= bit << i;
    }
    return symbol;
  }

  inline U32 DirectBits(U32 numBits) {
    U32 result = 0;
    while (numBits--) {
      range >>= 1;
      code -= range;
      U32 t = 0u - (code >> 31);
      code += range & t;
      Normalize();
      result = (result << 1) + (t + 1);
    }
    return result;
  }

  inline U32 Length(LZMA_LEN_PROBS* p, U32 posState) {
    if (Bit(&p->Choice) == 0) {
      return Tree(p->Low[posState], 3);
    }
    if (Bit(&p->Choice2) == 0) {
      return 8 + Tree(p->Mid[posState], 3);
    }
    return 16 + Tree(p->High, 8);
  }

  inline U32 Distance(LZMA_PROBS* p, U32 len) {
    U32 lenState = std::min(len, (U32)LZMA_NUM_LEN_TO_POS_STATES - 1);
    U32 slot = Tree(p->PosSlot[lenState], 6);
    if (slot < 4) {
      return slot;
    }
    U32 numDirect = (slot >> 1) - 1;
    U32 dist = (2 | (slot & 1)) << numDirect;
    if (slot < LZMA_END_POS_MODEL_INDEX) {
      return dist + TreeReverse(p->Pos + dist - slot, numDirect);
    }
    dist += DirectBits(numDirect - 4) << 4;
    return dist + TreeReverse(p->Align, 4);
  }
};

inline U32 BackPos(const LZMA_DECODER* d, U32 back) {
  return d->WinPos >= back ? d->WinPos - back : d->WinPos + d->WinSize - back;
}

inline void PutByte(LZMA_DECODER* d, LZMA_WINDOW* w, U8 b) {
  d->Window[d->WinPos] = b;
  if (++d->WinPos == d->WinSize) {
    d->WinPos = 0;
  }
  *w->pOut++ = b;
  w->NumOut--;
  d->TotalPos++;
  d->RemainSize--;
}

void Fail(LZMA_DECODER* d, I32 code) {
  d->Error = code;
  d->StepState = LZMA_DEC_FAILED;
}

void ReadHeader(LZMA_DECODER* d, bool inputEnded) {
  if (d->RingCount < kHeaderAndStart) {
    Fail(d, inputEnded ? LZMA_ERR_BITSTREAM : LZMA_ERR_API_USAGE);
    return;
  }
  U8 h[kHeaderAndStart];
  for (U32 i = 0; i < kHeaderAndStart; i++) {
    h[i] = d->Ring[(d->RingRead + i) & kRingMask];
  }
  U32 props = h[0];
  if (props >= 9 * 5 * 5) {
    Fail(d, LZMA_ERR_PARAMS);
    return;
  }
  U32 code = ((U32)h[14] << 24) | ((U32)h[15] << 16) | ((U32)h[16] << 8) | h[17];
  if (h[13] != 0 || code == 0xFFFFFFFFu) {
    Fail(d, LZMA_ERR_BITSTREAM);
    return;
  }
  U32 dict = 0;
  for (int i = 0; i < 4; i++) {
    dict |= (U32)h[1 + i] << (8 * i);
  }
  if (dict > LZMA_MAX_DICT_SIZE) {
    Fail(d, LZMA_ERR_PARAMS);
    return;
  }
  U64 size = 0;
  for (int i = 0; i < 8; i++) {
    size |= (U64)h[5 + i] << (8 * i);
  }
  d->lc = props % 9;
  d->lp = (props / 9) % 5;
  d->pb = props / 45;
  d->PbMask = (1u << d->pb) - 1;
  d->LpMask = (1u << d->lp) - 1;
  d->DictSize = dict;
  d->WinSize = std::max(dict, (U32)LZMA_MIN_DECODER_WINDOW);
  d->UncompressedSize = size;
  d->RemainSize = size;
  d->Code = code;
  d->Range = 0xFFFFFFFFu;
  ProbsInit(d->Literal, (size_t)LZMA_LITERAL_CODER_SIZE << (d->lc + d->lp));
  d->RingRead = (d->RingRead + kHeaderAndStart) & kRingMask;
  d->RingCount -= kHeaderAndStart;
  d->StepState = LZMA_DEC_SYMBOLS;
}

// Decodes one symbol; a literal goes out at once, a match is checked and left for CopyMatch.
void DecodeSymbol(LZMA_DECODER* d, LZMA_WINDOW* w) {
  RangeDecoder rc{d, d->Range, d->Code};
  LZMA_PROBS* p = &d->Probs;
  U32 posState = (U32)d->TotalPos & d->PbMask;
  U32 state = d->State;
  U32 len;

  if (rc.Bit(&p->IsMatch[(state << LZMA_POS_BITS_MAX) + posState]) == 0) {
    U32 prev = d->TotalPos ? d->Window[BackPos(d, 1)] : 0;
    U32 ctx = (((U32)d->TotalPos & d->LpMask) << d->lc) + (prev >> (8 - d->lc));
    U16* probs = &d->Literal[LZMA_LITERAL_CODER_SIZE * ctx];
    U32 symbol = 1;
    if (state >= 7) {
      // Only right after a match, whose distance was checked.
      U32 matchByte = d->Window[BackPos(d, d->Rep0 + 1)];
      do {
        U32 matchBit = (matchByte >> 7) & 1;
        matchByte <<= 1;
        U32 bit = rc.Bit(&probs[((1 + matchBit) << 8) + symbol]);
        symbol = (symbol << 1) | bit;
        if (matchBit != bit) {
          break;
        }
      } while (symbol < 0x100);
    }
    while (symbol < 0x100) {
      symbol = (symbol << 1) | rc.Bit(&probs[symbol]);
    }
    d->Range = rc.range;
    d->Code = rc.code;
    if (d->Error) {
      d->StepState = LZMA_DEC_FAILED;
      return;
    }
    PutByte(d, w, (U8)symbol);
    d->State = state < 4 ? 0 : (state < 10 ? state - 3 : state - 6);
    return;
  }

  if (rc.Bit(&p->IsRep[state]) == 0) {
    len = LZMA_MIN_MATCH + rc.Length(&p->Len, posState);
    state = state < 7 ? 7 : 10;
    U32 dist = rc.Distance(p, len - LZMA_MIN_MATCH);
    if (dist == 0xFFFFFFFFu && !d->Error) {
      d->Error = LZMA_ERR_BITSTREAM;  // end marker: this decoder needs the size in the header
    }
    d->Rep3 = d->Rep2;
    d->Rep2 = d->Rep1;
    d->Rep1 = d->Rep0;
    d->Rep0 = dist;
  } else if (rc.Bit(&p->IsRepG0[state]) == 0) {
    if (rc.Bit(&p->IsRep0Long[(state << LZMA_POS_BITS_MAX) + posState]) == 0) {
      state = state < 7 ? 9 : 11;  // short repeat: one byte at rep0
      len = 1;
    } else {
      len = LZMA_MIN_MATCH + rc.Length(&p->RepLen, posState);
      state = state < 7 ? 8 : 11;
    }
  } else {
    U32 dist;
    if (rc.Bit(&p->IsRepG1[state]) == 0) {
      dist = d->Rep1;
    } else {
      if (rc.Bit(&p->IsRepG2[state]) == 0) {
        dist = d->Rep2;
      } else {
        dist = d->Rep3;
        d->Rep3 = d->Rep2;
      }
      d->Rep2 = d->Rep1;
    }
    d->Rep1 = d->Rep0;
    d->Rep0 = dist;
    len = LZMA_MIN_MATCH + rc.Length(&p->RepLen, posState);
    state = state < 7 ? 8 : 11;
  }
  d->Range = rc.range;
  d->Code = rc.code;
  d->State = state;
  if (d->Error) {
    d->StepState = LZMA_DEC_FAILED;
    return;
  }
  // A corrupt stream must not reach before the first decoded byte or beyond the kept history,
  // nor past the declared size.
  U64 back = (U64)d->Rep0 + 1;
  if (back > d->TotalPos || back > d->WinSize || len > d->RemainSize) {
    Fail(d, LZMA_ERR_BITSTREAM);
    return;
  }
  d->MatchRemain = len;
  d->StepState = LZMA_DEC_COPY;
}

void CopyMatch(LZMA_DECODER* d, LZMA_WINDOW* w) {
  U32 back = d->Rep0 + 1;
  U32 n = std::min(d->MatchRemain, w->NumOut);
  d->MatchRemain -= n;
  d->TotalPos += n;
  d->RemainSize -= n;
  w->NumOut -= n;
  U32 src = BackPos(d, back);
  while (n) {
    U32 chunk = std::min({n, d->WinSize - src, d->WinSize - d->WinPos});
    U8* dst = &d->Window[d->WinPos];
    const U8* from = &d->Window[src];
    if (back >= chunk) {
      memmove(dst, from, chunk);  // the source may lie just ahead of dst across the ring's end
    } else {
      for (U32 i = 0; i < chunk; i++) {
        dst[i] = from[i];  // overlapping: repeats the last `back` bytes
      }
    }
    memcpy(w->pOut, dst, chunk);
    w->pOut += chunk;
    n -= chunk;
    src += chunk;
    if (src == d->WinSize) {
      src = 0;
    }
    d->WinPos += chunk;
    if (d->WinPos == d->WinSize) {
      d->WinPos = 0;
    }
  }
  if (d->MatchRemain == 0) {
    d->StepState = LZMA_DEC_SYMBOLS;
  }
}

}  // namespace

void Lzma_DecoderInit(LZMA_DECODER* pDec) {
  LZMA_DECODER* d = pDec;
  d->StepState = LZMA_DEC_HEADER;
  d->State = 0;
  d->Rep0 = d->Rep1 = d->Rep2 = d->Rep3 = 0;
  d->MatchRemain = 0;
  d->lc = d->lp = d->pb = 0;
  d->PbMask = d->LpMask = 0;
  d->UncompressedSize = 0;
  d->RemainSize = 0;
  d->WinPos = 0;
  d->DictSize = 0;
  d->WinSize = LZMA_MIN_DECODER_WINDOW;
  d->TotalPos = 0;
  d->Range = 0xFFFFFFFFu;
  d->Code = 0;
  d->Error = 0;
  d->RingCount = 0;
  d->RingRead = 0;
  d->RingWrite = 0;
  memset(d->Ring, 0, sizeof(d->Ring));
  ProbsInit(reinterpret_cast<U16*>(&d->Probs), sizeof(d->Probs) / sizeof(U16));
  // The literal table is set up for the stream's lc + lp when the header is read.
  memset(d->Window, 0, sizeof(d->Window));
}

U32 Lzma_DecoderFeed(LZMA_DECODER* pDec, const U8* pData, U32 Size) {
  U32 n = std::min(Size, (U32)LZMA_RING_SIZE - pDec->RingCount);
  for (U32 i = 0; i < n; i++) {
    pDec->Ring[pDec->RingWrite] = pData[i];
    pDec->RingWrite = (pDec->RingWrite + 1) & kRingMask;
  }
  pDec->RingCount += n;
  return n;
}

void Lzma_Decode(LZMA_DECODER* pDec, LZMA_WINDOW* pWin, bool InputEnded) {
  if (!pDec || !pWin) {
    return;
  }
  LZMA_DECODER* d = pDec;
  if (d->RingCount > LZMA_RING_SIZE) {
    Fail(d, LZMA_ERR_API_USAGE);
    return;
  }
  if (d->StepState == LZMA_DEC_HEADER) {
    ReadHeader(d, InputEnded);
  }
  bool first = true;
  for (;;) {
    if (d->StepState == LZMA_DEC_SYMBOLS) {
      if (d->RemainSize == 0) {
        d->StepState = LZMA_DEC_FINISHED;
        return;
      }
      if (pWin->NumOut == 0 || (!first && !InputEnded && d->RingCount < kMaxSymbolInput)) {
        return;
      }
      first = false;
      DecodeSymbol(d, pWin);
    } else if (d->StepState == LZMA_DEC_COPY) {
      if (pWin->NumOut == 0) {
        return;
      }
      CopyMatch(d, pWin);
    } else {
      return;
    }
  }
}
