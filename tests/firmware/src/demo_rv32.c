/* Demo firmware for the simulated RV32: a polling loop without interrupts that reports on KVX and echoes
 * KVX input, so a debug probe can serve KVX on RISC-V as on Arm. It never ends. */
#include <stdint.h>

#include "firmware.h"
#include "kvx.h"

volatile uint32_t demo_loops;
volatile uint32_t demo_echoed;

int main(void)
{
    kvx_init();
    sh_write0("Corvane RV32 demo firmware\n");
    kvx_write_str(0, "rv32 demo: started\n");
    for (;;) {
        char buffer[32];
        const unsigned n = kvx_read(0, buffer, sizeof(buffer));
        if (n && kvx_write(1, buffer, n) == n)
            demo_echoed += n;
        ++demo_loops;
    }
    return 0;
}
