// A C++ method built without optimisation, for the expression tests: the object reached through this on
// the stack, members of the class and of its base named with and without this, a member array, and a
// local that hides a member of the same name.
#include <stdint.h>

#include "firmware.h"

namespace meter {

struct Tag {
    const char *name_;
    uint32_t id_;
};

class Counter : public Tag {
public:
    int32_t bump(int32_t by);

    int32_t count_;
    int32_t step_;
    uint8_t history_[4];
};

int32_t Counter::bump(int32_t by)
{
    int32_t before = count_;
    uint32_t id_ = 77u; // hides the member
    count_ += by * step_;
    history_[count_ & 3] = static_cast<uint8_t>(by);
    return count_ - before + static_cast<int32_t>(id_ - Tag::id_);
}

Counter g_counter = { { "meter", 5u }, 10, 3, { 1, 2, 3, 4 } };

} // namespace meter

int main()
{
    int32_t total = 0;
    for (int32_t i = 1; i <= 3; ++i)
        total += meter::g_counter.bump(i);
    fw_finish(static_cast<uint32_t>(total));
}
