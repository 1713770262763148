#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>

namespace velnor {

enum class LINMessageKind : uint8_t {
	NotSet = 0,
	HeaderAndData = 1,
	HeaderOnly = 2,
	HeaderFlag20 = 3,
	HeaderNoFlags = 4,
	DataOnly = 5,
	Error = 6,
};

class LINMessage : public Frame {
public:
	// The protected identifier of ISO 17987: `id` in bits 0..5 and its two
	// parity bits in 6 and 7; bits 6 and 7 of `id` are ORed in unchanged.
	static uint8_t calcProtectedID(const uint8_t& id);
	// Stores in `message.checksum` the classic checksum of its data or, with
	// `enhancedChecksum`, the enhanced one that also covers `protectedId`.
	static void calcChecksum(LINMessage& message);

	uint8_t id = 0;
	uint8_t protectedId = 0;
	uint8_t checksum = 0;
	LINMessageKind kind = LINMessageKind::NotSet;
	bool enhancedChecksum = false;

	// Status bits of the receive record; those down to checksumError count as
	// errors and make the kind Error.
	bool flagB0Bit0 = false;
	bool flagB0Bit1 = false;
	bool flagB3Bit0 = false;
	bool flagB3Bit4 = false;
	bool flagB3Bit5 = false;
	bool flagB3Bit6 = false;
	bool flagB3Bit7 = false;
	bool flagB5Bit1 = false;
	bool flagB5Bit2 = false;
	bool flagB5Bit3 = false;
	bool checksumError = false;
	bool flagB3Bit1 = false;
	bool flagB3Bit2 = false;
	bool flagB3Bit3 = false;
	bool flagB5Bit4 = false;
	bool flagB4Bit5 = false;
	bool flagB4Bit6 = false;
	bool flagB5Bit0 = false;
	bool flagB5Bit5 = false;
};

} // namespace velnor
