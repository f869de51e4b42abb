/* First unit: a static init (its twin lives in unit_b.c), dense switches the compiler turns into TBB and
 * TBH tables, and data objects with gaps between them. */
#include <stdint.h>

volatile uint32_t sink;

/* Gaps: an 8-aligned object after a 1-byte one leaves padding without a symbol. */
volatile uint8_t small_flag = 1;
volatile uint64_t wide_value __attribute__((aligned(8))) = 0x1122334455667788ull;
volatile uint16_t half_value = 0x1234;
volatile uint32_t word_table[3] __attribute__((aligned(16))) = {1, 2, 3};

static int __attribute__((noinline)) init(void) {
  sink = 0xA;
  return (int)sink;
}

static volatile uint32_t s_acc;

int __attribute__((noinline)) dense_byte_switch(int k) {
  switch (k) {
    case 0: s_acc += 3; break;
    case 1: s_acc ^= 0x55; break;
    case 2: s_acc *= 7; break;
    case 3: s_acc -= 9; break;
    case 4: s_acc |= 0x100; break;
    case 5: s_acc &= 0xFF0; break;
    case 6: s_acc <<= 1; break;
    case 7: s_acc >>= 2; break;
    case 8: s_acc = ~s_acc; break;
    default: return -1;
  }
  return (int)s_acc;
}

int __attribute__((noinline)) dense_half_switch(int k) {
  switch (k) {
    case 0: s_acc += 3; s_acc ^= 0x55; s_acc *= 7; s_acc += k; s_acc ^= 0x99; s_acc *= 13; s_acc += 5; s_acc *= 3; s_acc ^= 1; s_acc += 9; s_acc *= 11; s_acc ^= 0x77; s_acc += 3; s_acc *= 5; s_acc ^= 0x33; s_acc += 17; s_acc *= 19; s_acc ^= 0x1F; s_acc += 23; s_acc *= 29; break;
    case 1: s_acc += 4; s_acc ^= 0x56; s_acc *= 9; s_acc += k; s_acc ^= 0x98; s_acc *= 15; s_acc += 6; s_acc *= 5; s_acc ^= 2; s_acc += 8; s_acc *= 13; s_acc ^= 0x78; s_acc += 4; s_acc *= 7; s_acc ^= 0x34; s_acc += 18; s_acc *= 21; s_acc ^= 0x2F; s_acc += 24; s_acc *= 31; break;
    case 2: s_acc += 5; s_acc ^= 0x57; s_acc *= 11; s_acc += k; s_acc ^= 0x97; s_acc *= 17; s_acc += 7; s_acc *= 7; s_acc ^= 3; s_acc += 7; s_acc *= 15; s_acc ^= 0x79; s_acc += 5; s_acc *= 9; s_acc ^= 0x35; s_acc += 19; s_acc *= 23; s_acc ^= 0x3F; s_acc += 25; s_acc *= 33; break;
    case 3: s_acc += 6; s_acc ^= 0x58; s_acc *= 13; s_acc += k; s_acc ^= 0x96; s_acc *= 19; s_acc += 8; s_acc *= 9; s_acc ^= 4; s_acc += 6; s_acc *= 17; s_acc ^= 0x7A; s_acc += 6; s_acc *= 11; s_acc ^= 0x36; s_acc += 20; s_acc *= 25; s_acc ^= 0x4F; s_acc += 26; s_acc *= 35; break;
    case 4: s_acc += 7; s_acc ^= 0x59; s_acc *= 15; s_acc += k; s_acc ^= 0x95; s_acc *= 21; s_acc += 9; s_acc *= 11; s_acc ^= 5; s_acc += 5; s_acc *= 19; s_acc ^= 0x7B; s_acc += 7; s_acc *= 13; s_acc ^= 0x37; s_acc += 21; s_acc *= 27; s_acc ^= 0x5F; s_acc += 27; s_acc *= 37; break;
    case 5: s_acc += 8; s_acc ^= 0x5A; s_acc *= 17; s_acc += k; s_acc ^= 0x94; s_acc *= 23; s_acc += 10; s_acc *= 13; s_acc ^= 6; s_acc += 4; s_acc *= 21; s_acc ^= 0x7C; s_acc += 8; s_acc *= 15; s_acc ^= 0x38; s_acc += 22; s_acc *= 29; s_acc ^= 0x6F; s_acc += 28; s_acc *= 39; break;
    case 6: s_acc += 9; s_acc ^= 0x5B; s_acc *= 19; s_acc += k; s_acc ^= 0x93; s_acc *= 25; s_acc += 11; s_acc *= 15; s_acc ^= 7; s_acc += 3; s_acc *= 23; s_acc ^= 0x7D; s_acc += 9; s_acc *= 17; s_acc ^= 0x39; s_acc += 23; s_acc *= 31; s_acc ^= 0x7F; s_acc += 29; s_acc *= 41; break;
    case 7: s_acc += 10; s_acc ^= 0x5C; s_acc *= 21; s_acc += k; s_acc ^= 0x92; s_acc *= 27; s_acc += 12; s_acc *= 17; s_acc ^= 8; s_acc += 2; s_acc *= 25; s_acc ^= 0x7E; s_acc += 10; s_acc *= 19; s_acc ^= 0x3A; s_acc += 24; s_acc *= 33; s_acc ^= 0x8F; s_acc += 30; s_acc *= 43; break;
    default: return -1;
  }
  return (int)s_acc;
}

/* A double constant in soft-float code: loaded from a literal through ADR and LDRD. */
double __attribute__((noinline)) scale_double(double x) { return x * 1.2345678901234567; }

/* Two double constants before one literal pool: the second ADR refers 8 bytes into the pool. */
double __attribute__((noinline)) poly_double(double x) { return x * 1.2345678901234567 + 7.6543210987654321; }

int unit_a_start(void) { return init(); }
