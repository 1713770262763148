/*
 * Builds the payloads of the FlexRay control command and parses the replies to it. Each specific
 * builder packs its own arguments and hands them to BuildBaseControlArgs, which puts the
 * controller, a length and the opcode in front. Parsing runs from the constructor and stops at the
 * first thing it cannot accept, leaving decoded false. Fields read before that point keep their
 * new values, so decoded has to be checked before the others are used.
 */
#include "velnor/communication/message/flexraycontrolmessage.h"

#include "velnor/communication/message/littleendian.h"

#include <algorithm>
#include <limits>

namespace velnor {

namespace {

constexpr size_t ReplyHeaderSize = 2;
constexpr uint8_t LastController = 1;
// A status report carries at least the words up to reportWord7.
constexpr size_t StatusWords = 8;
constexpr uint32_t POCStatusMask = 0x3F;

constexpr size_t WordSize = 4;
// The word count travels in one byte.
constexpr size_t MaxBufferWords = std::numeric_limits<uint8_t>::max();

// Byte address 0x80 becomes word 0x20; an address inside a word is rounded down to that word.
uint16_t WordAddress(uint16_t byteAddress) {
	return static_cast<uint16_t>(byteAddress / WordSize);
}

} // namespace

FlexRayControlMessage::FlexRayControlMessage(const Packet& packet) : Message(Type::FlexRayControl) {
	parse(packet.data);
}

void FlexRayControlMessage::parse(std::span<const uint8_t> payload) {
	if (payload.size() < ReplyHeaderSize)
		return;
	controller = payload[0];
	if (controller > LastController)
		return;
	opcode = static_cast<FlexRay::Opcode>(payload[1]);
	// Replies with another opcode are not parsed further, though controller and opcode are already
	// set by then.
	if (opcode != FlexRay::Opcode::ReadCCRegs && opcode != FlexRay::Opcode::Status)
		return;
	const auto words = payload.subspan(ReplyHeaderSize);
	// Trailing bytes that do not fill a word are not part of any register.
	for (size_t offset = 0; offset + WordSize <= words.size(); offset += WordSize)
		registerWords.push_back(littleendian::Read<uint32_t>(words, offset));
	if (opcode == FlexRay::Opcode::Status) {
		// The words have been stored by now, so a status report that is too short still leaves
		// them in registerWords while decoded stays false.
		if (registerWords.size() < StatusWords)
			return;
		// The status is the low six bits of the first word: 0x142 gives 0x02.
		pocStatus = static_cast<uint8_t>(registerWords[0] & POCStatusMask);
		reportWord4 = registerWords[4];
		reportWord6 = registerWords[6];
		reportWord7 = registerWords[7];
	}
	decoded = true;
}

std::vector<uint8_t> FlexRayControlMessage::BuildBaseControlArgs(uint8_t controller, FlexRay::Opcode opcode,
                                                                 std::span<const uint8_t> arguments) {
	std::vector<uint8_t> payload;
	payload.reserve(4 + arguments.size());
	payload.push_back(controller);
	// The length covers the opcode as well as the arguments, hence the added 1. A register read
	// has three argument bytes, two of address and one of count, so its length is 4.
	const size_t length = std::min<size_t>(arguments.size() + 1, std::numeric_limits<uint16_t>::max());
	littleendian::Append(payload, static_cast<uint16_t>(length));
	payload.push_back(static_cast<uint8_t>(opcode));
	payload.insert(payload.end(), arguments.begin(), arguments.end());
	return payload;
}

std::vector<uint8_t> FlexRayControlMessage::BuildReadCCRegsArgs(uint8_t controller, uint16_t address, uint8_t count) {
	std::vector<uint8_t> arguments;
	littleendian::Append(arguments, WordAddress(address));
	arguments.push_back(count);
	return BuildBaseControlArgs(controller, FlexRay::Opcode::ReadCCRegs, arguments);
}

std::vector<uint8_t> FlexRayControlMessage::BuildWriteCCRegArgs(uint8_t controller, uint16_t address, uint32_t value) {
	std::vector<uint8_t> arguments;
	littleendian::Append(arguments, WordAddress(address));
	littleendian::Append(arguments, value);
	return BuildBaseControlArgs(controller, FlexRay::Opcode::WriteCCReg, arguments);
}

std::vector<uint8_t> FlexRayControlMessage::BuildWriteMessageBufferArgs(uint8_t controller, uint16_t bufferIndex,
                                                                        std::span<const uint8_t> data,
                                                                        uint16_t length) {
	// The word count must describe exactly the bytes that follow it, so a
	// length beyond what one count byte can state is cut to that.
	const size_t words = std::min((size_t{length} + WordSize - 1) / WordSize, MaxBufferWords);
	// A length of 10 gives 3 words and 12 bytes, and a length above 1020 stays at 255 words.
	const size_t padded = words * WordSize;
	std::vector<uint8_t> arguments;
	arguments.reserve(2 + padded);
	arguments.push_back(static_cast<uint8_t>(bufferIndex));
	arguments.push_back(static_cast<uint8_t>(words));
	// The limit is the padded size and not the length asked for: with a length of 10, up to 12
	// bytes of data are sent. Shorter data is copied whole, and the resize below fills the rest
	// with zeros so that the bytes match the word count.
	const size_t copied = std::min(data.size(), padded);
	arguments.insert(arguments.end(), data.begin(), data.begin() + copied);
	arguments.resize(2 + padded, 0);
	return BuildBaseControlArgs(controller, FlexRay::Opcode::WriteMessageBuffer, arguments);
}

std::vector<uint8_t> FlexRayControlMessage::BuildAddConfiguredTxMessageArgs(uint8_t controller, uint16_t first,
                                                                            uint16_t second, uint8_t third,
                                                                            uint8_t fourth, FlexRay::Channel channel) {
	std::vector<uint8_t> arguments;
	littleendian::Append(arguments, first);
	littleendian::Append(arguments, second);
	// These two values travel as their sum in a single byte, so 3 and 2 are sent as 5.
	arguments.push_back(static_cast<uint8_t>(third + fourth));
	arguments.push_back(static_cast<uint8_t>(channel));
	return BuildBaseControlArgs(controller, FlexRay::Opcode::AddConfiguredTxMessage, arguments);
}

} // namespace velnor
