// LZMA encoder: a greedy single-candidate match finder over a small ring window, coding only
// literals and simple matches. Fast rather than small; every stream is a plain .lzma stream.
#include <algorithm>
#include <cstring>

#include "foundation/lzma.h"

namespace {

constexpr U32 kTopValue = 1u << 24;
constexpr U32 kProbBits = 11;
constexpr U32 kProbInit = 1u << (kProbBits - 1);
// Each update closes 1/32 of the gap, and the truncating shift halts it at 31 or 2017, so neither
// bit's share of the range can vanish.
constexpr U32 kMoveBits = 5;
// Lies above every byte value, so a step can tell the end of input from data.
constexpr U32 kEndMark = 256;
constexpr U32 kNoPos = ~0u;
// A match of exactly three bytes this far back costs about as much as three literals.
constexpr U32 kMinDistForLen3 = 512;
constexpr U32 kPrefetchAhead = 16;

inline void ProbsInit(U16* p, size_t n) { std::fill(p, p + n, (U16)kProbInit); }

//
// Output: bytes go straight to the caller's window; what does not fit waits in the run queue.
//

void QueueAdd(LZMA_ENCODER* e, U8 value, U64 count) {
  // Growing the newest run keeps the byte order and spares a queue slot.
  if (e->QueueCount) {
    LZMA_ENC_RUN& last = e->Queue[(e->QueueHead + e->QueueCount - 1) % LZMA_ENC_QUEUE_SIZE];
    if (last.Value == value) {
      last.Count += count;
      return;
    }
  }
  // Bounded by construction (see LZMA_ENC_RUN); a full queue would mean a broken invariant.
  if (e->QueueCount >= LZMA_ENC_QUEUE_SIZE) {
    __builtin_trap();
  }
  LZMA_ENC_RUN& run = e->Queue[(e->QueueHead + e->QueueCount) % LZMA_ENC_QUEUE_SIZE];
  run.Value = value;
  run.Count = count;
  e->QueueCount++;
}

inline void Emit(LZMA_ENCODER* e, U8 value, U64 count) {
  LZMA_WINDOW* w = e->pCurWin;
  // Direct writes are allowed only while nothing waits; otherwise this byte would overtake the
  // queued ones.
  if (e->QueueCount == 0) {
    if (count == 1 && w->NumOut) {
      *w->pOut++ = value;
      w->NumOut--;
      return;
    }
    // With no room left n is 0 and the whole run goes to the queue.
    U32 n = (U32)std::min<U64>(count, w->NumOut);
    memset(w->pOut, value, n);
    w->pOut += n;
    w->NumOut -= n;
    count -= n;
    if (count == 0) {
      return;
    }
  }
  QueueAdd(e, value, count);
}

void DrainQueue(LZMA_ENCODER* e, LZMA_WINDOW* w) {
  while (e->QueueCount && w->NumOut) {
    LZMA_ENC_RUN& run = e->Queue[e->QueueHead];
    U32 n = (U32)std::min<U64>(run.Count, w->NumOut);
    memset(w->pOut, run.Value, n);
    w->pOut += n;
    w->NumOut -= n;
    run.Count -= n;
    if (run.Count == 0) {
      e->QueueHead = (e->QueueHead + 1) % LZMA_ENC_QUEUE_SIZE;
      e->QueueCount--;
    }
  }
}

//
// Range encoder
//

void ShiftLow(LZMA_ENCODER* e) {
  // A top byte of 0xFF without a carry cannot be written yet, since a later carry could still turn
  // it into 0x00, so it is only counted in CacheSize. Otherwise the held bytes are settled: Cache
  // 0x12 with CacheSize 3 gives 12 FF FF, or 13 00 00 with a carry.
  if ((U32)e->Low < 0xFF000000u || (e->Low >> 32) != 0) {
    U8 carry = (U8)(e->Low >> 32);
    Emit(e, (U8)(e->Cache + carry), 1);
    if (e->CacheSize > 1) {
      Emit(e, (U8)(0xFF + carry), e->CacheSize - 1);
    }
    e->CacheSize = 0;
    e->Cache = (U8)(e->Low >> 24);
  }
  e->CacheSize++;
  // Bits 24 to 31 now live in Cache or in the count, and the carry has been spent, so both are
  // dropped.
  e->Low = (e->Low & 0x00FFFFFFu) << 8;
}

inline void EncodeBit(LZMA_ENCODER* e, U16* p, U32 bit) {
  // Splits Range in proportion to the probability of a 0: Range 0xFFFFFFFF with probability 1024
  // gives bound 0x7FFFFC00. A 0 keeps the lower part, a 1 the upper.
  U32 bound = (e->Range >> kProbBits) * *p;
  if (bit == 0) {
    e->Range = bound;
    *p = (U16)(*p + (((1u << kProbBits) - *p) >> kMoveBits));
  } else {
    e->Low += bound;
    e->Range -= bound;
    *p = (U16)(*p - (*p >> kMoveBits));
  }
  // Range was at least 2^24 and the probability lies in 31 to 2017, so one byte shift is enough to
  // bring it back to 2^24.
  if (e->Range < kTopValue) {
    e->Range <<= 8;
    ShiftLow(e);
  }
}

void EncodeDirectBits(LZMA_ENCODER* e, U32 value, U32 numBits) {
  while (numBits--) {
    e->Range >>= 1;
    // The mask is all ones for a 1 bit and zero for a 0 bit, which selects the upper half without
    // a branch.
    e->Low += e->Range & (0u - ((value >> numBits) & 1));
    if (e->Range < kTopValue) {
      e->Range <<= 8;
      ShiftLow(e);
    }
  }
}

void EncodeTree(LZMA_ENCODER* e, U16* probs, U32 numBits, U32 symbol) {
  // The leading 1 keeps prefixes of different lengths apart: with 3 bits, symbol 5 uses probs[1],
  // probs[3] and probs[6].
  U32 m = 1;
  while (numBits--) {
    U32 bit = (symbol >> numBits) & 1;
    EncodeBit(e, &probs[m], bit);
    m = (m << 1) | bit;
  }
}

// Same tree walk as EncodeTree, but the lowest bit goes first.
void EncodeTreeReverse(LZMA_ENCODER* e, U16* probs, U32 numBits, U32 symbol) {
  U32 m = 1;
  while (numBits--) {
    U32 bit = symbol & 1;
    symbol >>= 1;
    EncodeBit(e, &probs[m], bit);
    m = (m << 1) | bit;
  }
}

// Takes the length already reduced by LZMA_MIN_MATCH, at most 271. A value of 10 is coded as
// Choice 1, Choice2 0 and then 2 in Mid.
void EncodeLength(LZMA_ENCODER* e, LZMA_LEN_PROBS* p, U32 len, U32 posState) {
  if (len < 8) {
    EncodeBit(e, &p->Choice, 0);
    EncodeTree(e, p->Low[posState], 3, len);
  } else if (len < 16) {
    EncodeBit(e, &p->Choice, 1);
    EncodeBit(e, &p->Choice2, 0);
    EncodeTree(e, p->Mid[posState], 3, len - 8);
  } else {
    EncodeBit(e, &p->Choice, 1);
    EncodeBit(e, &p->Choice2, 1);
    EncodeTree(e, p->High, 8, len - 16);
  }
}

// The slot combines the top bit's position with the bit below it: dist 100 has n = 6 and next bit
// 1, giving 13. Values below 4 are their own slot, which also keeps 0 away from clz.
U32 PosSlot(U32 dist) {
  if (dist < 4) {
    return dist;
  }
  U32 n = 31 - (U32)__builtin_clz(dist);
  return (n << 1) | ((dist >> (n - 1)) & 1);
}

//
// Match finder
//

inline void WindowPut(LZMA_MATCH_FINDER* mf, U32 pos, U8 value) {
  mf->Window[pos] = value;
  // The start of the ring is mirrored behind its end, so keys and match comparisons can read
  // straight on without wrapping.
  if (pos < LZMA_MF_WINDOW_PAD) {
    mf->Window[mf->WinSize + pos] = value;
  }
}

inline U32 KeyAt(const LZMA_MATCH_FINDER* mf, U32 pos) {
  const U8* p = &mf->Window[pos];
  return mf->MinMatch >= 3 ? ((U32)p[0] << 16) | ((U32)p[1] << 8) | p[2] : ((U32)p[0] << 8) | p[1];
}

// Pushes pos to the front of its key's list, so a search meets the newest positions first. A
// position must go in once per pass of the ring, or it would link to itself.
inline void InsertPos(LZMA_MATCH_FINDER* mf, U32 pos) {
  U32 key = KeyAt(mf, pos);
  mf->Chain[pos] = mf->Head[key];
  mf->Head[key] = pos;
}

inline U32 MatchLen(const U8* a, const U8* b, U32 limit) {
  U32 len = 0;
  while (len + 8 <= limit) {
    U64 x, y;
    memcpy(&x, a + len, 8);
    memcpy(&y, b + len, 8);
    if (x != y) {
      // With little-endian loads the lowest differing bit lies in the first differing byte: bit 19
      // means two more equal bytes.
      return len + ((U32)__builtin_ctzll(x ^ y) >> 3);
    }
    len += 8;
  }
  while (len < limit && a[len] == b[len]) {
    len++;
  }
  return len;
}

// Walks the key's chain and keeps the longest match; on equal length the first one found stays.
// BestLen 0 means no match.
void Lzma_FindLongestMatch(LZMA_MATCH_FINDER* mf) {
  mf->BestLen = 0;
  mf->BestDist = 0;
  U32 limit = std::min(mf->LookAhead, mf->MaxMatch);
  if (limit < mf->MinMatch) {
    return;  // too few bytes left for any match
  }
  const U8* cur = &mf->Window[mf->CurPos];
  // The ring holds DictSize + 1 bytes, of which up to MaxMatch + 1 are look-ahead. With DictSize
  // 4096 and MaxMatch 64, distances up to 4031 pass.
  U32 maxDist = mf->DictSize - mf->MaxMatch;  // history still in the ring
  // Bounds the walk to n - 1 links: DictSize 4096 and Depth 5 give n = 256. The bound also ends
  // walks through stale links that form a loop.
  U32 n = std::max(mf->DictSize >> (9 - mf->Depth), 2u);
  U32 cand = mf->Head[KeyAt(mf, mf->CurPos)];
  for (U32 i = 0; i + 1 < n && cand != kNoPos; i++, cand = mf->Chain[cand]) {
    // An entry left from one full turn of the ring ago; its distance would be 0.
    if (cand == mf->CurPos) {
      continue;
    }
    U32 dist = mf->CurPos >= cand ? mf->CurPos - cand : mf->CurPos + mf->WinSize - cand;
    if (dist >= maxDist) {
      continue;
    }
    const U8* c = &mf->Window[cand];
    // Ring slots are reused without unlinking them, so a stale link can lead into another key's
    // chain; a different first byte reveals that.
    if (c[0] != cur[0]) {
      break;
    }
    // A longer match must also agree at the last byte of the best one, so this skips most full
    // comparisons.
    if (mf->BestLen && c[mf->BestLen - 1] != cur[mf->BestLen - 1]) {
      continue;
    }
    U32 len = MatchLen(c, cur, limit);
    if (len >= mf->MaxMatch) {
      mf->BestLen = len;
      mf->BestDist = dist;
      break;
    }
    if (len > mf->BestLen) {
      mf->BestLen = len;
      mf->BestDist = dist;
    }
  }
}

// One byte (or kEndMark) into the match finder; sets the encoder's decision. Returns whether the
// byte was taken.
inline bool Lzma_MatchFinderStep(LZMA_ENCODER* e, U32 byte) {
  LZMA_MATCH_FINDER* mf = &e->Mf;
  // Cleared on each step, so the caller codes a decision once and not again for every byte it
  // covers.
  e->DecisionKind = LZMA_DECISION_NONE;
  for (;;) {
    switch (mf->Mode) {
      case LZMA_MF_FILLING:
        // Collects MaxMatch + 1 bytes before the first decision; an end mark cuts this short.
        if (mf->LookAhead <= mf->MaxMatch && byte != kEndMark) {
          U32 pos = mf->CurPos + mf->LookAhead;
          WindowPut(mf, pos >= mf->WinSize ? pos - mf->WinSize : pos, (U8)byte);
          mf->LookAhead++;
          mf->Available++;
          return true;
        }
        // The byte has not been taken yet; the loop carries it on through deciding and consuming
        // within the same call.
        mf->Mode = LZMA_MF_DECIDING;
        break;

      case LZMA_MF_DECIDING:
        // Only end marks shrink the look-ahead, so all input has been coded here. The next step
        // reports the end.
        if (mf->LookAhead == 0) {
          mf->Mode = LZMA_MF_ENDING;
          return false;
        }
        Lzma_FindLongestMatch(mf);
        if (mf->BestLen < mf->MinMatch || (mf->BestLen == 3 && mf->BestDist >= kMinDistForLen3)) {
          e->DecisionKind = LZMA_DECISION_LITERAL;
          e->DecisionValue = mf->Window[mf->CurPos];
          mf->ToConsume = 1;
          // The literal's context bytes, taken before consuming can overwrite them.
          U32 prev = mf->CurPos ? mf->CurPos - 1 : mf->WinSize - 1;
          e->DecisionPrevByte = mf->Window[prev];
          // Rep0 holds the distance minus one. With Rep0 9, CurPos 4 and WinSize 4097, the match
          // byte is at 4091.
          U32 back = e->Rep0 + 1;
          U32 mpos = mf->CurPos >= back ? mf->CurPos - back : mf->CurPos + mf->WinSize - back;
          e->DecisionMatchByte = mf->Window[mpos];
        } else {
          e->DecisionKind = LZMA_DECISION_MATCH;
          e->DecisionValue = mf->BestDist;
          e->DecisionLen = mf->BestLen;
          mf->ToConsume = mf->BestLen;
          mf->LargestDist = std::max(mf->LargestDist, mf->BestDist);
          mf->LargestLen = std::max(mf->LargestLen, mf->BestLen);
        }
        mf->Mode = LZMA_MF_CONSUMING;
        break;

      case LZMA_MF_CONSUMING: {
        // Each step retires one position, so a match of length 20 takes 20 steps before the next
        // decision.
        if (--mf->ToConsume == 0) {
          mf->Mode = LZMA_MF_DECIDING;
        }
        if (byte == kEndMark) {
          // The tail is indexed too while its key bytes are real data, so it finds the same
          // near matches as the rest of the stream.
          if (mf->LookAhead >= std::min(mf->MinMatch, 3u)) {
            InsertPos(mf, mf->CurPos);
          }
          mf->LookAhead--;
          mf->Available--;
        } else {
          InsertPos(mf, mf->CurPos);
          // Every position's head entry is read and written once; fetching it a few positions
          // ahead hides the table's cache misses on poorly compressible data.
          if (mf->MaxMatch >= kPrefetchAhead + 2) {
            U32 ahead = mf->CurPos + kPrefetchAhead;
            __builtin_prefetch(&mf->Head[KeyAt(mf, ahead >= mf->WinSize ? ahead - mf->WinSize : ahead)], 1);
          }
          // The new byte lands just behind a full look-ahead, so LookAhead stays unchanged. Data
          // must therefore not follow an end mark.
          U32 pos = mf->CurPos + mf->MaxMatch + 1;
          WindowPut(mf, pos >= mf->WinSize ? pos - mf->WinSize : pos, (U8)byte);
        }
        if (++mf->CurPos == mf->WinSize) {
          mf->CurPos = 0;
        }
        return true;
      }

      case LZMA_MF_ENDING:
        e->DecisionKind = LZMA_DECISION_END;
        mf->Mode = LZMA_MF_ENDED;
        return false;

      default:
        return false;
    }
  }
}

void CodeLiteral(LZMA_ENCODER* e) {
  U32 posState = (U32)e->ByteCount & e->PbMask;
  EncodeBit(e, &e->Probs.IsMatch[(e->State << LZMA_POS_BITS_MAX) + posState], 0);
  // The context joins the low lp bits of the position with the top lc bits of the previous byte:
  // lc 3, lp 0 and 0x61 give 3.
  U32 ctx = (((U32)e->ByteCount & e->LpMask) << e->lc) + (e->DecisionPrevByte >> (8 - e->lc));
  U16* probs = &e->Literal[LZMA_LITERAL_CODER_SIZE * ctx];
  U32 symbol = 1;
  U32 value = e->DecisionValue;
  int i = 7;
  // States from 7 up occur only directly after a match. The byte at the last distance then picks
  // the table for each bit, until the first bit that differs.
  if (e->State >= 7) {
    U32 matchByte = e->DecisionMatchByte;
    for (; i >= 0; i--) {
      U32 bit = (value >> i) & 1;
      U32 matchBit = (matchByte >> i) & 1;
      EncodeBit(e, &probs[((1 + matchBit) << 8) + symbol], bit);
      symbol = (symbol << 1) | bit;
      if (matchBit != bit) {
        // That bit is already coded, and break skips the loop's own decrement.
        i--;
        break;
      }
    }
  }
  for (; i >= 0; i--) {
    U32 bit = (value >> i) & 1;
    EncodeBit(e, &probs[symbol], bit);
    symbol = (symbol << 1) | bit;
  }
  e->ByteCount++;
  // After a match, state 7 or 10 drops to 4, then further literals lead to 1 and 0.
  e->State = e->State < 4 ? 0 : (e->State < 10 ? e->State - 3 : e->State - 6);
}

void CodeMatch(LZMA_ENCODER* e) {
  U32 posState = (U32)e->ByteCount & e->PbMask;
  U32 len = e->DecisionLen;
  // The stream stores distances from zero.
  U32 dist = e->DecisionValue - 1;
  EncodeBit(e, &e->Probs.IsMatch[(e->State << LZMA_POS_BITS_MAX) + posState], 1);
  EncodeBit(e, &e->Probs.IsRep[e->State], 0);
  EncodeLength(e, &e->Probs.Len, len - LZMA_MIN_MATCH, posState);
  U32 lenState = std::min(len - LZMA_MIN_MATCH, (U32)LZMA_NUM_LEN_TO_POS_STATES - 1);
  U32 slot = PosSlot(dist);
  EncodeTree(e, e->Probs.PosSlot[lenState], 6, slot);
  if (slot >= 4) {
    // Undoes PosSlot: dist 100 in slot 13 has 5 footer bits, base 96 and remainder 4.
    U32 footerBits = (slot >> 1) - 1;
    U32 base = (2 | (slot & 1)) << footerBits;
    U32 reduced = dist - base;
    if (slot < LZMA_END_POS_MODEL_INDEX) {
      // Packs the slots' trees without gaps: slot 4 starts at offset 0 and slot 5 at offset 1, and
      // each tree's index begins at 1.
      EncodeTreeReverse(e, e->Probs.Pos + base - slot, footerBits, reduced);
    } else {
      // Only the low four bits of a far distance are modelled; those above are coded at even odds.
      EncodeDirectBits(e, reduced >> 4, footerBits - 4);
      EncodeTreeReverse(e, e->Probs.Align, 4, reduced & 15);
    }
  }
  e->ByteCount += len;
  e->State = e->State < 7 ? 7 : 10;
  e->Rep0 = dist;
}

}  // namespace

// Must succeed before the first Lzma_Encode. A rejected call leaves the encoder untouched, as all
// checks precede the first write.
I32 Lzma_EncoderInit(LZMA_ENCODER* pEnc, const LZMA_ENC_PARAMS* pParams) {
  if (!pEnc || !pParams) {
    return LZMA_ERR_API_USAGE;
  }
  const LZMA_ENC_PARAMS& p = *pParams;
  // These limits keep later arithmetic valid: Depth up to 9 and lc up to 8 avoid negative shifts,
  // and MaxMatch below DictSize leaves at least one byte of history.
  if (p.lc > 8 || p.lp > 4 || p.pb > 4 || p.MinMatch < LZMA_MIN_MATCH || p.MinMatch > LZMA_MAX_MATCH ||
      p.MaxMatch < LZMA_MIN_MATCH || p.MaxMatch > LZMA_MAX_MATCH || p.MaxMatch < p.MinMatch ||
      p.DictSize == 0 || p.DictSize > LZMA_MAX_DICT_SIZE || p.MaxMatch >= p.DictSize || p.Depth > 9) {
    return LZMA_ERR_PARAMS;
  }
  LZMA_ENCODER* e = pEnc;
  e->State = 0;
  e->Rep0 = 0;
  e->lc = p.lc;
  e->lp = p.lp;
  e->pb = p.pb;
  e->PbMask = (1u << p.pb) - 1;
  e->LpMask = (1u << p.lp) - 1;
  e->DictSize = p.DictSize;
  e->ByteCount = 0;
  e->pCurWin = nullptr;

  LZMA_MATCH_FINDER* mf = &e->Mf;
  mf->Mode = LZMA_MF_FILLING;
  // Starting at 1 makes the zeroed slot 0 the previous byte of the first literal.
  mf->CurPos = 1;
  mf->Available = 0;
  mf->ToConsume = 0;
  mf->LookAhead = 0;
  mf->BestDist = 0;
  mf->BestLen = 0;
  mf->MinMatch = p.MinMatch;
  mf->DictSize = p.DictSize;
  mf->MaxMatch = p.MaxMatch;
  mf->WinSize = p.DictSize + 1;
  mf->Depth = p.Depth;
  mf->LargestDist = 0;
  mf->LargestLen = 0;
  // Bytes of 0xFF make every entry kNoPos.
  memset(mf->Head, 0xFF, sizeof(mf->Head));
  memset(mf->Chain, 0xFF, sizeof(U32) * mf->WinSize);
  memset(mf->Window, 0, mf->WinSize + LZMA_MF_WINDOW_PAD);

  e->DecisionKind = LZMA_DECISION_NONE;
  e->DecisionValue = 0;
  e->DecisionLen = 0;
  e->DecisionPrevByte = 0;
  e->DecisionMatchByte = 0;
  e->Range = 0xFFFFFFFFu;
  e->Low = 0;
  e->Cache = 0;
  // Counts the zero in Cache as a held byte, so the stream opens with the 0x00 that LZMA decoders
  // expect.
  e->CacheSize = 1;
  ProbsInit(reinterpret_cast<U16*>(&e->Probs), sizeof(e->Probs) / sizeof(U16));
  ProbsInit(e->Literal, (size_t)LZMA_LITERAL_CODER_SIZE << (p.lc + p.lp));
  e->QueueHead = 0;
  e->QueueCount = 0;
  return 0;
}

// Returns 1 once the whole stream has been delivered, 0 when another call is needed, or an error
// code. Callers repeat it with Flush set after the last input until it gives 1.
I32 Lzma_Encode(LZMA_ENCODER* pEnc, LZMA_WINDOW* pWin, bool Flush) {
  if (!pEnc || !pWin || pWin->NumOut == 0 || (pWin->NumIn == 0 && !Flush)) {
    return LZMA_ERR_API_USAGE;
  }
  LZMA_ENCODER* e = pEnc;
  e->pCurWin = pWin;
  DrainQueue(e, pWin);
  // Runs are queued only by the last symbol of a call, which keeps the queue bounded.
  while (e->QueueCount == 0 && pWin->NumOut && e->DecisionKind != LZMA_DECISION_END) {
    U32 byte;
    if (pWin->NumIn) {
      byte = *pWin->pIn;
    } else if (Flush) {
      byte = kEndMark;
    } else {
      break;
    }
    // Consuming an end mark also returns true, but there is no input byte to advance past.
    if (Lzma_MatchFinderStep(e, byte) && byte != kEndMark) {
      pWin->pIn++;
      pWin->NumIn--;
    }
    switch (e->DecisionKind) {
      case LZMA_DECISION_LITERAL:
        CodeLiteral(e);
        break;
      case LZMA_DECISION_MATCH:
        CodeMatch(e);
        break;
      case LZMA_DECISION_END:
        // Pushes out the held byte and the four bytes of Low.
        for (int i = 0; i < 5; i++) {
          ShiftLow(e);
        }
        break;
      default:
        break;
    }
  }
  e->pCurWin = nullptr;
  return (e->DecisionKind == LZMA_DECISION_END && e->QueueCount == 0) ? 1 : 0;
}

U32 Lzma_HeaderDictSize(U32 DictSize) {
  // Sizes 1 and 2 would break the formula below, through clz of 0 or a shift by n - 1 with n = 0.
  if (DictSize <= 2) {
    return DictSize == 0 ? 1 : DictSize;
  }
  // Smallest 2^n or 2^n + 2^(n-1) not below DictSize.
  U32 n = 31 - (U32)__builtin_clz(DictSize - 1);  // 2^n <= DictSize - 1 < 2^(n+1)
  U32 oneAndHalf = (1u << n) + (1u << (n - 1));
  // 5000 gives 6144 and 7000 gives 8192. For n = 31 the next power does not fit in 32 bits.
  return DictSize <= oneAndHalf ? oneAndHalf : (n == 31 ? 0xFFFFFFFFu : 1u << (n + 1));
}

// Fills 13 bytes. The size field comes from ByteCount, so call it after Lzma_Encode has returned
// 1.
void Lzma_EncoderHeader(const LZMA_ENCODER* pEnc, U8* pHeader) {
  // lc 3, lp 0 and pb 2 give 93.
  pHeader[0] = (U8)((pEnc->pb * 5 + pEnc->lp) * 9 + pEnc->lc);
  // Strict readers accept only dictionary sizes of these two forms; a larger declared size only
  // tells the decoder to keep more history than the stream uses.
  U32 dict = Lzma_HeaderDictSize(pEnc->DictSize);
  for (int i = 0; i < 4; i++) {
    pHeader[1 + i] = (U8)(dict >> (8 * i));
  }
  for (int i = 0; i < 8; i++) {
    pHeader[5 + i] = (U8)(pEnc->ByteCount >> (8 * i));
  }
}
