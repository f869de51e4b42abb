/* counter and count: a document for the quick-find popup */
#include <stdint.h>

static uint32_t count;
static uint32_t counter;   /* Count of counts */
  uint32_t recount(uint32_t x) {
      return x + count * 2;
  }
int abab = 0xabab;   /* ababab */
char *a_b = "a.b a+b axb";
      xx = x;
uint8_t uint_t;
