/* The kernel: the task list, the scheduler the context switch calls and the blocking calls. */
#include "tinyrtos.h"

#define SCB_ICSR (*(volatile uint32_t *)0xE000ED04u)
#define ICSR_PENDSVSET (1u << 28)

tiny_task_t *volatile tiny_task_list;
tiny_task_t *volatile tiny_current;
volatile uint32_t tiny_switch_count;

void tiny_task_create(tiny_task_t *task, const char *name, uint32_t priority, uint32_t id, uint32_t *stack,
                      uint32_t words, void (*entry)(void))
{
    /* The first switch to the task pops this: r4-r11, then the exception frame r0-r3, r12, lr, pc, xPSR. */
    uint32_t *sp = stack + words - 16u;
    for (uint32_t i = 0; i < 16u; ++i)
        sp[i] = 0u;
    sp[8 + 5] = 0u; /* a task's entry never returns: no caller above it */
    sp[8 + 6] = (uint32_t)entry & ~1u;
    sp[8 + 7] = 0x01000000u; /* Thumb */
    task->saved_sp = sp;
    task->name = name;
    task->priority = priority;
    task->state = TASK_READY;
    task->id = id;
    task->delay = 0u;
    task->waiting_on = 0;
    /* Appended, so that the list runs in creation order. */
    task->next = 0;
    tiny_task_t *volatile *link = &tiny_task_list;
    while (*link)
        link = &(*link)->next;
    *link = task;
}

void tiny_yield(void)
{
    SCB_ICSR = ICSR_PENDSVSET;
    __asm volatile("dsb\n\tisb" ::: "memory");
}

void tiny_start(void)
{
    tiny_current = 0;
    tiny_yield();
    for (;;) {
    }
}

/* Every switch is one tick of the delays. The ready task of the highest priority that follows the current
 * one in the list runs next; ties go round the list. */
void tiny_schedule(void)
{
    ++tiny_switch_count;
    for (tiny_task_t *t = tiny_task_list; t; t = t->next)
        if (t->state == TASK_DELAYED && t->delay > 0u && --t->delay == 0u)
            t->state = TASK_READY;
    tiny_task_t *prev = tiny_current;
    if (prev && prev->state == TASK_RUNNING)
        prev->state = TASK_READY;
    tiny_task_t *best = 0;
    tiny_task_t *start = prev && prev->next ? prev->next : tiny_task_list;
    tiny_task_t *t = start;
    do {
        if (t->state == TASK_READY && (!best || t->priority > best->priority))
            best = t;
        t = t->next ? t->next : tiny_task_list;
    } while (t != start);
    best->state = TASK_RUNNING;
    tiny_current = best;
}

void tiny_delay(uint32_t switches)
{
    tiny_current->delay = switches;
    tiny_current->state = TASK_DELAYED;
    tiny_yield();
}

void tiny_queue_send(tiny_queue_t *queue, uint32_t value)
{
    queue->value = value;
    queue->full = 1u;
    for (tiny_task_t *t = tiny_task_list; t; t = t->next)
        if (t->state == TASK_WAITING && t->waiting_on == queue) {
            t->waiting_on = 0;
            t->state = TASK_READY;
        }
}

uint32_t tiny_queue_receive(tiny_queue_t *queue)
{
    while (!queue->full) {
        tiny_current->waiting_on = queue;
        tiny_current->state = TASK_WAITING;
        tiny_yield();
    }
    queue->full = 0u;
    return queue->value;
}
