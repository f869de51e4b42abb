// C++ names as a user types them: a function with its parameter list, a function in a namespace, an
// overload set, a class in nested namespaces whose constructor shares its name, and enumerators of a
// scoped and a namespaced enumeration.
#include <stdint.h>

#include "firmware.h"

extern "C" uint32_t nm_tasks_run(uint32_t n);

volatile uint32_t nm_sink;

namespace lib {
enum Shade { SHADE_DARK = 2, SHADE_LIGHT = 9 };
__attribute__((noinline)) int mix(int a, int b) { return a * 3 + b + static_cast<int>(nm_sink); }
}  // namespace lib

namespace dev {
namespace io {
enum class Level : uint16_t { Low = 1, High = 300 };
class Temp {
 public:
  explicit Temp(uint32_t base);
  uint32_t read();
  uint32_t base_;
  uint32_t scale_[9];
};
__attribute__((noinline)) Temp::Temp(uint32_t base) : base_(base), scale_{} { nm_sink = nm_sink + base; }
__attribute__((noinline)) uint32_t Temp::read() { return base_ * 2u + scale_[base_ & 7]; }
}  // namespace io
}  // namespace dev

__attribute__((noinline)) int crunch(int v) { return v * 7 + static_cast<int>(nm_sink); }
__attribute__((noinline)) int crunch(int v, int w) { return crunch(v) - w; }

lib::Shade nm_shade = lib::SHADE_LIGHT;
dev::io::Level nm_level = dev::io::Level::High;

int main() {
  dev::io::Temp t(5);
  uint32_t total = t.read() + nm_tasks_run(4);
  total += static_cast<uint32_t>(crunch(3) + crunch(4, 1) + lib::mix(2, 3));
  total += static_cast<uint32_t>(nm_shade) + static_cast<uint32_t>(nm_level);
  fw_finish(total);
}
