/*
 * Turns the bit field of the features reply into a set of SupportedFeature values, after checking
 * the version and that the announced bits are present.
 */
#include "velnor/communication/message/supportedfeaturespacket.h"

#include "velnor/communication/message/littleendian.h"

#include <algorithm>

namespace velnor {

namespace {

constexpr size_t BitsStart = 8;
constexpr uint16_t KnownVersion = 1;
// Bits above the last known feature are not read.
constexpr size_t KnownFeatureCount = 19;

} // namespace

std::shared_ptr<SupportedFeaturesMessage> SupportedFeaturesPacket::DecodeToMessage(const std::vector<uint8_t>& bytes) {
	if (bytes.size() < BitsStart || littleendian::Read<uint16_t>(bytes, 4) != KnownVersion)
		return nullptr;
	const size_t bitCount = littleendian::Read<uint16_t>(bytes, 6);
	// Rounds up to whole words: 19 bits take 1 word, 33 take 2.
	const size_t wordCount = (bitCount + 31) / 32;
	if (bytes.size() < BitsStart + 4 * wordCount)
		return nullptr;

	auto message = std::make_shared<SupportedFeaturesMessage>();
	// Such a reply may end at byte 8, with no word left to read.
	if (bitCount == 0)
		return message;
	const uint32_t bits = littleendian::Read<uint32_t>(bytes, BitsStart);
	// Just the first word is read, so KnownFeatureCount must not exceed 32.
	for (size_t i = 0; i < std::min(bitCount, KnownFeatureCount); i++) {
		if (bits & (uint32_t(1) << i))
			message->features.insert(static_cast<SupportedFeature>(i));
	}
	return message;
}

} // namespace velnor
