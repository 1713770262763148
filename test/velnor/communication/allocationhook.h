#pragma once

#include <cstddef>
#include <functional>

namespace velnor::testing {

// Runs `action` once, inside the first allocation of at least `size` bytes
// that the calling thread makes through operator new from now on. A binary
// that links this gets its replacement of the global operator new.
void RunAtNextAllocation(size_t size, std::function<void()> action);
// Whether the action is still waiting for its allocation.
bool AllocationActionPending();

} // namespace velnor::testing
