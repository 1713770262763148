/*
 * Turns a component-versions reply into a message with one entry for each 16-byte record. The
 * count is read first and the size it implies is checked once for the whole reply, which is why
 * DecodeEntry can index the bytes without bounds checks of its own.
 */
#include "velnor/communication/message/componentversionpacket.h"

#include "velnor/communication/message/littleendian.h"

namespace velnor {

namespace {

constexpr size_t EntriesStart = 6;
constexpr size_t EntrySize = 16;

ComponentVersion DecodeEntry(const std::vector<uint8_t>& bytes, size_t start) {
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
	if (bytes.size() < EntriesStart)
		return nullptr;
	// A count of 2 needs 6 + 2 * 16 = 38 bytes; bytes after the last announced entry are ignored.
	const size_t count = littleendian::Read<uint16_t>(bytes, 4);
	// A short reply would otherwise pass for a device without components.
	if (bytes.size() < EntriesStart + EntrySize * count)
		return nullptr;

	auto message = std::make_shared<ComponentVersionsMessage>();
	message->versions.reserve(count);
	for (size_t i = 0; i < count; i++)
		message->versions.push_back(DecodeEntry(bytes, EntriesStart + EntrySize * i));
	return message;
}

} // namespace velnor
