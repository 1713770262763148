// The 10BASE-T1S ports, for the classes whose layout has them.
#include "velnor/device/tree/idevicesettings.h"

#include <algorithm>

namespace velnor {

namespace {

using EventType = APIEvent::Type;
using Set = IDeviceSettings::T1SSet;

// Bytes of a port's block.
constexpr size_t MaxBurst = 0;
constexpr size_t BurstTimer = 1;
constexpr size_t MaxNodes = 2;
constexpr size_t LocalID = 3;
constexpr size_t TxOppTimer = 4;
constexpr size_t Flags = 5;
constexpr size_t LocalIDAlternate = 6;
constexpr size_t MultiIDMask = 12;
// Seven ids fill bytes 13 to 19, so a block with them is 20 bytes long.
constexpr size_t MultiIDs = 13;
constexpr uint8_t MultiIDCount = 7;

// Bits of the flags byte.
constexpr unsigned PLCABit = 0;
// Each bit belongs to a set: bit 0 to Core, bit 1 to Termination, bits 2 and 3 to Extended, so a
// class may serve some bits of the byte and refuse others.
constexpr unsigned TerminationBit = 1;
constexpr unsigned BeaconsBit = 2;
constexpr unsigned AllBit = 3;

} // namespace

// Must say yes before t1sFieldOffset runs, which dereferences the layout's t1s without testing it.
// readT1S and writeT1S ask here first.
bool IDeviceSettings::servesT1S(T1SSet set) const {
	const auto& t1s = layout().t1s;
	if (!t1s)
		return false;
	switch (set) {
	case Set::Core: return true;
	case Set::Extended: return t1s->extended;
	case Set::Termination: return t1s->termination;
	}
	return false;
}

std::optional<size_t> IDeviceSettings::t1sFieldOffset(const std::vector<uint8_t>& structure, Network network,
                                                      const T1SField& field) const {
	const T1SLayout& t1s = *layout().t1s;
	const auto port = std::find(t1s.networks.begin(), t1s.networks.end(), network.getNetID());
	// A network that isn't one of the ports and an id index above 6 end in the same event.
	if (port == t1s.networks.end() || (field.multiID && *field.multiID >= MultiIDCount)) {
		fail(EventType::ParameterOutOfRange);
		return std::nullopt;
	}
	// The place in the list counts, not the number in the network's name: in ZelkLirr3 AE_02 is 0
	// and AE_04 is 2, so the flags byte of AE_04 is 416 + 2 * 28 + 5 = 477.
	const size_t k = static_cast<size_t>(port - t1s.networks.begin());
	size_t offset = t1s.firstBlock + k * t1s.spacing + field.byte;
	if ((field.multiID || field.multiIDMask) && t1s.multiIDTable) {
		const auto& table = *t1s.multiIDTable;
		// The table replaces the offset computed above, field.byte included. In ZelkLirr3, id 3 of
		// AE_04 lies at 578 + 2 * 16 + 1 + 3 = 614, and its enable mask at 610.
		offset = table.offset + k * table.spacing + (field.multiID ? 1 + *field.multiID : 0);
	} else if (field.multiID) {
		// field.byte is already MultiIDs here, so id 4 is byte 13 + 4 = 17 of the block. The mask
		// needs no step, as its own byte is 12.
		offset += *field.multiID;
	}
	// A structure the device sent shorter than the class's is never read or written past its end.
	if (offset >= structure.size()) {
		fail(EventType::SettingNotAvailable);
		return std::nullopt;
	}
	return offset;
}

std::optional<uint8_t> IDeviceSettings::readT1S(Network network, const T1SField& field) const {
	if (!servesT1S(field.set)) {
		notAvailable();
		return std::nullopt;
	}
	// An empty structure gives no value and no event, unlike one that is merely too short for the
	// field.
	if (settingsAsRead.empty())
		return std::nullopt;
	const auto offset = t1sFieldOffset(settingsAsRead, network, field);
	if (!offset)
		return std::nullopt;
	return settingsAsRead[*offset];
}

bool IDeviceSettings::writeT1S(Network network, const T1SField& field, bool silent, uint8_t value, uint8_t keptBits) {
	if (!servesT1S(field.set)) {
		// silent holds back this warning alone; a wrong network or a structure that is too short
		// still raises its event in t1sFieldOffset.
		if (!silent)
			notAvailable();
		return false;
	}
	if (settings.empty())
		return false;
	// Setters work on settings while readT1S reads settingsAsRead, so a getter doesn't show a new
	// value until settingsAsRead holds it too.
	const auto offset = t1sFieldOffset(settings, network, field);
	if (!offset)
		return false;
	// Bits set in keptBits stay as they were, the others come from value. Switching on bit 1 of
	// 0x05 uses keptBits 0xFD and value 0x02 and gives 0x07.
	settings[*offset] = static_cast<uint8_t>((settings[*offset] & keptBits) | (value & ~keptBits));
	return true;
}

std::optional<bool> IDeviceSettings::readT1SFlag(Network network, T1SSet set, unsigned bit) const {
	const auto flags = readT1S(network, {set, Flags, std::nullopt, false});
	if (!flags)
		return std::nullopt;
	return ((*flags >> bit) & 1) != 0;
}

bool IDeviceSettings::writeT1SFlag(Network network, T1SSet set, unsigned bit, bool enable) {
	const auto mask = static_cast<uint8_t>(1u << bit);
	return writeT1S(network, {set, Flags, std::nullopt, false}, false, enable ? mask : 0, static_cast<uint8_t>(~mask));
}

std::optional<bool> IDeviceSettings::isT1SPLCAEnabledFor(Network network) const {
	return readT1SFlag(network, Set::Core, PLCABit);
}

bool IDeviceSettings::setT1SPLCAFor(Network network, bool enable) {
	return writeT1SFlag(network, Set::Core, PLCABit, enable);
}

std::optional<uint8_t> IDeviceSettings::getT1SLocalIDFor(Network network) const {
	return readT1S(network, {Set::Core, LocalID, std::nullopt, false});
}

bool IDeviceSettings::setT1SLocalIDFor(Network network, uint8_t id) {
	// Silent, like the other setters of whole Core bytes: on a class without ports it just returns
	// false, while getT1SLocalIDFor warns.
	return writeT1S(network, {Set::Core, LocalID, std::nullopt, false}, true, id);
}

std::optional<uint8_t> IDeviceSettings::getT1SMaxNodesFor(Network network) const {
	return readT1S(network, {Set::Core, MaxNodes, std::nullopt, false});
}

bool IDeviceSettings::setT1SMaxNodesFor(Network network, uint8_t nodes) {
	return writeT1S(network, {Set::Core, MaxNodes, std::nullopt, false}, true, nodes);
}

std::optional<uint8_t> IDeviceSettings::getT1STxOppTimerFor(Network network) const {
	return readT1S(network, {Set::Core, TxOppTimer, std::nullopt, false});
}

bool IDeviceSettings::setT1STxOppTimerFor(Network network, uint8_t timer) {
	return writeT1S(network, {Set::Core, TxOppTimer, std::nullopt, false}, true, timer);
}

std::optional<uint8_t> IDeviceSettings::getT1SMaxBurstFor(Network network) const {
	return readT1S(network, {Set::Core, MaxBurst, std::nullopt, false});
}

bool IDeviceSettings::setT1SMaxBurstFor(Network network, uint8_t burst) {
	return writeT1S(network, {Set::Core, MaxBurst, std::nullopt, false}, true, burst);
}

std::optional<uint8_t> IDeviceSettings::getT1SBurstTimerFor(Network network) const {
	return readT1S(network, {Set::Core, BurstTimer, std::nullopt, false});
}

bool IDeviceSettings::setT1SBurstTimerFor(Network network, uint8_t timer) {
	return writeT1S(network, {Set::Core, BurstTimer, std::nullopt, false}, true, timer);
}

std::optional<uint8_t> IDeviceSettings::getT1SLocalIDAlternateFor(Network network) const {
	return readT1S(network, {Set::Extended, LocalIDAlternate, std::nullopt, false});
}

bool IDeviceSettings::setT1SLocalIDAlternateFor(Network network, uint8_t id) {
	return writeT1S(network, {Set::Extended, LocalIDAlternate, std::nullopt, false}, true, id);
}

std::optional<bool> IDeviceSettings::isT1STerminationEnabledFor(Network network) const {
	// Independent of Extended: ZelkLirr serves this bit but no Extended field, and
	// ArvexKIRO3T1SLIN the reverse.
	return readT1SFlag(network, Set::Termination, TerminationBit);
}

bool IDeviceSettings::setT1STerminationFor(Network network, bool enable) {
	return writeT1SFlag(network, Set::Termination, TerminationBit, enable);
}

std::optional<bool> IDeviceSettings::isT1SBusDecodingBeaconsEnabledFor(Network network) const {
	return readT1SFlag(network, Set::Extended, BeaconsBit);
}

bool IDeviceSettings::setT1SBusDecodingBeaconsFor(Network network, bool enable) {
	return writeT1SFlag(network, Set::Extended, BeaconsBit, enable);
}

std::optional<bool> IDeviceSettings::isT1SBusDecodingAllEnabledFor(Network network) const {
	return readT1SFlag(network, Set::Extended, AllBit);
}

bool IDeviceSettings::setT1SBusDecodingAllFor(Network network, bool enable) {
	return writeT1SFlag(network, Set::Extended, AllBit, enable);
}

std::optional<uint8_t> IDeviceSettings::getT1SMultiIDEnableMaskFor(Network network) const {
	// The last argument marks the field as the mask, which sends t1sFieldOffset to byte 0 of the
	// port's table entry where the class has such a table, otherwise to byte 12 of the block.
	return readT1S(network, {Set::Extended, MultiIDMask, std::nullopt, true});
}

bool IDeviceSettings::setT1SMultiIDEnableMaskFor(Network network, uint8_t mask) {
	return writeT1S(network, {Set::Extended, MultiIDMask, std::nullopt, true}, false, mask);
}

std::optional<uint8_t> IDeviceSettings::getT1SMultiIDFor(Network network, uint8_t index) const {
	return readT1S(network, {Set::Extended, MultiIDs, index, false});
}

bool IDeviceSettings::setT1SMultiIDFor(Network network, uint8_t index, uint8_t id) {
	// Warns on a class without the Extended set, unlike setT1SLocalIDAlternateFor, which passes
	// silent as true.
	return writeT1S(network, {Set::Extended, MultiIDs, index, false}, false, id);
}

} // namespace velnor
