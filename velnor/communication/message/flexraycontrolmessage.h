#pragma once

#include "velnor/communication/message/message.h"
#include "velnor/communication/packet.h"

#include <cstdint>
#include <span>
#include <vector>

namespace velnor {

namespace FlexRay {

enum class Opcode : uint8_t {
	ReadCCRegs = 1,
	WriteCCReg = 2,
	WriteMessageBuffer = 3,
	Status = 4,
	AddConfiguredTxMessage = 5,
};

// The channels a FlexRay frame or message buffer uses.
enum class Channel : uint8_t {
	None = 0,
	A = 1,
	B = 2,
	AB = 3,
};

} // namespace FlexRay

// Access to the device's FlexRay communication controllers: the builders make
// the payloads of the FlexRay control command, the constructor reads the
// device's reply.
class FlexRayControlMessage : public Message {
public:
	// Parses a reply; `decoded` tells whether it was one.
	explicit FlexRayControlMessage(const Packet& packet);

	bool decoded = false;
	uint8_t controller = 0xFF;
	FlexRay::Opcode opcode = static_cast<FlexRay::Opcode>(0xFF);
	uint8_t pocStatus = 0xFF;
	uint32_t reportWord4 = 0;
	uint32_t reportWord6 = 0;
	uint32_t reportWord7 = 0;
	std::vector<uint32_t> registerWords;

	// The command header, then the arguments unchanged.
	static std::vector<uint8_t> BuildBaseControlArgs(uint8_t controller, FlexRay::Opcode opcode,
	                                                 std::span<const uint8_t> arguments);
	// Registers are named by their byte address; the device counts 32-bit words.
	static std::vector<uint8_t> BuildReadCCRegsArgs(uint8_t controller, uint16_t address, uint8_t count);
	static std::vector<uint8_t> BuildWriteCCRegArgs(uint8_t controller, uint16_t address, uint32_t value);
	// Sends the data padded with zeros, or cut, to the length rounded up to
	// whole words.
	static std::vector<uint8_t> BuildWriteMessageBufferArgs(uint8_t controller, uint16_t bufferIndex,
	                                                        std::span<const uint8_t> data, uint16_t length);
	static std::vector<uint8_t> BuildAddConfiguredTxMessageArgs(uint8_t controller, uint16_t first, uint16_t second,
	                                                            uint8_t third, uint8_t fourth,
	                                                            FlexRay::Channel channel);

private:
	void parse(std::span<const uint8_t> payload);
};

} // namespace velnor
