/* Calls each unit in turn. */
#include "units.h"

volatile int lu_sink;

int main(void)
{
    lu_unit_0();
    lu_unit_1();
    lu_unit_2();
    lu_unit_3();
    lu_unit_4();
    lu_unit_5();
    lu_unit_6();
    lu_unit_7();
    return lu_sink;
}
