#pragma once

#include "velnor/communication/message/littleendian.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// Long-form packets [AA 00][u16 total length][u16 NetID][record], as the
// device sends its bus records, back to back while they fit `streamSize`.
// `packets` is set to how many the stream holds.
inline std::vector<uint8_t> LongPacketStream(uint16_t netid, const std::vector<uint8_t>& record, size_t streamSize,
                                             size_t& packets) {
	constexpr size_t HeaderSize = 6;
	std::vector<uint8_t> stream;
	packets = 0;
	const size_t total = record.size() + HeaderSize;
	while (stream.size() + total <= streamSize) {
		stream.push_back(0xAA);
		stream.push_back(0x00);
		velnor::littleendian::Append(stream, uint16_t(total));
		velnor::littleendian::Append(stream, netid);
		stream.insert(stream.end(), record.begin(), record.end());
		++packets;
	}
	return stream;
}

} // namespace bench
