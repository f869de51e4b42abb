// One C++ unit of well over 64 KB of DWARF: a thousand structures, pointer types and declared variables in
// a namespace, so that most of its DIEs lie far past the unit's and the namespace's own DIE, and a function
// whose locals lie far past it.
#define ONE(n)                 \
  struct S##n {                \
    int a##n;                  \
    short b##n;                \
  };                           \
  typedef S##n* P##n;          \
  extern volatile P##n v##n;   \
  inline int use##n(P##n p) { return p ? p->a##n + p->b##n : n; }
#define TEN(n) ONE(n##0) ONE(n##1) ONE(n##2) ONE(n##3) ONE(n##4) ONE(n##5) ONE(n##6) ONE(n##7) ONE(n##8) ONE(n##9)
#define HUNDRED(n) TEN(n##0) TEN(n##1) TEN(n##2) TEN(n##3) TEN(n##4) TEN(n##5) TEN(n##6) TEN(n##7) TEN(n##8) TEN(n##9)

namespace big {
HUNDRED(1)
HUNDRED(2)
HUNDRED(3)
HUNDRED(4)
HUNDRED(5)
HUNDRED(6)
HUNDRED(7)
HUNDRED(8)
HUNDRED(9)
}  // namespace big

#define CALL(n) total += big::use##n(big::v##n);
#define CALL10(n) CALL(n##0) CALL(n##1) CALL(n##2) CALL(n##3) CALL(n##4) CALL(n##5) CALL(n##6) CALL(n##7) CALL(n##8) CALL(n##9)
#define CALL100(n) CALL10(n##0) CALL10(n##1) CALL10(n##2) CALL10(n##3) CALL10(n##4) CALL10(n##5) CALL10(n##6) CALL10(n##7) CALL10(n##8) CALL10(n##9)

#define DEF(n) volatile P##n v##n;
#define DEF10(n) DEF(n##0) DEF(n##1) DEF(n##2) DEF(n##3) DEF(n##4) DEF(n##5) DEF(n##6) DEF(n##7) DEF(n##8) DEF(n##9)
#define DEF100(n) DEF10(n##0) DEF10(n##1) DEF10(n##2) DEF10(n##3) DEF10(n##4) DEF10(n##5) DEF10(n##6) DEF10(n##7) DEF10(n##8) DEF10(n##9)
namespace big {
DEF100(1)
DEF100(2)
DEF100(3)
DEF100(4)
DEF100(5)
DEF100(6)
DEF100(7)
DEF100(8)
DEF100(9)
}  // namespace big

volatile int result;

// Every call inlined: the function's subtree holds a thousand inlined copies, and its last locals lie far past it.
__attribute__((flatten)) int sum_all(int seed) {
  int total = seed;
  CALL100(1)
  CALL100(2)
  CALL100(3)
  CALL100(4)
  CALL100(5)
  CALL100(6)
  CALL100(7)
  CALL100(8)
  CALL100(9)
  int late_local = total * 3;
  result = late_local;
  return late_local;
}

extern "C" int main(void) {
  for (;;) result = sum_all(result);
}
