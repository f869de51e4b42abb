// Host driver for the C++ program: prints the checksum the target must store in test_result.
#include <cstdio>
#include "compute.h"
#include "shapes.h"

int main()
{
    std::printf("%u\n", static_cast<unsigned>(fw_mix(corvane::compute_cpp(), compute_run())));
    return 0;
}
