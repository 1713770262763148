/*
 * Decodes the main and secondary firmware-version replies, both skipping the command byte at
 * position 0.
 */
#include "velnor/communication/message/hardwareversionpacket.h"

namespace velnor {

std::shared_ptr<VersionMessage> HardwareVersionPacket::DecodeMainToMessage(const std::vector<uint8_t>& bytes) {
	if (bytes.size() < 3)
		return nullptr;
	auto message = std::make_shared<VersionMessage>(false);
	DeviceAppVersion version;
	version.major = bytes[1];
	version.minor = bytes[2];
	message->versions.emplace_back(version);
	return message;
}

std::shared_ptr<VersionMessage> HardwareVersionPacket::DecodeSecondaryToMessage(const std::vector<uint8_t>& bytes) {
	if (bytes.empty())
		return nullptr;
	auto message = std::make_shared<VersionMessage>(true);
	// The position never passes the size, so the unsigned subtraction cannot wrap: with 8 bytes,
	// triples start at 1 and 4, and the byte left over ends the loop.
	for (size_t position = 1; bytes.size() - position >= 3; position += 3) {
		if (bytes[position] == 0) {
			// Keeps the slot, so that an entry's index still matches its triple.
			message->versions.emplace_back(std::nullopt);
			continue;
		}
		DeviceAppVersion version;
		version.major = bytes[position + 1];
		version.minor = bytes[position + 2];
		message->versions.emplace_back(version);
	}
	return message;
}

} // namespace velnor
