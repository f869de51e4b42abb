/* A header every unit inlines from: its rows name this file in every unit, each at other addresses. */
#ifndef LINEUNITS_UNITS_H
#define LINEUNITS_UNITS_H

#define LU_CAT2(a, b) a##b
#define LU_CAT(a, b) LU_CAT2(a, b)
#define LU_NAME(x) LU_CAT(x, UNIT)

extern volatile int lu_sink;

static inline int lu_mix(int a, int b)
{
    int r = a * 3 + b;
    if (r & 1)
        r ^= 0x55;
    return r;
}

void lu_unit_0(void);
void lu_unit_1(void);
void lu_unit_2(void);
void lu_unit_3(void);
void lu_unit_4(void);
void lu_unit_5(void);
void lu_unit_6(void);
void lu_unit_7(void);

#endif
