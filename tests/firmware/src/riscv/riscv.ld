/* RISC-V memory map: 512 KiB flash at 0x20000000, 128 KiB RAM at 0x80000000; stack at the top of RAM. */
MEMORY
{
    FLASH (rx)  : ORIGIN = 0x20000000, LENGTH = 512K
    RAM   (rwx) : ORIGIN = 0x80000000, LENGTH = 128K
}

ENTRY(_start)

_stack_size = 0x1000;
_estack = ORIGIN(RAM) + LENGTH(RAM);

SECTIONS
{
    .init : { KEEP(*(.init)) } > FLASH

    .text :
    {
        *(.text .text.*)
        . = ALIGN(8);
    } > FLASH

    .rodata :
    {
        *(.rodata .rodata.*)
        *(.srodata .srodata.*)
        . = ALIGN(8);
    } > FLASH

    .init_array :
    {
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array*))
        __init_array_end = .;
    } > FLASH

    _sidata = LOADADDR(.data);
    .data :
    {
        . = ALIGN(8);
        _sdata = .;
        *(.data .data.*)
        . = ALIGN(8);
        __global_pointer$ = . + 0x800;
        *(.sdata .sdata.*)
        . = ALIGN(8);
        _edata = .;
    } > RAM AT > FLASH

    .bss (NOLOAD) :
    {
        . = ALIGN(8);
        _sbss = .;
        *(.sbss .sbss.*)
        *(.bss .bss.* COMMON)
        . = ALIGN(8);
        _ebss = .;
    } > RAM

    ASSERT(_ebss + _stack_size <= _estack, "RAM overflow: no room left for the stack")
}
