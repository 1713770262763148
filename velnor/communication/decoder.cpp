/*
 * Turns one framed packet into at most one message. decode picks a codec by network type; internal
 * networks go on to decodeInternal, which picks by NetID, and from there to decodeExtended and
 * decodeProtobuf for replies carried in extended commands. deliver and deliverBus turn a null from
 * a codec into an event and a false result, while traffic without a codec leaves as a raw message.
 * The K-line reassembly lives on between packets, so the packets of a network must come in arrival
 * order and calls must not overlap.
 */
#include "velnor/communication/decoder.h"

#include "velnor/communication/message/apperrormessage.h"
#include "velnor/communication/message/canmessage.h"
#include "velnor/communication/message/aerlocommandpacket.h"
#include "velnor/communication/message/clientidmessage.h"
#include "velnor/communication/message/command.h"
#include "velnor/communication/message/componentversionpacket.h"
#include "velnor/communication/message/diskdatamessage.h"
#include "velnor/communication/message/ethernetstatusmessage.h"
#include "velnor/communication/message/extendeddatamessage.h"
#include "velnor/communication/message/extendedresponsepacket.h"
#include "velnor/communication/message/flashmemorymessage.h"
#include "velnor/communication/message/flexraycontrolmessage.h"
#include "velnor/communication/message/genericbinarystatusmessage.h"
#include "velnor/communication/message/gptpstatus.h"
#include "velnor/communication/message/hardwarea2bpacket.h"
#include "velnor/communication/message/hardwarecanpacket.h"
#include "velnor/communication/message/hardwareethernetpacket.h"
#include "velnor/communication/message/hardwareethernetphyregisterpacket.h"
#include "velnor/communication/message/hardwareflexraypacket.h"
#include "velnor/communication/message/hardwarei2cpacket.h"
#include "velnor/communication/message/hardwareinfopacket.h"
#include "velnor/communication/message/hardwarelinpacket.h"
#include "velnor/communication/message/hardwaremdiopacket.h"
#include "velnor/communication/message/hardwarespipacket.h"
#include "velnor/communication/message/hardwareversionpacket.h"
#include "velnor/communication/message/littleendian.h"
#include "velnor/communication/message/logdatamessage.h"
#include "velnor/communication/message/logicaldiskinfopacket.h"
#include "velnor/communication/message/main51message.h"
#include "velnor/communication/message/hardwarelivedatapacket.h"
#include "velnor/communication/message/networkmutexmessage.h"
#include "velnor/communication/message/readsettingsmessage.h"
#include "velnor/communication/message/receiveheader.h"
#include "velnor/communication/message/resetstatusmessage.h"
#include "velnor/communication/message/scriptstatusmessage.h"
#include "velnor/communication/message/serialnumbermessage.h"
#include "velnor/communication/message/supportedfeaturespacket.h"
#include "velnor/communication/message/tc10statusmessage.h"
#include "velnor/communication/message/teskreadmemorysdmessage.h"
#include "velnor/communication/packet.h"
#include "velnor/communication/protoapi.h"

#include <span>
#include <utility>

namespace velnor {

namespace {

using NetID = Network::NetID;
using Severity = APIEvent::Severity;

// The internal CAN record that carries the link state of an Ethernet network.
constexpr uint32_t EthernetStatusArbitrationId = 0x162;

// [u16 length][byte whose low nibble is the NetID][inner payload]
constexpr size_t OldFormatHeaderSize = 3;

// [u16 extended command id][u16 length][body]
constexpr size_t ExtendedHeaderSize = 4;
// The highest id decodeExtended looks at, that of ProtobufAPI. A reply with a higher one, such as
// TransmitMessage (0x42), is passed on raw, so a codec for such an id needs this raised as well.
constexpr uint16_t HighestExtendedId = 0x41;
// Counts header and body together: a GenericReturn with 4 header bytes and 5 body bytes has 9 and
// stays raw.
constexpr size_t GenericReturnMinimum = 10;

// Main51 reply command bytes that have decoders of their own.
constexpr uint8_t SerialNumberReply = uint8_t(Command::RequestSerialNumber);
constexpr uint8_t MainVersionReply = uint8_t(Command::GetMainVersion);
constexpr uint8_t SecondaryVersionReply = uint8_t(Command::GetSecondaryVersion);
constexpr uint8_t HardwareInfoReply = uint8_t(Command::GetHardwareInfo);

// proto_id of the protobuf replies this library reads.
constexpr uint32_t NetworkMutexProtoId = common::v1::PROTO_ID_NETWORK_MUTEX;
constexpr uint32_t ClientIdProtoId = common::v1::PROTO_ID_GET_CLIENT_ID;

// The fallback for traffic without a codec here. The bytes are copied, and no time is read from
// them or scaled.
std::shared_ptr<RawMessage> MakeRawMessage(const Packet& packet) {
	auto raw = std::make_shared<RawMessage>();
	raw->network = packet.network;
	raw->data = packet.data;
	return raw;
}

} // namespace

Decoder::Decoder(EventReporter report) : report(std::move(report)) {}

// The pointer carries no length, so the caller must have eight readable bytes behind it.
uint64_t Decoder::GetUInt64FromLEBytes(const uint8_t* bytes) {
	return littleendian::Read<uint64_t>(std::span(bytes, sizeof(uint64_t)), 0);
}

// Returns false in every case, so that a caller can report and leave in one statement; an empty
// reporter only leaves the event out.
bool Decoder::fail(Severity severity) const {
	if (report)
		report(APIEvent::Type::PacketDecodingError, severity);
	return false;
}

// For messages that are already complete: neither network nor time is touched. On null, `result`
// keeps its old value and the event goes out with the given severity.
bool Decoder::deliver(std::shared_ptr<Message>& result, std::shared_ptr<Message> message, Severity severity) const {
	if (!message)
		return fail(severity);
	result = std::move(message);
	return true;
}

// For bus records: puts the packet's network over whatever the codec set and scales the time in
// place. The scaling multiplies, so a message may pass through here only once.
bool Decoder::deliverBus(std::shared_ptr<Message>& result, std::shared_ptr<RawMessage> message,
                         const Packet& packet) const {
	if (!message)
		return fail(Severity::Error);
	message->network = packet.network;
	message->timestamp *= timestampMultiplier;
	result = std::move(message);
	return true;
}

// False means no message: with an event for a bad packet, without one when decodeISO9141 has
// nothing finished yet. The packet may be rewritten or emptied on the way, so a caller must not
// decode it again or rely on its data afterwards.
bool Decoder::decode(std::shared_ptr<Message>& result, const std::shared_ptr<Packet>& packet) {
	if (!packet)
		return fail(Severity::Error);
	Packet& p = *packet;

	switch (p.network.getType()) {
		case Network::Type::CAN:
		case Network::Type::SWCAN:
		case Network::Type::LSFTCAN: {
			if (p.data.size() < ReceiveHeader::Size)
				return fail(Severity::Error);
			// A copy, not the packet's buffer: the packet keeps it for the next
			// one the packetizer frames, and the copy is made and freed in step
			// with its message, which the allocator serves from its cache for
			// the thread. Taking the buffer made the packetizer allocate a run
			// of buffers per read that were freed long after, one by one.
			auto message = HardwareCANPacket::DecodeToMessage(p.data);
			if (!message)
				return fail(Severity::Error);
			// The CAN codec gives a CANMessage (Frame) or a CANErrorMessage, both RawMessages.
			if (message->type != Message::Type::Frame && message->type != Message::Type::CANError)
				return fail(Severity::Error);
			// The cast is unchecked and leans on the type test above; a type added there must
			// derive from RawMessage.
			return deliverBus(result, std::static_pointer_cast<RawMessage>(std::move(message)), p);
		}
		// No length test here: turning down a short record is left to the codec, whose null
		// deliverBus reports. A2B and SPI work the same way.
		case Network::Type::LIN:
			return deliverBus(result, HardwareLINPacket::DecodeToMessage(p.data), p);
		case Network::Type::FlexRay:
			if (p.data.size() < ReceiveHeader::Size)
				return fail(Severity::Error);
			return deliverBus(result, HardwareFlexRayPacket::DecodeToMessage(p.data), p);
		case Network::Type::Ethernet:
		case Network::Type::AutomotiveEthernet:
			// The codec may take over the frame's buffer, so the packet's data is not to be read
			// after this; deliverBus needs only the network.
			return deliverBus(result, HardwareEthernetPacket::DecodeToMessage(std::move(p.data)), p);
		case Network::Type::ISO9141:
			if (p.data.size() < ReceiveHeader::Size)
				return fail(Severity::Error);
			return decodeISO9141(result, p);
		case Network::Type::I2C:
			// The record names its own network and keeps its own time.
			if (p.data.empty())
				return fail(Severity::Error);
			// Goes through deliver because deliverBus would overwrite the network and scale the
			// time.
			return deliver(result, HardwareI2CPacket::DecodeToMessage(p.data), Severity::Error);
		case Network::Type::A2B:
			return deliverBus(result, HardwareA2BPacket::DecodeToMessage(p.data), p);
		case Network::Type::SPI:
			return deliverBus(result, HardwareSPIPacket::DecodeToMessage(p.data), p);
		case Network::Type::MDIO: {
			// The packet's network, but the record's own unscaled time.
			auto message = HardwareMDIOPacket::DecodeToMessage(p.data);
			// The network is set before deliver makes its null check, hence the test here.
			if (message)
				message->network = p.network;
			return deliver(result, std::move(message), Severity::Error);
		}
		case Network::Type::Internal:
			// The shared pointer is passed on, not the reference, because the old-format case
			// hands it back to decode.
			return decodeInternal(result, packet);
		default:
			// A network type without a codec is not an error.
			result = MakeRawMessage(p);
			return true;
	}
}

bool Decoder::decodeISO9141(std::shared_ptr<Message>& result, const Packet& packet) {
	// Each NetID has its own reassembly, so records of two K-line networks that arrive interleaved
	// do not end up in one message.
	auto message = iso9141Reassembly[packet.network.getNetID()].decodeToMessage(packet.data);
	// Not an error: the message still waits for its last record, or was dropped.
	if (!message)
		return false;
	return deliverBus(result, std::move(message), packet);
}

bool Decoder::decodeInternal(std::shared_ptr<Message>& result, const std::shared_ptr<Packet>& packet) {
	Packet& p = *packet;
	// A view into p.data, not a copy. The disk-data and old-format cases move or resize that
	// vector and must not use the view afterwards.
	const std::span<const uint8_t> payload(p.data);

	switch (p.network.getNetID()) {
		case NetID::ARVEX: {
			// Too short for a CAN record, but not refused as it would be on a CAN bus: the bytes
			// go out raw.
			if (p.data.size() < ReceiveHeader::Size) {
				result = MakeRawMessage(p);
				return true;
			}
			// The cast gives null both when the codec fails and when its message is not a
			// CANMessage, so either ends in the error below.
			auto can = std::dynamic_pointer_cast<CANMessage>(HardwareCANPacket::DecodeToMessage(p.data));
			if (!can)
				return fail(Severity::Error);
			if (can->arbitrationId == EthernetStatusArbitrationId) {
				auto status = EthernetStatusMessage::DecodeToMessage(can->data);
				if (!status)
					return fail(Severity::Error);
				// The status decoder sees only the CAN payload, so the time comes from the
				// carrying record. It is scaled here because this path does not pass through
				// deliverBus.
				status->timestamp = can->timestamp * timestampMultiplier;
				result = std::move(status);
				return true;
			}
			return deliverBus(result, std::move(can), p);
		}
		case NetID::DISK_DATA:
			// Disk data comes in large blocks: moved, not copied.
			return deliver(result, DiskDataMessage::DecodeToMessage(std::move(p.data)), Severity::Error);
		case NetID::MAIN51:
			if (p.data.empty())
				return fail(Severity::Error);
			// The first byte names the command answered, which is why an empty packet is refused
			// before this read. Four replies have codecs of their own; other command bytes become
			// a Main51Message.
			switch (p.data[0]) {
				case SerialNumberReply:
					return deliver(result, SerialNumberMessage::DecodeToMessage(payload), Severity::Error);
				case MainVersionReply:
					return deliver(result, HardwareVersionPacket::DecodeMainToMessage(p.data), Severity::Error);
				case SecondaryVersionReply:
					return deliver(result, HardwareVersionPacket::DecodeSecondaryToMessage(p.data), Severity::Error);
				case HardwareInfoReply:
					return deliver(result, HardwareInfoPacket::DecodeToMessage(p.data), Severity::Error);
				default:
					return deliver(result, Main51Message::DecodeToMessage(payload), Severity::Error);
			}
		case NetID::VASK_INT_MEMORYREAD:
			return deliver(result, FlashMemoryMessage::DecodeToMessage(payload), Severity::Error);
		case NetID::TESK_MEMORY_SD_READ:
			return deliver(result, TeskReadMemorySDMessage::DecodeToMessage(payload), Severity::Error);
		case NetID::VASK_OLDFORMAT: {
			if (p.data.size() < OldFormatHeaderSize)
				return fail(Severity::Error);
			// Length and NetID must be read before the header is erased. For example, 02 00 21 AA
			// BB CC gives length 2 and NetID 1; the erase leaves AA BB CC and resize cuts that to
			// AA BB. A length above what is left extends the data with zero bytes.
			const uint16_t length = littleendian::Read<uint16_t>(p.data, 0);
			// A nibble never names this network again, so the second pass ends.
			p.network = Network(NetID(p.data[2] & 0x0F), false);
			p.data.erase(p.data.begin(), p.data.begin() + OldFormatHeaderSize);
			p.data.resize(length);
			// Starts over with the rewritten packet, so the inner payload gets the checks and the
			// time handling of the network it names.
			return decode(result, packet);
		}
		case NetID::APP_ERROR:
			// A failure counts as a warning only, as it does for log data, logical disk
			// information, script status and PHY registers.
			return deliver(result, AppErrorMessage::DecodeToMessage(p.data, report), Severity::Warning);
		case NetID::RESET_STATUS:
			return deliver(result, ResetStatusMessage::DecodeToMessage(payload), Severity::Error);
		case NetID::READ_SETTINGS:
			return deliver(result, ReadSettingsMessage::DecodeToMessage(payload), Severity::Error);
		case NetID::DATA_TO_HOST:
			return deliver(result, LogDataMessage::DecodeToMessage(payload), Severity::Warning);
		case NetID::LOGICAL_DISK_INFORMATION:
			return deliver(result, LogicalDiskInfoPacket::DecodeToMessage(p.data), Severity::Warning);
		case NetID::AERLO_COMMAND:
			return deliver(result, Aerlo::CommandPacket::DecodeToMessage(p.data), Severity::Error);
		case NetID::SCRIPT_STATUS:
			return deliver(result, ScriptStatus::DecodeToMessage(payload), Severity::Warning);
		case NetID::EXTENDED_COMMAND:
			return decodeExtended(result, p);
		case NetID::EXTENDED_DATA:
			// Only file chunks have a codec; other extended data is no error and goes out raw.
			if (ExtendedDataMessage::IsFileChunk(payload))
				return deliver(result, ExtendedDataMessage::DecodeToMessage(payload), Severity::Error);
			result = MakeRawMessage(p);
			return true;
		case NetID::ETHERNET_PHY_REGISTER_CONTROL:
			return deliver(result, HardwareEthernetPhyRegisterPacket::DecodeToMessage(p.data, report), Severity::Warning);
		case NetID::FLEXRAY_CONTROL: {
			// The constructor does the decoding and cannot return null, so success is read from
			// `decoded` and not from the pointer.
			auto control = std::make_shared<FlexRayControlMessage>(p);
			if (!control->decoded)
				return fail(Severity::Error);
			result = std::move(control);
			return true;
		}
		default:
			result = MakeRawMessage(p);
			return true;
	}
}

bool Decoder::decodeExtended(std::shared_ptr<Message>& result, const Packet& packet) {
	const std::span<const uint8_t> payload(packet.data);
	// The size is tested first, so the id is read only when its bytes are there, and the later
	// steps can count on four bytes. Bytes 3F 00 read as 0x3F, GetTC10Status, and go on to the
	// switch. A raw message still counts as success.
	if (payload.size() < ExtendedHeaderSize || littleendian::Read<uint16_t>(packet.data, 0) > HighestExtendedId) {
		result = MakeRawMessage(packet);
		return true;
	}

	switch (ExtendedCommand(littleendian::Read<uint16_t>(packet.data, 0))) {
		case ExtendedCommand::GenericReturn:
			if (payload.size() < GenericReturnMinimum) {
				result = MakeRawMessage(packet);
				return true;
			}
			return deliver(result, ExtendedResponsePacket::DecodeToMessage(payload), Severity::Error);
		// These three share GenericReturn's codec but have no minimum length here. The payload it
		// gets still begins with the id.
		case ExtendedCommand::GetDiskDetails:
		case ExtendedCommand::DiskFormatProgress:
		case ExtendedCommand::Reply1B:
			return deliver(result, ExtendedResponsePacket::DecodeToMessage(payload), Severity::Error);
		case ExtendedCommand::GetSupportedFeatures:
			return deliver(result, SupportedFeaturesPacket::DecodeToMessage(packet.data), Severity::Error);
		case ExtendedCommand::GetGPTPStatus:
			return deliver(result, GPTPStatus::DecodeToMessage(payload, report), Severity::Error);
		case ExtendedCommand::GetComponentVersions:
			return deliver(result, ComponentVersionPacket::DecodeToMessage(packet.data), Severity::Error);
		case ExtendedCommand::GenericBinaryStatus:
			return deliver(result, GenericBinaryStatusPacket::DecodeToMessage(payload), Severity::Error);
		case ExtendedCommand::GetTC10Status:
			return deliver(result, TC10StatusMessage::DecodeToMessage(payload), Severity::Error);
		case ExtendedCommand::LiveData:
			return deliver(result, HardwareLiveDataPacket::DecodeToMessage(packet.data, report), Severity::Error);
		case ExtendedCommand::ProtobufAPI:
			return decodeProtobuf(result, packet);
		// Ids within the limit but without a codec, such as DiskFormatStart (0x11), go out raw.
		default:
			result = MakeRawMessage(packet);
			return true;
	}
}

// Needs at least the four bytes of the extended header, since subspan does not check its offset;
// decodeExtended has made sure of them before it calls this.
bool Decoder::decodeProtobuf(std::shared_ptr<Message>& result, const Packet& packet) {
	// [varint length][ProtoHeader][varint length][body], after the extended header.
	const auto reply = std::span<const uint8_t>(packet.data).subspan(ExtendedHeaderSize);
	// Parsed only to learn which reply this is. The codecs below get `reply` from its first byte,
	// header included, and not just the body.
	const auto header = protoapi::parseHeader(reply);
	if (!header)
		return fail(Severity::Error);
	switch (uint32_t(header->proto_id())) {
		case ClientIdProtoId:
			return deliver(result, ClientIdMessage::DecodeToMessage(reply), Severity::Error);
		case NetworkMutexProtoId:
			return deliver(result, NetworkMutexMessage::DecodeToMessage(reply), Severity::Error);
		default:
			// Unlike an id that decodeExtended has no codec for, an unknown proto_id is an error
			// and gives no raw message.
			return fail(Severity::Error);
	}
}

} // namespace velnor
