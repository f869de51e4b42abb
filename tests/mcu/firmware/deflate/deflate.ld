/* The compression benchmark program: flash at 0, RAM at 0x20000000 as on both boards it runs on; the last
 * 16 bytes of the first 256 KiB of RAM hold the run's parameters, written by the loader before the start. */
MEMORY
{
    FLASH  (rx)  : ORIGIN = 0x00000000, LENGTH = 512K
    RAM    (rwx) : ORIGIN = 0x20000000, LENGTH = 256K - 16
    PARAMS (rw)  : ORIGIN = 0x2003FFF0, LENGTH = 16
}
ENTRY(Reset_Handler)
_estack = ORIGIN(RAM) + LENGTH(RAM);
SECTIONS
{
    .isr_vector : { KEEP(*(.isr_vector)) } > FLASH
    .text : { *(.text .text.*) *(.rodata .rodata.*) . = ALIGN(4); } > FLASH
    .ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) } > FLASH
    _sidata = LOADADDR(.data);
    .data : { . = ALIGN(4); _sdata = .; *(.data .data.*) . = ALIGN(4); _edata = .; } > RAM AT > FLASH
    .bss (NOLOAD) : { . = ALIGN(4); _sbss = .; *(.bss .bss.* COMMON) . = ALIGN(8); _ebss = .; } > RAM
    end = .;
    PROVIDE(__end__ = .);
    .params (NOLOAD) : { KEEP(*(.params)) } > PARAMS
}
