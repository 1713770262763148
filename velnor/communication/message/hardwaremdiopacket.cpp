/*
 * Unpacks 28-byte MDIO receive records and builds transmit records. Both directions depend on the
 * clause: Clause 45 uses a device address and a 16-bit register, anything else a 5-bit register
 * and no device address. The two layouts differ: receive packs the PHY address, clause and
 * direction into one 16-bit word, while transmit gives each its own byte and starts with the
 * description, high byte first.
 */
#include "velnor/communication/message/hardwaremdiopacket.h"

#include "velnor/communication/message/bit.h"
#include "velnor/communication/message/littleendian.h"

namespace velnor {

namespace {

constexpr size_t RecordSize = 28;
constexpr size_t MaxValueBytes = 2;
constexpr uint64_t TimestampMask = ~(uint64_t(1) << 63);
constexpr uint8_t AddressMask = 0x1F;
constexpr uint16_t Clause22RegisterMask = 0x1F;

// The two-bit MDIO opcodes: 01 write, 10 read.
constexpr uint8_t WriteOpcode = 1;
constexpr uint8_t ReadOpcode = 2;

bool IsClause45(MDIOMessage::Clause clause) {
	// Received start codes 2 and 3 are carried as they are and sent like Clause 22.
	return clause == MDIOMessage::Clause::Clause45;
}

} // namespace

std::shared_ptr<MDIOMessage> HardwareMDIOPacket::DecodeToMessage(const std::vector<uint8_t>& bytes) {
	const auto& b = bytes;
	if (b.size() != RecordSize || littleendian::Read<uint16_t>(b, 26) != 0)
		return nullptr;

	auto msg = std::make_shared<MDIOMessage>();
	msg->network = Network(Network::GetNetIDFromScrivoNetwork(b[24]));
	// 0x2905, for example, gives PHY address 5, start code 0, a read by bit 8 and, from the top
	// five bits, device address 5 if the clause is 45.
	const uint16_t frame = littleendian::Read<uint16_t>(b, 0);
	msg->phyAddress = frame & AddressMask;
	msg->clause = MDIOMessage::Clause((frame >> 5) & 0x03);
	msg->direction = ((frame >> 8) & 1) ? MDIOMessage::Direction::Read : MDIOMessage::Direction::Write;
	msg->recordByte1Bit2 = (frame >> 10) & 1;
	const uint16_t reg = littleendian::Read<uint16_t>(b, 4);
	if (IsClause45(msg->clause)) {
		msg->devAddress = uint8_t(frame >> 11);
		msg->regAddress = reg;
	} else {
		msg->regAddress = reg & Clause22RegisterMask;
	}
	msg->recordByte2Bit0 = Bit(b[2], 0);
	msg->recordByte2Bit1 = Bit(b[2], 1);
	msg->recordByte2Bit2 = Bit(b[2], 2);
	msg->recordByte2Bit3 = Bit(b[2], 3);
	msg->recordByte2Bit4 = Bit(b[2], 4);
	msg->recordByte2Bit5 = Bit(b[2], 5);
	msg->recordByte2Bit6 = Bit(b[2], 6);
	msg->description = littleendian::Read<uint16_t>(b, 14);
	msg->timestamp = littleendian::Read<uint64_t>(b, 16) & TimestampMask;
	// The value takes both bytes, in record order, whatever the direction.
	msg->data.assign(b.begin() + 6, b.begin() + 8);
	return msg;
}

bool HardwareMDIOPacket::EncodeFromMessage(const MDIOMessage& message, std::vector<uint8_t>& out,
                                           const EventReporter& report) {
	// Checked before the first push, so a refused message adds nothing to `out`.
	if (message.data.size() > MaxValueBytes) {
		if (report)
			report(APIEvent::Type::MDIOMessageExceedsMaxLength, APIEvent::Severity::Error);
		return false;
	}
	const bool clause45 = IsClause45(message.clause);
	out.push_back(uint8_t(message.description >> 8));
	out.push_back(uint8_t(message.description));
	out.push_back(message.direction == MDIOMessage::Direction::Read ? ReadOpcode : WriteOpcode);
	out.push_back(clause45 ? 0 : 1);
	out.push_back(message.phyAddress & AddressMask);
	out.push_back(clause45 ? message.devAddress & AddressMask : 0);
	littleendian::Append(out, clause45 ? message.regAddress : uint16_t(message.regAddress & Clause22RegisterMask));
	// The fixed part is 8 bytes; a shorter value is sent as it is, without padding, so the record
	// has 8 to 10 bytes.
	out.insert(out.end(), message.data.begin(), message.data.end());
	return true;
}

} // namespace velnor
