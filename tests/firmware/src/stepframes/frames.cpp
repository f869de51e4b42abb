// Frame shapes in C++: a class template whose member functions the optimiser inlines with constant
// arguments, a lambda and the loop of main that calls the C unit, one call of it on a line that loops.
#include "frames.h"

struct Vec {
    int x;
    int y;
};

template <typename T, int N>
struct Ring {
    T items[N];
    int head;
    int count;

    void push(T v)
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
};

Ring<Vec, 4> vecs;

static int square_all(int n)
{
    auto sq = [](int v) { return v * v; };
    int t = 0;
    for (int i = 0; i < n; ++i) t += sq(i);
    return t;
}

int main()
{
    for (int round = 0;; ++round) {
        int s = depth_sum(4 + (round & 1));
        double acc = 0;
        for (int i = 0; i < 2; ++i) acc += sum_va(2, 1.5 * i, 2.25);
        s += (int)acc;
        double w = widen(fsink + 1.25f);
        s += quantise((float)w, 0x12345678LL + round);
        s += entry_mix(s, round);
        s += pick(round % 7, s);
        vecs.push(Vec{4, 6});
        vecs.push(Vec{s, round});
        s += square_all(3);
        Vec v = vecs.pop();
        sink = s + v.y;
    }
}
