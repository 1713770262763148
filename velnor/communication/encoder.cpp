#include "velnor/communication/encoder.h"

#include "velnor/communication/message/canmessage.h"
#include "velnor/communication/message/ethernetmessage.h"
#include "velnor/communication/message/ethphymessage.h"
#include "velnor/communication/message/hardwarea2bpacket.h"
#include "velnor/communication/message/hardwarecanpacket.h"
#include "velnor/communication/message/hardwareethernetpacket.h"
#include "velnor/communication/message/hardwareethernetphyregisterpacket.h"
#include "velnor/communication/message/hardwarei2cpacket.h"
#include "velnor/communication/message/hardwareiso9141packet.h"
#include "velnor/communication/message/hardwarelinpacket.h"
#include "velnor/communication/message/hardwarelivedatapacket.h"
#include "velnor/communication/message/hardwaremdiopacket.h"
#include "velnor/communication/message/hardwarespipacket.h"
#include "velnor/communication/message/linmessage.h"
#include "velnor/communication/message/littleendian.h"
#include "velnor/communication/message/main51message.h"
#include "velnor/communication/packetizer.h"

#include <array>
#include <utility>

namespace velnor {

namespace {

using Type = APIEvent::Type;

// Header bytes of the host forms: command long [0x0B][u16 length][command],
// network long [0x0C][u16 length][u16 NetID].
constexpr uint8_t CommandLongForm = 0x0B;
constexpr uint8_t NetworkLongForm = 0x0C;
constexpr size_t CommandLongHeaderSize = 4;
constexpr size_t NetworkLongHeaderSize = 5;
// The length field counts one more than the bytes from the sync byte to the end
// of the payload: p + 6 and p + 7 for a payload of p bytes.
constexpr size_t CommandLongLengthExtra = 6;
constexpr size_t NetworkLongLengthExtra = 7;
constexpr size_t MaxLongLength = 0xFFFF;
// The header byte holds the count of the bytes after it in its high nibble.
constexpr size_t MaxShortFormBytes = 15;

constexpr uint8_t ArvexNibble = 0;
constexpr uint8_t Main51Nibble = 11;

// Sent as a raw message on NetID ARVEX: [0x00][0x06][state].
constexpr std::array<uint8_t, 2> LEDStatePrefix = {0x00, 0x06};

bool IsShortFormCommand(Command command) {
	switch (command) {
		case Command::EnableNetworkCommunication:
		case Command::ShortForm08:
		case Command::NetworkCommunicationKeepAlive:
		case Command::ReadMemory:
		case Command::StopScript:
		case Command::StartScript:
		case Command::RequestSerialNumber:
		case Command::GetMainVersion:
		case Command::GetSecondaryVersion:
		case Command::ReadSettings:
			return true;
		default:
			return false;
	}
}

} // namespace

Encoder::Encoder(EventReporter report) : report(std::move(report)) {}

bool Encoder::fail(APIEvent::Type type) const {
	if (report)
		report(type, APIEvent::Severity::Error);
	return false;
}

bool Encoder::wrapShort(const Packetizer& packetizer, std::vector<uint8_t>& result, uint8_t nibble,
                        std::span<const uint8_t> prefix, std::span<const uint8_t> body) const {
	const size_t count = prefix.size() + body.size();
	if (count > MaxShortFormBytes)
		return fail(Type::MessageMaxLengthExceeded);
	// A header byte with a count of 0 would read as the start of a long packet.
	if (count == 0)
		return fail(Type::MessageFormattingError);
	result.clear();
	result.reserve(count + 4);
	result.push_back(uint8_t((count << 4) | nibble));
	result.insert(result.end(), prefix.begin(), prefix.end());
	result.insert(result.end(), body.begin(), body.end());
	packetizer.packetWrap(result, true);
	return true;
}

bool Encoder::wrapCommandLong(const Packetizer& packetizer, std::vector<uint8_t>& result, uint8_t command,
                              std::span<const uint8_t> payload) const {
	const size_t length = payload.size() + CommandLongLengthExtra;
	if (length > MaxLongLength)
		return fail(Type::MessageMaxLengthExceeded);
	result.clear();
	result.reserve(CommandLongHeaderSize + payload.size() + 2);
	result.resize(CommandLongHeaderSize);
	result[0] = CommandLongForm;
	littleendian::Write(result, 1, uint16_t(length));
	result[3] = command;
	result.insert(result.end(), payload.begin(), payload.end());
	packetizer.packetWrap(result, false);
	return true;
}

bool Encoder::finishNetworkLong(const Packetizer& packetizer, std::vector<uint8_t>& result,
                                Network::NetID netid) const {
	const size_t payloadSize = result.size() - NetworkLongHeaderSize;
	const size_t length = payloadSize + NetworkLongLengthExtra;
	if (length > MaxLongLength) {
		result.clear();
		return fail(Type::MessageMaxLengthExceeded);
	}
	result[0] = NetworkLongForm;
	littleendian::Write(result, 1, uint16_t(length));
	littleendian::Write(result, 3, uint16_t(netid));
	packetizer.packetWrap(result, false);
	return true;
}

bool Encoder::encode(const Packetizer& packetizer, std::vector<uint8_t>& result,
                     const std::shared_ptr<Message>& message) {
	result.clear();
	if (!message)
		return fail(Type::RequiredParameterNull);

	switch (message->type) {
		case Message::Type::Frame: {
			const auto* frame = dynamic_cast<const Frame*>(message.get());
			if (!frame)
				return fail(Type::MessageFormattingError);
			return encodeFrame(packetizer, result, *frame);
		}
		case Message::Type::RawMessage: {
			const auto* raw = dynamic_cast<const RawMessage*>(message.get());
			if (!raw)
				return fail(Type::MessageFormattingError);
			switch (raw->network.getNetID()) {
				case Network::NetID::ARVEX:
					return wrapShort(packetizer, result, ArvexNibble, {}, raw->data);
				case Network::NetID::VASK_OLDFORMAT: {
					// [u16 data length - 1][data]: a wrapper around no data cannot say so.
					if (raw->data.empty())
						return fail(Type::MessageFormattingError);
					const size_t payloadSize = 2 + raw->data.size();
					if (payloadSize + NetworkLongLengthExtra > MaxLongLength)
						return fail(Type::MessageMaxLengthExceeded);
					result.reserve(NetworkLongHeaderSize + payloadSize + 2);
					result.resize(NetworkLongHeaderSize + 2);
					littleendian::Write(result, NetworkLongHeaderSize, uint16_t(raw->data.size() - 1));
					result.insert(result.end(), raw->data.begin(), raw->data.end());
					return finishNetworkLong(packetizer, result, Network::NetID::VASK_OLDFORMAT);
				}
				default:
					return fail(Type::NetworkTypeNotFound);
			}
		}
		case Message::Type::Main51: {
			const auto* main51 = dynamic_cast<const Main51Message*>(message.get());
			if (!main51)
				return fail(Type::MessageFormattingError);
			if (main51->shortForm) {
				const std::array<uint8_t, 1> command = {main51->command};
				return wrapShort(packetizer, result, Main51Nibble, command, main51->data);
			}
			return wrapCommandLong(packetizer, result, main51->command, main51->data);
		}
		case Message::Type::LiveData: {
			auto* liveData = dynamic_cast<LiveDataMessage*>(message.get());
			if (!liveData)
				return fail(Type::MessageFormattingError);
			// The codec writes the whole command long form and gives a new
			// handle to a request without one, in the caller's message.
			if (!HardwareLiveDataPacket::EncodeFromMessage(*liveData, result, report)) {
				result.clear();
				return false;
			}
			packetizer.packetWrap(result, false);
			return true;
		}
		case Message::Type::EthernetPhyRegister: {
			if (!allowPhyRegisters)
				return fail(Type::EthPhyRegisterControlNotAvailable);
			const auto* phy = dynamic_cast<const EthPhyMessage*>(message.get());
			if (!phy)
				return fail(Type::MessageFormattingError);
			result.resize(NetworkLongHeaderSize);
			if (!HardwareEthernetPhyRegisterPacket::EncodeFromMessage(*phy, result, report)) {
				result.clear();
				return false;
			}
			return finishNetworkLong(packetizer, result, Network::NetID::ARVEX);
		}
		default:
			// Nothing else is ever sent; framing it anyway would put an empty
			// packet on the wire and report success.
			return fail(Type::MessageFormattingError);
	}
}

bool Encoder::encodeFrame(const Packetizer& packetizer, std::vector<uint8_t>& result, const Frame& frame) {
	switch (frame.network.getType()) {
		case Network::Type::CAN:
		case Network::Type::SWCAN:
		case Network::Type::LSFTCAN:
		case Network::Type::Internal: {
			const auto* can = dynamic_cast<const CANMessage*>(&frame);
			if (!can)
				return fail(Type::MessageFormattingError);
			if (can->canFd && !allowCANFD)
				return fail(Type::CANFDNotSupported);
			result.resize(NetworkLongHeaderSize);
			if (!HardwareCANPacket::EncodeFromMessage(*can, result, report)) {
				result.clear();
				return false;
			}
			return finishNetworkLong(packetizer, result, frame.network.getNetID());
		}
		case Network::Type::LIN: {
			const auto* lin = dynamic_cast<const LINMessage*>(&frame);
			if (!lin)
				return fail(Type::MessageFormattingError);
			// The codec stores the identifier's parity and the checksum in the
			// message it is given; the caller's message stays as it was.
			LINMessage copy = *lin;
			result.resize(NetworkLongHeaderSize);
			if (!HardwareLINPacket::EncodeFromMessage(copy, result, report)) {
				result.clear();
				return false;
			}
			return finishNetworkLong(packetizer, result, frame.network.getNetID());
		}
		case Network::Type::Ethernet:
		case Network::Type::AutomotiveEthernet: {
			const auto* ethernet = dynamic_cast<const EthernetMessage*>(&frame);
			if (!ethernet)
				return fail(Type::MessageFormattingError);
			// The codec replaces what it is given, so the header goes in front afterwards.
			if (!HardwareEthernetPacket::EncodeFromMessage(*ethernet, result, report) || result.empty()) {
				result.clear();
				return fail(Type::MessageFormattingError);
			}
			result.insert(result.begin(), NetworkLongHeaderSize, 0);
			// Every Ethernet frame goes out through the device's transmit wrapper network.
			return finishNetworkLong(packetizer, result, Network::NetID::ETHERNET_TX_WRAP);
		}
		case Network::Type::ISO9141: {
			const auto* iso9141 = dynamic_cast<const ISO9141Message*>(&frame);
			if (!iso9141)
				return fail(Type::MessageFormattingError);
			// The codec splits the message into pieces and frames each itself.
			if (!HardwareISO9141Packet::EncodeFromMessage(*iso9141, result, report, packetizer)) {
				result.clear();
				return false;
			}
			return true;
		}
		case Network::Type::I2C:
			return encodeAppended<I2CMessage, HardwareI2CPacket>(packetizer, result, frame);
		case Network::Type::MDIO:
			return encodeAppended<MDIOMessage, HardwareMDIOPacket>(packetizer, result, frame);
		case Network::Type::A2B: {
			const auto* a2b = dynamic_cast<const A2BMessage*>(&frame);
			if (!a2b)
				return fail(Type::MessageFormattingError);
			// The codec replaces what it is given, so the header goes in front afterwards.
			HardwareA2BPacket::EncodeFromMessage(*a2b, result, report);
			result.insert(result.begin(), NetworkLongHeaderSize, 0);
			return finishNetworkLong(packetizer, result, frame.network.getNetID());
		}
		case Network::Type::SPI: {
			const auto* spi = dynamic_cast<const SPIMessage*>(&frame);
			if (!spi)
				return fail(Type::MessageFormattingError);
			// The record is a whole command long form whose u16 length field
			// must hold it, like every other long packet.
			if (HardwareSPIPacket::TransmitSize(spi->payload.size()) + 2 > MaxLongLength)
				return fail(Type::MessageMaxLengthExceeded);
			HardwareSPIPacket::EncodeFromMessage(*spi, result, report);
			packetizer.packetWrap(result, false);
			return true;
		}
		default:
			return fail(Type::NetworkTypeNotFound);
	}
}

template <typename MessageClass, typename Codec>
bool Encoder::encodeAppended(const Packetizer& packetizer, std::vector<uint8_t>& result, const Frame& frame) {
	const auto* message = dynamic_cast<const MessageClass*>(&frame);
	if (!message)
		return fail(Type::MessageFormattingError);
	result.resize(NetworkLongHeaderSize);
	if (!Codec::EncodeFromMessage(*message, result, report)) {
		result.clear();
		return false;
	}
	return finishNetworkLong(packetizer, result, frame.network.getNetID());
}

bool Encoder::encode(const Packetizer& packetizer, std::vector<uint8_t>& result, Command cmd,
                     std::vector<uint8_t> arguments) {
	result.clear();
	if (cmd == Command::UpdateLEDState) {
		if (arguments.empty())
			return fail(Type::MessageFormattingError);
		const std::array<uint8_t, 1> state = {arguments.front()};
		return wrapShort(packetizer, result, ArvexNibble, LEDStatePrefix, state);
	}
	const std::array<uint8_t, 1> command = {uint8_t(cmd)};
	if (IsShortFormCommand(cmd))
		return wrapShort(packetizer, result, Main51Nibble, command, arguments);
	return wrapCommandLong(packetizer, result, uint8_t(cmd), arguments);
}

} // namespace velnor
