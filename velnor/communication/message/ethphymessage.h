#pragma once

#include "velnor/communication/message/message.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velnor {

// One PHY register access of a batch: the register read or written, and the
// value written or read back.
struct PhyMessage {
	bool entryBit0 = false;
	bool entryBit1 = false;
	// Clause 45: device address and 16-bit register; Clause 22: 5-bit register.
	bool clause45 = false;
	uint8_t reserved = 0; // 4 bits
	uint8_t version = 0;  // 4 bits
	// The port address in Clause 45.
	uint8_t phyAddress = 0;
	uint8_t devAddress = 0;
	uint16_t regAddress = 0;
	uint16_t regValue = 0;
};

// A batch of PHY register accesses, sent as one request and answered by one
// reply of the same form. Copies share the entries.
class EthPhyMessage : public Message {
public:
	static constexpr uint8_t MaxAddress = 31;

	EthPhyMessage() : Message(Type::EthernetPhyRegister) {}

	size_t getMessageCount() const { return messages.size(); }
	// False for an empty pointer.
	bool appendPhyMessage(std::shared_ptr<PhyMessage> message);
	// False, appending nothing, for a PHY address above 31, or for a device
	// address (Clause 45) or register (Clause 22) above 31.
	bool appendPhyMessage(bool entryBit1, bool clause45, uint8_t phyAddress, uint8_t devAddress, uint16_t regAddress,
	                      uint16_t regValue, bool entryBit0);

	std::vector<std::shared_ptr<PhyMessage>> messages;
};

} // namespace velnor
