#pragma once

#include "velnor/communication/message/network.h"

#include <cstdint>
#include <vector>

namespace velnor {

// One framed unit of the device protocol: its network and its payload, without
// sync byte, header or checksum.
struct Packet {
	Network network;
	std::vector<uint8_t> data;
};

} // namespace velnor
