/* One unit of many, built once per UNIT: a loop written on one line (rows with discriminators), a header
   function inlined twice, a call in the middle of a line and a short tail, so that each unit's line rows
   have line addresses of several locations, rows that are no statement and rows of line 0 (clang). */
#include "units.h"

static int LU_NAME(table_)[8];

__attribute__((noinline)) static int LU_NAME(sum_)(int n)
{
    int s = 0;
    for (int i = 0; i < n; ++i) { s += LU_NAME(table_)[i & 7] * i; if (s > 1000) s -= 999; }
    return s;
}

__attribute__((noinline)) int LU_NAME(step_)(int a, int b)
{
    int x = lu_mix(a, b);
    int y = lu_mix(b, x) + LU_NAME(sum_)(a & 15);
    if (y < 0)
        y = -y;
    LU_NAME(table_)[a & 7] = x + y;
    return x > y ? x - y : y - x;
}

void LU_NAME(lu_unit_)(void)
{
    int v = 0;
    for (int k = 0; k < 4; ++k)
        v += LU_NAME(step_)(k + UNIT, v);
    lu_sink = v;
}
