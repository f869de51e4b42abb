// LZMA codec: round trips, interoperability with liblzma and the xz tool, the encoder's parsing
// rules, and corrupt or hostile streams.
#include <gtest/gtest.h>
#include <lzma.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/lzma.h"

namespace {

using Bytes = std::vector<U8>;

// The session file layer's parameters.
const LZMA_ENC_PARAMS kSessionParams = {0, 0, 0, 3, 273, 1024, 0};

// One encoder serves the whole test program and keeps its state between calls, so a user must run
// Lzma_EncoderInit before the first Lzma_Encode. The static unique_ptr keeps ownership; callers
// must not delete the pointer.
LZMA_ENCODER* SharedEncoder() {
  static std::unique_ptr<LZMA_ENCODER> enc(new LZMA_ENCODER);
  return enc.get();
}

// Decompress, Trace and the 4 GiB test all drive this one object, so only one stream can be in
// progress at a time, and each of them starts with Lzma_DecoderInit.
LZMA_DECODER* SharedDecoder() {
  static std::unique_ptr<LZMA_DECODER> dec(new LZMA_DECODER);
  return dec.get();
}

// Header + stream, fed in inChunk pieces into outChunk-sized output windows.
Bytes Compress(const Bytes& in, const LZMA_ENC_PARAMS& params = kSessionParams, size_t outChunk = 1 << 16,
               size_t inChunk = SIZE_MAX) {
  LZMA_ENCODER* enc = SharedEncoder();
  EXPECT_EQ(Lzma_EncoderInit(enc, &params), 0);
  // Room for the header is set aside first because the byte count it holds is known only after the
  // flush; Lzma_EncoderHeader fills it in at the end.
  Bytes out(LZMA_HEADER_SIZE);
  std::vector<U8> buf(outChunk);
  size_t pos = 0;
  // Offers a fresh, empty output window on each call and appends whatever lies between the buffer
  // start and the advanced pOut. The input half of w is left alone, so the encoder's progress
  // through it carries over to the next call.
  auto run = [&](LZMA_WINDOW& w, bool flush) {
    w.pOut = buf.data();
    w.NumOut = (U32)outChunk;
    I32 r = Lzma_Encode(enc, &w, flush);
    out.insert(out.end(), buf.data(), w.pOut);
    return r;
  };
  while (pos < in.size()) {
    size_t n = std::min(inChunk, in.size() - pos);
    LZMA_WINDOW w{(U32)n, in.data() + pos, 0, nullptr};
    // A call can return with input left over when the output window is small, so the same window
    // is offered again until NumIn is 0. A result of 0 is expected here; 1 is the end-of-flush
    // result that the loop below waits for.
    while (w.NumIn) {
      EXPECT_EQ(run(w, false), 0);
    }
    pos += n;
  }
  LZMA_WINDOW w{0, nullptr, 0, nullptr};
  // With an output window of one byte the flush needs many calls, so the guard is set very high;
  // it only turns an endless flush into a test failure.
  for (int guard = 0; run(w, true) != 1; guard++) {
    if (guard > (1 << 26)) {
      ADD_FAILURE() << "encoder does not finish";
      break;
    }
  }
  Lzma_EncoderHeader(enc, out.data());
  return out;
}

// Copies of the decoder's final Error and StepState, taken because the shared decoder is
// initialised again for the next stream.
struct Decoded {
  Bytes data;
  I32 error = 0;
  I32 state = 0;
};

// Decodes a whole stream; outChunk is the output space offered per step.
Decoded Decompress(const Bytes& stream, size_t outChunk = 1 << 16) {
  LZMA_DECODER* dec = SharedDecoder();
  Lzma_DecoderInit(dec);
  Decoded r;
  std::vector<U8> buf(outChunk);
  size_t inPos = 0;
  int idle = 0;
  while (dec->StepState != LZMA_DEC_FINISHED && dec->StepState != LZMA_DEC_FAILED) {
    // Feed may take fewer bytes than offered, so inPos moves by its return value. The offer is
    // capped at 1 GiB because the count is passed as U32.
    size_t taken =
        Lzma_DecoderFeed(dec, stream.data() + inPos, (U32)std::min<size_t>(stream.size() - inPos, 1u << 30));
    inPos += taken;
    LZMA_WINDOW w{0, nullptr, (U32)outChunk, buf.data()};
    I32 before = dec->StepState;
    // The last argument says that no more input will come. It is computed after inPos has moved,
    // so a cut stream ends as an error instead of waiting for bytes forever.
    Lzma_Decode(dec, &w, inPos == stream.size());
    size_t produced = w.pOut - buf.data();
    r.data.insert(r.data.end(), buf.data(), w.pOut);
    // A step is idle when it takes no input, gives no output and leaves StepState as it was. Any
    // progress sets the count back to 0; the third idle step in a row ends the loop with a
    // failure.
    idle = (produced == 0 && taken == 0 && before == dec->StepState) ? idle + 1 : 0;
    if (idle > 2) {
      ADD_FAILURE() << "decoder makes no progress";
      break;
    }
  }
  r.error = dec->Error;
  r.state = dec->StepState;
  return r;
}

struct LibResult {
  Bytes data;
  lzma_ret ret = LZMA_OK;
};

// The reference decoder. UINT64_MAX lifts the memory limit, and data keeps what was decoded before
// an error, so callers must check ret as well as data.
LibResult LibDecode(const Bytes& stream) {
  lzma_stream s = LZMA_STREAM_INIT;
  LibResult r;
  r.ret = lzma_alone_decoder(&s, UINT64_MAX);
  if (r.ret != LZMA_OK) {
    return r;
  }
  s.next_in = stream.data();
  s.avail_in = stream.size();
  std::vector<U8> buf(1 << 16);
  do {
    s.next_out = buf.data();
    s.avail_out = buf.size();
    // All input is present from the start, hence LZMA_FINISH on each call. A truncated stream
    // still leaves the loop, because liblzma reports LZMA_BUF_ERROR once repeated calls make no
    // progress.
    r.ret = lzma_code(&s, LZMA_FINISH);
    r.data.insert(r.data.end(), buf.data(), s.next_out);
  } while (r.ret == LZMA_OK);
  lzma_end(&s);
  return r;
}

// liblzma's .lzma writer stores "size unknown" and an end marker; the known size is patched in.
Bytes LibEncode(const Bytes& in, U32 lc, U32 lp, U32 pb, U32 dict, lzma_mode mode, bool patchSize = true) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 6);
  opt.lc = lc;
  opt.lp = lp;
  opt.pb = pb;
  opt.dict_size = dict;
  opt.mode = mode;
  // Preset 6 comes with a binary tree match finder; the fast mode is paired with a hash chain
  // instead.
  if (mode == LZMA_MODE_FAST) {
    opt.mf = LZMA_MF_HC4;
  }
  lzma_stream s = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_alone_encoder(&s, &opt), LZMA_OK);
  // Data that does not compress grows slightly, so the buffer is half as large again plus 4096
  // bytes. The single lzma_code call below must reach LZMA_STREAM_END, which it can do only if
  // everything fits.
  Bytes out(in.size() + in.size() / 2 + 4096);
  s.next_in = in.data();
  s.avail_in = in.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  EXPECT_EQ(lzma_code(&s, LZMA_FINISH), LZMA_STREAM_END);
  out.resize(s.total_out);
  lzma_end(&s);
  // The size field is 8 little-endian bytes at offset 5, after one properties byte and four
  // dictionary size bytes. A size of 0x100000 becomes 00 00 10 00 00 00 00 00. The end marker
  // stays in the stream behind the last data byte.
  if (patchSize) {
    for (int i = 0; i < 8; i++) {
      out[5 + i] = (U8)((U64)in.size() >> (8 * i));
    }
  }
  return out;
}

// The static makes the shell command run once per process, however many streams are compared.
bool HaveXz() {
  static const bool have = system("xz --version >/dev/null 2>&1") == 0;
  return have;
}

// Decodes through the xz tool; false when it fails.
bool XzDecode(const Bytes& stream, Bytes* out) {
  QTemporaryDir dir;
  QString path = dir.filePath("stream.lzma");
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) ||
      f.write(reinterpret_cast<const char*>(stream.data()), (qint64)stream.size()) != (qint64)stream.size()) {
    return false;
  }
  // Closing writes out QFile's buffer; without it xz could read a file that is still incomplete.
  // The directory is removed when dir goes out of scope, so it must outlive the pipe.
  f.close();
  std::string cmd = "xz --format=lzma -dc '" + path.toStdString() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    return false;
  }
  out->clear();
  std::vector<U8> buf(1 << 16);
  size_t n;
  // The pipe is drained to its end before pclose, so xz is neither blocked on a full pipe nor
  // stopped by a closed one. When xz fails midway, out still holds the part it wrote.
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) {
    out->insert(out->end(), buf.data(), buf.data() + n);
  }
  return pclose(p) == 0;
}

// std::mt19937 gives the same sequence for a seed on every platform, so a failing case can be
// repeated exactly.
Bytes RandomBytes(size_t n, U32 seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) {
    x = (U8)rng();
  }
  return b;
}

// Whole words are added until n is reached and the excess is cut off. The longest word has 10
// characters and a space follows it, so the overshoot is at most 10 bytes and stays within the 16
// reserved.
Bytes TextBytes(size_t n, U32 seed) {
  static const char* words[] = {"register", "halt",   "breakpoint", "the",   "target", "0x20000000",
                                "step",     "source", "line",       "trace", "memory", "stack",
                                "frame",    "and",    "of",         "\n"};
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n + 16);
  while (b.size() < n) {
    const char* w = words[rng() % COUNTOF(words)];
    b.insert(b.end(), w, w + strlen(w));
    b.push_back(' ');
  }
  b.resize(n);
  return b;
}

// A mix of text, random stretches, runs and repeats at every distance class.
Bytes MixedBytes(size_t n, U32 seed) {
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n + 70000);
  while (b.size() < n) {
    switch (rng() % 4) {
      case 0: {
        Bytes t = TextBytes(1000 + rng() % 30000, rng());
        b.insert(b.end(), t.begin(), t.end());
        break;
      }
      case 1: {
        Bytes r = RandomBytes(100 + rng() % 20000, rng());
        b.insert(b.end(), r.begin(), r.end());
        break;
      }
      case 2:
        b.insert(b.end(), 1 + rng() % 5000, (U8)rng());
        break;
      default:
        // With two bytes or fewer there is nothing useful to repeat, so this turn adds nothing and
        // the loop draws again. The test also keeps the modulus below from being zero.
        if (b.size() > 2) {
          size_t len = 2 + rng() % 600;
          // The repeat distance is 1 plus the random remainder, so it runs from 1 to at most 2000.
          // That spans both sides of the 751 limit of the session parameters, giving repeats the
          // encoder may use and repeats it must ignore.
          size_t from = b.size() - 1 - rng() % std::min<size_t>(b.size() - 1, 2000);
          for (size_t i = 0; i < len; i++) {
            b.push_back(b[from + i]);  // may overlap: repeats
          }
        }
        break;
    }
  }
  b.resize(n);
  return b;
}

// A file that cannot be opened gives the same empty result as an empty file; the caller asserts
// that the result is not empty.
Bytes ReadFileBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    return {};
  }
  QByteArray a = f.readAll();
  return Bytes(a.begin(), a.end());
}

// What the encoder decided, recovered by decoding one byte per step.
struct Symbol {
  bool match;
  U32 dist;  // distance (1 = previous byte)
  U32 len;
  U64 pos;
};

// Offers one byte of output per step, so a step that starts a symbol stops right after that
// symbol's first byte, while the decoder still holds its distance and remaining length. The loop
// and the test on before rely on the numeric order of the LZMA_DEC_ states.
std::vector<Symbol> Trace(const Bytes& stream) {
  LZMA_DECODER* dec = SharedDecoder();
  Lzma_DecoderInit(dec);
  std::vector<Symbol> syms;
  size_t inPos = 0;
  U8 byte;
  while (dec->StepState < LZMA_DEC_FINISHED) {
    inPos += Lzma_DecoderFeed(dec, stream.data() + inPos, (U32)(stream.size() - inPos));
    I32 before = dec->StepState;
    U64 pos = dec->TotalPos;
    LZMA_WINDOW w{0, nullptr, 1, &byte};
    Lzma_Decode(dec, &w, inPos == stream.size());
    // Only a step that began at a symbol boundary and really wrote its byte starts a new symbol.
    // Steps that began in the copy state continue a match already recorded.
    if (before <= LZMA_DEC_SYMBOLS && w.NumOut == 0) {
      // A longer match leaves the decoder in the copy state. A one-byte match is already over, and
      // is told from a literal by State, which LZMA keeps below 7 after a literal and at 7 or
      // above after a match.
      if (dec->StepState == LZMA_DEC_COPY || (dec->StepState == LZMA_DEC_SYMBOLS && dec->State >= 7)) {
        // Rep0 is stored as distance minus 1. MatchRemain counts the bytes still to copy, so 1 is
        // added for the byte just written: a match of 273 shows 272 here.
        syms.push_back({true, dec->Rep0 + 1, dec->MatchRemain + 1, pos});
      } else {
        syms.push_back({false, 0, 1, pos});
      }
    }
  }
  EXPECT_EQ(dec->StepState, LZMA_DEC_FINISHED);
  return syms;
}

// The test's own minimal range coder, to write streams no sane encoder produces.
struct CraftedStream {
  U64 low = 0;
  U32 range = 0xFFFFFFFFu;
  U8 cache = 0;
  U64 cacheSize = 1;
  Bytes out;
  // Model for lc = lp = pb = 0.
  U16 isMatch[12], isRep[12], lenChoice, lenLow[8], posSlot[4][64], lit[0x300];
  U32 state = 0;
  Bytes plain;

  // Probabilities are fractions of 2048, so 1024 means that both bit values are equally likely.
  // Any decoder starts from the same value, and a different one here would put the two out of step
  // at once.
  CraftedStream() {
    std::fill(std::begin(isMatch), std::end(isMatch), 1024);
    std::fill(std::begin(isRep), std::end(isRep), 1024);
    lenChoice = 1024;
    std::fill(std::begin(lenLow), std::end(lenLow), 1024);
    std::fill(&posSlot[0][0], &posSlot[0][0] + 4 * 64, 1024);
    std::fill(std::begin(lit), std::end(lit), 1024);
  }
  // Moves the top byte of low towards the output. A top byte of 0xFF without a carry is only
  // counted, since a later carry could still turn it into 0x00. Example: with cache 0x12,
  // cacheSize 3 and low 0x105000000 it writes 0x13, 0x00, 0x00 and keeps 0x05 as the new cache.
  void ShiftLow() {
    if ((U32)low < 0xFF000000u || (low >> 32)) {
      U8 carry = (U8)(low >> 32);
      U8 t = cache;
      do {
        out.push_back((U8)(t + carry));
        t = 0xFF;
      } while (--cacheSize);
      cache = (U8)(low >> 24);
    }
    cacheSize++;
    // The top byte now lives in cache or in the count and the carry has been added, so only the
    // lower 24 bits move up.
    low = (low & 0xFFFFFF) << 8;
  }
  // p is the chance of a 0 bit. For the first bit, bound is 0x1FFFFF * 1024 = 0x7FFFFC00: a 0
  // keeps that lower part and raises p from 1024 to 1056, a 1 takes the upper part and lowers p to
  // 992. The shift by 5 stops p between 31 and 2017, so neither part of the range can become
  // empty.
  void Bit(U16& p, U32 bit) {
    U32 bound = (range >> 11) * p;
    if (!bit) {
      range = bound;
      p += (2048 - p) >> 5;
    } else {
      low += bound;
      range -= bound;
      p -= p >> 5;
    }
    // Keeping range at 2^24 or more leaves at least 13 bits after the shift by 11, enough for an
    // exact split of the next bit.
    while (range < (1u << 24)) {
      range <<= 8;
      ShiftLow();
    }
  }
  // Codes v from its highest bit down. m is the tree node, a leading 1 followed by the bits so
  // far, so each prefix has its own probability. For bits = 3 and v = 1 the nodes are 1, 2, 4 and
  // the bits 0, 0, 1.
  void Tree(U16* probs, int bits, U32 v) {
    U32 m = 1;
    for (int i = bits - 1; i >= 0; i--) {
      U32 b = (v >> i) & 1;
      Bit(probs[m], b);
      m = (m << 1) | b;
    }
  }
  // Must not directly follow Match: in state 7 and above LZMA codes a literal against the byte at
  // the last distance, using other probabilities than the plain tree here.
  void Literal(U8 c) {  // plain literal (state < 7 only)
    Bit(isMatch[state], 0);
    Tree(lit, 8, c);
    state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
    plain.push_back(c);
  }
  // The length goes out as len - 2 in the 3-bit low tree, hence the upper limit of 9. Distance
  // slots 0 to 3 stand for distance - 1 without extra bits, hence the limit of 4. Match(3, 2)
  // writes length code 1, then slot 1 from the table for length code 1.
  void Match(U32 len, U32 dist) {  // len 2..9, dist 1..4
    Bit(isMatch[state], 1);
    Bit(isRep[state], 0);
    Bit(lenChoice, 0);
    Tree(lenLow, 3, len - 2);
    Tree(posSlot[std::min(len - 2, 3u)], 6, dist - 1);
    state = state < 7 ? 7 : 10;
    // When the distance reaches before the start, the symbol is still written but nothing is
    // copied, which lets the tests build invalid matches.
    for (U32 i = 0; i < len && plain.size() >= dist; i++) {
      plain.push_back(plain[plain.size() - dist]);
    }
  }
  // size is written as given and need not agree with the symbols; the test for a match longer than
  // the declared size depends on that.
  Bytes Finish(U64 size, U32 dict = 1024, U8 props = 0) {
    // Five shifts push out the cached byte and the four bytes of low, so the decoder has all it
    // needs to read the last symbol.
    for (int i = 0; i < 5; i++) {
      ShiftLow();
    }
    Bytes s(LZMA_HEADER_SIZE);
    s[0] = props;
    for (int i = 0; i < 4; i++) {
      s[1 + i] = (U8)(dict >> (8 * i));
    }
    for (int i = 0; i < 8; i++) {
      s[5 + i] = (U8)(size >> (8 * i));
    }
    s.insert(s.end(), out.begin(), out.end());
    return s;
  }
};

// The stream must hold at least a full header, as the bytes are overwritten in place without a
// length check.
void SetHeaderSize(Bytes* s, U64 size) {
  for (int i = 0; i < 8; i++) {
    (*s)[5 + i] = (U8)(size >> (8 * i));
  }
}

// Uses non-fatal checks, so one differing decoder does not hide the verdict of the others.
// Comparing with == inside EXPECT_TRUE keeps gtest from printing whole buffers on a mismatch.
void ExpectExactEverywhere(const Bytes& in, const Bytes& stream, const std::string& what) {
  Decoded d = Decompress(stream);
  EXPECT_EQ(d.state, LZMA_DEC_FINISHED) << what << " error " << d.error;
  EXPECT_TRUE(d.data == in) << what << ": our decoder differs";
  LibResult lib = LibDecode(stream);
  EXPECT_EQ(lib.ret, LZMA_STREAM_END) << what;
  EXPECT_TRUE(lib.data == in) << what << ": liblzma output differs";
  if (HaveXz()) {
    Bytes xz;
    EXPECT_TRUE(XzDecode(stream, &xz)) << what << ": xz refused the stream";
    EXPECT_TRUE(xz == in) << what << ": xz output differs";
  }
}

}  // namespace

TEST(Lzma, CorpusRoundTripsAndPeersAgree) {
  struct Case {
    std::string name;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x5A}},
      {"zeros", Bytes(300000, 0)},
      {"random", RandomBytes(200000, 1)},
      {"text", TextBytes(500000, 2)},
      {"mixed", MixedBytes(1 << 20, 3)},
      {"short tail", TextBytes(100, 4)},
  };
  for (const Case& c : cases) {
    Bytes s = Compress(c.data);
    // The properties byte is (pb * 5 + lp) * 9 + lc, which is 0 for the session parameters.
    EXPECT_EQ(s[0], 0) << c.name;
    ExpectExactEverywhere(c.data, s, c.name);
  }
  if (!HaveXz()) {
    GTEST_LOG_(INFO) << "xz not installed: checked against liblzma only";
  }
}

TEST(Lzma, FixtureElfFilesRoundTrip) {
  QDir dir(QStringLiteral(CORVANE_FIXTURE_DIR "/bin"));
  QStringList files = dir.entryList({"*.elf"}, QDir::Files, QDir::Name);
  if (files.isEmpty()) {
    GTEST_SKIP() << "no fixture ELF files";
  }
  for (const QString& name : files) {
    Bytes in = ReadFileBytes(dir.filePath(name));
    ASSERT_FALSE(in.empty()) << name.toStdString();
    ExpectExactEverywhere(in, Compress(in), name.toStdString());
  }
}

// Other encoder settings exercise every literal context, long distances (direct bits) and
// shorter minimum matches.
TEST(Lzma, OtherEncoderSettingsInteroperate) {
  const LZMA_ENC_PARAMS params[] = {
      {3, 0, 2, 3, 273, 1 << 20, 4},
      {0, 2, 0, 2, 64, 65536, 9},
      {8, 4, 4, 4, 273, 4096, 1},
      {1, 1, 1, 2, 2, 3, 0},
  };
  Bytes in = MixedBytes(600000, 7);
  for (const LZMA_ENC_PARAMS& p : params) {
    std::string what = "lc" + std::to_string(p.lc) + " lp" + std::to_string(p.lp) + " pb" +
                       std::to_string(p.pb) + " dict" + std::to_string(p.DictSize);
    Bytes s = Compress(in, p);
    Decoded d = Decompress(s);
    EXPECT_EQ(d.state, LZMA_DEC_FINISHED) << what;
    EXPECT_TRUE(d.data == in) << what;
    // The setting with lc 8 and lp 4 adds up to 12, so only our own decoder checks it; the other
    // three have sums of 2 or 3 and go to liblzma too.
    if (p.lc + p.lp <= 4) {  // liblzma's limit for lc + lp
      LibResult lib = LibDecode(s);
      EXPECT_EQ(lib.ret, LZMA_STREAM_END) << what;
      EXPECT_TRUE(lib.data == in) << what;
    }
  }
}

// Covers features our encoder's session settings do not use. The usual liblzma settings lc 3, lp
// 0, pb 2 give (2 * 5 + 0) * 9 + 3 = 93, the 0x5D in the first case name. Since the size is
// patched in, the decoder must finish at that size although an end marker follows.
TEST(Lzma, DecodesStreamsWrittenByLiblzma) {
  Bytes mixed = MixedBytes(1 << 20, 11);
  struct Case {
    const char* name;
    Bytes in;
    U32 lc, lp, pb, dict;
    lzma_mode mode;
  } cases[] = {
      {"0x5D, 1 MiB dictionary", mixed, 3, 0, 2, 1 << 20, LZMA_MODE_NORMAL},
      {"fast mode", mixed, 3, 0, 2, 1 << 20, LZMA_MODE_FAST},
      {"lc0 lp2 pb0", mixed, 0, 2, 0, 65536, LZMA_MODE_NORMAL},
      {"lc4 pb4", TextBytes(300000, 12), 4, 0, 4, 4096, LZMA_MODE_NORMAL},
      {"empty", {}, 3, 0, 2, 1 << 20, LZMA_MODE_NORMAL},
      {"one byte", {7}, 3, 0, 2, 1 << 20, LZMA_MODE_NORMAL},
  };
  for (const Case& c : cases) {
    Bytes s = LibEncode(c.in, c.lc, c.lp, c.pb, c.dict, c.mode);
    Decoded d = Decompress(s);
    EXPECT_EQ(d.state, LZMA_DEC_FINISHED) << c.name << " error " << d.error;
    EXPECT_TRUE(d.data == c.in) << c.name;
    // Small output windows split every match across steps.
    Decoded small = Decompress(s, 7);
    EXPECT_TRUE(small.data == c.in) << c.name;
  }
}

TEST(Lzma, EmptyInputGivesHeaderAndFlushBytes) {
  Bytes s = Compress({});
  // Thirteen header bytes, with dictionary size 1024 as 00 04 00 00 and size 0, then five flush
  // bytes. These are zero because no symbol ever moved the range coder.
  const Bytes expected = {0, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(s, expected);
  Decoded d = Decompress(s);
  EXPECT_EQ(d.state, LZMA_DEC_FINISHED);
  EXPECT_TRUE(d.data.empty());
}

// Most limits are tried on both sides of the edge: depth 9 and 10, dictionary 0x100000 and
// 0x100001, MaxMatch 273 against dictionary sizes 274 and 273. The values in a row are lc, lp, pb,
// MinMatch, MaxMatch, DictSize and Depth.
TEST(Lzma, EncoderParameterLimits) {
  struct Case {
    LZMA_ENC_PARAMS p;
    I32 expected;
  } cases[] = {
      {kSessionParams, 0},
      {{0, 0, 0, 3, 273, 273, 0}, LZMA_ERR_PARAMS},  // MaxMatch must stay below DictSize
      {{0, 0, 0, 3, 273, 274, 0}, 0},
      {{0, 0, 0, 3, 273, 1024, 10}, LZMA_ERR_PARAMS},
      {{0, 0, 0, 3, 273, 1024, 9}, 0},
      {{9, 0, 0, 3, 273, 1024, 0}, LZMA_ERR_PARAMS},
      {{8, 4, 4, 3, 273, 1024, 0}, 0},
      {{0, 5, 0, 3, 273, 1024, 0}, LZMA_ERR_PARAMS},
      {{0, 0, 5, 3, 273, 1024, 0}, LZMA_ERR_PARAMS},
      {{0, 0, 0, 1, 273, 1024, 0}, LZMA_ERR_PARAMS},
      {{0, 0, 0, 274, 274, 1024, 0}, LZMA_ERR_PARAMS},
      {{0, 0, 0, 5, 4, 1024, 0}, LZMA_ERR_PARAMS},
      {{0, 0, 0, 3, 273, 0, 0}, LZMA_ERR_PARAMS},
      {{0, 0, 0, 3, 273, 0x100000, 0}, 0},
      {{0, 0, 0, 3, 273, 0x100001, 0}, LZMA_ERR_PARAMS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lzma_EncoderInit(SharedEncoder(), &c.p), c.expected)
        << c.p.lc << " " << c.p.lp << " " << c.p.pb << " " << c.p.MinMatch << " " << c.p.MaxMatch << " "
        << c.p.DictSize << " " << c.p.Depth;
  }
  // Wrong use of the step.
  ASSERT_EQ(Lzma_EncoderInit(SharedEncoder(), &kSessionParams), 0);
  U8 in = 1, out[4];
  // A step needs output room, and unless it flushes it needs input as well; each of the two
  // windows lacks one of them.
  LZMA_WINDOW noOut{1, &in, 0, out};
  EXPECT_EQ(Lzma_Encode(SharedEncoder(), &noOut, false), LZMA_ERR_API_USAGE);
  LZMA_WINDOW noIn{0, nullptr, 4, out};
  EXPECT_EQ(Lzma_Encode(SharedEncoder(), &noIn, false), LZMA_ERR_API_USAGE);
}

// The first byte has no history and must be a literal. The other 999 could go out as 273 + 273 +
// 273 + 180; the test fixes only the first length, the distance and the sum, so the split of the
// tail may change.
TEST(Lzma, RunOfEqualBytesIsOneLiteralThenNearMatches) {
  Bytes s = Compress(Bytes(1000, 'x'));
  std::vector<Symbol> syms = Trace(s);
  ASSERT_GE(syms.size(), 2u);
  EXPECT_FALSE(syms[0].match);
  U64 total = 1;
  for (size_t i = 1; i < syms.size(); i++) {
    EXPECT_TRUE(syms[i].match) << i;
    EXPECT_EQ(syms[i].dist, 1u) << i;
    EXPECT_LE(syms[i].len, 273u);
    total += syms[i].len;
  }
  EXPECT_EQ(total, 1000u);
  EXPECT_EQ(syms[1].len, 273u);
}

// The parsing rules: a 3-byte match pays only when near; nothing is taken from beyond
// DictSize - MaxMatch (751 with the session parameters).
TEST(Lzma, MatchDistanceRules) {
  struct Case {
    size_t gap;  // distance of the repeat
    size_t len;  // bytes repeated
    bool match;
  } cases[] = {
      {600, 3, false}, {600, 4, true}, {400, 3, true}, {750, 8, true}, {751, 8, false}, {900, 8, false},
  };
  for (const Case& c : cases) {
    // Letters only in the pattern, digits elsewhere: the pattern occurs nowhere else.
    Bytes in = RandomBytes(3000, (U32)(c.gap * 10 + c.len));
    for (U8& b : in) {
      b = '0' + b % 10;
    }
    // The pattern starts at 1000, so there is room before it, and the largest gap of 900 still
    // ends well inside the 3000 bytes.
    const size_t first = 1000;
    for (size_t i = 0; i < c.len; i++) {
      in[first + i] = in[first + c.gap + i] = (U8)('a' + i);
    }
    // Different neighbours, so the repeat is exactly len bytes long.
    in[first - 1] = 'X';
    in[first + c.gap - 1] = 'Y';
    in[first + c.len] = 'P';
    in[first + c.gap + c.len] = 'Q';
    std::vector<Symbol> syms = Trace(Compress(in));
    const Symbol* at = nullptr;
    for (const Symbol& s : syms) {
      // A symbol must start exactly at the repeat. If none does, an earlier symbol ran into it,
      // and the assertion below reports that instead of judging the wrong symbol.
      if (s.pos == first + c.gap) {
        at = &s;
      }
    }
    ASSERT_NE(at, nullptr) << c.gap << "/" << c.len;
    EXPECT_EQ(at->match, c.match) << c.gap << "/" << c.len;
    if (c.match) {
      EXPECT_EQ(at->dist, c.gap);
      EXPECT_EQ(at->len, c.len);
    }
  }
  // Over a large mixed input, no match ever reaches 751 back.
  std::vector<Symbol> syms = Trace(Compress(MixedBytes(400000, 5)));
  U32 largest = 0;
  for (const Symbol& s : syms) {
    largest = std::max(largest, s.dist);
  }
  // The lower bound shows that the input really leads to far matches; without it the upper limit
  // could hold simply because every match was near.
  EXPECT_GT(largest, 500u);
  EXPECT_LT(largest, 751u);
}

// The encoder's choices must depend on the data alone, not on how much input or output room a
// single call offers. One-byte output, one-byte input and 17-byte input must each give the
// reference stream byte for byte.
TEST(Lzma, TinyWindowsGiveTheSameStream) {
  Bytes in = MixedBytes(120000, 9);
  Bytes reference = Compress(in);
  EXPECT_EQ(Compress(in, kSessionParams, 1), reference);
  EXPECT_EQ(Compress(in, kSessionParams, 3, 1), reference);
  EXPECT_EQ(Compress(in, kSessionParams, 1 << 16, 17), reference);
}

TEST(Lzma, HeaderCarriesSizesBeyond32Bits) {
  ASSERT_EQ(Lzma_EncoderInit(SharedEncoder(), &kSessionParams), 0);
  // Setting the counter directly avoids encoding some 78 GB. It leaves the shared encoder with a
  // false count, which lasts until the next Lzma_EncoderInit.
  SharedEncoder()->ByteCount = 0x123456789AULL;
  U8 h[LZMA_HEADER_SIZE];
  Lzma_EncoderHeader(SharedEncoder(), h);
  const U8 expected[LZMA_HEADER_SIZE] = {0, 0, 4, 0, 0, 0x9A, 0x78, 0x56, 0x34, 0x12, 0, 0, 0};
  EXPECT_EQ(memcmp(h, expected, sizeof(h)), 0);
}

// Strict readers (the xz tool) accept only 2^n and 2^n + 2^(n-1) as dictionary sizes: the header
// declares the smallest such size that covers the encoder's dictionary.
TEST(Lzma, HeaderDictionarySizeIsOfAStrictForm) {
  // 1536 is 0x600: the lowest bit is 0x200 and the rest 0x400 is twice that, so it passes. 1280 is
  // 0x500: the lowest bit is 0x100 and the rest is four times that, so it does not. Zero needs its
  // own test because both parts would be 0.
  auto strictForm = [](U32 d) {
    U32 low = d & (0u - d);  // lowest set bit
    U32 rest = d - low;
    return d != 0 && (rest == 0 || rest == low * 2);
  };
  // Walking down, the smallest size of the form at or above each size is the last one passed.
  U32 nextForm = LZMA_MAX_DICT_SIZE;
  // nextForm is updated before the check, so a size of the form maps to itself, while 1535 down to
  // 1025 all still expect 1536.
  for (U32 size = LZMA_MAX_DICT_SIZE; size >= 3; size--) {
    if (strictForm(size)) {
      nextForm = size;
    }
    ASSERT_EQ(Lzma_HeaderDictSize(size), nextForm) << size;
  }
  EXPECT_EQ(Lzma_HeaderDictSize(1000), 1024u);
  EXPECT_EQ(Lzma_HeaderDictSize(1025), 1536u);
  EXPECT_EQ(Lzma_HeaderDictSize(1537), 2048u);

  // Streams at sizes of neither form, and at both forms, decode everywhere.
  Bytes in = MixedBytes(200000, 21);
  for (U32 dict :
       {3u, 5u, 7u, 300u, 1000u, 1023u, 1025u, 1537u, 5000u, 65535u, 65537u, 100000u, 0xFFFFFu, 0x100000u}) {
    LZMA_ENC_PARAMS p = kSessionParams;
    p.DictSize = dict;
    // MaxMatch must stay below DictSize and MinMatch must not exceed MaxMatch. Dictionary size 3
    // therefore gives 2 and 2, and size 5 gives 4 and 3.
    p.MaxMatch = std::min(273u, dict - 1);
    p.MinMatch = std::min(3u, p.MaxMatch);
    Bytes s = Compress(in, p);
    U32 declared = (U32)s[1] | (U32)s[2] << 8 | (U32)s[3] << 16 | (U32)s[4] << 24;
    EXPECT_EQ(declared, Lzma_HeaderDictSize(dict)) << dict;
    ExpectExactEverywhere(in, s, "dictionary " + std::to_string(dict));
  }
}

TEST(Lzma, CraftedStreamsAgreeWithLiblzma) {
  {  // sanity of the crafted coder: "AB" then a 3-byte match at distance 2
    CraftedStream c;
    c.Literal('A');
    c.Literal('B');
    c.Match(3, 2);
    Bytes s = c.Finish(5);
    Decoded d = Decompress(s);
    EXPECT_EQ(d.state, LZMA_DEC_FINISHED);
    EXPECT_EQ(std::string(d.data.begin(), d.data.end()), "ABABA");
    EXPECT_EQ(LibDecode(s).ret, LZMA_STREAM_END);
    // A header dictionary size of 0 still decodes (the decoder keeps a minimum history).
    Bytes s0 = s;
    // The 1024 in the header is stored as 00 04 00 00, so clearing these two bytes makes the whole
    // field 0.
    s0[1] = s0[2] = 0;
    Decoded d0 = Decompress(s0);
    EXPECT_EQ(d0.state, LZMA_DEC_FINISHED);
    EXPECT_EQ(d0.data, d.data);
    EXPECT_EQ(LibDecode(s0).data, d.data);
  }
  struct Case {
    const char* name;
    // No match has length 0, so a first value of 0 is free to mark a literal.
    std::vector<std::pair<U32, U32>> symbols;  // (0, byte) literal, (len, dist) match
    U64 size;
  } cases[] = {
      {"match before the first byte", {{2, 1}}, 4},
      {"distance beyond the decoded bytes", {{0, 'A'}, {2, 2}}, 4},
      {"distance beyond the decoded bytes, later", {{0, 'A'}, {0, 'B'}, {0, 'C'}, {3, 4}}, 8},
      {"match longer than the declared size", {{0, 'A'}, {0, 'B'}, {5, 2}}, 4},
  };
  for (const Case& c : cases) {
    CraftedStream cs;
    for (auto [len, v] : c.symbols) {
      if (len == 0) {
        cs.Literal((U8)v);
      } else {
        cs.Match(len, v);
      }
    }
    Bytes s = cs.Finish(c.size);
    Decoded d = Decompress(s);
    EXPECT_EQ(d.state, LZMA_DEC_FAILED) << c.name;
    EXPECT_EQ(d.error, LZMA_ERR_BITSTREAM) << c.name;
    // Bytes decoded before the bad symbol may still be handed out, but not more than the header
    // declares.
    EXPECT_LE(d.data.size(), c.size) << c.name;
    EXPECT_NE(LibDecode(s).ret, LZMA_STREAM_END) << c.name;
  }
}

TEST(Lzma, CorruptHeadersAndTruncation) {
  Bytes in = TextBytes(50000, 21);
  Bytes good = LibEncode(in, 3, 0, 2, 1 << 20, LZMA_MODE_NORMAL);
  struct Case {
    const char* name;
    Bytes stream;
    I32 error;
  };
  std::vector<Case> cases;
  Bytes s = good;
  s[1] = 0x01, s[2] = 0x00, s[3] = 0x10, s[4] = 0x00;  // 1 MiB + 1
  cases.push_back({"dictionary 1 MiB + 1", s, LZMA_ERR_PARAMS});
  s = good;
  // The largest valid properties byte is (4 * 5 + 4) * 9 + 8 = 224, so 225 is the first invalid
  // one.
  s[0] = 225;
  cases.push_back({"properties 225", s, LZMA_ERR_PARAMS});
  // The header takes 13 bytes and the range coder needs 5 more to start, so 17 is one byte short.
  cases.push_back({"17 bytes", Bytes(good.begin(), good.begin() + 17), LZMA_ERR_BITSTREAM});
  cases.push_back({"nothing", {}, LZMA_ERR_BITSTREAM});
  s = good;
  s[13] = 1;
  cases.push_back({"first coder byte not 0", s, LZMA_ERR_BITSTREAM});
  s = good;
  SetHeaderSize(&s, in.size() + 1);
  cases.push_back({"size too large: end marker reached", s, LZMA_ERR_BITSTREAM});
  s = good;
  SetHeaderSize(&s, ~0ULL);
  cases.push_back({"size unknown: end marker", s, LZMA_ERR_BITSTREAM});
  cases.push_back({"cut in half", Bytes(good.begin(), good.begin() + good.size() / 2), LZMA_ERR_BITSTREAM});
  for (const Case& c : cases) {
    Decoded d = Decompress(c.stream);
    EXPECT_EQ(d.state, LZMA_DEC_FAILED) << c.name;
    EXPECT_EQ(d.error, c.error) << c.name;
    EXPECT_LE(d.data.size(), in.size()) << c.name;
  }
  // The end-marker cases hand out every byte before the marker.
  s = good;
  SetHeaderSize(&s, ~0ULL);
  EXPECT_TRUE(Decompress(s).data == in);
  // A smaller size stops at that size, or fails where a match would run past it.
  s = good;
  SetHeaderSize(&s, 1000);
  Decoded shorter = Decompress(s);
  EXPECT_TRUE(shorter.state == LZMA_DEC_FINISHED || shorter.error == LZMA_ERR_BITSTREAM);
  EXPECT_TRUE(std::equal(shorter.data.begin(), shorter.data.end(), in.begin()));
  // Checks both directions: all 1000 bytes come out exactly when the decoder finishes, so a
  // failure must have stopped earlier.
  EXPECT_EQ(shorter.data.size() == 1000, shorter.state == LZMA_DEC_FINISHED);
  // Every cut point either fails with -102 or (only near the end) still yields the exact data.
  Bytes ours = Compress(TextBytes(3000, 22));
  Bytes plain = TextBytes(3000, 22);
  for (size_t cut = 0; cut < ours.size(); cut++) {
    Decoded d = Decompress(Bytes(ours.begin(), ours.begin() + cut));
    if (d.state == LZMA_DEC_FINISHED) {
      // The flush writes five bytes and the last symbols may not need all of them, so a finish is
      // accepted only when at most five bytes are missing.
      EXPECT_GE(cut + 5, ours.size()) << cut;
      EXPECT_TRUE(d.data == plain) << cut;
    } else {
      EXPECT_EQ(d.error, LZMA_ERR_BITSTREAM) << cut;
      EXPECT_TRUE(std::equal(d.data.begin(), d.data.end(), plain.begin())) << cut;
    }
  }
}

// Flipped bytes: every outcome is a clean finish or a defined error, never more output than the
// header declares; run under AddressSanitizer this also proves the accesses stay in bounds.
TEST(Lzma, MutatedStreamsFailCleanly) {
  std::mt19937 rng(1234);
  std::vector<Bytes> seeds = {Compress(MixedBytes(20000, 31)),
                              LibEncode(MixedBytes(20000, 32), 3, 0, 2, 1 << 20, LZMA_MODE_NORMAL),
                              LibEncode(TextBytes(20000, 33), 0, 4, 4, 4096, LZMA_MODE_NORMAL)};
  int failed = 0, finished = 0, agree = 0, bothDone = 0;
  for (int iter = 0; iter < 3000; iter++) {
    Bytes s = seeds[iter % seeds.size()];
    int flips = 1 + rng() % 4;
    for (int f = 0; f < flips; f++) {
      size_t at = rng() % s.size();
      if (rng() % 8 == 0) {
        // The first 18 bytes are the 13 header bytes and the 5 start bytes of the coder. In a long
        // stream plain random positions would seldom land there.
        at = rng() % std::min<size_t>(s.size(), 18);  // hit the header and start bytes too
      }
      // The mask is between 1 and 255, never 0, so each flip really changes the byte it hits.
      s[at] ^= (U8)(1 + rng() % 255);
    }
    if (rng() % 4 == 0) {
      s.resize(rng() % s.size());
    }
    Decoded d = Decompress(s);
    ASSERT_TRUE(d.state == LZMA_DEC_FINISHED || d.state == LZMA_DEC_FAILED);
    if (d.state == LZMA_DEC_FAILED) {
      failed++;
      EXPECT_TRUE(d.error == LZMA_ERR_BITSTREAM || d.error == LZMA_ERR_PARAMS) << d.error;
    } else {
      finished++;
    }
    if (s.size() >= LZMA_HEADER_SIZE) {
      U64 declared = 0;
      for (int i = 0; i < 8; i++) {
        declared |= (U64)s[5 + i] << (8 * i);
      }
      EXPECT_LE(d.data.size(), declared);
      // A damaged size field can declare an enormous output, so the comparison with liblzma is
      // limited to sizes below 16 MiB.
      if (d.state == LZMA_DEC_FINISHED && declared < (1u << 24)) {
        LibResult lib = LibDecode(s);
        if (lib.ret == LZMA_STREAM_END) {
          bothDone++;
          // Counts only streams that both decoders accepted, so the final check agree == bothDone
          // means not one of them was read differently.
          agree += lib.data == d.data;
        }
      }
    }
  }
  // Guards against mutations that do no harm: if most streams still decoded, the checks on failure
  // would prove little.
  EXPECT_GT(failed, 1000);
  // Where both decoders accept a mutated stream, they read it the same way.
  EXPECT_EQ(agree, bothDone);
  GTEST_LOG_(INFO) << failed << " failed, " << finished << " finished, " << bothDone
                   << " also accepted by liblzma";
}

// 64 MiB each way; the heaviest case of the suite (about a few seconds in an optimised build).
TEST(LzmaHeavy, RoundTrip64MiB) {
  Bytes in = MixedBytes(64u << 20, 64);
  Bytes s = Compress(in, kSessionParams, 1 << 20, 1 << 20);
  ExpectExactEverywhere(in, s, "64 MiB");
}

// More than 4 GiB through the stream: the header's 64-bit size and the decoder's counters. Takes
// about a minute; run with --gtest_also_run_disabled_tests.
TEST(LzmaHeavy, DISABLED_StreamOver4GiB) {
  // A counter cut to 32 bits would show 12345 here, so the odd remainder makes such a loss
  // visible.
  const U64 total = (4ULL << 30) + 12345;
  // Compressible (repeats within the window) so the stream stays small.
  Bytes block = TextBytes(1 << 20, 77);
  // Each byte repeats the one 500 back, which is nearer than the 751 limit, so the encoder can
  // reach the repeats.
  for (size_t i = 500; i < block.size(); i++) {
    block[i] = (i % 4096 == 0) ? (U8)i : block[i - 500];
  }
  LZMA_ENCODER* enc = SharedEncoder();
  ASSERT_EQ(Lzma_EncoderInit(enc, &kSessionParams), 0);
  Bytes stream(LZMA_HEADER_SIZE);
  std::vector<U8> buf(1 << 20);
  auto run = [&](LZMA_WINDOW& w, bool flush) {
    w.pOut = buf.data();
    w.NumOut = (U32)buf.size();
    I32 r = Lzma_Encode(enc, &w, flush);
    stream.insert(stream.end(), buf.data(), w.pOut);
    return r;
  };
  // The same 1 MiB block is fed 4096 times, then its first 12345 bytes. Only the block and the
  // compressed stream are held in memory, unlike in Compress, which needs the whole input.
  for (U64 fed = 0; fed < total;) {
    size_t n = (size_t)std::min<U64>(block.size(), total - fed);
    LZMA_WINDOW w{(U32)n, block.data(), 0, nullptr};
    while (w.NumIn) {
      ASSERT_EQ(run(w, false), 0);
    }
    fed += n;
  }
  LZMA_WINDOW w{0, nullptr, 0, nullptr};
  while (run(w, true) != 1) {
  }
  Lzma_EncoderHeader(enc, stream.data());
  U64 declared = 0;
  for (int i = 0; i < 8; i++) {
    declared |= (U64)stream[5 + i] << (8 * i);
  }
  EXPECT_EQ(declared, total);
  // Decode, checking each byte against the source without keeping the output.
  LZMA_DECODER* dec = SharedDecoder();
  Lzma_DecoderInit(dec);
  size_t inPos = 0;
  U64 out = 0;
  bool same = true;
  while (dec->StepState < LZMA_DEC_FINISHED) {
    inPos +=
        Lzma_DecoderFeed(dec, stream.data() + inPos, (U32)std::min<size_t>(stream.size() - inPos, 1 << 30));
    LZMA_WINDOW dw{0, nullptr, (U32)buf.size(), buf.data()};
    Lzma_Decode(dec, &dw, inPos == stream.size());
    // out is a 64-bit position in the whole output, and taking it modulo the block size finds the
    // source byte, because every feed began at the start of the block.
    for (U8* p = buf.data(); p < dw.pOut; p++, out++) {
      same = same && *p == block[out % block.size()];
    }
  }
  EXPECT_EQ(dec->StepState, LZMA_DEC_FINISHED);
  EXPECT_EQ(out, total);
  EXPECT_TRUE(same);
  // liblzma reads the 64-bit size the same way.
  LibResult lib = LibDecode(stream);
  // LibDecode collects all of its output, so this last check needs more than 4 GiB of memory.
  EXPECT_EQ(lib.ret, LZMA_STREAM_END);
  EXPECT_EQ(lib.data.size(), total);
}
