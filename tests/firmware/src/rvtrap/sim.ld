/* The trap-model program on the simulated RV32 device: flash at 0x20000000, RAM at 0x80000000. */
MEMORY
{
    FLASH (rx)  : ORIGIN = 0x20000000, LENGTH = 128K
    RAM   (rwx) : ORIGIN = 0x80000000, LENGTH = 64K
}
INCLUDE sections.ld
