/* The crypto benchmark program: SHA-256 and SHA-512 over 16 KiB, a 2048-bit product and a 1024-bit modular
 * exponentiation, repeated as many rounds as the loader asks, then each result printed with whether it
 * matches its known answer (make_answers.py computes them). Runs unchanged on the simulated board and on
 * qemu-system-arm -M mps2-an386. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "crypto.h"

extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];
extern void initialise_monitor_handles(void);
int main(void);

/* Rounds to run, written by the loader; no rounds checks the known answers of the short messages only. */
__attribute__((section(".params"), used)) volatile uint32_t bench_rounds;

void Reset_Handler(void) __attribute__((noreturn));
static void Fault_Handler(void) {
  for (;;) {
  }
}

__attribute__((section(".isr_vector"), used)) const uintptr_t vector_table[16] = {
    (uintptr_t)_estack,       (uintptr_t)Reset_Handler, (uintptr_t)Fault_Handler, (uintptr_t)Fault_Handler,
    (uintptr_t)Fault_Handler, (uintptr_t)Fault_Handler, (uintptr_t)Fault_Handler,
};

void Reset_Handler(void) {
  *(volatile uint32_t*)0xE000ED88u |= 0xFu << 20; /* CP10/CP11: hard-float code */
  __asm volatile("dsb\n isb");
  for (uint32_t *s = _sidata, *d = _sdata; d < _edata;) *d++ = *s++;
  for (uint32_t* d = _sbss; d < _ebss;) *d++ = 0;
  exit(main());
}

#define MSG_SIZE (16 * 1024)
#define MP_WORDS 32

static uint8_t message[MSG_SIZE];
static uint32_t mul_a[2 * MP_WORDS], mul_b[2 * MP_WORDS], product[4 * MP_WORDS];
static uint32_t modulus[MP_WORDS], base[MP_WORDS], exponent[MP_WORDS], power[MP_WORDS];

static uint32_t lcg_state;
static uint32_t lcg_next(void) {
  lcg_state = lcg_state * 1664525u + 1013904223u;
  return lcg_state;
}

static void fill_words(uint32_t* w, size_t n) {
  for (size_t i = 0; i < n; ++i) w[i] = lcg_next();
}

static const char* hex(const void* data, size_t size) {
  static char text[2 * 256 + 1];
  const uint8_t* p = data;
  for (size_t i = 0; i < size; ++i) {
    text[2 * i] = "0123456789abcdef"[p[i] >> 4];
    text[2 * i + 1] = "0123456789abcdef"[p[i] & 15];
  }
  text[2 * size] = 0;
  return text;
}

static int failures;
static void report(const char* what, const void* value, size_t size, const char* expected) {
  const char* text = hex(value, size);
  const int ok = strcmp(text, expected) == 0;
  failures += !ok;
  printf("%s %s %s\n", what, text, ok ? "ok" : "FAILED");
}

/* The words of an integer as bytes, most significant first, as the known answers print them. */
static const void* big_endian(const uint32_t* w, size_t n) {
  static uint8_t bytes[4 * 4 * MP_WORDS];
  for (size_t i = 0; i < n; ++i) {
    const uint32_t v = w[n - 1 - i];
    bytes[4 * i] = (uint8_t)(v >> 24);
    bytes[4 * i + 1] = (uint8_t)(v >> 16);
    bytes[4 * i + 2] = (uint8_t)(v >> 8);
    bytes[4 * i + 3] = (uint8_t)v;
  }
  return bytes;
}

#include "answers.h"

int main(void) {
  initialise_monitor_handles();
  uint8_t d256[32], d512[64];
  sha256_ctx c256;
  sha512_ctx c512;
  sha256_init(&c256);
  sha256_update(&c256, "abc", 3);
  sha256_finish(&c256, d256);
  report("sha256(abc)", d256, sizeof(d256), ANSWER_SHA256_ABC);
  sha512_init(&c512);
  sha512_update(&c512, "abc", 3);
  sha512_finish(&c512, d512);
  report("sha512(abc)", d512, sizeof(d512), ANSWER_SHA512_ABC);

  const uint32_t rounds = bench_rounds;
  if (rounds > 0) {
    lcg_state = 1;
    for (size_t i = 0; i < MSG_SIZE; ++i) message[i] = (uint8_t)(lcg_next() >> 24);
    fill_words(mul_a, 2 * MP_WORDS);
    fill_words(mul_b, 2 * MP_WORDS);
    fill_words(modulus, MP_WORDS);
    modulus[0] |= 1;
    modulus[MP_WORDS - 1] |= 0x80000000u;
    fill_words(base, MP_WORDS);
    base[MP_WORDS - 1] &= 0x7FFFFFFFu; /* below the modulus */
    fill_words(exponent, MP_WORDS);
  }
  for (uint32_t r = 0; r < rounds; ++r) {
    sha256_init(&c256);
    sha256_update(&c256, message, MSG_SIZE);
    sha256_finish(&c256, d256);
    sha512_init(&c512);
    sha512_update(&c512, message, MSG_SIZE);
    sha512_finish(&c512, d512);
    for (int i = 0; i < 8; ++i) mp_mul(product, mul_a, mul_b, 2 * MP_WORDS);
    mp_mont mont;
    mp_mont_init(&mont, modulus, MP_WORDS);
    mp_exp_mod(&mont, power, base, exponent, MP_WORDS);
  }
  if (rounds > 0) {
    report("sha256(16k)", d256, sizeof(d256), ANSWER_SHA256_MSG);
    report("sha512(16k)", d512, sizeof(d512), ANSWER_SHA512_MSG);
    sha256_init(&c256);
    sha256_update(&c256, big_endian(product, 4 * MP_WORDS), 16 * MP_WORDS);
    sha256_finish(&c256, d256);
    report("sha256(a*b)", d256, sizeof(d256), ANSWER_PRODUCT);
    report("b^e mod m", big_endian(power, MP_WORDS), 4 * MP_WORDS, ANSWER_POWER);
  }
  printf("%s after %lu rounds\n", failures ? "FAILED" : "all ok", (unsigned long)rounds);
  return failures ? 1 : 0;
}
