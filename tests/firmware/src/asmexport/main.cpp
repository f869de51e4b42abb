// A small C++ program whose image holds what an assembler-source export must give back byte for byte:
// virtual functions (vtables of function addresses in read-only data), tables of string pointers in RAM
// and in flash beside plain numbers that look like code addresses, float and double constants loaded
// PC-relative, dense switches (TBB/TBH), a function-pointer table, a static constructor (.init_array) and
// zero-initialised data.
#include <stdint.h>

#include "firmware.h"

namespace {

struct Shape {
  virtual float Area() const = 0;
  virtual const char* Name() const = 0;
};

struct Circle : Shape {
  explicit Circle(float r) : radius(r) {}
  float Area() const override { return 3.14159265f * radius * radius; }
  const char* Name() const override { return "circle"; }
  float radius;
};

struct Rect : Shape {
  Rect(float w, float h) : width(w), height(h) {}
  float Area() const override { return width * height; }
  const char* Name() const override { return "rectangle"; }
  float width, height;
};

struct Task {
  const char* name;
  uint32_t period;  // small numbers that fall inside the code and the vector table
  uint32_t budget;
  uint32_t (*run)(uint32_t);
};

uint32_t __attribute__((noinline)) run_sensor(uint32_t x) { return x * 3u + 1u; }
uint32_t __attribute__((noinline)) run_report(uint32_t x) { return x ^ 0x5A5Au; }
uint32_t __attribute__((noinline)) run_idle(uint32_t x) { return x >> 1; }

Task tasks[] = {
    {"sensor", 50u, 5u, run_sensor},
    {"report", 1000u, 100u, run_report},
    {"idle", 7u, 1u, run_idle},
};

const char* const colours[] = {"red", "green", "blue"};
uint32_t (*const handlers[])(uint32_t) = {run_sensor, run_report, run_idle};

volatile uint32_t sink;
uint32_t counter;  // zero-initialised
uint32_t constructed;

struct Registrar {
  Registrar() { constructed = 0xC0FFEEu; }
};
Registrar registrar;

uint32_t __attribute__((noinline)) classify(uint32_t key) {
  switch (key) {
    case 0: return 11;
    case 1: return 23;
    case 2: return 37;
    case 3: return 41;
    case 4: return 53;
    case 5: return 67;
    case 6: return 71;
    default: return 0;
  }
}

uint32_t __attribute__((noinline)) classify_wide(uint32_t key) {
  uint32_t r = key;
  switch (key) {
    case 0: r = run_sensor(r); break;
    case 1: r = run_report(r); [[fallthrough]];
    case 2: r += 0x1234567u; break;
    case 3: r = run_idle(r) * 7u; break;
    case 4: r ^= sink; break;
    case 5: r = handlers[r & 1u](r); break;
    case 6: r = r * r + 3u; break;
    case 7: r -= 0x89ABCDEu; break;
    case 8: r = (r << 5) | (r >> 27); break;
    case 9: r = run_sensor(run_idle(r)); break;
    default: break;
  }
  // Enough code between the cases that the table needs halfword offsets.
  for (uint32_t i = 0; i < (key & 3u); ++i) r = r * 2654435761u + i;
  return r;
}

double __attribute__((noinline)) scale(double x) { return x * 1.0000001 + 2.5e-7; }

float __attribute__((noinline)) total_area(const Shape* const* shapes, int n) {
  float sum = 0.25f;
  for (int i = 0; i < n; ++i) sum += shapes[i]->Area();
  return sum * 0.5f + 1.75f;
}

uint32_t __attribute__((noinline)) name_length(const Shape& s) {
  uint32_t n = 0;
  for (const char* p = s.Name(); *p; ++p) ++n;
  return n;
}

}  // namespace

extern "C" int main(void) {
  static const Circle circle(2.0f);
  static const Rect rect(3.0f, 4.0f);
  const Shape* shapes[] = {&circle, &rect};
  uint32_t result = constructed;
  for (const Task& t : tasks) result = result * 31u + t.run(t.period) + t.budget + t.name[0];
  for (const char* c : colours) result += static_cast<uint32_t>(c[0]);
  for (uint32_t k = 0; k < 12; ++k) result += classify(k) + classify_wide(k + result);
  result += static_cast<uint32_t>(total_area(shapes, 2) * 100.0f);
  result += static_cast<uint32_t>(scale(static_cast<double>(result & 0xFFFFu)));
  result += name_length(circle) + name_length(rect);
  counter = result;
  sink = result;
  fw_finish(result);
}
