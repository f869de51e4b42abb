/* SHA-256 and SHA-512 (FIPS 180-4), written plainly as portable firmware code. */
#include <string.h>

#include "crypto.h"

/* Computes SHA-256 and SHA-512 digests in pieces, keeping all progress in a context the caller
   owns. The init functions load the starting state, update gathers bytes in the context's block
   and hands it to the block function each time it fills, and finish sends the padding and message
   length through update before writing the state out big-endian. Calls go init, any number of
   updates, then finish; finish leaves the padding counted in the context, so another message needs
   init first. Both hashes share this structure but differ in word size, round count and rotation
   amounts. */
static const uint32_t K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

static const uint64_t K512[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull};

/* n must be 1 to 31, since 0 would shift by the full width, which C leaves undefined. The callers
   pass constants from 2 to 25. */
static uint32_t ror32(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }
static uint64_t ror64(uint64_t x, unsigned n) { return (x >> n) | (x << (64 - n)); }

/* Building the word from single bytes works at any alignment and on either byte order: 61 62 63 80
   becomes 0x61626380. The casts come before the shifts because a byte promotes to signed int,
   which a shift by 24 could overflow. */
static uint32_t load_be32(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static uint64_t load_be64(const uint8_t* p) { return (uint64_t)load_be32(p) << 32 | load_be32(p + 4); }

static void store_be32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

static void store_be64(uint8_t* p, uint64_t v) {
  store_be32(p, (uint32_t)(v >> 32));
  store_be32(p + 4, (uint32_t)v);
}

/* Kept out of line as a library's block functions are: one call per block. */
__attribute__((noinline)) static void sha256_block(uint32_t state[8], const uint8_t* block) {
  /* The whole message schedule sits on the stack, 256 bytes here and 640 in sha512_block, which
     matters when sizing a small stack. */
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = ror32(w[i - 15], 7) ^ ror32(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = ror32(w[i - 2], 17) ^ ror32(w[i - 2], 19) ^ (w[i - 2] >> 10);
    /* Each word depends only on earlier ones, so the loop must run upwards: w[16] comes from w[0],
       w[1], w[9] and w[14]. The sums rely on unsigned wraparound modulo 2^32. */
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    /* The e, f, g term picks the bit of f where e has a 1 and the bit of g where it has a 0. */
    const uint32_t t1 = h + (ror32(e, 6) ^ ror32(e, 11) ^ ror32(e, 25)) + ((e & f) ^ (~e & g)) + K256[i] + w[i];
    /* The a, b, c term is a bitwise majority: a result bit is 1 when at least two of the three
       are. */
    const uint32_t t2 = (ror32(a, 2) ^ ror32(a, 13) ^ ror32(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    /* The variables move down one place from h to a, so each is copied before it is overwritten. e
       needs the old d, and a is set last because b takes its old value. */
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  /* Adding to the old state, rather than replacing it, chains this block to those before it. */
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

__attribute__((noinline)) static void sha512_block(uint64_t state[8], const uint8_t* block) {
  uint64_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = load_be64(block + 8 * i);
  for (int i = 16; i < 80; ++i) {
    const uint64_t s0 = ror64(w[i - 15], 1) ^ ror64(w[i - 15], 8) ^ (w[i - 15] >> 7);
    const uint64_t s1 = ror64(w[i - 2], 19) ^ ror64(w[i - 2], 61) ^ (w[i - 2] >> 6);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 80; ++i) {
    const uint64_t t1 = h + (ror64(e, 14) ^ ror64(e, 18) ^ ror64(e, 41)) + ((e & f) ^ (~e & g)) + K512[i] + w[i];
    const uint64_t t2 = (ror64(a, 28) ^ ror64(a, 34) ^ ror64(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

void sha256_init(sha256_ctx* ctx) {
  static const uint32_t iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  /* The block buffer needs no clearing, because used = 0 means its bytes are written before they
     are read. */
  memcpy(ctx->state, iv, sizeof(iv));
  ctx->length = 0;
  ctx->used = 0;
}

void sha256_update(sha256_ctx* ctx, const void* data, size_t size) {
  const uint8_t* p = data;
  ctx->length += size;
  while (size > 0) {
    /* Between calls used stays below 64, so take is at least 1 and the loop always advances. With
       60 bytes held and 10 arriving, it takes 4, compresses, then keeps 6. */
    size_t take = sizeof(ctx->block) - ctx->used;
    if (take > size) take = size;
    memcpy(ctx->block + ctx->used, p, take);
    ctx->used += take;
    p += take;
    size -= take;
    /* A full block is compressed at once, even when no more data follows, so finish always has
       room for the first padding byte. */
    if (ctx->used == sizeof(ctx->block)) {
      sha256_block(ctx->state, ctx->block);
      ctx->used = 0;
    }
  }
}

void sha256_finish(sha256_ctx* ctx, uint8_t digest[32]) {
  /* The bit count is taken before padding, because update adds the padding bytes to length too.
     For "abc" it is 24. */
  const uint64_t bits = ctx->length * 8;
  static const uint8_t pad = 0x80, zero = 0;
  /* Zeros follow the 0x80 byte until 8 bytes of the block remain. "abc" gets 52 zeros; with 60
     bytes held, the zeros complete that block, used wraps to 0, and 56 more go into a second one. */
  sha256_update(ctx, &pad, 1);
  while (ctx->used != 56) sha256_update(ctx, &zero, 1);
  uint8_t tail[8];
  store_be64(tail, bits);
  /* These 8 bytes fill the block exactly, so update runs the last compression and the state is
     final before it is copied out. */
  sha256_update(ctx, tail, 8);
  for (int i = 0; i < 8; ++i) store_be32(digest + 4 * i, ctx->state[i]);
}

void sha512_init(sha512_ctx* ctx) {
  static const uint64_t iv[8] = {0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull,
                                 0xa54ff53a5f1d36f1ull, 0x510e527fade682d1ull, 0x9b05688c2b3e6c1full,
                                 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};
  memcpy(ctx->state, iv, sizeof(iv));
  ctx->length = 0;
  ctx->used = 0;
}

void sha512_update(sha512_ctx* ctx, const void* data, size_t size) {
  const uint8_t* p = data;
  ctx->length += size;
  while (size > 0) {
    /* Same loop as in sha256_update, with 128-byte blocks. */
    size_t take = sizeof(ctx->block) - ctx->used;
    if (take > size) take = size;
    memcpy(ctx->block + ctx->used, p, take);
    ctx->used += take;
    p += take;
    size -= take;
    if (ctx->used == sizeof(ctx->block)) {
      sha512_block(ctx->state, ctx->block);
      ctx->used = 0;
    }
  }
}

void sha512_finish(sha512_ctx* ctx, uint8_t digest[64]) {
  const uint64_t bits = ctx->length * 8;
  static const uint8_t pad = 0x80, zero = 0;
  /* Padding stops at 112 to leave 16 bytes for the length; "abc" gets 108 zeros. */
  sha512_update(ctx, &pad, 1);
  while (ctx->used != 112) sha512_update(ctx, &zero, 1);
  /* The length field is 16 bytes but the count has only 64 bits, so it goes in the last 8 and the
     first 8 stay zero. */
  uint8_t tail[16] = {0};
  store_be64(tail + 8, bits);
  sha512_update(ctx, tail, 16);
  for (int i = 0; i < 8; ++i) store_be64(digest + 8 * i, ctx->state[i]);
}
