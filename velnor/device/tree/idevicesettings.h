#pragma once

#include "velnor/api/event.h"
#include "velnor/communication/communication.h"
#include "velnor/communication/message/command.h"
#include "velnor/communication/message/network.h"
#include "velnor/device/tree/networksettings.h"
#include "velnor/device/tree/settingslayout.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace velnor {

// A device's settings structure, a block of bytes whose layout the model
// family's settings class knows. It is kept twice: `settingsAsRead` exactly as
// last read from the device (what the reading operations report) and
// `settings`, the working copy that writers change and `apply` sends.
//
// One thread at a time: nothing here is locked. Only `applyingSettings` is
// shared, with the device's heartbeat thread.
class IDeviceSettings {
public:
	// The image version the device sends and expects.
	static constexpr uint16_t ImageVersion = 5;
	// Version (2 bytes) and four bytes this library does not interpret.
	static constexpr size_t ReadHeaderSize = 6;
	static constexpr std::chrono::milliseconds ReadTimeout{50};
	static constexpr std::chrono::milliseconds ReplyTimeout{5000};

	// Takes a copy of the communication object's reporter; reads nothing.
	IDeviceSettings(std::shared_ptr<Communication> com, size_t structSize);
	IDeviceSettings(const IDeviceSettings&) = delete;
	IDeviceSettings& operator=(const IDeviceSettings&) = delete;
	virtual ~IDeviceSettings() = default;

	using TerminationGroups = std::vector<std::vector<Network>>;
	enum class StateCheck { Disabled, Loaded, Writable };
	// Which of the T1S operations a layout's ports serve.
	enum class T1SSet { Core, Extended, Termination };
	struct T1SField {
		T1SSet set;
		size_t byte;                    // within the port's block
		std::optional<uint8_t> multiID; // the index of a multi-ID
		bool multiIDMask;
	};

	// Reads the image and replaces both copies of the structure. On failure
	// both copies and `settingsLoaded` stay as they were.
	virtual bool refresh();
	// Writes `settings` to the device and, unless temporary, has the device
	// store it. The copies are re-read from the device afterwards.
	virtual bool apply(bool temporary = false);

	// Bit rates in bit/s, -1 on failure. Getters read the structure as last
	// read, setters change the working copy.
	virtual int64_t getBaudrateFor(Network network) const;
	virtual bool setBaudrateFor(Network network, int64_t baudrate);
	virtual int64_t getFDBaudrateFor(Network network) const;
	virtual bool setFDBaudrateFor(Network network, int64_t baudrate);

	// A network's block in `settingsAsRead`, or null: the class has none for
	// it, or the structure read is too short to hold it.
	virtual const CANNetworkSettings* getCANSettingsFor(Network network) const;
	virtual const CANFDNetworkSettings* getCANFDSettingsFor(Network network) const;
	virtual const LSFTCANNetworkSettings* getLSFTCANSettingsFor(Network network) const;
	virtual const SWCANNetworkSettings* getSWCANSettingsFor(Network network) const;
	virtual const LINNetworkSettings* getLINSettingsFor(Network network) const;
	virtual const EthernetNetworkSettings* getEthernetSettingsFor(Network network) const;
	virtual const AENetworkSettings* getAESettingsFor(Network network) const;
	// Networks whose termination is switched by software; the members of one
	// group must not be terminated at the same time.
	virtual TerminationGroups getTerminationGroups() const;

	// Per-PHY settings by PHY number.
	virtual bool setPhyMode(uint8_t index, AELinkMode mode);
	virtual bool setPhyEnable(uint8_t index, bool enable);
	virtual bool setPhySpeed(uint8_t index, EthPhyLinkMode mode);
	virtual std::optional<AELinkMode> getPhyMode(uint8_t index);
	virtual std::optional<bool> getPhyEnable(uint8_t index);
	virtual std::optional<EthPhyLinkMode> getPhySpeed(uint8_t index);
	// Per-PHY settings by network.
	virtual bool setPhyRoleFor(Network network, AELinkMode mode);
	virtual bool setPhyEnableFor(Network network, bool enable);
	virtual std::optional<AELinkMode> getPhyRoleFor(Network network) const;
	virtual std::optional<bool> getPhyEnableFor(Network network) const;
	virtual std::vector<EthPhyLinkMode> getSupportedPhyLinkModesFor(Network network) const;
	virtual bool setPhyLinkModeFor(Network network, EthPhyLinkMode mode);
	virtual std::optional<EthPhyLinkMode> getPhyLinkModeFor(Network network) const;

	// 10BASE-T1S ports, served where the class's layout has them.
	virtual std::optional<bool> isT1SPLCAEnabledFor(Network network) const;
	virtual bool setT1SPLCAFor(Network network, bool enable);
	virtual std::optional<uint8_t> getT1SLocalIDFor(Network network) const;
	virtual bool setT1SLocalIDFor(Network network, uint8_t id);
	virtual std::optional<uint8_t> getT1SMaxNodesFor(Network network) const;
	virtual bool setT1SMaxNodesFor(Network network, uint8_t nodes);
	virtual std::optional<uint8_t> getT1STxOppTimerFor(Network network) const;
	virtual bool setT1STxOppTimerFor(Network network, uint8_t timer);
	virtual std::optional<uint8_t> getT1SMaxBurstFor(Network network) const;
	virtual bool setT1SMaxBurstFor(Network network, uint8_t burst);
	virtual std::optional<uint8_t> getT1SBurstTimerFor(Network network) const;
	virtual bool setT1SBurstTimerFor(Network network, uint8_t timer);
	virtual std::optional<uint8_t> getT1SLocalIDAlternateFor(Network network) const;
	virtual bool setT1SLocalIDAlternateFor(Network network, uint8_t id);
	virtual std::optional<bool> isT1STerminationEnabledFor(Network network) const;
	virtual bool setT1STerminationFor(Network network, bool enable);
	virtual std::optional<bool> isT1SBusDecodingBeaconsEnabledFor(Network network) const;
	virtual bool setT1SBusDecodingBeaconsFor(Network network, bool enable);
	virtual std::optional<bool> isT1SBusDecodingAllEnabledFor(Network network) const;
	virtual bool setT1SBusDecodingAllFor(Network network, bool enable);
	virtual std::optional<uint8_t> getT1SMultiIDEnableMaskFor(Network network) const;
	virtual bool setT1SMultiIDEnableMaskFor(Network network, uint8_t mask);
	virtual std::optional<uint8_t> getT1SMultiIDFor(Network network, uint8_t index) const;
	virtual bool setT1SMultiIDFor(Network network, uint8_t index, uint8_t id);

	virtual bool setMiscIOAnalogOutputEnabled(uint8_t pin, bool enable);
	virtual bool setMiscIOAnalogOutput(uint8_t pin, MiscIOAnalogVoltage voltage);

	// The 64-bit termination mask as last read, or null for a model without
	// software selectable termination. It may lie at any offset of the
	// structure: read it with LoadMask, never through the pointer.
	virtual const uint64_t* getTerminationEnables() const;
	// The same mask in the working copy; null when the settings may not be
	// written or there is no mask. Written with StoreMask.
	virtual uint64_t* getMutableTerminationEnables();

	// Has the device load its defaults, then writes them back and, unless
	// temporary, stores them.
	bool applyDefaults(bool temporary = false);

	bool isTerminationSupportedFor(Network network) const;
	bool canTerminationBeEnabledFor(Network network) const;
	std::optional<bool> isTerminationEnabledFor(Network network) const;
	// Disabling is always allowed; enabling is refused while another member
	// of the network's group has termination enabled.
	bool setTerminationFor(Network network, bool enabled);

	std::optional<bool> isCommanderResistorEnabledFor(Network network) const;
	bool setCommanderResistorFor(Network network, bool enabled);
	std::optional<LINMode> getLINModeFor(Network network) const;
	bool setLINModeFor(Network network, LINMode mode);
	std::optional<uint8_t> getLINCommanderResponseTimeFor(Network network) const;
	bool setLINCommanderResponseTimeFor(Network network, uint8_t time);

	// The class's table of blocks; empty for a class without one.
	virtual const SettingsLayout& layout() const;

	// The checksum of a written structure; empty for an odd byte count.
	static std::optional<uint16_t> CalculateGSChecksum(const std::vector<uint8_t>& structure);
	// -1 for a code above 17.
	static int64_t GetBaudrateValueForEnum(CANBaudrate code);
	// -1 for a rate that has no code.
	static int32_t GetEnumValueForBaudrate(int64_t baudrate);
	static bool ValidateLINBaudrate(int64_t baudrate);

	// A termination mask where it lies, whatever its alignment.
	static uint64_t LoadMask(const uint64_t* mask);
	static void StoreMask(uint64_t* mask, uint64_t value);

	bool disabled = false;
	bool readOnly = false;
	// Set while the image is exchanged with the device; the heartbeat holds off.
	std::atomic<bool> applyingSettings{false};
	std::shared_ptr<Communication> com;
	EventReporter report;
	size_t structSize;
	bool settingsLoaded = false;
	std::vector<uint8_t> settings;
	std::vector<uint8_t> settingsAsRead;

protected:
	// The address in `settings` of what `asRead` points to in `settingsAsRead`:
	// same offset, same size (see writableBytes).
	template <typename T>
	T* writableCounterpart(const T* asRead) {
		return reinterpret_cast<T*>(writableBytes(asRead, sizeof(T)));
	}

	// The bytes of `settings` at the offset of `asRead`, `size` bytes long,
	// when `asRead` lies whole within `settingsAsRead` and the working copy
	// holds them too; null otherwise.
	uint8_t* writableBytes(const void* asRead, size_t size);
	template <typename Block>
	uint8_t* writableBlock(const Block* asRead) {
		return writableBytes(asRead, Block::Size);
	}
	// The block of `netid` in the table, when `structure` holds all of its `size` bytes.
	static const uint8_t* FindBlock(const std::vector<uint8_t>& structure, NetworkBlocks table,
	                                Network::NetID netid, size_t size);

	void fail(APIEvent::Type type) const;
	// What a setting the class lacks reports.
	void notAvailable() const;

	// Runs the checks in the given order and reports the first that fails.
	bool stateAllows(std::initializer_list<StateCheck> checks) const;
	// The LIN block of a LIN network as last read; null after reporting why there is none.
	const LINNetworkSettings* linBlockFor(Network network) const;

	// The field's offset in `structure`; empty after reporting why there is none. The caller has made sure
	// that the layout serves the field.
	std::optional<size_t> t1sFieldOffset(const std::vector<uint8_t>& structure, Network network,
	                                     const T1SField& field) const;
	bool servesT1S(T1SSet set) const;
	std::optional<uint8_t> readT1S(Network network, const T1SField& field) const;
	// `silent`: what a class without the field answers is a plain false, not an event.
	bool writeT1S(Network network, const T1SField& field, bool silent, uint8_t value, uint8_t keptBits = 0);
	std::optional<bool> readT1SFlag(Network network, T1SSet set, unsigned bit) const;
	bool writeT1SFlag(Network network, T1SSet set, unsigned bit, bool enable);

	// The link mode an Ethernet block holds; empty after reporting a missing block or an unknown speed code.
	std::optional<EthPhyLinkMode> readLinkMode(const EthernetNetworkSettings* block) const;
	// Whether the network supports the mode (getSupportedPhyLinkModesFor); reports when it does not.
	bool supportsLinkMode(Network network, EthPhyLinkMode mode) const;
	// Writes a supported mode into an Ethernet block, keeping the other flag bits.
	static void WriteLinkMode(uint8_t* block, EthPhyLinkMode mode);
	// Sets the mode in the network's Ethernet block of the working copy, when
	// the network supports it and the settings may be written.
	bool writeLinkModeFor(Network network, EthPhyLinkMode mode);

private:
	// [00][u16 version][u16 length][u16 checksum][structure]; empty when the
	// structure has no checksum.
	static std::optional<std::vector<uint8_t>> BuildImage(const std::vector<uint8_t>& structure);
	// Sends one command and waits for the device's reply to it; true only
	// when the reply says the command was accepted.
	bool exchange(Command command, std::vector<uint8_t> payload);
	// After a refused or unanswered write: the copies are re-read, and the
	// missing answer is reported only when the device could be read (a failed
	// read has reported its own event).
	bool failUnanswered();
	// Writes the working copy, saves it unless temporary and reads back what
	// the device kept; runs with applyingSettings set and clears it before the
	// read-back.
	bool writeWorkingCopy(bool temporary);
};

} // namespace velnor
