/* Two tasks of the tiny kernel that take turns for ever, each giving the processor up from inside a call
 * chain of its own depth: "ping" three calls deep (ping_main -> ping_round -> ping_step -> tiny_yield), "pong"
 * two (pong_main -> pong_step -> tiny_yield). A context switch leaves one chain and resumes the other at
 * another depth, so the instructions on either side of a switch belong to different call stacks. */
#include <stdint.h>
#include "tinyrtos.h"

#define STACK_WORDS 256u

static uint32_t ping_stack[STACK_WORDS] __attribute__((aligned(8)));
static uint32_t pong_stack[STACK_WORDS] __attribute__((aligned(8)));

tiny_task_t ping_task, pong_task;
volatile uint32_t ping_steps;
volatile uint32_t pong_steps;

void ping_step(void)
{
    ++ping_steps;
    tiny_yield();
}

void ping_round(void)
{
    ping_step();
    ++ping_steps;
}

static void ping_main(void)
{
    for (;;)
        ping_round();
}

void pong_step(void)
{
    ++pong_steps;
    tiny_yield();
}

static void pong_main(void)
{
    for (;;)
        pong_step();
}

int main(void)
{
    tiny_task_create(&ping_task, "ping", 1u, 0x1u, ping_stack, STACK_WORDS, ping_main);
    tiny_task_create(&pong_task, "pong", 1u, 0x2u, pong_stack, STACK_WORDS, pong_main);
    tiny_start();
}
