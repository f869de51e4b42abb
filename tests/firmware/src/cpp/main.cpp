// Entry point of the C++ test program: the C++ computation, then the shared C one.
#include "board.h"
#include "compute.h"
#include "firmware.h"
#include "shapes.h"

int main()
{
    sh_write0("Corvane C++ test firmware\n");
    uint32_t result = fw_mix(corvane::compute_cpp(), compute_run());
    board_exercise();
    fw_finish(result);
}
