/* Types known only by their tags: a structure that no typedef names, an enumeration that the Arm EABI
   stores in one byte, and its enumerators, used as values. */
#include <stdint.h>

struct tiny_task {
  uint32_t id;
  uint32_t period;
  uint8_t prio;
  uint8_t flags[3];
  void (*entry)(void);
  uint32_t stack[4];
};

enum state_t { ST_IDLE, ST_RUN, ST_WAIT = 5, ST_DONE };

struct tiny_task nm_tasks[2];
enum state_t nm_state = ST_WAIT;

static void nm_idle(void) {}

__attribute__((noinline)) uint32_t nm_tasks_run(uint32_t n) {
  nm_tasks[n & 1].entry = nm_idle;
  nm_tasks[n & 1].id = n;
  nm_state = n > 3 ? ST_RUN : ST_DONE;
  return nm_state == ST_RUN ? nm_tasks[0].id : (uint32_t)sizeof(struct tiny_task);
}
