#pragma once

// Where a settings class keeps its networks' blocks: data, one table per
// class, that the accessors of IDeviceSettings look networks up in.

#include "velnor/communication/message/network.h"

#include <cstdint>
#include <optional>
#include <span>

namespace velnor {

struct NetworkBlock {
	Network::NetID netid;
	uint16_t offset;
};

using NetworkBlocks = std::span<const NetworkBlock>;
using NetIDList = std::span<const Network::NetID>;

// The 10BASE-T1S ports of a class: block k of networks[k] begins at firstBlock + k * spacing.
struct T1SLayout {
	NetIDList networks{};
	uint16_t firstBlock = 0;
	uint16_t spacing = 0;
	// How many bytes of a port's block the class uses (its ports may lie closer than a whole block).
	uint16_t blockBytes = 20;
	// The alternate local id, bus decoding and multi-ID operations.
	bool extended = false;
	bool termination = false;
	// Kept in a table of their own instead of bytes 12-19 of the port's block: entry k at offset + k * spacing,
	// byte 0 the enable mask, bytes 1-7 the ids.
	struct MultiIDTable {
		uint16_t offset;
		uint16_t spacing;
	};
	std::optional<MultiIDTable> multiIDTable{};
};

struct SettingsLayout {
	NetworkBlocks can{};
	// CAN FD blocks lie 12 bytes after the CAN block of each DWCAN network of `can`.
	bool canFDAfterCAN = false;
	NetworkBlocks lsftcan{};
	// The LSFTCAN accessor answers what the CAN accessor answers.
	bool lsftcanAsCAN = false;
	NetworkBlocks swcan{};
	NetworkBlocks lin{};
	NetworkBlocks ethernet{};
	NetworkBlocks ae{};
	std::span<const NetIDList> terminationGroups{};
	std::optional<uint16_t> terminationMask{};
	std::optional<T1SLayout> t1s{};
};

} // namespace velnor
