/* Code that runs from RAM: the reset handler copies ram_checksum from flash to RAM, calls it there and
 * stops at a breakpoint instruction with the result in ram_result. */
#include <stdint.h>

/* Linker symbols bound the ranges that Reset_Handler copies and clears word by word; only their
   addresses are used. ram_input is filled after the zeroing loop, which could otherwise wipe it. */
extern uint32_t _siramcode[], _sramcode[], _eramcode[], _sbss[], _ebss[], _estack[];

void Reset_Handler(void) __attribute__((noreturn));
void Default_Handler(void);

volatile uint32_t ram_result;
volatile uint32_t ram_input[8] = {0};

__attribute__((section(".ramcode"), noinline, used)) uint32_t ram_checksum(const volatile uint32_t *words,
                                                                            uint32_t count)
{
    uint32_t sum = 0x12345678u;
    /* Rotates left by five bits, then XORs the word in: a first word of 0 turns the seed into
       0x468ACF02. A count of 0 returns the seed. */
    for (uint32_t i = 0; i < count; ++i)
        sum = (sum << 5 | sum >> 27) ^ words[i];
    return sum;
}

typedef void (*vector_t)(void);

__attribute__((section(".isr_vector"), used)) const vector_t vector_table[16] = {
    (vector_t)_estack, Reset_Handler, Default_Handler, Default_Handler, Default_Handler, Default_Handler,
    Default_Handler,   0,             0,               0,               0,               Default_Handler,
    Default_Handler,   0,             Default_Handler, Default_Handler,
};

void Reset_Handler(void)
{
    uint32_t *src = _siramcode;
    for (uint32_t *dst = _sramcode; dst < _eramcode; ++dst, ++src)
        *dst = *src;
    for (uint32_t *dst = _sbss; dst < _ebss; ++dst)
        *dst = 0;
    /* The product repeats i in each byte, so 3 gives 0x03030303. */
    for (uint32_t i = 0; i < 8; ++i)
        ram_input[i] = i * 0x01010101u;
    /* Completes the copied stores and refetches instructions before the call into RAM. */
    __asm volatile("dsb\n\tisb" ::: "memory");
    ram_result = ram_checksum(ram_input, 8);
    for (;;)
        __asm volatile("bkpt #0");
}

void Default_Handler(void)
{
    for (;;) {
    }
}
