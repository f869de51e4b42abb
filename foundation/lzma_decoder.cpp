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

// The range decoder over a linear copy of the ring: registers in locals for a whole step, input
// read without checks (the copy has zeros behind the ring's bytes, and a step tests after each
// symbol whether it read past them).
struct RangeDecoder {
  U32 range;
  U32 code;
  const U8* ip;

  __attribute__((always_inline)) inline void Normalize() {
    if (range < kTopValue) {
      range <<= 8;
      code = (code << 8) | *ip++;
    }
  }

  __attribute__((always_inline)) inline U32 Bit(U16* p) {
    U32 prob = *p;
    U32 bound = (range >> kProbBits) * prob;
    U32 bit;
    if (code < bound) {
      range = bound;
      *p = (U16)(prob + (((1u << kProbBits) - prob) >> kMoveBits));
      bit = 0;
    } else {
      range -= bound;
      code -= bound;
      *p = (U16)(prob - (prob >> kMoveBits));
      bit = 1;
    }
    Normalize();
    return bit;
  }

  // Literal bits are hard to predict, so they are decoded without branches on the bit: the sign of
  // code - bound, taken in 64 bits, gives a mask of all ones for a 0, which selects the new range,
  // code and probability. The update of a probability is then one formula: p - ((p - k) >> 5) with
  // k = 0 after a 1 and k = 2017 after a 0 (arithmetic shift), which equals p + ((2048 - p) >> 5)
  // for the 0.
  __attribute__((always_inline)) static inline U32 Updated(U32 prob, U32 mask) {
    U32 k = ~mask & ((1u << kProbBits) - (1u << kMoveBits) + 1);
    return prob - (U32)((I32)(prob - k) >> kMoveBits);
  }

  // The bits of a plain literal from the partial symbol. The chain from one bit to the next is what
  // limits speed: both children's probabilities are read before the bit that picks one of them is
  // known, so no memory access waits on it.
  __attribute__((always_inline)) inline U32 LiteralTail(U16* probs, U32 symbol) {
    U32 r = range;
    U32 c = code;
    U32 prob = probs[symbol];
    do {
      U32 bound = (r >> kProbBits) * prob;
      U32 p0 = probs[symbol * 2];  // within the coder's 0x300 entries even for the last bit
      U32 p1 = probs[symbol * 2 + 1];
      U64 diff = (U64)c - bound;
      U32 zero = (U32)((I64)diff >> 63);  // all ones when the bit is 0
      probs[symbol] = (U16)Updated(prob, ~zero);
      c = (U32)diff + (bound & zero);
      r = (r - bound) + ((bound + bound - r) & zero);
      symbol = symbol * 2 + 1 + zero;
      prob = p1 ^ ((p0 ^ p1) & zero);
      if (r < kTopValue) {
        r <<= 8;
        c = (c << 8) | *ip++;
      }
    } while (symbol < 0x100);
    range = r;
    code = c;
    return symbol;
  }

  // A literal right after a match: its bits are coded against the byte at rep0 until the first one
  // that differs, then as a plain literal. offs selects the matched probabilities while they agree.
  // As for plain literals, the probability for either value of the bit is read before it is known.
  __attribute__((always_inline)) inline U32 MatchedLiteral(U16* probs, U32 matchByte) {
    U32 r = range;
    U32 c = code;
    U32 symbol = 1;
    U32 offs = 0x100;
    matchByte <<= 1;
    U32 matchBit = matchByte & offs;
    U32 index = offs + matchBit + symbol;
    U32 prob = probs[index];
    do {
      // The next index for a 0 and for a 1.
      U32 offs0 = offs & ~matchBit;
      U32 offs1 = offs & matchBit;
      U32 next = matchByte << 1;
      U32 index0 = offs0 + (next & offs0) + symbol * 2;
      U32 index1 = offs1 + (next & offs1) + symbol * 2 + 1;
      // Past the seventh bit the next indexes would leave the coder; nothing reads them then.
      U32 p0 = probs[symbol < 0x80 ? index0 : 0];
      U32 p1 = probs[symbol < 0x80 ? index1 : 0];
      U32 bound = (r >> kProbBits) * prob;
      U64 diff = (U64)c - bound;
      U32 zero = (U32)((I64)diff >> 63);
      probs[index] = (U16)Updated(prob, ~zero);
      c = (U32)diff + (bound & zero);
      r = (r - bound) + ((bound + bound - r) & zero);
      symbol = symbol * 2 + 1 + zero;
      offs = offs1 ^ ((offs0 ^ offs1) & zero);
      matchByte = next;
      matchBit = matchByte & offs;
      index = index1 ^ ((index0 ^ index1) & zero);
      prob = p1 ^ ((p0 ^ p1) & zero);
      if (r < kTopValue) {
        r <<= 8;
        c = (c << 8) | *ip++;
      }
    } while (symbol < 0x100);
    range = r;
    code = c;
    return symbol;
  }

  // One bit without a branch on it; the result is all ones for a 1.
  __attribute__((always_inline)) inline U32 BitMask(U16* p, U32 prob) {
    U32 bound = (range >> kProbBits) * prob;
    U64 diff = (U64)code - bound;
    U32 zero = (U32)((I64)diff >> 63);
    *p = (U16)Updated(prob, ~zero);
    code = (U32)diff + (bound & zero);
    range = (range - bound) + ((bound + bound - range) & zero);
    Normalize();
    return ~zero;
  }

  // Bit trees (lengths, distance slots) the way of the literals: no branch on a bit, and the
  // children's probabilities read ahead.
  __attribute__((always_inline)) inline U32 Tree(U16* probs, U32 numBits) {
    U32 m = 1;
    U32 prob = probs[1];
    for (U32 i = 1; i < numBits; i++) {
      U32 p0 = probs[m * 2];
      U32 p1 = probs[m * 2 + 1];
      U32 mask = BitMask(&probs[m], prob);
      m = m * 2 + (mask & 1);
      prob = p0 ^ ((p0 ^ p1) & mask);
    }
    m = m * 2 + (BitMask(&probs[m], prob) & 1);
    return m - (1u << numBits);
  }

  __attribute__((always_inline)) inline U32 TreeReverse(U16* probs, U32 numBits) {
    U32 m = 1;
    U32 symbol = 0;
    for (U32 i = 0; i < numBits; i++) {
      U32 bit = BitMask(&probs[m], probs[m]) & 1;
      m = (m << 1) | bit;
      symbol |= bit << i;
    }
    return symbol;
  }

  __attribute__((always_inline)) inline U32 DirectBits(U32 numBits) {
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

  __attribute__((always_inline)) inline U32 Length(LZMA_LEN_PROBS* p, U32 posState) {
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

// One step's decoding, with every register of the decoder in locals. Decoded bytes go to the window
// only and are copied to the caller's output in runs: when the window wraps and at the end.
class Step {
 public:
  Step(LZMA_DECODER* d, LZMA_WINDOW* w, const U8* in)
      : d_(d),
        win_(d->Window),
        winSize_(d->WinSize),
        winPos_(d->WinPos),
        flushFrom_(d->WinPos),
        out_(w->pOut),
        outLeft_(w->NumOut),
        total_(d->TotalPos),
        remain_(d->RemainSize),
        state_(d->State),
        rep0_(d->Rep0),
        rep1_(d->Rep1),
        rep2_(d->Rep2),
        rep3_(d->Rep3),
        matchRemain_(d->MatchRemain),
        pbMask_(d->PbMask),
        lpMask_(d->LpMask),
        lc_(d->lc),
        prevByte_(d->TotalPos ? d->Window[(d->WinPos ? d->WinPos : d->WinSize) - 1] : 0),
        rc_{d->Range, d->Code, in} {}

  // Decodes until the output is full, the stream is done, an error, or (after the first symbol)
  // fewer input bytes than a symbol may need are left before symbolLimit.
  void Run(const U8* inEnd, const U8* symbolLimit) {
    LZMA_PROBS* probs = &d_->Probs;
    bool first = true;
    for (;;) {
      if (matchRemain_) {
        if (!outLeft_) {
          return;
        }
        U32 n = std::min(matchRemain_, outLeft_);
        CopyMatch(n);
        matchRemain_ -= n;
        if (matchRemain_) {
          return;
        }
      }
      if (remain_ == 0) {
        finished_ = true;
        return;
      }
      if (!outLeft_ || (!first && rc_.ip > symbolLimit)) {
        return;
      }
      first = false;

      U32 posState = (U32)total_ & pbMask_;
      U32 state = state_;
      if (rc_.Bit(&probs->IsMatch[(state << LZMA_POS_BITS_MAX) + posState]) == 0) {
        U32 ctx = (((U32)total_ & lpMask_) << lc_) + (prevByte_ >> (8 - lc_));
        U16* lit = &d_->Literal[LZMA_LITERAL_CODER_SIZE * ctx];
        U32 symbol;
        if (state >= 7) {
          // Only right after a match, whose distance was checked.
          U32 back = rep0_ + 1;
          symbol =
              rc_.MatchedLiteral(lit, win_[winPos_ >= back ? winPos_ - back : winPos_ + winSize_ - back]);
        } else {
          symbol = rc_.LiteralTail(lit, 1);
        }
        if (rc_.ip > inEnd) {
          error_ = LZMA_ERR_BITSTREAM;  // ran past the input: the stream is truncated
          return;
        }
        state_ = state < 4 ? 0 : (state < 10 ? state - 3 : state - 6);
        PutByte((U8)symbol);
        continue;
      }

      U32 len;
      if (rc_.Bit(&probs->IsRep[state]) == 0) {
        len = LZMA_MIN_MATCH + rc_.Length(&probs->Len, posState);
        state = state < 7 ? 7 : 10;
        U32 dist = rc_.Distance(probs, len - LZMA_MIN_MATCH);
        if (dist == 0xFFFFFFFFu) {
          error_ = LZMA_ERR_BITSTREAM;  // end marker: this decoder needs the size in the header
        }
        rep3_ = rep2_;
        rep2_ = rep1_;
        rep1_ = rep0_;
        rep0_ = dist;
      } else if (rc_.Bit(&probs->IsRepG0[state]) == 0) {
        if (rc_.Bit(&probs->IsRep0Long[(state << LZMA_POS_BITS_MAX) + posState]) == 0) {
          state = state < 7 ? 9 : 11;  // short repeat: one byte at rep0
          len = 1;
        } else {
          len = LZMA_MIN_MATCH + rc_.Length(&probs->RepLen, posState);
          state = state < 7 ? 8 : 11;
        }
      } else {
        U32 dist;
        if (rc_.Bit(&probs->IsRepG1[state]) == 0) {
          dist = rep1_;
        } else {
          if (rc_.Bit(&probs->IsRepG2[state]) == 0) {
            dist = rep2_;
          } else {
            dist = rep3_;
            rep3_ = rep2_;
          }
          rep2_ = rep1_;
        }
        rep1_ = rep0_;
        rep0_ = dist;
        len = LZMA_MIN_MATCH + rc_.Length(&probs->RepLen, posState);
        state = state < 7 ? 8 : 11;
      }
      state_ = state;
      if (rc_.ip > inEnd) {
        error_ = LZMA_ERR_BITSTREAM;
      }
      // A corrupt stream must not reach before the first decoded byte or beyond the kept history,
      // nor past the declared size.
      U64 back = (U64)rep0_ + 1;
      if (error_ || back > total_ || back > winSize_ || len > remain_) {
        error_ = LZMA_ERR_BITSTREAM;
        return;
      }
      matchRemain_ = len;
    }
  }

  // Copies the bytes not yet handed out and writes every register back.
  void Finish(LZMA_WINDOW* w, const U8* in, U32 avail) {
    Flush();
    w->pOut = out_;
    w->NumOut = outLeft_;
    d_->WinPos = winPos_;
    d_->TotalPos = total_;
    d_->RemainSize = remain_;
    d_->State = state_;
    d_->Rep0 = rep0_;
    d_->Rep1 = rep1_;
    d_->Rep2 = rep2_;
    d_->Rep3 = rep3_;
    d_->MatchRemain = matchRemain_;
    d_->Range = rc_.range;
    d_->Code = rc_.code;
    U32 used = std::min((U32)(rc_.ip - in), avail);
    d_->RingRead = (d_->RingRead + used) & kRingMask;
    d_->RingCount -= used;
    if (error_) {
      Fail(d_, error_);
    } else if (matchRemain_) {
      d_->StepState = LZMA_DEC_COPY;
    } else if (finished_) {
      d_->StepState = LZMA_DEC_FINISHED;
    } else {
      d_->StepState = LZMA_DEC_SYMBOLS;
    }
  }

 private:
  void Flush() {
    U32 n = winPos_ - flushFrom_;
    if (n == 0) {
      return;  // the output may be null when there is no room
    }
    memcpy(out_, win_ + flushFrom_, n);
    out_ += n;
    flushFrom_ = winPos_;
  }

  // The window is full up to its end: hand those bytes out and start again at its front.
  void Wrap() {
    Flush();
    winPos_ = 0;
    flushFrom_ = 0;
  }

  __attribute__((always_inline)) inline void PutByte(U8 b) {
    win_[winPos_] = b;
    prevByte_ = b;
    outLeft_--;
    total_++;
    remain_--;
    if (++winPos_ == winSize_) {
      Wrap();
    }
  }

  // Copies exactly n bytes that do not overlap, in at most two moves of a power-of-two width for
  // the short lengths that matches mostly have.
  __attribute__((always_inline)) static inline void CopyShort(U8* dst, const U8* src, U32 n) {
    if (n >= 8) {
      if (n > 16) {
        memcpy(dst, src, n);
        return;
      }
      U64 a, b;
      memcpy(&a, src, 8);
      memcpy(&b, src + n - 8, 8);
      memcpy(dst, &a, 8);
      memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4) {
      U32 a, b;
      memcpy(&a, src, 4);
      memcpy(&b, src + n - 4, 4);
      memcpy(dst, &a, 4);
      memcpy(dst + n - 4, &b, 4);
    } else if (n >= 2) {
      U16 a, b;
      memcpy(&a, src, 2);
      memcpy(&b, src + n - 2, 2);
      memcpy(dst, &a, 2);
      memcpy(dst + n - 2, &b, 2);
    } else if (n) {
      *dst = *src;
    }
  }

  void CopyMatch(U32 n) {
    U32 back = rep0_ + 1;
    outLeft_ -= n;
    total_ += n;
    remain_ -= n;
    U32 src = winPos_ >= back ? winPos_ - back : winPos_ + winSize_ - back;
    while (n) {
      U32 chunk = std::min({n, winSize_ - src, winSize_ - winPos_});
      U8* dst = win_ + winPos_;
      const U8* from = win_ + src;
      if (src > winPos_) {
        memmove(dst, from, chunk);  // the source lies ahead, across the ring's end
      } else if (back >= chunk) {
        CopyShort(dst, from, chunk);
      } else if (back == 1) {
        memset(dst, *from, chunk);
      } else {
        for (U32 i = 0; i < chunk; i++) {
          dst[i] = from[i];  // overlapping: repeats the last `back` bytes
        }
      }
      n -= chunk;
      src += chunk;
      if (src == winSize_) {
        src = 0;
      }
      winPos_ += chunk;
      prevByte_ = dst[chunk - 1];
      if (winPos_ == winSize_) {
        Wrap();
      }
    }
  }

  LZMA_DECODER* d_;
  U8* win_;
  U32 winSize_;
  U32 winPos_;
  U32 flushFrom_;
  U8* out_;
  U32 outLeft_;
  U64 total_;
  U64 remain_;
  U32 state_;
  U32 rep0_, rep1_, rep2_, rep3_;
  U32 matchRemain_;
  const U32 pbMask_;
  const U32 lpMask_;
  const U32 lc_;
  U32 prevByte_;  // the last byte decoded, 0 before the first
  RangeDecoder rc_;
  I32 error_ = 0;
  bool finished_ = false;
};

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
  if (n == 0) {
    return 0;  // pData may be null then
  }
  U32 first = std::min(n, (U32)LZMA_RING_SIZE - pDec->RingWrite);
  memcpy(pDec->Ring + pDec->RingWrite, pData, first);
  memcpy(pDec->Ring, pData + first, n - first);
  pDec->RingWrite = (pDec->RingWrite + n) & kRingMask;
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
  if (d->StepState != LZMA_DEC_SYMBOLS && d->StepState != LZMA_DEC_COPY) {
    return;
  }
  // The ring's bytes in a row, and zeros behind them for a symbol that runs past the end.
  U8 in[LZMA_RING_SIZE + kMaxSymbolInput + 8];
  U32 avail = d->RingCount;
  U32 first = std::min(avail, (U32)LZMA_RING_SIZE - d->RingRead);
  memcpy(in, d->Ring + d->RingRead, first);
  memcpy(in + first, d->Ring, avail - first);
  memset(in + avail, 0, sizeof(in) - avail);
  const U8* inEnd = in + avail;
  // Symbols after the first start only while one fits in the bytes left, unless the input has
  // ended: then a truncated stream fails at the symbol that runs past its end.
  const U8* symbolLimit = InputEnded ? inEnd : (avail >= kMaxSymbolInput ? inEnd - kMaxSymbolInput : in - 1);
  Step step(d, pWin, in);
  step.Run(inEnd, symbolLimit);
  step.Finish(pWin, in, avail);
}
