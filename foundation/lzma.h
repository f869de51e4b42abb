// LZMA codec for session files: classic .lzma streams (13-byte header, range-coded data, no end
// marker), encoded and decoded in caller-driven steps over caller-supplied windows.
//
// C-style module: the caller owns the (large) state records; no allocation, no logging, no globals.
#pragma once

#include "foundation/types.h"

// Results and error codes.
enum : I32 {
  LZMA_ERR_API_USAGE = -101,  // wrong use of a step function
  LZMA_ERR_BITSTREAM = -102,  // invalid or truncated data
  LZMA_ERR_PARAMS = -103,     // parameters or stream properties out of range
};

// Limits shared by encoder and decoder.
enum : U32 {
  LZMA_HEADER_SIZE = 13,
  LZMA_MAX_DICT_SIZE = 0x100000,
  // Below this the decoder still keeps (and accepts distances within) this much history, as the
  // format's reference decoders do; it also makes a header dictionary size of 0 harmless.
  LZMA_MIN_DECODER_WINDOW = 0x1000,
  LZMA_MIN_MATCH = 2,
  LZMA_MAX_MATCH = 273,
  LZMA_RING_SIZE = 128,  // decoder input ring
  LZMA_NUM_STATES = 12,
  LZMA_POS_BITS_MAX = 4,
  LZMA_LITERAL_CODER_SIZE = 0x300,
  LZMA_MAX_LC_LP = 12,  // lc <= 8, lp <= 4
  LZMA_NUM_LEN_TO_POS_STATES = 4,
  LZMA_NUM_POS_SLOTS = 64,
  LZMA_END_POS_MODEL_INDEX = 14,
  LZMA_NUM_FULL_DISTANCES = 128,
  LZMA_NUM_ALIGN = 16,
};

// The caller's windows: a step consumes from pIn and produces to pOut, advancing both.
struct LZMA_WINDOW {
  U32 NumIn;
  const U8* pIn;
  U32 NumOut;
  U8* pOut;
};

struct LZMA_ENC_PARAMS {
  U32 lc;
  U32 lp;
  U32 pb;
  U32 MinMatch;
  U32 MaxMatch;
  U32 DictSize;
  U32 Depth;  // hash-chain depth: DictSize >> (9 - Depth) candidates at most (>= 1)
};

// Length coder probabilities (normal and repeated-match lengths share the layout).
struct LZMA_LEN_PROBS {
  U16 Choice;
  U16 Choice2;
  U16 Low[1 << LZMA_POS_BITS_MAX][8];
  U16 Mid[1 << LZMA_POS_BITS_MAX][8];
  U16 High[256];
};

// The probability model without the literal table (which follows separately, it is large).
struct LZMA_PROBS {
  U16 IsMatch[LZMA_NUM_STATES << LZMA_POS_BITS_MAX];
  U16 IsRep[LZMA_NUM_STATES];
  U16 IsRepG0[LZMA_NUM_STATES];
  U16 IsRepG1[LZMA_NUM_STATES];
  U16 IsRepG2[LZMA_NUM_STATES];
  U16 IsRep0Long[LZMA_NUM_STATES << LZMA_POS_BITS_MAX];
  U16 PosSlot[LZMA_NUM_LEN_TO_POS_STATES][LZMA_NUM_POS_SLOTS];
  U16 Pos[1 + LZMA_NUM_FULL_DISTANCES - LZMA_END_POS_MODEL_INDEX];
  U16 Align[LZMA_NUM_ALIGN];
  LZMA_LEN_PROBS Len;
  LZMA_LEN_PROBS RepLen;
};

//
// Decoder
//

enum : I32 {
  LZMA_DEC_HEADER = 0,
  LZMA_DEC_SYMBOLS = 1,
  LZMA_DEC_COPY = 2,
  LZMA_DEC_FINISHED = 3,
  LZMA_DEC_FAILED = 4,
};

struct LZMA_DECODER {
  I32 StepState;               // LZMA_DEC_*
  U32 State;                   // 0..11
  U32 Rep0, Rep1, Rep2, Rep3;  // distance - 1
  U32 MatchRemain;             // bytes of the current match still to copy
  U32 lc, lp, pb, PbMask, LpMask;
  U64 UncompressedSize;
  U64 RemainSize;
  U32 WinPos;
  U32 DictSize;  // as declared in the header
  U32 WinSize;   // history kept: max(DictSize, LZMA_MIN_DECODER_WINDOW)
  U64 TotalPos;  // bytes decoded so far
  // Range decoder and its input ring; the caller fills the ring at RingWrite and raises RingCount.
  U32 Range;
  U32 Code;
  I32 Error;  // 0 or a negative code
  U32 RingCount;
  U32 RingRead;
  U32 RingWrite;
  U8 Ring[LZMA_RING_SIZE];
  LZMA_PROBS Probs;
  U16 Literal[LZMA_LITERAL_CODER_SIZE << LZMA_MAX_LC_LP];
  U8 Window[LZMA_MAX_DICT_SIZE];
};

void Lzma_DecoderInit(LZMA_DECODER* pDec);

// Tops the input ring up from pData (at most Size bytes); returns the number of bytes taken.
U32 Lzma_DecoderFeed(LZMA_DECODER* pDec, const U8* pData, U32 Size);

// One step: call with a full ring (LZMA_RING_SIZE bytes) or InputEnded set, and at least one byte of
// output space; continue until StepState is LZMA_DEC_FINISHED or LZMA_DEC_FAILED (Error holds the code).
void Lzma_Decode(LZMA_DECODER* pDec, LZMA_WINDOW* pWin, bool InputEnded);

//
// Encoder
//

enum : U32 {
  LZMA_MF_FILLING = 0,
  LZMA_MF_DECIDING = 1,
  LZMA_MF_CONSUMING = 2,
  LZMA_MF_ENDING = 3,
  LZMA_MF_ENDED = 4,
};

enum : U32 {
  LZMA_DECISION_NONE = 0,
  LZMA_DECISION_LITERAL = 1,
  LZMA_DECISION_MATCH = 2,
  LZMA_DECISION_END = 3,
};

enum : U32 {
  LZMA_MF_HASH_SIZE = 1u << 24,
  // Window bytes past the ring end mirror its start, so matches compare without wrapping.
  LZMA_MF_WINDOW_PAD = LZMA_MAX_MATCH + 8,
};

struct LZMA_MATCH_FINDER {
  U32 Mode;       // LZMA_MF_*
  U32 CurPos;     // window index of the next byte to decide
  U32 Available;  // bytes held in the window (statistics)
  U32 ToConsume;  // bytes of the current decision not yet passed
  U32 LookAhead;  // bytes from CurPos on that are filled
  U32 BestDist;
  U32 BestLen;
  U32 MinMatch, DictSize, MaxMatch, WinSize, Depth;
  U32 LargestDist, LargestLen;  // statistics of the matches coded
  U32 Head[LZMA_MF_HASH_SIZE];  // keyed by the next MinMatch (<= 3) bytes; ~0u when empty
  U32 Chain[LZMA_MAX_DICT_SIZE + 1];
  U8 Window[LZMA_MAX_DICT_SIZE + 1 + LZMA_MF_WINDOW_PAD];
};

// Bytes waiting for output space, as runs of one value: the range coder releases a pending carry
// run of any length at once, so a plain byte buffer could not bound it. One symbol adds at most
// two runs per bit it codes, far below the queue size; runs are only queued while coding one symbol.
struct LZMA_ENC_RUN {
  U64 Count;
  U8 Value;
};
enum : U32 { LZMA_ENC_QUEUE_SIZE = 256 };

struct LZMA_ENCODER {
  U32 State;
  U32 Rep0;
  U32 lc, lp, pb, PbMask, LpMask;
  U32 DictSize;
  U64 ByteCount;         // uncompressed bytes coded (all 64 bits go into the header)
  LZMA_WINDOW* pCurWin;  // the window of the running call
  LZMA_MATCH_FINDER Mf;
  U32 DecisionKind;   // LZMA_DECISION_*
  U32 DecisionValue;  // literal byte or match distance
  U32 DecisionLen;
  U32 DecisionPrevByte;   // a literal's context: the byte before it
  U32 DecisionMatchByte;  // and the byte at distance rep0 + 1
  // Range encoder
  U32 Range;
  U64 Low;
  U8 Cache;
  U64 CacheSize;
  LZMA_PROBS Probs;
  U16 Literal[LZMA_LITERAL_CODER_SIZE << LZMA_MAX_LC_LP];
  // Output queue
  U32 QueueHead;
  U32 QueueCount;
  LZMA_ENC_RUN Queue[LZMA_ENC_QUEUE_SIZE];
};

I32 Lzma_EncoderInit(LZMA_ENCODER* pEnc, const LZMA_ENC_PARAMS* pParams);

// One step: -101 on wrong use, 0 to be called again (more input, more output space or Flush),
// 1 when Flush was given and the stream is complete.
I32 Lzma_Encode(LZMA_ENCODER* pEnc, LZMA_WINDOW* pWin, bool Flush);

// The dictionary size the header declares for DictSize: the smallest 2^n or 2^n + 2^(n-1) not below it.
U32 Lzma_HeaderDictSize(U32 DictSize);

// The 13-byte stream header for what pEnc has coded so far (written in front once the stream is done).
void Lzma_EncoderHeader(const LZMA_ENCODER* pEnc, U8* pHeader);
