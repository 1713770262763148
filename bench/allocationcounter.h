#pragma once

#include <cstdint>

namespace bench {

// Heap allocations made through the global operator new since start-up. The
// replacement operators live in their own translation unit, so the compiler
// never inlines them into a caller and mistakes their malloc/free pairing for
// a new/free mismatch.
uint64_t AllocationCount();
// Those of them made on the calling thread.
uint64_t ThreadAllocationCount();

} // namespace bench
