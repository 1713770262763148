/*
 * Fills a batch of PHY register accesses, either with a ready-made entry or with one built from
 * single values. A ready-made entry is only checked for null and stays shared with the caller,
 * whereas the values of a built one are checked before anything is appended.
 */
#include "velnor/communication/message/ethphymessage.h"

#include <utility>

namespace velnor {

namespace {

// Entries that appendPhyMessage builds carry this layout version.
constexpr uint8_t EntryVersion = 1;

} // namespace

bool EthPhyMessage::appendPhyMessage(std::shared_ptr<PhyMessage> message) {
	if (!message)
		return false;
	messages.push_back(std::move(message));
	return true;
}

bool EthPhyMessage::appendPhyMessage(bool entryBit1, bool clause45, uint8_t phyAddress, uint8_t devAddress,
                                     uint16_t regAddress, uint16_t regValue, bool entryBit0) {
	if (phyAddress > MaxAddress)
		return false;
	// Clause 45 with register 0x1234 and device 3 passes, while Clause 22 fails from register 32
	// on.
	if (clause45 ? devAddress > MaxAddress : regAddress > MaxAddress)
		return false;
	auto message = std::make_shared<PhyMessage>();
	message->entryBit0 = entryBit0;
	message->entryBit1 = entryBit1;
	message->clause45 = clause45;
	message->version = EntryVersion;
	message->phyAddress = phyAddress;
	message->devAddress = devAddress;
	message->regAddress = regAddress;
	message->regValue = regValue;
	messages.push_back(std::move(message));
	return true;
}

} // namespace velnor
