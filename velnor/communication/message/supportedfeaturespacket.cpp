#include "velnor/communication/message/supportedfeaturespacket.h"

#include "velnor/communication/message/littleendian.h"

#include <algorithm>

namespace velnor {

namespace {

constexpr size_t bitsStart = 8;
constexpr uint16_t knownVersion = 1;
// Bits above the last known feature are not read.
constexpr size_t knownFeatureCount = 19;

} // namespace

std::shared_ptr<SupportedFeaturesMessage> SupportedFeaturesPacket::DecodeToMessage(const std::vector<uint8_t>& bytes) {
	if (bytes.size() < bitsStart || littleendian::Read<uint16_t>(bytes, 4) != knownVersion)
		return nullptr;
	const size_t bitCount = littleendian::Read<uint16_t>(bytes, 6);
	const size_t wordCount = (bitCount + 31) / 32;
	if (bytes.size() < bitsStart + 4 * wordCount)
		return nullptr;

	auto message = std::make_shared<SupportedFeaturesMessage>();
	if (bitCount == 0)
		return message;
	const uint32_t bits = littleendian::Read<uint32_t>(bytes, bitsStart);
	for (size_t i = 0; i < std::min(bitCount, knownFeatureCount); i++) {
		if (bits & (uint32_t(1) << i))
			message->features.insert(static_cast<SupportedFeature>(i));
	}
	return message;
}

} // namespace velnor
