#pragma once

#include "velnor/communication/message/versionmessage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

// Decoders of the firmware-version replies on MAIN51; the payload starts with
// the command byte.
class HardwareVersionPacket {
public:
	// Null for a reply without its major and minor byte.
	static std::shared_ptr<VersionMessage> DecodeMainToMessage(const std::vector<uint8_t>& bytes);
	// One entry per full triple [present][major][minor] after the command
	// byte; bytes that do not make a triple are ignored. Null only for an
	// empty payload.
	static std::shared_ptr<VersionMessage> DecodeSecondaryToMessage(const std::vector<uint8_t>& bytes);
};

} // namespace velnor
