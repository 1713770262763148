#pragma once

#include "velnor/communication/message/littleendian.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velnor {

// The 24-byte header that starts every bus receive record. The callers check
// the record's size before they read.
namespace ReceiveHeader {

inline constexpr size_t Size = 24;
inline constexpr uint64_t TimestampMask = (uint64_t(1) << 60) - 1;

// Device ticks: the top nibble of byte 23 carries a flag of the bus codec,
// not time.
inline uint64_t Timestamp(const std::vector<uint8_t>& bytes) {
	return littleendian::Read<uint64_t>(bytes, 16) & TimestampMask;
}

} // namespace ReceiveHeader

} // namespace velnor
