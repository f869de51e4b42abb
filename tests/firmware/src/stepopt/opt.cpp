// Optimised-code step shapes in C++: a class with virtual functions, whose objects carry their table
// pointer, and the loop of main that runs the C unit's round.
#include "opt.h"

class Sensor {
public:
    constexpr explicit Sensor(int id) : id_(id), last_(0) {}
    virtual int read(int tick)
    {
        last_ = tick * id_;
        return last_;
    }
    virtual int scale() const { return 2; }
    int id_;
    int last_;
};

class Probe : public Sensor {
public:
    constexpr explicit Probe(int id) : Sensor(id), bias_(3) {}
    int read(int tick) override
    {
        int v = Sensor::read(tick) + bias_;
        last_ = v;
        return v;
    }
    int scale() const override { return 5; }
    int bias_;
};

__attribute__((noinline)) int poll(Sensor &s, int tick)
{
    int v = s.read(tick);
    v *= s.scale();
    return v;
}

extern "C" int asm_callee(int v)
{
    sink = v;
    return v * 3;
}

Sensor plain(2);
Probe probe(4);

int main()
{
    for (int round = 0;; ++round) {
        int s = run_round(round);
        s += poll(round & 1 ? static_cast<Sensor &>(probe) : plain, round);
        sink = s;
    }
}
