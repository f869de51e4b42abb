/* Memory map of the simulated RV32 device: flash at 0x20000000, RAM at 0x80000000. */
MEMORY
{
    FLASH (rx)  : ORIGIN = 0x20000000, LENGTH = 512K
    RAM   (rwx) : ORIGIN = 0x80000000, LENGTH = 128K
}
ENTRY(_start)
SECTIONS
{
    .text : { *(.text .text.*) } > FLASH
    .bss (NOLOAD) : { *(.bss .bss.*) } > RAM
    _estack = ORIGIN(RAM) + LENGTH(RAM);
}
