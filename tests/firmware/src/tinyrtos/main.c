/* Four tasks of the tiny kernel: a producer that hands values to a consumer through a queue and waits a
 * few switches, a sensor that mostly waits, and an idle task. consume_item runs in the consumer while the
 * others are blocked in a delay, in a queue wait or ready to run. */
#include <stdint.h>
#include "firmware.h"
#include "tinyrtos.h"

#define STACK_WORDS 256u

static uint32_t idle_stack[STACK_WORDS] __attribute__((aligned(8)));
static uint32_t producer_stack[STACK_WORDS] __attribute__((aligned(8)));
static uint32_t consumer_stack[STACK_WORDS] __attribute__((aligned(8)));
static uint32_t sensor_stack[STACK_WORDS] __attribute__((aligned(8)));

tiny_task_t idle_task, producer_task, consumer_task, sensor_task;
tiny_queue_t item_queue;
volatile uint32_t consumed_total;
volatile uint32_t consumed_count;
volatile uint32_t sensor_samples;
volatile uint32_t idle_loops;

uint32_t make_item(uint32_t n)
{
    return n * 3u + 1u;
}

void consume_item(uint32_t item)
{
    consumed_total += item;
    ++consumed_count;
}

static void idle_main(void)
{
    for (;;) {
        ++idle_loops;
        tiny_yield();
    }
}

static void producer_main(void)
{
    for (uint32_t n = 0;; ++n) {
        tiny_queue_send(&item_queue, make_item(n));
        tiny_delay(3u);
    }
}

static void consumer_main(void)
{
    for (;;)
        consume_item(tiny_queue_receive(&item_queue));
}

uint32_t sensor_read(void)
{
    return ++sensor_samples;
}

static void sensor_main(void)
{
    for (;;) {
        tiny_delay(5u);
        (void)sensor_read();
    }
}

int main(void)
{
    tiny_task_create(&idle_task, "idle", 0u, 0x10u, idle_stack, STACK_WORDS, idle_main);
    tiny_task_create(&producer_task, "producer", 2u, 0x1au, producer_stack, STACK_WORDS, producer_main);
    tiny_task_create(&consumer_task, "consumer", 3u, 0x2bu, consumer_stack, STACK_WORDS, consumer_main);
    tiny_task_create(&sensor_task, "sensor", 1u, 0x3cu, sensor_stack, STACK_WORDS, sensor_main);
    tiny_start();
}
