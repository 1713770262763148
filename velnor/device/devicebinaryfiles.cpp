/*
 * Moves numbered binary files to and from the device in chunks, and stores MACsec configurations
 * as such files. Each chunk is one exchange: a record headed by kind, index, offset and length
 * goes out, and the next waits until a reply has arrived. Reading first asks the device for the
 * file's size, a step that also checks that the device is open, then requests chunk after chunk
 * into the caller's stream. The first failure ends a transfer, and chunks already moved are not
 * undone.
 */
#include "velnor/communication/message/extendeddatamessage.h"
#include "velnor/communication/message/genericbinarystatusmessage.h"
#include "velnor/communication/message/littleendian.h"
#include "velnor/device/device.h"
#include "velnor/device/macsec/macsecconfig.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace velnor {

namespace {

using namespace std::chrono_literals;
using Type = APIEvent::Type;

constexpr uint32_t ReadKind = 13;
constexpr uint32_t WriteKind = 14;
constexpr size_t HeadSize = sizeof(ExtendedDataMessage::ExtendedDataHeader);
constexpr size_t RecordDataSize = ExtendedDataMessage::MaxChunkSize;
constexpr auto RecordTimeout = 100ms;
constexpr auto SizeTimeout = 2000ms;

// Offsets and lengths are 32-bit on the wire.
constexpr uint64_t LargestFile = std::numeric_limits<uint32_t>::max();

// Writes four 32-bit little-endian fields at 0, 4, 8 and 12, so size must be at least 16. The
// 16-bit index is widened to fill its field. Bytes past the head stay zero, which pads a write
// record whose chunk is short.
std::vector<uint8_t> RecordHead(uint32_t kind, uint16_t index, uint32_t offset, uint32_t length, size_t size) {
	std::vector<uint8_t> record(size, 0);
	littleendian::Write(record, 0, kind);
	littleendian::Write(record, 4, uint32_t(index));
	littleendian::Write(record, 8, offset);
	littleendian::Write(record, 12, length);
	return record;
}

// Only the chunk that a read request asked for: a late answer to an earlier
// request, a short one or one of another file must not land in the file.
class BinaryChunkFilter : public MessageFilter {
public:
	BinaryChunkFilter(uint16_t index, uint32_t offset, uint32_t length)
	    : MessageFilter(Network::NetID::EXTENDED_DATA), index(index), offset(offset), length(length) {}

	bool match(const std::shared_ptr<Message>& message) const override {
		const auto* chunk = dynamic_cast<const ExtendedDataMessage*>(message.get());
		// The null test comes first because the later tests read the chunk's header.
		return chunk != nullptr && MessageFilter::match(message) &&
		       chunk->header.kind == ExtendedDataMessage::FileChunkKind && chunk->header.fileIndex == index &&
		       chunk->header.offset == offset && chunk->data.size() == length;
	}

private:
	uint32_t index;
	uint32_t offset;
	uint32_t length;
};

} // namespace

bool Device::writeBinaryFile(const std::vector<uint8_t>& data, uint16_t index) {
	// Checked before anything is sent, because the 32-bit casts of the offset below would silently
	// truncate in a larger file. Empty data passes, sends no record and returns true.
	if (data.size() > LargestFile) {
		report(Type::ParameterOutOfRange, APIEvent::Severity::Error);
		return false;
	}
	const auto acknowledgement = std::make_shared<MessageFilter>(Network::NetID::EXTENDED_DATA);
	for (size_t offset = 0; offset < data.size(); offset += RecordDataSize) {
		// Only the last chunk can be shorter: two full chunks plus 5 bytes go out as three
		// records, the last with length 5.
		const size_t length = std::min(data.size() - offset, RecordDataSize);
		// Always the whole data area; what lies past the length means nothing.
		auto record = RecordHead(WriteKind, index, uint32_t(offset), uint32_t(length), HeadSize + RecordDataSize);
		std::copy_n(data.begin() + long(offset), length, record.begin() + long(HeadSize));
		const auto reply = com->waitForMessageSync(
		    [&] { return com->sendCommand(Command::ExtendedData, record); }, acknowledgement, RecordTimeout);
		if (!reply) {
			report(Type::NoDeviceResponse, APIEvent::Severity::Error);
			return false;
		}
	}
	return true;
}

bool Device::readBinaryFile(std::ostream& stream, uint16_t index) {
	const auto size = getGenericBinarySize(index);
	if (!size)
		return false;
	if (*size > LargestFile) {
		report(Type::ParameterOutOfRange, APIEvent::Severity::Error);
		return false;
	}
	// Counting in 64 bits keeps the offset from wrapping to a low value when a chunk is added near
	// the 32-bit limit, which would restart the loop. A size of zero succeeds with nothing
	// written.
	for (uint64_t offset = 0; offset < *size; offset += RecordDataSize) {
		const auto length = uint32_t(std::min<uint64_t>(*size - offset, RecordDataSize));
		const auto request = RecordHead(ReadKind, index, uint32_t(offset), length, HeadSize);
		const auto reply = com->waitForMessageSync(
		    [&] { return com->sendCommand(Command::ExtendedData, request); },
		    std::make_shared<BinaryChunkFilter>(index, uint32_t(offset), length), RecordTimeout);
		const auto chunk = std::dynamic_pointer_cast<ExtendedDataMessage>(reply);
		if (!chunk) {
			report(Type::NoDeviceResponse, APIEvent::Severity::Error);
			return false;
		}
		stream.write(reinterpret_cast<const char*>(chunk->data.data()), std::streamsize(chunk->data.size()));
		// Ends the transfer without reporting an event; the caller can tell this failure by the
		// stream's state.
		if (stream.fail())
			return false;
	}
	return true;
}

std::optional<uint64_t> Device::getGenericBinarySize(uint16_t index) {
	if (!isOpen()) {
		report(Type::DeviceCurrentlyClosed, APIEvent::Severity::Error);
		return std::nullopt;
	}
	const auto reply = com->waitForMessageSync(
	    [&] {
		    return com->sendCommand(ExtendedCommand::GenericBinaryStatus, GenericBinaryStatusPacket::EncodeArguments(index));
	    },
	    std::make_shared<MessageFilter>(Message::Type::GenericBinaryStatus), SizeTimeout);
	const auto status = std::dynamic_pointer_cast<GenericBinaryStatusMessage>(reply);
	if (!status) {
		report(Type::NoDeviceResponse, APIEvent::Severity::Error);
		return std::nullopt;
	}
	return status->binarySize;
}

bool Device::writeMACsecConfig(const MACsecConfig& config) {
	if (!config) {
		report(Type::MACsecNotSupported, APIEvent::Severity::Error);
		return false;
	}
	// A configuration for another device type is refused before any of it is sent.
	if (config.getType() != DeviceType(deviceRecord.type)) {
		report(Type::MACsecConfigDeviceMismatch, APIEvent::Severity::Error);
		return false;
	}
	return writeBinaryFile(config.serialize(), config.getBinIndex());
}

} // namespace velnor
