// A bound on a call's memory: the peak of the address space that a forked child maps while
// the call runs, which also counts memory allocated and never touched (a buffer sized by a
// header whose data never comes) and works under the address sanitizer, where limits on the
// address space cannot be set.
#ifndef TESTS_SUPPORT_MEMORY_WATCH_H
#define TESTS_SUPPORT_MEMORY_WATCH_H

#include <cstdint>
#include <functional>

// Runs body as ExpectFinishesWithin does, and fails the calling test when the child's
// address space grew beyond its size at the start by more than maxBytes at any time.
void ExpectFinishesWithinMemory(unsigned seconds, uint64_t maxBytes,
                                const std::function<void()>& body);

#endif
