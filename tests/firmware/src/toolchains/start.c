/* Start-up of the clang programs: a vector table of the stack and reset entries, the data copy and the
   call of main. Linked with ld.lld and --gc-sections for flash at 0x08000000, as a vendor's part is. */
#include <stdint.h>

extern uint32_t __data_load[], __data_start[], __data_end[], __bss_start[], __bss_end[], __stack_top[];
extern void (*__init_array_start[])(void);
extern void (*__init_array_end[])(void);
int main(void);
void Reset_Handler(void) __attribute__((noreturn));

__attribute__((section(".isr_vector"), used)) const void *const cl_vectors[2] = {__stack_top, Reset_Handler};

void Reset_Handler(void)
{
    uint32_t *src = __data_load;
    for (uint32_t *dst = __data_start; dst < __data_end; ++dst)
        *dst = *src++;
    for (uint32_t *dst = __bss_start; dst < __bss_end; ++dst)
        *dst = 0;
    for (void (**init)(void) = __init_array_start; init < __init_array_end; ++init)
        (*init)();
    main();
    for (;;) {
    }
}
