#pragma once

#include "velnor/communication/message/message.h"

#include <cstdint>
#include <set>

namespace velnor {

// Firmware features, each numbered by the bit of the features reply that
// announces it. The library carries them without giving them a meaning.
enum class SupportedFeature : uint16_t {
	Feature0 = 0,
	Feature1 = 1,
	Feature2 = 2,
	Feature3 = 3,
	Feature4 = 4,
	Feature5 = 5,
	Feature6 = 6,
	Feature7 = 7,
	Feature8 = 8,
	Feature9 = 9,
	Feature10 = 10,
	Feature11 = 11,
	Feature12 = 12,
	Feature13 = 13,
	Feature14 = 14,
	Feature15 = 15,
	Feature16 = 16,
	Feature17 = 17,
	Feature18 = 18,
};

class SupportedFeaturesMessage : public Message {
public:
	SupportedFeaturesMessage() : Message(Type::SupportedFeatures) {}

	std::set<SupportedFeature> features;
};

} // namespace velnor
