/*
 * Routes the replaced operator new forms through one function that counts calls while the current
 * thread is armed, throws when the countdown runs out and otherwise takes memory from malloc. The
 * deletes use free, so both sides must change together. A test arms with failAt or startCounting,
 * runs its code, then calls stop for the total.
 */
#include "failing_allocations.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_armed = false;
thread_local long t_countdown = 0;  // 0: count only
thread_local long t_counted = 0;
thread_local bool t_failed = false;

void* allocate(std::size_t size) {
  if (t_armed) {
    ++t_counted;
    // With failAt(3) the countdown goes 2, 1, 0 and the third call throws; at 0 the first test
    // keeps later calls succeeding.
    if (t_countdown > 0 && --t_countdown == 0) {
      t_failed = true;
      throw std::bad_alloc();
    }
  }
  // malloc(0) may return null, which would look like a failure here.
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}

}  // namespace

namespace failing_allocations {

void failAt(long n) {
  t_counted = 0;
  t_countdown = n;
  t_failed = false;
  t_armed = true;
}

void startCounting() { failAt(0); }

long stop() {
  t_armed = false;
  t_countdown = 0;
  return t_counted;
}

bool failed() { return t_failed; }

}  // namespace failing_allocations

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
