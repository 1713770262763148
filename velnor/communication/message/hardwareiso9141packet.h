#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/message/iso9141message.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

class Packetizer;

// The device carries at most 12 message bytes in one record, so a K-line
// message is split over several records in both directions.
class HardwareISO9141Packet {
public:
	// Splits the message into pieces and frames each one; `out` then holds
	// the framed packets one after another, ready for the driver.
	static bool EncodeFromMessage(const ISO9141Message& message, std::vector<uint8_t>& out, const EventReporter& report,
	                              const Packetizer& packetizer);

	static constexpr size_t MaxMessageBytes = 4200;

	// Reassembles the records of one network into messages.
	class Decoder {
	public:
		// The completed message; null while one is being assembled, or when the
		// record made the reassembly drop the message under way. The record
		// holds at least the 24 bytes of the receive header.
		std::shared_ptr<ISO9141Message> decodeToMessage(const std::vector<uint8_t>& bytes);

		std::shared_ptr<ISO9141Message> inProgress;
		uint64_t packetCount = 0;
	};
};

} // namespace velnor
