// A three-task scheduler: the system timer's handler counts ticks and asks for a switch when a task's
// slice is used up, the switch itself (switch.S) runs in PendSV. The tasks are objects of classes with
// virtual methods; they pass values through a ring buffer, call back through a lambda and yield by asking
// for the switch. The tasks ask for the ticks and the timer's counter stays off, so that every exception
// comes at the same instruction on any board.
#include <stdint.h>

#define SCB_ICSR (*(volatile uint32_t *)0xE000ED04u)
#define SCB_SHPR3 (*(volatile uint32_t *)0xE000ED20u)
#define ICSR_PENDSVSET (1u << 28)
#define ICSR_PENDSTSET (1u << 26)

namespace app {

enum class State : uint8_t { Ready, Running, Blocked };

struct Tcb {
    uint32_t *sp;  // first: the switch keeps the stack pointer here
    State state;
    uint16_t runs;
};

struct Flags {
    unsigned ready : 1;
    unsigned level : 3;
    unsigned count : 4;
};

union Word {
    uint32_t w;
    uint8_t b[4];
};

struct Sample {
    int value;
    int16_t lo, hi;
};

template <typename T, unsigned N> class Ring {
public:
    bool push(T v)
    {
        if (count_ == N)
            return false;
        items_[head_] = v;
        head_ = (head_ + 1) % N;
        ++count_;
        return true;
    }
    bool pop(T &out)
    {
        if (count_ == 0)
            return false;
        out = items_[tail_];
        tail_ = (tail_ + 1) % N;
        --count_;
        return true;
    }

private:
    T items_[N];
    unsigned head_ = 0, tail_ = 0, count_ = 0;
};

class Task {
public:
    virtual void step() = 0;
    virtual int priority() const { return 1; }
    Tcb tcb{};
};

Ring<int, 4> queue;
volatile int sink;
volatile double dsink;
volatile uint32_t ticks;
unsigned slice = 2;

// The exception is asked for with interrupts masked and taken as they are unmasked: at that instruction on
// every core, where a core may otherwise take it anywhere up to the barrier.
inline void yield() { __asm volatile("cpsid i" ::: "memory"); SCB_ICSR = ICSR_PENDSVSET; __asm volatile("cpsie i\n\tisb" ::: "memory"); }
inline void tick() { __asm volatile("cpsid i" ::: "memory"); SCB_ICSR = ICSR_PENDSTSET; __asm volatile("cpsie i\n\tisb" ::: "memory"); }

__attribute__((noinline)) Sample measure(int seed)
{
    Sample s;
    s.value = seed * 3 + 1;
    s.lo = static_cast<int16_t>(seed - 1);
    s.hi = static_cast<int16_t>(seed + 1);
    return s;
}

class Sensor : public Task {
public:
    static int reads;
    void step() override
    {
        Sample s = measure(reads);
        ++reads;
        queue.push(s.value + s.lo);
        tick();
        sink = s.hi;
    }
};
int Sensor::reads;

// Always inlined with constant arguments: the optimiser keeps the arguments as constants.
inline __attribute__((always_inline)) int integrate(int depth, int steps, float dt)
{
    float acc = 0.0f;
    for (int i = 0; i < steps; ++i)
        acc += dt * static_cast<float>(sink + depth);
    return static_cast<int>(acc);
}

__attribute__((noinline)) double weigh(double w, double v)
{
    dsink = w + v;
    return w * v;
}

template <typename F> __attribute__((noinline)) int apply(F f, int v)
{
    int r = f(v);
    return r + 1;
}

class Filter : public Task {
public:
    void step() override
    {
        int v = 0;
        if (queue.pop(v)) {
            int k = gain;
            total += apply([k](int x) { return x * k; }, v);
        }
        Flags f{};
        f.ready = 1;
        f.level = static_cast<unsigned>(total) & 7u;
        f.count = static_cast<unsigned>(v) & 15u;
        sink = f.level + f.count;
        sink = integrate(2, 12, 0.125f);
        tick();
    }
    int priority() const override { return 2; }
    int gain = 3;
    int total = 0;
};

class Logger : public Task {
public:
    void step() override
    {
        Word w;
        w.w = ticks;
        lines += w.b[0];
        sink = lines;
        // Doubles kept across calls (in callee-saved registers where the compiler can).
        double on = (w.b[0] & 1) ? 1.0 : 0.0;
        double off = 1.0 - on;
        double r = weigh(on, off);
        r += weigh(off, on);
        dsink = r + on * off;
        yield();
        sink = state == State::Ready ? 1 : 2;
    }
    State state = State::Ready;
    int lines = 0;
};

Sensor sensor;
Filter filter;
Logger logger;
Task *const tasks[3] = {&sensor, &filter, &logger};
unsigned current_index = 2;

uint32_t stacks[3][128];

[[noreturn]] void run(Task *t)
{
    for (;;) {
        t->step();
        ++t->tcb.runs;
        yield();
    }
}

// The first frame of a task's stack: the exception return starts the task at its entry, its argument
// in r0.
void prepare(Task *t, uint32_t *top)
{
    uint32_t *sp = top - 16;
    for (int i = 0; i < 16; ++i)
        sp[i] = 0;
    sp[8] = reinterpret_cast<uintptr_t>(t);                // r0
    sp[14] = reinterpret_cast<uintptr_t>(&run) | 1u;       // pc
    sp[15] = 0x01000000u;                                  // xPSR: Thumb
    t->tcb.sp = sp;
    t->tcb.state = State::Ready;
}

}  // namespace app

extern "C" {
app::Tcb *volatile sched_current;

// Called by the switch: the next task in turn.
void sched_pick()
{
    if (sched_current != nullptr)
        app::tasks[app::current_index]->tcb.state = app::State::Ready;
    app::current_index = (app::current_index + 1) % 3;
    app::Task *t = app::tasks[app::current_index];
    t->tcb.state = app::State::Running;
    sched_current = &t->tcb;
}

void SysTick_Handler()
{
    uint32_t n = app::ticks + 1;
    app::ticks = n;
    if (n % app::slice == 0)
        SCB_ICSR = ICSR_PENDSVSET;
}
}

extern "C" int main()
{
    SCB_SHPR3 = 0xFF000000u | 0x00FF0000u;  // SysTick and PendSV at the lowest priority
    for (int i = 0; i < 3; ++i)
        app::prepare(app::tasks[i], app::stacks[i] + 128);
    sched_current = nullptr;
    app::yield();
    for (;;) {
    }
}
