// C++ names clang writes: const member functions (one an operator) named with their parameter lists, a
// scoped enumeration of one signed byte, and a ring buffer whose static instance makes the unit's
// initialisation function, which clang describes by its linkage name only.
#include <stdint.h>

extern "C" uint32_t cl_values_run(void);

namespace ns {
struct S {
    int v;
    int get() const { return v * 2; }
    int get(int k) const { return v * k; }
};
}  // namespace ns

struct Vec {
    int x, y;
    Vec operator+(Vec const& o) const { return Vec{x + o.x, y + o.y}; }
    Vec operator+(int d) { return Vec{x + d, y + d}; }
};

enum class Dir : int8_t { Back = -1, Stay = 0, Fwd = 1 };

volatile uint32_t cl_seed = 3;

class Ring {
  public:
    Ring() : head_(0), count_(0) {
        for (int i = 0; i < 8; ++i) items_[i] = static_cast<uint32_t>(i) + cl_seed;
    }
    void push(uint32_t v) {
        items_[head_] = v;
        head_ = (head_ + 1) & 7;
        if (count_ < 8) ++count_;
    }
    uint32_t sum() const {
        uint32_t s = 0;
        for (uint32_t i = 0; i < count_; ++i) s += items_[i];
        return s;
    }

  private:
    uint32_t items_[8];
    uint32_t head_, count_;
};

Ring cl_ring;
Dir cl_dir = Dir::Back;
volatile int cl_sink;

__attribute__((noinline)) int cl_use_names(const ns::S& s, const Vec& a, const Vec& b)
{
    Vec c = a + b;
    return s.get() + s.get(3) + c.x + c.y + static_cast<int>(cl_dir);
}

extern "C" int main()
{
    cl_ring.push(cl_values_run());
    ns::S s{4};
    Vec a{1, 2}, b{3, 4};
    cl_sink = cl_use_names(s, a, b) + static_cast<int>(cl_ring.sum());
    return 0;
}
