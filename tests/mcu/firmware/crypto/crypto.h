/* The hash and bignum routines of the crypto benchmark program. */
#ifndef CRYPTO_H
#define CRYPTO_H

#include <stddef.h>
#include <stdint.h>

typedef struct {
  uint32_t state[8];
  uint64_t length;
  uint8_t block[64];
  size_t used;
} sha256_ctx;

typedef struct {
  uint64_t state[8];
  uint64_t length;
  uint8_t block[128];
  size_t used;
} sha512_ctx;

void sha256_init(sha256_ctx* ctx);
void sha256_update(sha256_ctx* ctx, const void* data, size_t size);
void sha256_finish(sha256_ctx* ctx, uint8_t digest[32]);
void sha512_init(sha512_ctx* ctx);
void sha512_update(sha512_ctx* ctx, const void* data, size_t size);
void sha512_finish(sha512_ctx* ctx, uint8_t digest[64]);

/* Little-endian arrays of 32-bit words, n words each. */
uint32_t mp_add(uint32_t* r, const uint32_t* a, const uint32_t* b, size_t n);
uint32_t mp_sub(uint32_t* r, const uint32_t* a, const uint32_t* b, size_t n);
int mp_cmp(const uint32_t* a, const uint32_t* b, size_t n);
uint32_t mp_mul_word_add(uint32_t* r, const uint32_t* a, size_t n, uint32_t w);
void mp_mul(uint32_t* r, const uint32_t* a, const uint32_t* b, size_t n);

/* Montgomery arithmetic modulo an odd m of n words (n at most MP_MAX_WORDS). */
#define MP_MAX_WORDS 64
typedef struct {
  const uint32_t* m;
  size_t n;
  uint32_t m0inv; /* -m^-1 mod 2^32 */
  uint32_t rr[MP_MAX_WORDS]; /* R^2 mod m */
} mp_mont;

void mp_mont_init(mp_mont* ctx, const uint32_t* m, size_t n);
void mp_mont_mul(const mp_mont* ctx, uint32_t* r, const uint32_t* a, const uint32_t* b);
void mp_exp_mod(const mp_mont* ctx, uint32_t* r, const uint32_t* base, const uint32_t* exp, size_t exp_words);

#endif
