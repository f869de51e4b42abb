/* The same program for QEMU's mps2-an505 board, which starts the Cortex-M33 in Secure state at its
 * Secure code alias: code in SSRAM1 at 0x10000000, data in SSRAM2 at 0x38000000. */
MEMORY
{
    FLASH (rx)  : ORIGIN = 0x10000000, LENGTH = 256K
    RAM   (rwx) : ORIGIN = 0x38000000, LENGTH = 64K
}
INCLUDE sections.ld
