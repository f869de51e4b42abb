/* The compression benchmark program: a 48 KiB English-like text from a fixed word generator, deflated by
 * zlib (the copy in Debian's binutils source package, compiled as firmware) and inflated again in 4 KiB
 * pieces compared with the text, as many rounds as the loader asks; then the compressed size, the text's
 * Adler-32 and whether every round trip matched. Runs unchanged on the simulated board and on
 * qemu-system-arm -M mps2-an386. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zlib.h"

extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];
extern void initialise_monitor_handles(void);
int main(void);

/* Rounds to run, written by the loader; no rounds makes the text and checks nothing but its checksum. */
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

#define TEXT_SIZE (48 * 1024)
#define PACKED_MAX (32 * 1024)
#define PIECE 4096

static char text[TEXT_SIZE];
static unsigned char packed[PACKED_MAX];
static unsigned char piece[PIECE];

static const char* const words[] = {
    "the",     "of",     "and",    "a",       "to",      "in",     "is",      "that",   "for",    "it",
    "as",      "was",    "with",   "be",      "by",      "on",     "not",     "he",     "this",   "are",
    "or",      "his",    "from",   "at",      "which",   "but",    "have",    "an",     "had",    "they",
    "you",     "were",   "their",  "one",     "all",     "we",     "can",     "her",    "has",    "there",
    "been",    "if",     "more",   "when",    "will",    "would",  "who",     "so",     "no",     "memory",
    "program", "signal", "board",  "counter", "timer",   "flash",  "register", "stack", "vector", "handler",
    "clock",   "buffer", "sample", "channel", "control", "device", "status",  "value",  "window", "trace",
};

static uint32_t lcg_state = 12345;
static uint32_t lcg_next(void) {
  lcg_state = lcg_state * 1664525u + 1013904223u;
  return lcg_state >> 8;
}

static void make_text(void) {
  size_t at = 0, line = 0;
  int capital = 1;
  while (at < TEXT_SIZE) {
    const char* w = words[lcg_next() % (sizeof words / sizeof words[0])];
    for (size_t i = 0; w[i] && at < TEXT_SIZE; ++i, ++line)
      text[at++] = (char)(capital && i == 0 ? w[i] - 'a' + 'A' : w[i]);
    capital = 0;
    if (at >= TEXT_SIZE) break;
    const uint32_t r = lcg_next() % 16;
    if (r == 0) {
      text[at++] = '.';
      capital = 1;
    } else if (r == 1) {
      text[at++] = ',';
    }
    if (at < TEXT_SIZE) text[at++] = line > 64 ? '\n' : ' ';
    if (line > 64) line = 0;
  }
}

/* One round trip: false when inflating does not give the text back. */
static int round_trip(unsigned long* packed_size) {
  z_stream d;
  memset(&d, 0, sizeof d);
  if (deflateInit2(&d, 6, Z_DEFLATED, 12, 5, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
  d.next_in = (unsigned char*)text;
  d.avail_in = TEXT_SIZE;
  d.next_out = packed;
  d.avail_out = PACKED_MAX;
  const int done = deflate(&d, Z_FINISH) == Z_STREAM_END;
  *packed_size = d.total_out;
  deflateEnd(&d);
  if (!done) return 0;

  z_stream i;
  memset(&i, 0, sizeof i);
  if (inflateInit2(&i, 12) != Z_OK) return 0;
  i.next_in = packed;
  i.avail_in = (unsigned)*packed_size;
  size_t at = 0;
  int r = Z_OK, same = 1;
  while (r == Z_OK) {
    i.next_out = piece;
    i.avail_out = PIECE;
    r = inflate(&i, Z_NO_FLUSH);
    const size_t got = PIECE - i.avail_out;
    if (at + got > TEXT_SIZE || memcmp(piece, text + at, got) != 0) same = 0;
    at += got;
  }
  inflateEnd(&i);
  return r == Z_STREAM_END && same && at == TEXT_SIZE;
}

int main(void) {
  initialise_monitor_handles();
  const uint32_t rounds = bench_rounds;
  make_text();
  unsigned long size = 0;
  int ok = 1;
  for (uint32_t n = 0; n < rounds; ++n) ok &= round_trip(&size);
  printf("text %u bytes, adler32 %08lx\n", (unsigned)TEXT_SIZE, adler32(1, (const unsigned char*)text, TEXT_SIZE));
  printf("deflated to %lu bytes, round trips %s after %u rounds\n", size, ok ? "all ok" : "FAILED",
         (unsigned)rounds);
  return ok ? 0 : 1;
}
