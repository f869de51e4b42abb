/* The same program for QEMU's virt board, which starts at the bottom of its RAM (0x80000000). */
MEMORY
{
    FLASH (rx)  : ORIGIN = 0x80000000, LENGTH = 128K
    RAM   (rwx) : ORIGIN = 0x80020000, LENGTH = 64K
}
INCLUDE sections.ld
