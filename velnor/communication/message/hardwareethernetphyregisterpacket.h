#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/message/ethphymessage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

// The PHY register record, request and reply alike:
//   [u16 n][1][8] then n entries of 8 bytes
//   entry: [flags: bit 0, bit 1, bit 2 Clause 45][version << 4 | reserved]
//          [PHY address][device address][u16 register][u16 value]
class HardwareEthernetPhyRegisterPacket {
public:
	static constexpr size_t MaxEntries = 128;

	// Appends the record to `bytes`. On false (after an event: no entries,
	// more than 128, an address out of range) `bytes` is as it was.
	static bool EncodeFromMessage(const EthPhyMessage& message, std::vector<uint8_t>& bytes,
	                              const EventReporter& report);
	// Null, after RequiredParameterNull, for a reply of 3 bytes or fewer. A
	// reply whose header or length does not fit gives a message without
	// entries.
	static std::shared_ptr<EthPhyMessage> DecodeToMessage(const std::vector<uint8_t>& bytes,
	                                                      const EventReporter& report);
};

} // namespace velnor
