/* Host driver: prints the checksum the target programs must store in test_result. */
#include <stdio.h>
#include "compute.h"

int main(void)
{
    printf("%u\n", (unsigned)compute_run());
    return 0;
}
