/*
 * Decodes a little-endian status reply whose body may stop early. The usable body length is
 * settled first, then a ladder of length checks fills one group of fields after another. Limits
 * count from the end of the 4-byte header while read offsets count from the start of the payload,
 * so a group ending before payload byte n needs a length of n - 4.
 */
#include "velnor/communication/message/gptpstatus.h"

#include "velnor/communication/message/littleendian.h"

#include <algorithm>
#include <bit>

namespace velnor {

namespace {

using littleendian::Read;

constexpr size_t HeaderSize = 4;
// Each group of fields is present when the body length reaches the byte that ends it.
constexpr size_t FullReplyLength = 145;

GPTPStatus::Time ReadTime(std::span<const uint8_t> bytes, size_t offset) {
	GPTPStatus::Time time;
	// The seconds come as a high u16 followed by a low u32. The cast has to precede the shift, as
	// 32 is too far to shift an int. High 1 and low 2 give 0x100000002.
	time.seconds = static_cast<uint64_t>(Read<uint16_t>(bytes, offset)) << 32 | Read<uint32_t>(bytes, offset + 2);
	time.nanoseconds = Read<uint32_t>(bytes, offset + 6);
	return time;
}

} // namespace

std::shared_ptr<GPTPStatus> GPTPStatus::DecodeToMessage(std::span<const uint8_t> payload, const EventReporter&) {
	auto status = std::make_shared<GPTPStatus>();
	// A reply shorter than its length field says is read only as far as it goes.
	size_t length = 0;
	// A payload without a full header leaves the length at 0, so no field is read and the result
	// is marked short.
	if (payload.size() >= HeaderSize)
		length = std::min<size_t>(Read<uint16_t>(payload, 2), payload.size() - HeaderSize);
	auto& s = *status;
	if (length >= 10)
		s.replyTime4 = ReadTime(payload, 4);
	if (length >= 38) {
		s.replyByte14 = payload[14];
		s.replyHalf15 = Read<uint16_t>(payload, 15);
		s.replyHalf17 = Read<uint16_t>(payload, 17);
		s.replyByte19 = payload[19];
		s.replyQuad20 = Read<uint64_t>(payload, 20);
		s.replyHalf28 = Read<uint16_t>(payload, 28);
		s.replyQuad30 = Read<uint64_t>(payload, 30);
		s.replyHalf38 = Read<uint16_t>(payload, 38);
		s.replyHalf40 = Read<uint16_t>(payload, 40);
	}
	if (length >= 46)
		s.replyQuad42 = Read<uint64_t>(payload, 42);
	if (length >= 47)
		s.replyByte50 = payload[50];
	if (length >= 48)
		s.replyByte51 = payload[51];
	if (length >= 56)
		s.replyQuad52 = Read<uint64_t>(payload, 52);
	if (length >= 57)
		s.replyByte60 = payload[60];
	if (length >= 58)
		s.replyByte61 = payload[61];
	if (length >= 59)
		s.replyByte62 = payload[62];
	if (length >= 69)
		s.replyTime63 = ReadTime(payload, 63);
	if (length >= 117) {
		s.replyHalf73 = Read<uint16_t>(payload, 73);
		s.replyQuad75 = Read<uint64_t>(payload, 75);
		s.replyHalf83 = Read<uint16_t>(payload, 83);
		s.replyQuad85 = Read<uint64_t>(payload, 85);
		s.replyHalf93 = Read<uint16_t>(payload, 93);
		s.replyDouble95 = std::bit_cast<double>(Read<uint64_t>(payload, 95));
		s.replyHalf103 = Read<uint16_t>(payload, 103);
		for (size_t i = 0; i < s.replyBlock105.size(); i++)
			s.replyBlock105[i] = Read<uint32_t>(payload, 105 + 4 * i);
	}
	// The last read covers bytes 147 and 148, and 149 - 4 gives the limit of 145.
	if (length >= FullReplyLength) {
		s.replyQuad121 = Read<uint64_t>(payload, 121);
		s.replyHalf129 = Read<uint16_t>(payload, 129);
		s.replyWord131 = Read<uint32_t>(payload, 131);
		s.replyQuad135 = Read<uint64_t>(payload, 135);
		s.replyHalf143 = Read<uint16_t>(payload, 143);
		s.replyHalf145 = Read<uint16_t>(payload, 145);
		s.replyHalf147 = Read<uint16_t>(payload, 147);
	}
	s.shortReply = length < FullReplyLength;
	return status;
}

} // namespace velnor
