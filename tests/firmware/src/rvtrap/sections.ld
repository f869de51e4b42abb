/* Sections of the trap-model program; the including script gives the memory map. */
ENTRY(_start)
_estack = ORIGIN(RAM) + LENGTH(RAM);

SECTIONS
{
    .init : { KEEP(*(.init)) } > FLASH
    .text : { *(.text .text.*) *(.rodata .rodata.* .srodata .srodata.*) . = ALIGN(8); } > FLASH
    _sidata = LOADADDR(.data);
    .data : { . = ALIGN(8); _sdata = .; *(.data .data.*) __global_pointer$ = . + 0x800;
              *(.sdata .sdata.*) . = ALIGN(8); _edata = .; } > RAM AT > FLASH
    .bss (NOLOAD) : { . = ALIGN(8); _sbss = .; *(.sbss .sbss.* .bss .bss.* COMMON) . = ALIGN(8); _ebss = .; } > RAM
}
