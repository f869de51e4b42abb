// Lambdas in a function and in a member: each operator() is found by the name the demangler gives it.
extern "C" int r5_pieces_run(void);

volatile int r5_out;

namespace app {
namespace mod10 {

class Unit10_0 {
public:
    void reset();
    int step(int by);
    template <typename T> T scaled(T v) const { return static_cast<T>(v * factor_); }

private:
    int count_ = 0;
    int factor_ = 3;
};

__attribute__((noinline)) void Unit10_0::reset() { count_ = 0; }

__attribute__((noinline)) int Unit10_0::step(int by)
{
    auto bump = [this](int k) { count_ += k; return count_; };
    return bump(by) + scaled(by);
}

}  // namespace mod10
}  // namespace app

int r5_free(int x, const char *tag) { return x + tag[0]; }

extern "C" int main()
{
    auto twice = [](int v) __attribute__((noinline)) { r5_out = v; return v * 2; };
    auto add = [](int a, int b) __attribute__((noinline)) { r5_out = a; return a + b; };
    app::mod10::Unit10_0 u;
    u.reset();
    int r = twice(r5_out) + add(r5_out, 2) + u.step(r5_out) + r5_free(1, "a") + r5_pieces_run();
    r5_out = r;
    return r;
}
