#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/message/i2cmessage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

// Unlike the other bus records, an I2C record names its own network and
// carries an unscaled timestamp.
class HardwareI2CPacket {
public:
	// Null for a record whose byte counts do not match its size.
	static std::shared_ptr<I2CMessage> DecodeToMessage(const std::vector<uint8_t>& bytes);
	// Appends the transmit record to `out`; refuses more than MaxDataBytes
	// data bytes and a transfer without any bytes.
	static bool EncodeFromMessage(const I2CMessage& message, std::vector<uint8_t>& out, const EventReporter& report);

	static constexpr size_t MaxDataBytes = 1024;
};

} // namespace velnor
