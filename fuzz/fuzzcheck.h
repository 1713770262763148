#pragma once

namespace fuzz {

// A broken invariant stops the run where libFuzzer records the input.
inline void Check(bool holds) {
	if (!holds)
		__builtin_trap();
}

} // namespace fuzz
