#pragma once

// A memory disk driver whose transfers can be made to come back empty or
// shorter than the device answered, for the failure paths of the bases that
// no device protocol produces on its own.

#include "velnor/disk/teskmemorydiskdriver.h"

#include <cstring>
#include <deque>

namespace velnor::Disk::testing {

struct Outcome {
	enum class Kind { Device, Empty, Count };
	Kind kind = Kind::Device;
	uint64_t count = 0;

	static Outcome Device() { return {}; }
	static Outcome Empty() { return {Kind::Empty, 0}; }
	// The device's answer, cut to `count` bytes; the rest of the block is
	// overwritten, so bytes that were not read cannot pass for data.
	static Outcome Count(uint64_t count) { return {Kind::Count, count}; }
};

class ScriptedDriver : public TeskMemoryDiskDriver {
public:
	std::deque<Outcome> reads;
	std::deque<Outcome> writes;

	std::optional<uint64_t> readLogicalDiskAligned(Communication& com, EventReporter report, uint64_t position,
	                                               uint8_t* into, uint64_t amount, std::chrono::milliseconds timeout,
	                                               MemoryType memType) override {
		const Outcome outcome = next(reads);
		if (outcome.kind == Outcome::Kind::Empty)
			return std::nullopt;
		const auto result =
		    TeskMemoryDiskDriver::readLogicalDiskAligned(com, report, position, into, amount, timeout, memType);
		if (outcome.kind == Outcome::Kind::Device || !result)
			return result;
		std::memset(into + outcome.count, 0xEE, amount - outcome.count);
		return outcome.count;
	}

	std::optional<uint64_t> writeLogicalDiskAligned(Communication& com, EventReporter report, uint64_t position,
	                                                const uint8_t* from, uint64_t amount,
	                                                std::chrono::milliseconds timeout, MemoryType memType) override {
		const Outcome outcome = next(writes);
		if (outcome.kind == Outcome::Kind::Empty)
			return std::nullopt;
		const auto result =
		    TeskMemoryDiskDriver::writeLogicalDiskAligned(com, report, position, from, amount, timeout, memType);
		if (outcome.kind == Outcome::Kind::Device || !result)
			return result;
		return outcome.count;
	}

private:
	static Outcome next(std::deque<Outcome>& script) {
		if (script.empty())
			return Outcome::Device();
		const Outcome outcome = script.front();
		script.pop_front();
		return outcome;
	}
};

} // namespace velnor::Disk::testing
