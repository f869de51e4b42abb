/* A very small cooperative real-time kernel for the RTOS-awareness tests: tasks with their own stacks on the
 * process stack pointer, a PendSV context switch, a singly linked task list with name, priority, state
 * and saved stack pointer, delays counted in switches and a one-slot queue that a task waits on. */
#ifndef TINYRTOS_H
#define TINYRTOS_H

#include <stdint.h>

typedef enum {
    TASK_READY = 0,
    TASK_RUNNING = 1,
    TASK_DELAYED = 2,
    TASK_WAITING = 3,
} task_state_t;

typedef struct tiny_queue {
    volatile uint32_t full;
    volatile uint32_t value;
} tiny_queue_t;

/* The task record. The saved stack pointer comes first: the context switch stores and loads it there. */
typedef struct tiny_task {
    uint32_t *saved_sp;
    const char *name;
    uint32_t priority;
    volatile task_state_t state;
    uint32_t id;
    volatile uint32_t delay;
    tiny_queue_t *volatile waiting_on;
    struct tiny_task *next;
} tiny_task_t;

extern tiny_task_t *volatile tiny_task_list;
extern tiny_task_t *volatile tiny_current;
extern volatile uint32_t tiny_switch_count;

void tiny_task_create(tiny_task_t *task, const char *name, uint32_t priority, uint32_t id, uint32_t *stack,
                      uint32_t words, void (*entry)(void));
void tiny_start(void) __attribute__((noreturn));
void tiny_yield(void);
void tiny_delay(uint32_t switches);
void tiny_queue_send(tiny_queue_t *queue, uint32_t value);
uint32_t tiny_queue_receive(tiny_queue_t *queue);
/* Picks the next task; called by the context switch. */
void tiny_schedule(void);

#endif
