/* A call graph with the shapes a stack analysis must handle: a chain of calls, direct self
   recursion, two functions that call each other, a call through a function pointer, a function
   that calls two callees of equal stack use, and a function nobody calls. Every function keeps its
   own frame (no inlining, no sibling calls), so gcc's stack-usage and call-graph files describe the
   code as linked. */
#include <stdint.h>

#include "firmware.h"

#define NOINLINE __attribute__((noinline))

volatile uint32_t cg_sink;

NOINLINE static uint32_t chain_leaf(uint32_t x) {
  volatile uint32_t buffer[24];
  for (uint32_t i = 0; i < 24; ++i) buffer[i] = x + i;
  return buffer[x % 24];
}

NOINLINE static uint32_t chain_middle(uint32_t x) {
  volatile uint32_t buffer[6];
  buffer[0] = x;
  return chain_leaf(buffer[0] + 1) + buffer[0];
}

NOINLINE static uint32_t chain_top(uint32_t x) { return chain_middle(x * 3) + 1; }

NOINLINE uint32_t self_recursive(uint32_t n) { return n <= 1 ? 1 : n * self_recursive(n - 1); }

NOINLINE uint32_t pong(uint32_t n);

NOINLINE uint32_t ping(uint32_t n) {
  volatile uint32_t local = n;
  return local == 0 ? 0 : pong(local - 1) + 1;
}

NOINLINE uint32_t pong(uint32_t n) { return n == 0 ? 0 : ping(n - 1) + 2; }

typedef uint32_t (*operation_fn)(uint32_t);

NOINLINE static uint32_t op_double(uint32_t x) { return x * 2; }
NOINLINE static uint32_t op_square(uint32_t x) { return x * x; }

static operation_fn const operations[2] = {op_double, op_square};

NOINLINE uint32_t dispatch(uint32_t which, uint32_t x) {
  volatile uint32_t index = which & 1u;
  return operations[index](x);
}

NOINLINE static uint32_t twin_a(uint32_t x) {
  volatile uint32_t pad[4];
  pad[0] = x;
  return pad[0] + 1;
}

NOINLINE static uint32_t twin_b(uint32_t x) {
  volatile uint32_t pad[4];
  pad[0] = x;
  return pad[0] + 2;
}

NOINLINE uint32_t twins(uint32_t x) { return twin_a(x) + twin_b(x); }

NOINLINE __attribute__((used)) uint32_t never_called(uint32_t x) { return chain_top(x) ^ 0x55u; }

int main(void) {
  uint32_t sum = chain_top(2);
  sum += self_recursive(5);
  sum += ping(4);
  sum += dispatch(cg_sink, 3);
  sum += twins(sum);
  cg_sink = sum;
  fw_finish(sum);
}
