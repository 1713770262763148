#pragma once

#include "velnor/disk/zyl.h"

#include <cstdint>

namespace velnor {

// One bus packet of 24 bytes in one record: the packet record of a frame,
// with its timestamp at packet offset 16.
class Zyl0B : public ZylMessage {
public:
	explicit Zyl0B(const uint8_t* record);

	uint64_t getTimestamp() const override { return timestamp & ZylTimestampMask; }
	void doChecksum(const uint8_t* record) override;
	bool filter(const ZylMessageReadFilter& readFilter) const override;

	uint16_t key = 0;
	uint8_t byte28 = 0;
	uint16_t check = 0;
	uint64_t timestamp = 0;
};

} // namespace velnor
