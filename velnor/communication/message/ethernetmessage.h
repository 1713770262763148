#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>
#include <optional>

namespace velnor {

// `data` holds the frame from the destination address on, without the frame
// check sequence, which is kept in `fcs`.
class EthernetMessage : public Frame {
public:
	// Status values a receive record carries when its byte 1 bit 7 is set.
	struct ExtendedStatus {
		bool b3Bit6 = false;
		bool b3Bit7 = false;
		bool b4Bit0 = false;
		bool b4Bit1 = false;
		uint8_t byte7 = 0;
		uint8_t byte6 = 0;
	};

	std::optional<uint32_t> fcs;
	bool flagB0Bit1 = false;
	// Transmit the frame as it is, even when shorter than 60 bytes.
	bool noPadding = false;
	bool flagB1Bit5 = false;
	bool flagB3Bit5 = false;
	bool flagB1Bit4 = false;
	std::optional<ExtendedStatus> extendedStatus;
	std::optional<uint8_t> optionByte;
};

} // namespace velnor
