/*
 * Packs a batch of PHY register accesses into one record and unpacks the replies. Encoding checks
 * the batch size, appends a 4-byte header and then validates and appends entry by entry, cutting
 * the buffer back to its old size when one is refused. Decoding cuts a reply into 8-byte slices
 * once its marker, entry size, count and total length agree. The event reporter may be empty, so
 * the return value has to be checked as well.
 */
#include "velnor/communication/message/hardwareethernetphyregisterpacket.h"

#include "velnor/communication/message/bit.h"
#include "velnor/communication/message/littleendian.h"

namespace velnor {

namespace {

constexpr size_t HeaderSize = 4;
constexpr uint8_t HeaderMarker = 1;
constexpr uint8_t EntrySize = 8;

void notify(const EventReporter& report, APIEvent::Type type) {
	if (report)
		report(type, APIEvent::Severity::Error);
}

// Clause 45 picks a device and then uses a full 16-bit register number, so the device address is
// limited there; otherwise the register number itself is. The field not limited by the chosen
// clause goes unchecked.
bool addressesFit(const PhyMessage& entry) {
	if (entry.phyAddress > EthPhyMessage::MaxAddress)
		return false;
	return entry.clause45 ? entry.devAddress <= EthPhyMessage::MaxAddress
	                      : entry.regAddress <= EthPhyMessage::MaxAddress;
}

void appendEntry(std::vector<uint8_t>& bytes, const PhyMessage& entry) {
	bytes.push_back(static_cast<uint8_t>(entry.entryBit0 | (entry.entryBit1 << 1) | (entry.clause45 << 2)));
	// Version 1 with reserved 2 becomes 0x12; decodeEntry takes the two nibbles apart again.
	bytes.push_back(static_cast<uint8_t>((entry.reserved & 0x0F) | (entry.version << 4)));
	bytes.push_back(entry.phyAddress);
	bytes.push_back(entry.devAddress);
	littleendian::Append(bytes, entry.regAddress);
	littleendian::Append(bytes, entry.regValue);
}

// The slice must hold 8 bytes, which the caller's total length check ensures.
std::shared_ptr<PhyMessage> decodeEntry(std::span<const uint8_t> entry) {
	auto message = std::make_shared<PhyMessage>();
	message->entryBit0 = Bit(entry[0], 0);
	message->entryBit1 = Bit(entry[0], 1);
	message->clause45 = Bit(entry[0], 2);
	message->reserved = entry[1] & 0x0F;
	message->version = entry[1] >> 4;
	message->phyAddress = entry[2];
	message->devAddress = entry[3];
	message->regAddress = littleendian::Read<uint16_t>(entry, 4);
	message->regValue = littleendian::Read<uint16_t>(entry, 6);
	return message;
}

} // namespace

bool HardwareEthernetPhyRegisterPacket::EncodeFromMessage(const EthPhyMessage& message, std::vector<uint8_t>& bytes,
                                                          const EventReporter& report) {
	const size_t count = message.getMessageCount();
	if (count == 0) {
		notify(report, APIEvent::Type::RequiredParameterNull);
		return false;
	}
	if (count > MaxEntries) {
		notify(report, APIEvent::Type::MessageMaxLengthExceeded);
		return false;
	}
	const size_t start = bytes.size();
	bytes.reserve(start + HeaderSize + count * EntrySize);
	// The count is a u16 sent low byte first. MaxEntries of 128 fits in one byte, so the high byte
	// is 0.
	bytes.insert(bytes.end(), {static_cast<uint8_t>(count), 0, HeaderMarker, EntrySize});
	for (const auto& entry : message.messages) {
		// An entry list with a hole or a bad address is refused whole: a
		// batch sent in part would write some registers and not others.
		if (!entry || !addressesFit(*entry)) {
			bytes.resize(start);
			notify(report, entry ? APIEvent::Type::ParameterOutOfRange : APIEvent::Type::RequiredParameterNull);
			return false;
		}
		appendEntry(bytes, *entry);
	}
	return true;
}

std::shared_ptr<EthPhyMessage> HardwareEthernetPhyRegisterPacket::DecodeToMessage(const std::vector<uint8_t>& bytes,
                                                                                  const EventReporter& report) {
	if (bytes.size() < HeaderSize) {
		notify(report, APIEvent::Type::RequiredParameterNull);
		return nullptr;
	}
	auto message = std::make_shared<EthPhyMessage>();
	const size_t count = littleendian::Read<uint16_t>(bytes, 0);
	const bool fits = bytes[2] == HeaderMarker && bytes[3] == EntrySize && count >= 1 && count <= MaxEntries &&
	                  bytes.size() == HeaderSize + count * EntrySize;
	// No event is raised here, so a caller tells this case by the empty entry list. Two entries,
	// for instance, need exactly 20 bytes.
	if (!fits)
		return message;
	const std::span<const uint8_t> all(bytes);
	message->messages.reserve(count);
	for (size_t k = 0; k < count; k++)
		message->messages.push_back(decodeEntry(all.subspan(HeaderSize + k * EntrySize, EntrySize)));
	return message;
}

} // namespace velnor
