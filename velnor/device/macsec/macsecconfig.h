#pragma once

// A device's MACsec set-up (IEEE 802.1AE) for one Ethernet port: receive
// rules that pick frames, secure entities (SecY) for receive and transmit
// with their channel identifiers, secure associations (SA) with their keys,
// which SA each SecY uses and whether it rekeys. Every addition is checked
// against the limits of the device type, and serialize() gives the 2048-byte
// image that Device::writeMACsecConfig sends as one of the device's binary
// files.
//
// The device's MACsec engine defines what the fields of rules, SecYs and SAs
// mean; the configuration copies them into the image unchanged.

#include "velnor/device/devicetype.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace velnor {

using MACsecAddress = std::array<uint8_t, 6>;

// Which received frames the engine takes; the fields in the order of the
// device's rule record.
struct MACsecRxRule {
	MACsecAddress destinationMac{};
	MACsecAddress destinationMacMask{};
	MACsecAddress sourceMac{};
	MACsecAddress sourceMacMask{};
	uint16_t etherType = 0;
	uint16_t etherTypeMask = 0;
	uint16_t vlanId = 0;
	uint8_t vlanIdMask = 0;
	uint32_t label1 = 0;
	uint8_t label1Mask = 0;
	uint16_t tag1 = 0;
	uint8_t tag1Mask = 0;
	uint32_t label2 = 0;
	uint8_t label2Mask = 0;
	uint16_t tag2 = 0;
	uint8_t tag2Mask = 0;
	uint32_t label3 = 0;
	uint8_t label3Mask = 0;
	uint16_t tag3 = 0;
	uint8_t tag3Mask = 0;
	uint32_t label4 = 0;
	uint8_t label4Mask = 0;
	uint16_t payloadType = 0;
	uint16_t payloadTypeMask = 0;
	uint8_t priority = 0;
	uint8_t priorityMask = 0;
	uint8_t controlPacket = 0;
	uint8_t controlPacketMask = 0;
	uint16_t innerEtherType = 0;
	uint16_t innerEtherTypeMask = 0;
	uint16_t innerVlanId = 0;
	uint16_t innerVlanIdMask = 0;
	uint8_t flags = 0;
	uint8_t flagsMask = 0;
	uint8_t matchAll = 0;
	uint8_t passThrough = 0;
	uint8_t dropMatched = 0;
};

// With a cipher of 0 or 2 (no bit but bit 1 set) the SAs use 16-byte keys.
struct MACsecRxSecY {
	uint8_t enabled = 0;
	uint8_t validateFrames = 0;
	uint8_t replayProtect = 0;
	uint8_t cipher = 0;
	uint8_t confidentialityOffset = 0;
	uint8_t secTagOffset = 0;
	uint8_t icvLength = 0;
	uint32_t replayWindow = 0;
	uint8_t controlledPort = 0;
	uint64_t sci = 0;
};

struct MACsecTxSecY {
	uint8_t enabled = 0;
	uint8_t cipher = 0;
	uint8_t confidentialityOffset = 0;
	uint8_t secTagOffset = 0;
	uint8_t icvLength = 0;
	uint8_t secTagVersion = 0;
	// Flags: 0 or 1.
	uint8_t includeSci = 0;
	uint8_t endStation = 0;
	uint8_t singleCopyBroadcast = 0;
	uint8_t protectFrames = 0;
	uint8_t encrypt = 0;
	uint16_t mtu = 0;
	uint8_t controlledPort = 0;
	uint8_t transmitMode = 0;
	uint64_t sci = 0;
};

struct MACsecTxSa {
	std::array<uint8_t, 32> key{};
	std::array<uint8_t, 16> hashKey{};
	std::array<uint8_t, 12> salt{};
	uint32_t ssci = 0;
	// The association number, 0 to 3.
	uint8_t an = 0;
	uint64_t nextPn = 0;
};

struct MACsecRxSa : MACsecTxSa {
	bool inUse = false;
};

class MACsecConfig {
public:
	static constexpr size_t ImageSize = 2048;

	// An unsupported type gets limits of 0 (so every addition fails) and
	// raises MACsecNotSupported.
	explicit MACsecConfig(const DeviceType& type);

	// Each returns the index of what it added, or -1 with an event.
	int addRxSecY(const MACsecRxSecY& secY, uint8_t saIndex);
	int addTxSecY(const MACsecTxSecY& secY, uint8_t saIndex);
	// Goes into slot `an`; slots below it that were never filled stay free
	// for their own associations.
	int addRxSa(const MACsecRxSa& sa);
	int addTxSa(const MACsecTxSa& sa);
	// Records the rule for receive SecY secYIndex, which must exist.
	int addRxRule(const MACsecRxRule& rule, uint8_t secYIndex);

	bool setRxSaIndex(uint8_t secYIndex, uint8_t saIndex);
	bool setTxSaIndex(uint8_t secYIndex, uint8_t saIndex);
	bool enableRxRekey(uint8_t secYIndex, uint8_t rekeySaIndex);
	bool enableTxRekey(uint8_t secYIndex, uint8_t rekeySaIndex);
	bool setRxSaRekeyIndex(uint8_t secYIndex, uint8_t rekeySaIndex);
	bool setTxSaRekeyIndex(uint8_t secYIndex, uint8_t rekeySaIndex);
	void disableRxRekey(uint8_t secYIndex);
	void disableTxRekey(uint8_t secYIndex);

	void setRxEnable(bool enable) { rxEnable = enable; }
	void setTxEnable(bool enable) { txEnable = enable; }
	void setStorage(bool store) { storageOff = !store; }
	// Back to the state of a new configuration of the same type.
	void clear();

	// The index must be below the list's size.
	MACsecRxRule& getRxRule(uint8_t index) { return rxRules.at(index); }
	const MACsecRxRule& getRxRule(uint8_t index) const { return rxRules.at(index); }
	MACsecRxSecY& getRxSecY(uint8_t index) { return rxSecYs.at(index); }
	const MACsecRxSecY& getRxSecY(uint8_t index) const { return rxSecYs.at(index); }
	MACsecTxSecY& getTxSecY(uint8_t index) { return txSecYs.at(index); }
	const MACsecTxSecY& getTxSecY(uint8_t index) const { return txSecYs.at(index); }
	MACsecRxSa& getRxSa(uint8_t index) { return rxSas.at(index); }
	const MACsecRxSa& getRxSa(uint8_t index) const { return rxSas.at(index); }
	MACsecTxSa& getTxSa(uint8_t index) { return txSas.at(index); }
	const MACsecTxSa& getTxSa(uint8_t index) const { return txSas.at(index); }

	uint8_t getMaxNumSecY() const { return maxNumSecY; }
	uint8_t getMaxNumSa() const { return maxNumSa; }
	uint8_t getMaxNumRule() const { return maxNumRule; }
	uint16_t getBinIndex() const { return binIndex; }
	DeviceType getType() const { return type; }
	// True for a device type that supports MACsec.
	explicit operator bool() const { return maxNumSecY != 0 || maxNumSa != 0 || maxNumRule != 0; }

	std::vector<uint8_t> serialize() const;

private:
	// The SA in use and the one to rekey to, of one SecY.
	using SaPair = std::pair<uint8_t, uint8_t>;

	bool rxEnable = false;
	bool txEnable = false;
	bool storageOff = false;
	uint8_t maxNumSecY = 0;
	uint8_t maxNumSa = 0;
	uint8_t maxNumRule = 0;
	uint16_t binIndex = 0;
	DeviceType type;
	std::vector<MACsecRxRule> rxRules;
	std::vector<MACsecRxSecY> rxSecYs;
	std::vector<MACsecTxSecY> txSecYs;
	std::vector<MACsecTxSa> txSas;
	// By association number; a slot never filled is not in use.
	std::vector<MACsecRxSa> rxSas;
	std::vector<SaPair> txSaIndices;
	std::vector<SaPair> rxSaIndices;
	std::vector<bool> rxRekey;
	std::vector<bool> txRekey;
	std::vector<uint8_t> rxSecYRule;

	// Checks shared by the SA index and rekey setters.
	bool checkRx(uint8_t secYIndex, uint8_t saIndex) const;
	bool checkTx(uint8_t secYIndex, uint8_t saIndex) const;
};

} // namespace velnor
