#include "test/velnor/communication/allocationhook.h"

#include <cstdlib>
#include <new>
#include <utility>

// In a translation unit of their own, so that the compiler never inlines them
// into a caller and takes their malloc/free pairing for a new/free mismatch.

namespace {

struct AllocationHook {
	size_t size = 0;
	std::function<void()> action;
};
thread_local AllocationHook hook;

} // namespace

void* operator new(std::size_t size) {
	if (hook.action && size >= hook.size) {
		auto action = std::exchange(hook.action, nullptr);
		action();
	}
	if (void* p = std::malloc(size == 0 ? 1 : size))
		return p;
	throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
	std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
	std::free(p);
}

namespace velnor::testing {

void RunAtNextAllocation(size_t size, std::function<void()> action) {
	hook = {size, std::move(action)};
}

bool AllocationActionPending() {
	return bool(hook.action);
}

} // namespace velnor::testing
