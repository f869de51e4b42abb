/* Cortex-M memory map with code that runs from RAM: the start-up copies .ramcode from flash to RAM. The
 * .bss follows in the same load segment, so the segment's file size is smaller than its memory size and
 * the program file does not hold the RAM code as the target runs it. */
MEMORY
{
    FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 512K
    RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 128K
}

ENTRY(Reset_Handler)

_estack = ORIGIN(RAM) + LENGTH(RAM);

SECTIONS
{
    .isr_vector : { KEEP(*(.isr_vector)) } > FLASH

    .text :
    {
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
    } > FLASH

    _siramcode = LOADADDR(.ramcode);
    .ramcode :
    {
        . = ALIGN(4);
        _sramcode = .;
        KEEP(*(.ramcode))
        . = ALIGN(4);
        _eramcode = .;
    } > RAM AT > FLASH

    .bss :
    {
        . = ALIGN(4);
        _sbss = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        _ebss = .;
    } > RAM
}
