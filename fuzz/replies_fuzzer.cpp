// Feeds arbitrary device bytes to every decoder of the version, feature,
// information, clock and PHY register replies, to the protobuf reply parser
// and to the network mutex reply.
#include "fuzz/fuzzcheck.h"
#include "velnor/communication/message/componentversionpacket.h"
#include "velnor/communication/message/hardwareethernetphyregisterpacket.h"
#include "velnor/communication/message/hardwareinfopacket.h"
#include "velnor/communication/message/hardwarelivedatapacket.h"
#include "velnor/communication/message/hardwareversionpacket.h"
#include "velnor/communication/message/logicaldiskinfopacket.h"
#include "velnor/communication/message/networkmutexmessage.h"
#include "velnor/communication/message/realtimeclockimage.h"
#include "velnor/communication/message/supportedfeaturespacket.h"
#include "velnor/communication/message/varint.h"
#include "velnor/communication/protoapi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Hands the same bytes to one decoder after another. Where a count follows from the reply's length
// or fields the result is checked against it; the remaining decoders are run for the reads they
// make.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	// An exact-sized copy, so that any read past the reply is caught.
	const std::vector<uint8_t> bytes(data, data + size);

	velnor::HardwareVersionPacket::DecodeMainToMessage(bytes);
	// One leading byte, then three bytes a version, with a partial last one dropped: 8 bytes give
	// 2 versions. For an empty reply size - 1 wraps to a huge number, so the check also fails if
	// one is accepted.
	if (const auto secondary = velnor::HardwareVersionPacket::DecodeSecondaryToMessage(bytes))
		fuzz::Check(secondary->versions.size() == (size - 1) / 3);
	velnor::HardwareInfoPacket::DecodeToMessage(bytes);
	velnor::LogicalDiskInfoPacket::DecodeToMessage(bytes);
	// The count is little-endian, so bytes of 2 and 1 mean 258. Indexing up to byte 5 relies on
	// the decoder turning down replies shorter than 6 bytes.
	if (const auto components = velnor::ComponentVersionPacket::DecodeToMessage(bytes))
		fuzz::Check(components->versions.size() == static_cast<size_t>(bytes[4] | bytes[5] << 8));
	velnor::SupportedFeaturesPacket::DecodeToMessage(bytes);
	if (const auto liveData = velnor::HardwareLiveDataPacket::DecodeToMessage(bytes, {})) {
		// The decoder can return another kind of message, which has no values to count. Here 3
		// values need 20 + 36 = 56 bytes.
		if (const auto values = std::dynamic_pointer_cast<velnor::LiveDataValueMessage>(liveData))
			fuzz::Check(values->values.size() == values->count && 20 + 12 * uint64_t(values->count) <= size);
	}
	if (const auto time = velnor::RealTimeClockImage::Decode(bytes)) {
		// A time read from the device is one it could have been set to.
		const auto image = velnor::RealTimeClockImage::Encode(*time);
		fuzz::Check(image && velnor::RealTimeClockImage::Decode(*image) == time);
	}
	if (const auto phy = velnor::HardwareEthernetPhyRegisterPacket::DecodeToMessage(bytes, {})) {
		// The length is 4 bytes plus 8 a message, so 3 messages take 28; a reply that yields no
		// messages may have any length.
		fuzz::Check(phy->getMessageCount() == 0 || phy->getMessageCount() * 8 + 4 == size);
		std::vector<uint8_t> encoded;
		if (velnor::HardwareEthernetPhyRegisterPacket::EncodeFromMessage(*phy, encoded, {}))
			fuzz::Check(encoded.size() == size);
		else
			fuzz::Check(encoded.empty());
	}

	// Read moves offset on itself and the loop ends only when it fails, so a success that did not
	// advance would hang the run.
	size_t offset = 0;
	while (velnor::Varint::Read(bytes, offset))
		fuzz::Check(offset <= size);
	velnor::protoapi::parseHeader(bytes);
	common::v1::ProtoHeader header;
	commands::generic::v1::ClientId clientId;
	velnor::protoapi::parseReply(bytes, header, clientId);
	commands::network::v1::NetworkMutex mutex;
	velnor::protoapi::parseReply(bytes, header, mutex);
	velnor::NetworkMutexMessage::DecodeToMessage(bytes);
	return 0;
}
