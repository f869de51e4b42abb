/* The RV32 call-depth program on QEMU's virt board, which starts at the bottom of its RAM (0x80000000).
 * The trap table comes first: the debugger takes the lowest code section for it. */
MEMORY
{
    FLASH (rx)  : ORIGIN = 0x80000000, LENGTH = 128K
    RAM   (rwx) : ORIGIN = 0x80020000, LENGTH = 64K
}
ENTRY(_start)
_estack = ORIGIN(RAM) + LENGTH(RAM);

SECTIONS
{
    .vectors : { KEEP(*(.vectors)) } > FLASH
    .init : { KEEP(*(.init)) } > FLASH
    .text : { *(.text .text.*) *(.rodata .rodata.* .srodata .srodata.*) . = ALIGN(8); } > FLASH
    _sidata = LOADADDR(.data);
    .data : { . = ALIGN(8); _sdata = .; *(.data .data.*) __global_pointer$ = . + 0x800;
              *(.sdata .sdata.*) . = ALIGN(8); _edata = .; } > RAM AT > FLASH
    .bss (NOLOAD) : { . = ALIGN(8); _sbss = .; *(.sbss .sbss.* .bss .bss.* COMMON) . = ALIGN(8); _ebss = .; } > RAM
}
