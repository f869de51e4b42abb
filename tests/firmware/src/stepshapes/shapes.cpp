// Step shapes in C++: a function template called through lambdas, and the member functions of a class
// template that the optimiser inlines into main, two instances of it side by side.
#include "firmware.h"
#include "stepshapes.h"

template <typename T, int N>
struct Ring {
    T items[N];
    int head;
    int count;

    void push(const T &v)
    {
        items[(head + count) % N] = v;
        if (count < N) ++count; else head = (head + 1) % N;
    }
    T pop()
    {
        T v = items[head];
        head = (head + 1) % N;
        --count;
        return v;
    }
    bool empty() const { return count == 0; }
};

struct Vec {
    int x;
    int y;
};

template <typename F>
int apply(F f, int x)
{
    int y = f(x);
    return y + 1;
}

__attribute__((noinline)) int crunch(int x)
{
    auto twice = [](int v) { return scale(v) * 2; };
    int r = apply(twice, x);
    r += apply([x](int v) { return v + x + sink; }, r);
    return r;
}

Ring<int, 16> ints;
Ring<Vec, 4> vecs;

int main()
{
    for (int round = 0;; ++round) {
        fill(table, round);
        int s = sum_args(3, round, 2, 3);
        s += dispatch(s);
        s += crunch(s);
        for (int i = 0; i < 5; ++i) ints.push(s + i);
        vecs.push(Vec{s, ints.pop()});
        while (!ints.empty()) s += ints.pop();
        sink = s + vecs.pop().y;
    }
}
