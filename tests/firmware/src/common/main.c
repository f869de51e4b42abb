/* Entry point of the C test programs. */
#include "compute.h"
#include "firmware.h"
#include "board.h"

int main(void)
{
    sh_write0(banner);
    sh_writec('\n');
    uint32_t result = compute_run();
    board_exercise();
    fw_finish(result);
}
