#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/message/message.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace velnor {

// The state of the device's gPTP clock. Older firmware sends shorter replies;
// the fields it does not send stay 0.
class GPTPStatus : public Message {
public:
	// 48 bits of seconds are used.
	struct Time {
		uint64_t seconds = 0;
		uint32_t nanoseconds = 0;
	};

	GPTPStatus() : Message(Type::GPTPStatus) {}

	Time replyTime4;
	uint8_t replyByte14 = 0;
	uint16_t replyHalf15 = 0;
	uint16_t replyHalf17 = 0;
	uint8_t replyByte19 = 0;
	uint64_t replyQuad20 = 0;
	uint16_t replyHalf28 = 0;
	uint64_t replyQuad30 = 0;
	uint16_t replyHalf38 = 0;
	uint16_t replyHalf40 = 0;
	uint64_t replyQuad42 = 0;
	uint8_t replyByte50 = 0;
	uint8_t replyByte51 = 0;
	uint64_t replyQuad52 = 0;
	uint8_t replyByte60 = 0;
	uint8_t replyByte61 = 0;
	uint8_t replyByte62 = 0;
	Time replyTime63;
	uint16_t replyHalf73 = 0;
	uint64_t replyQuad75 = 0;
	uint16_t replyHalf83 = 0;
	uint64_t replyQuad85 = 0;
	uint16_t replyHalf93 = 0;
	double replyDouble95 = 0;
	uint16_t replyHalf103 = 0;
	std::array<uint32_t, 4> replyBlock105{};
	uint64_t replyQuad121 = 0;
	uint16_t replyHalf129 = 0;
	uint32_t replyWord131 = 0;
	uint64_t replyQuad135 = 0;
	uint16_t replyHalf143 = 0;
	uint16_t replyHalf145 = 0;
	uint16_t replyHalf147 = 0;
	// The reply ended before the last group of fields.
	bool shortReply = false;

	// Takes the whole extended reply. Never null: the groups that the reply's
	// length, and the bytes actually received, reach are filled.
	static std::shared_ptr<GPTPStatus> DecodeToMessage(std::span<const uint8_t> payload, const EventReporter& report);
};

} // namespace velnor
