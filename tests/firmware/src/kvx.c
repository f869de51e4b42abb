/* Target side of KVX. The host moves RdOff of up buffers and WrOff of down buffers, so those are read
 * through volatile accesses; the target publishes its own offset only after the bytes are in place. */
#include "kvx.h"

#include <stddef.h>
#include <stdint.h>

/* Byte rings shared with a host through one control block. kvx_init must run before the other
   calls, because they take each ring's size and address from the block. On the target, kvx_write
   moves only WrOff of an up buffer and kvx_read only RdOff of a down buffer. */
KVX_CB _TARVEX_KVX;

static char up_terminal[1024];
static char up_echo[256];
static char down_input[64];

/* Emits no instruction; it only keeps the compiler from moving memory accesses across it. */
#define BARRIER() __asm volatile("" ::: "memory")

static void set_buffer(KVX_BUFFER* b, const char* name, char* ring, uint32_t size)
{
    b->sName = (uint32_t)(uintptr_t)name;
    b->pBuffer = (uint32_t)(uintptr_t)ring;
    b->SizeOfBuffer = size;
    b->WrOff = 0;
    b->RdOff = 0;
    b->Flags = KVX_MODE_SKIP;
}

void kvx_init(void)
{
    /* Two pieces, so the complete identifier is found nowhere but in the finished block. */
    static const char part1[] = "TARVEX";
    static const char part2[] = " KVX";
    KVX_CB* cb = &_TARVEX_KVX;
    cb->header.MaxNumUpBuffers = KVX_NUM_UP;
    cb->header.MaxNumDownBuffers = KVX_NUM_DOWN;
    set_buffer(&cb->up[0], "Terminal", up_terminal, sizeof(up_terminal));
    set_buffer(&cb->up[1], "Echo", up_echo, sizeof(up_echo));
    set_buffer(&cb->down[0], "Input", down_input, sizeof(down_input));
    BARRIER();
    volatile char* id = cb->header.acID;
    unsigned i = 0;
    /* The tail goes in first, at offset 6, and zeros fill the rest from offset 10. */
    for (unsigned k = 0; k < sizeof(part2) - 1; ++k)
        id[sizeof(part1) - 1 + k] = part2[k];
    for (i = sizeof(part1) - 1 + sizeof(part2) - 1; i < KVX_ID_SIZE; ++i)
        id[i] = 0;
    BARRIER();
    for (unsigned k = 0; k < sizeof(part1) - 1; ++k)
        id[k] = part1[k];
}

unsigned kvx_write(unsigned index, const void* data, unsigned size)
{
    if (index >= KVX_NUM_UP || !data)
        return 0;
    KVX_BUFFER* b = &_TARVEX_KVX.up[index];
    const uint32_t ring = b->SizeOfBuffer;
    const uint32_t rd = *(volatile uint32_t*)&b->RdOff;
    uint32_t wr = b->WrOff;
    /* Adding ring first keeps the unsigned difference from wrapping: with ring 256, wr 4 and rd
       250, used is 10. */
    const uint32_t used = (wr + ring - rd) % ring;
    /* One byte always stays free, since equal offsets mean an empty ring; in that example 245
       bytes still fit. */
    if (size > ring - 1 - used)
        return 0;
    const char* in = (const char*)data;
    char* out = (char*)(uintptr_t)b->pBuffer;
    for (unsigned i = 0; i < size; ++i) {
        out[wr] = in[i];
        wr = wr + 1 == ring ? 0 : wr + 1;
    }
    BARRIER();
    *(volatile uint32_t*)&b->WrOff = wr;
    return size;
}

unsigned kvx_write_str(unsigned index, const char* text)
{
    unsigned n = 0;
    while (text[n])
        ++n;
    return kvx_write(index, text, n);
}

unsigned kvx_read(unsigned index, void* data, unsigned size)
{
    if (index >= KVX_NUM_DOWN || !data)
        return 0;
    KVX_BUFFER* b = &_TARVEX_KVX.down[index];
    const uint32_t ring = b->SizeOfBuffer;
    const uint32_t wr = *(volatile uint32_t*)&b->WrOff;
    uint32_t rd = b->RdOff;
    /* rd wraps at ring and would never meet such an offset, so the loop would run on to size. */
    if (wr >= ring)
        return 0;
    const char* in = (const char*)(uintptr_t)b->pBuffer;
    char* out = (char*)data;
    unsigned n = 0;
    BARRIER();
    while (rd != wr && n < size) {
        out[n++] = in[rd];
        rd = rd + 1 == ring ? 0 : rd + 1;
    }
    /* The bytes must be copied out before the new RdOff lets the host overwrite them. */
    BARRIER();
    *(volatile uint32_t*)&b->RdOff = rd;
    return n;
}
