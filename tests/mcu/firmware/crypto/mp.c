/* Multi-word integer arithmetic on 32-bit words: schoolbook multiplication and Montgomery modular
 * exponentiation, the way small-target crypto libraries build them from a few word-row helpers. */
#include <string.h>

#include "crypto.h"

uint32_t mp_add(uint32_t* r, const uint32_t* a, const uint32_t* b, size_t n) {
  uint64_t carry = 0;
  for (size_t i = 0; i < n; ++i) {
    carry += (uint64_t)a[i] + b[i];
    r[i] = (uint32_t)carry;
    carry >>= 32;
  }
  return (uint32_t)carry;
}

uint32_t mp_sub(uint32_t* r, const uint32_t* a, const uint32_t* b, size_t n) {
  uint32_t borrow = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t d = (uint64_t)a[i] - b[i] - borrow;
    r[i] = (uint32_t)d;
    borrow = (uint32_t)(d >> 32) & 1;
  }
  return borrow;
}

int mp_cmp(const uint32_t* a, const uint32_t* b, size_t n) {
  for (size_t i = n; i-- > 0;) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  }
  return 0;
}

/* r[0..n) += a[0..n) * w; returns the word carried out. */
uint32_t mp_mul_word_add(uint32_t* r, const uint32_t* a, size_t n, uint32_t w) {
  uint32_t carry = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t t = (uint64_t)a[i] * w + r[i] + carry;
    r[i] = (uint32_t)t;
    carry = (uint32_t)(t >> 32);
  }
  return carry;
}

/* r[0..2n) = a * b */
void mp_mul(uint32_t* r, const uint32_t* a, const uint32_t* b, size_t n) {
  memset(r, 0, 2 * n * sizeof(*r));
  for (size_t i = 0; i < n; ++i) r[i + n] = mp_mul_word_add(r + i, a, n, b[i]);
}

/* Doubles x modulo m (x < m), n words. */
static void mp_double_mod(uint32_t* x, const uint32_t* m, size_t n) {
  const uint32_t top = mp_add(x, x, x, n);
  if (top || mp_cmp(x, m, n) >= 0) mp_sub(x, x, m, n);
}

void mp_mont_init(mp_mont* ctx, const uint32_t* m, size_t n) {
  ctx->m = m;
  ctx->n = n;
  uint32_t inv = 1; /* Newton's iteration: each step doubles the correct low bits */
  for (int i = 0; i < 5; ++i) inv *= 2 - m[0] * inv;
  ctx->m0inv = (uint32_t)0 - inv;
  /* R^2 mod m by doubling 1 (below m) 64n times. */
  memset(ctx->rr, 0, sizeof(ctx->rr));
  ctx->rr[0] = 1;
  for (size_t i = 0; i < 64 * n; ++i) mp_double_mod(ctx->rr, m, n);
}

/* r = a * b / R mod m (CIOS); r may alias a or b. */
void mp_mont_mul(const mp_mont* ctx, uint32_t* r, const uint32_t* a, const uint32_t* b) {
  const size_t n = ctx->n;
  uint32_t t[MP_MAX_WORDS + 2];
  memset(t, 0, (n + 2) * sizeof(*t));
  for (size_t i = 0; i < n; ++i) {
    uint64_t top = (uint64_t)t[n] + mp_mul_word_add(t, b, n, a[i]);
    t[n] = (uint32_t)top;
    t[n + 1] = (uint32_t)(top >> 32);
    const uint32_t q = t[0] * ctx->m0inv;
    top = (uint64_t)t[n] + mp_mul_word_add(t, ctx->m, n, q);
    t[n] = (uint32_t)top;
    t[n + 1] += (uint32_t)(top >> 32);
    memmove(t, t + 1, (n + 1) * sizeof(*t));
    t[n + 1] = 0;
  }
  if (t[n] || mp_cmp(t, ctx->m, n) >= 0) mp_sub(t, t, ctx->m, n);
  memcpy(r, t, n * sizeof(*r));
}

/* r = base^exp mod m, left to right, one bit at a time. */
void mp_exp_mod(const mp_mont* ctx, uint32_t* r, const uint32_t* base, const uint32_t* exp, size_t exp_words) {
  const size_t n = ctx->n;
  uint32_t x[MP_MAX_WORDS], acc[MP_MAX_WORDS], one[MP_MAX_WORDS];
  memset(one, 0, n * sizeof(*one));
  one[0] = 1;
  mp_mont_mul(ctx, x, base, ctx->rr);   /* base in Montgomery form */
  mp_mont_mul(ctx, acc, one, ctx->rr);  /* 1 in Montgomery form */
  for (size_t i = exp_words * 32; i-- > 0;) {
    mp_mont_mul(ctx, acc, acc, acc);
    if ((exp[i / 32] >> (i % 32)) & 1) mp_mont_mul(ctx, acc, acc, x);
  }
  mp_mont_mul(ctx, r, acc, one);
}
