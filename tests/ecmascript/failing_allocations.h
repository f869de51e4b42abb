// Allocations through operator new that fail on purpose: the test program replaces the global
// operator new, so that the engine's own allocations (its vectors, objects, text cells and code
// blocks; Qt's texts use malloc directly) can be made to throw std::bad_alloc one at a time.
// Only the thread that arms a count is affected.
#pragma once

namespace failing_allocations {

// The n-th allocation from now fails (n >= 1); the ones before and after it succeed.
void failAt(long n);
// Counts allocations from now on without failing any.
void startCounting();
// Ends counting and failing; answers the number of allocations since failAt or startCounting.
long stop();
// Whether the armed allocation has failed since failAt.
bool failed();

}  // namespace failing_allocations
