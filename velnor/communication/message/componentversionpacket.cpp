#include "velnor/communication/message/componentversionpacket.h"

#include "velnor/communication/message/littleendian.h"

namespace velnor {

namespace {

constexpr size_t entriesStart = 6;
constexpr size_t entrySize = 16;

ComponentVersion decodeEntry(const std::vector<uint8_t>& bytes, size_t start) {
	ComponentVersion entry;
	entry.valid = bytes[start] != 0;
	entry.componentByte1 = bytes[start + 1];
	entry.componentByte2 = bytes[start + 2];
	entry.identifier = littleendian::Read<uint32_t>(bytes, start + 4);
	entry.version = littleendian::Read<uint32_t>(bytes, start + 8);
	entry.componentWord12 = littleendian::Read<uint32_t>(bytes, start + 12);
	return entry;
}

} // namespace

std::shared_ptr<ComponentVersionsMessage> ComponentVersionPacket::DecodeToMessage(const std::vector<uint8_t>& bytes) {
	if (bytes.size() < entriesStart)
		return nullptr;
	const size_t count = littleendian::Read<uint16_t>(bytes, 4);
	// A short reply would otherwise pass for a device without components.
	if (bytes.size() < entriesStart + entrySize * count)
		return nullptr;

	auto message = std::make_shared<ComponentVersionsMessage>();
	message->versions.reserve(count);
	for (size_t i = 0; i < count; i++)
		message->versions.push_back(decodeEntry(bytes, entriesStart + entrySize * i));
	return message;
}

} // namespace velnor
