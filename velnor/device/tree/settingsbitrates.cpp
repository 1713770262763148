// Bit rates and the LIN settings of one network.
#include "velnor/device/tree/idevicesettings.h"

#include "velnor/communication/message/littleendian.h"

#include <algorithm>
#include <array>
#include <span>

namespace velnor {

namespace {

using EventType = APIEvent::Type;
using Check = IDeviceSettings::StateCheck;

// Bit rates by CANBaudrate code.
constexpr std::array<int64_t, 18> BaudratesByCode = {20000,  33000,   50000,   62000,   83000,   100000,
                                                     125000, 250000,  500000,  800000,  1000000, 666000,
                                                     2000000, 4000000, 5000000, 6667000, 8000000, 10000000};

// Rates are matched exactly: 10417 is accepted, 10420 is refused. LIN blocks hold the rate itself,
// so these entries have no codes and their order has no meaning.
constexpr std::array<int64_t, 12> LINBaudrates = {4800,  9600,  10400, 10417, 10504, 10593,
                                                  10684, 10776, 10870, 10965, 11062, 19200};

// A classic CAN network takes no data-phase rate in its arbitration phase.
constexpr int64_t MaxClassicBaudrate = 1000000;

// Offsets within a network's block, not within the whole structure. CodeByte and FlagsByte serve
// the CAN, LSFTCAN and SWCAN blocks alike, which lets the functions below treat the three through
// one byte pointer.
constexpr size_t CodeByte = 2;
constexpr size_t CANClearedByte = 10;
constexpr size_t SWCANClearedByte = 12;
constexpr size_t FlagsByte = 1;
constexpr size_t FDCodeByte = 1;
constexpr size_t LINResponseTimeByte = 7;
constexpr size_t LINResistorByte = 8;
constexpr size_t LINModeByte = 9;
constexpr uint8_t ResistorOff = 1;

// Gives the different block types a common pointer type. A null block stays null, so callers can
// test the result.
const uint8_t* BytesOf(const void* block) {
	return static_cast<const uint8_t*>(block);
}

} // namespace

// Runs the checks in the order listed and reports just the first that fails, so the order picks
// the event. With settings both disabled and not loaded, {Disabled, Loaded} reports
// SettingsNotAvailable, while {Loaded, Disabled} reports SettingsReadError. A state that isn't
// listed isn't tested.
bool IDeviceSettings::stateAllows(std::initializer_list<StateCheck> checks) const {
	for (const auto check : checks) {
		if (check == Check::Disabled && disabled) {
			fail(EventType::SettingsNotAvailable);
			return false;
		}
		if (check == Check::Loaded && !settingsLoaded) {
			fail(EventType::SettingsReadError);
			return false;
		}
		if (check == Check::Writable && readOnly) {
			fail(EventType::SettingsReadOnly);
			return false;
		}
	}
	return true;
}

// The code may come straight from a device's structure, so it is bounded before indexing: 11 gives
// 666000, 18 gives -1.
int64_t IDeviceSettings::GetBaudrateValueForEnum(CANBaudrate code) {
	const auto index = static_cast<size_t>(code);
	return index < BaudratesByCode.size() ? BaudratesByCode[index] : -1;
}

// The inverse lookup, without rounding: 500000 gives code 8, 500001 gives -1.
int32_t IDeviceSettings::GetEnumValueForBaudrate(int64_t baudrate) {
	const auto found = std::find(BaudratesByCode.begin(), BaudratesByCode.end(), baudrate);
	return found == BaudratesByCode.end() ? -1 : static_cast<int32_t>(found - BaudratesByCode.begin());
}

bool IDeviceSettings::ValidateLINBaudrate(int64_t baudrate) {
	return std::find(LINBaudrates.begin(), LINBaudrates.end(), baudrate) != LINBaudrates.end();
}

// Returns -1 on every failure, after an event that tells the cause. The three CAN kinds only pick
// a block in the switch and share the code lookup after it; LIN returns from inside the switch
// because its block stores the rate as a number.
int64_t IDeviceSettings::getBaudrateFor(Network network) const {
	if (!stateAllows({Check::Disabled, Check::Loaded}))
		return -1;
	const uint8_t* block = nullptr;
	switch (network.getType()) {
	case Network::Type::CAN:
		block = BytesOf(getCANSettingsFor(network));
		if (!block)
			fail(EventType::CANSettingsNotAvailable);
		break;
	case Network::Type::LSFTCAN:
		block = BytesOf(getLSFTCANSettingsFor(network));
		if (!block)
			fail(EventType::LSFTCANSettingsNotAvailable);
		break;
	case Network::Type::SWCAN:
		block = BytesOf(getSWCANSettingsFor(network));
		if (!block)
			fail(EventType::SWCANSettingsNotAvailable);
		break;
	case Network::Type::LIN: {
		const auto* lin = getLINSettingsFor(network);
		if (!lin) {
			fail(EventType::LINSettingsNotAvailable);
			return -1;
		}
		// The unsigned 32-bit value widens to int64_t, so no stored rate can be confused with -1.
		// It is returned even if LINBaudrates lacks it.
		return littleendian::Read<uint32_t>(lin->bytes, 0);
	}
	default:
		fail(EventType::NetworkTypeNotFound);
		return -1;
	}
	if (!block)
		return -1;
	const int64_t rate = GetBaudrateValueForEnum(static_cast<CANBaudrate>(block[CodeByte]));
	if (rate < 0)
		fail(EventType::BaudrateNotFound);
	return rate;
}

// Every check comes before the first write, so a refused call leaves the block as it was.
bool IDeviceSettings::setBaudrateFor(Network network, int64_t baudrate) {
	if (!stateAllows({Check::Disabled, Check::Loaded, Check::Writable}))
		return false;
	uint8_t* block = nullptr;
	size_t clearedByte = CANClearedByte;
	switch (network.getType()) {
	case Network::Type::CAN:
		// The code table also holds data-phase rates, so without this test 2000000 would be found
		// as code 12 and written to the arbitration phase. Exactly 1000000 still passes.
		if (baudrate > MaxClassicBaudrate) {
			fail(EventType::CANFDSettingsNotAvailable);
			return false;
		}
		block = writableBlock(getCANSettingsFor(network));
		if (!block)
			fail(EventType::CANSettingsNotAvailable);
		break;
	case Network::Type::LSFTCAN:
		block = writableBlock(getLSFTCANSettingsFor(network));
		if (!block)
			fail(EventType::LSFTCANSettingsNotAvailable);
		break;
	case Network::Type::SWCAN:
		block = writableBlock(getSWCANSettingsFor(network));
		// The SWCAN block is two bytes longer, and its byte to clear is the last one, 12 instead
		// of 10.
		clearedByte = SWCANClearedByte;
		if (!block)
			fail(EventType::SWCANSettingsNotAvailable);
		break;
	case Network::Type::LIN: {
		uint8_t* lin = writableBlock(getLINSettingsFor(network));
		if (!lin) {
			fail(EventType::LINSettingsNotAvailable);
			return false;
		}
		if (!ValidateLINBaudrate(baudrate)) {
			fail(EventType::BaudrateNotFound);
			return false;
		}
		// The cast loses nothing, since validation has limited the rate to at most 19200.
		littleendian::Write(std::span<uint8_t>(lin, LINNetworkSettings::Size), 0, static_cast<uint32_t>(baudrate));
		return true;
	}
	default:
		fail(EventType::NetworkTypeNotFound);
		return false;
	}
	if (!block)
		return false;
	// Looked up before the block is touched: 300000 has no code and must not leave the cleared
	// bytes behind.
	const int32_t code = GetEnumValueForBaudrate(baudrate);
	if (code < 0) {
		fail(EventType::BaudrateNotFound);
		return false;
	}
	block[CodeByte] = static_cast<uint8_t>(code);
	block[clearedByte] = 0;
	block[FlagsByte] = 0;
	return true;
}

// The data-phase rate lives in a block of its own, separate from the one getBaudrateFor reads, but
// uses the same code table.
int64_t IDeviceSettings::getFDBaudrateFor(Network network) const {
	if (!stateAllows({Check::Disabled, Check::Loaded}))
		return -1;
	if (network.getType() != Network::Type::CAN) {
		fail(EventType::NetworkTypeNotFound);
		return -1;
	}
	const auto* block = getCANFDSettingsFor(network);
	if (!block) {
		fail(EventType::CANFDSettingsNotAvailable);
		return -1;
	}
	const int64_t rate = GetBaudrateValueForEnum(static_cast<CANBaudrate>(block->bytes[FDCodeByte]));
	if (rate < 0)
		fail(EventType::BaudrateNotFound);
	return rate;
}

// Any rate in the table is accepted, with no upper or lower limit for the data phase: 5000000
// stores code 14. The arbitration rate is not consulted.
bool IDeviceSettings::setFDBaudrateFor(Network network, int64_t baudrate) {
	if (!stateAllows({Check::Loaded, Check::Disabled, Check::Writable}))
		return false;
	if (network.getType() != Network::Type::CAN) {
		fail(EventType::NetworkTypeNotFound);
		return false;
	}
	uint8_t* block = writableBlock(getCANFDSettingsFor(network));
	if (!block) {
		fail(EventType::CANFDSettingsNotAvailable);
		return false;
	}
	const int32_t code = GetEnumValueForBaudrate(baudrate);
	if (code < 0) {
		fail(EventType::BaudrateNotFound);
		return false;
	}
	block[FDCodeByte] = static_cast<uint8_t>(code);
	return true;
}

// Shared by the LIN accessors below. It reports the cause itself, a wrong network type or an
// absent block, so its callers return on null without a second event.
const LINNetworkSettings* IDeviceSettings::linBlockFor(Network network) const {
	if (network.getType() != Network::Type::LIN) {
		fail(EventType::NetworkTypeNotFound);
		return nullptr;
	}
	const auto* block = getLINSettingsFor(network);
	if (!block)
		fail(EventType::LINSettingsNotAvailable);
	return block;
}

// An empty result means the state could not be read, which callers must keep apart from false, a
// resistor that is off.
std::optional<bool> IDeviceSettings::isCommanderResistorEnabledFor(Network network) const {
	if (!stateAllows({Check::Loaded, Check::Disabled}))
		return std::nullopt;
	const auto* block = linBlockFor(network);
	if (!block)
		return std::nullopt;
	// Only the value 1 counts as off; 0 and any other byte read as enabled. The setter writes just
	// 0 or 1.
	return block->bytes[LINResistorByte] != ResistorOff;
}

bool IDeviceSettings::setCommanderResistorFor(Network network, bool enabled) {
	if (!stateAllows({Check::Disabled, Check::Loaded, Check::Writable}))
		return false;
	uint8_t* block = writableBlock(linBlockFor(network));
	if (!block)
		return false;
	block[LINResistorByte] = enabled ? 0 : ResistorOff;
	return true;
}

std::optional<LINMode> IDeviceSettings::getLINModeFor(Network network) const {
	if (!stateAllows({Check::Loaded, Check::Disabled}))
		return std::nullopt;
	const auto* block = linBlockFor(network);
	if (!block)
		return std::nullopt;
	// The byte is passed on unchecked. LINMode has uint8_t as its underlying type, so each of the
	// 256 values is a valid one to hold.
	return static_cast<LINMode>(block->bytes[LINModeByte]);
}

bool IDeviceSettings::setLINModeFor(Network network, LINMode mode) {
	if (!stateAllows({Check::Disabled, Check::Loaded, Check::Writable}))
		return false;
	uint8_t* block = writableBlock(linBlockFor(network));
	if (!block)
		return false;
	block[LINModeByte] = static_cast<uint8_t>(mode);
	return true;
}

std::optional<uint8_t> IDeviceSettings::getLINCommanderResponseTimeFor(Network network) const {
	if (!stateAllows({Check::Loaded, Check::Disabled}))
		return std::nullopt;
	const auto* block = linBlockFor(network);
	if (!block)
		return std::nullopt;
	return block->bytes[LINResponseTimeByte];
}

// The whole range 0 to 255 is stored as given; only the settings' state or the lack of a LIN block
// can refuse it.
bool IDeviceSettings::setLINCommanderResponseTimeFor(Network network, uint8_t time) {
	if (!stateAllows({Check::Disabled, Check::Loaded, Check::Writable}))
		return false;
	uint8_t* block = writableBlock(linBlockFor(network));
	if (!block)
		return false;
	block[LINResponseTimeByte] = time;
	return true;
}

} // namespace velnor
