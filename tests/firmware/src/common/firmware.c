/* Target-side reporting shared by all programs; the trap into the debugger is per architecture. */
#include "firmware.h"

volatile uint32_t test_result;
volatile uint32_t test_done;

void sh_writec(char c)
{
    sh_call(SYS_WRITEC, (uintptr_t)&c);
}

void sh_write0(const char *text)
{
    sh_call(SYS_WRITE0, (uintptr_t)text);
}

void sh_write_hex(uint32_t value)
{
    static const char digits[] = "0123456789abcdef";
    char text[11];
    text[0] = '0';
    text[1] = 'x';
    /* Highest nibble first: the shift runs from 28 down to 0, so 0x2A prints as 0x0000002a with
       its leading zeros. */
    for (int i = 0; i < 8; ++i)
        text[2 + i] = digits[(value >> (28 - 4 * i)) & 0xFu];
    text[10] = '\0';
    sh_write0(text);
}

void fw_finish(uint32_t result)
{
    test_result = result;
    /* Set after the result, so whoever sees 1 here finds test_result already stored. */
    test_done = 1;
    sh_write0("result ");
    sh_write_hex(result);
    sh_writec('\n');
    sh_exit(ADP_Stopped_ApplicationExit);
    /* Keeps the noreturn promise should sh_exit return. */
    end_loop();
}
