/*
 * Builds up a MACsec configuration in memory, checking additions and index changes against the
 * device type's limits and the current list sizes. Associations go in before the SecYs that name
 * them, and receive SecYs before their rules, since those calls check the index they are given. SA
 * pairs, rekey flags and receive rule numbers sit in lists parallel to the SecY lists, so one SecY
 * index addresses them all. A refused call raises an event and leaves the configuration unchanged.
 */
#include "velnor/device/macsec/macsecconfig.h"

#include "velnor/api/eventmanager.h"

namespace velnor {

namespace {

using Type = APIEvent::Type;

// The SecY, SA and rule records that the image holds per direction.
constexpr uint8_t SupportedSecYs = 2;
constexpr uint8_t SupportedSas = 4;
constexpr uint8_t SupportedRules = 2;

void Raise(Type type, APIEvent::Severity severity = APIEvent::Severity::Error) {
	EventManager::GetInstance().add(type, severity);
}

bool SupportsMACsec(const DeviceType& type) {
	return type == DeviceType::ZelkSelk2 || type == DeviceType::ZelkQuarn || type == DeviceType::ZelkSelk3;
}

} // namespace

// The object is still built for an unsupported type: the limits keep their initial 0, which also
// makes operator bool false.
MACsecConfig::MACsecConfig(const DeviceType& type) : type(type) {
	if (!SupportsMACsec(type)) {
		Raise(Type::MACsecNotSupported);
		return;
	}
	maxNumSecY = SupportedSecYs;
	maxNumSa = SupportedSas;
	maxNumRule = SupportedRules;
}

int MACsecConfig::addRxSecY(const MACsecRxSecY& secY, uint8_t saIndex) {
	if (rxSecYs.size() >= maxNumSecY) {
		Raise(Type::SecYLimitExceeded);
		return -1;
	}
	if (saIndex >= rxSas.size()) {
		Raise(Type::InvalidSAIndex);
		return -1;
	}
	// All four parallel lists grow together; code that has checked a SecY index against rxSecYs
	// uses it on the others unchecked.
	rxSecYs.push_back(secY);
	// The rekey partner starts as the next index, {0, 1} for saIndex 0, with rekeying off.
	rxSaIndices.emplace_back(saIndex, static_cast<uint8_t>(saIndex + 1));
	rxRekey.push_back(false);
	rxSecYRule.push_back(0);
	return static_cast<int>(rxSecYs.size() - 1);
}

// Keeps three parallel lists, as only receive SecYs carry a rule number.
int MACsecConfig::addTxSecY(const MACsecTxSecY& secY, uint8_t saIndex) {
	if (txSecYs.size() >= maxNumSecY) {
		Raise(Type::SecYLimitExceeded);
		return -1;
	}
	if (saIndex >= txSas.size()) {
		Raise(Type::InvalidSAIndex);
		return -1;
	}
	txSecYs.push_back(secY);
	txSaIndices.emplace_back(saIndex, static_cast<uint8_t>(saIndex + 1));
	txRekey.push_back(false);
	return static_cast<int>(txSecYs.size() - 1);
}

int MACsecConfig::addRxSa(const MACsecRxSa& sa) {
	// Slots are association numbers; the limit counts the slots filled, so
	// that filling slot 3 first leaves slots 0 to 2 free.
	if (sa.an >= maxNumSa || (sa.an < rxSas.size() && rxSas[sa.an].inUse)) {
		Raise(Type::SALimitExceeded);
		return -1;
	}
	// Grows only as far as needed: an = 3 on an empty list makes four slots.
	if (rxSas.size() <= sa.an)
		rxSas.resize(sa.an + 1u);
	rxSas[sa.an] = sa;
	// Set whatever the caller's copy said, since the test above and serialize() go by this flag.
	rxSas[sa.an].inUse = true;
	return sa.an;
}

// Unlike receive associations, these are placed in call order; sa.an does not affect the index.
int MACsecConfig::addTxSa(const MACsecTxSa& sa) {
	if (txSas.size() >= maxNumSa) {
		Raise(Type::SALimitExceeded);
		return -1;
	}
	txSas.push_back(sa);
	return static_cast<int>(txSas.size() - 1);
}

int MACsecConfig::addRxRule(const MACsecRxRule& rule, uint8_t secYIndex) {
	if (rxRules.size() >= maxNumRule) {
		Raise(Type::SALimitExceeded);
		return -1;
	}
	// The rule is recorded for that SecY, so the SecY must exist.
	if (secYIndex >= rxSecYs.size()) {
		Raise(Type::SecYLimitExceeded);
		return -1;
	}
	// Taken before push_back, so the number equals the index returned. A later rule for the same
	// SecY replaces the number, while the earlier rule stays in rxRules.
	rxSecYRule[secYIndex] = static_cast<uint8_t>(rxRules.size());
	rxRules.push_back(rule);
	return static_cast<int>(rxRules.size() - 1);
}

// Stops at the first bad index, so a call with two bad ones raises a single event.
bool MACsecConfig::checkRx(uint8_t secYIndex, uint8_t saIndex) const {
	if (secYIndex >= rxSecYs.size()) {
		Raise(Type::InvalidSecYIndex);
		return false;
	}
	if (saIndex >= rxSas.size()) {
		Raise(Type::InvalidSAIndex);
		return false;
	}
	return true;
}

bool MACsecConfig::checkTx(uint8_t secYIndex, uint8_t saIndex) const {
	if (secYIndex >= txSecYs.size()) {
		Raise(Type::InvalidSecYIndex);
		return false;
	}
	if (saIndex >= txSas.size()) {
		Raise(Type::InvalidSAIndex);
		return false;
	}
	return true;
}

// Changes only the SA in use; the rekey partner keeps its index.
bool MACsecConfig::setRxSaIndex(uint8_t secYIndex, uint8_t saIndex) {
	if (!checkRx(secYIndex, saIndex))
		return false;
	rxSaIndices[secYIndex].first = saIndex;
	return true;
}

bool MACsecConfig::setTxSaIndex(uint8_t secYIndex, uint8_t saIndex) {
	if (!checkTx(secYIndex, saIndex))
		return false;
	txSaIndices[secYIndex].first = saIndex;
	return true;
}

// Sets the partner and the flag together; setRxSaRekeyIndex changes the partner alone.
bool MACsecConfig::enableRxRekey(uint8_t secYIndex, uint8_t rekeySaIndex) {
	if (!checkRx(secYIndex, rekeySaIndex))
		return false;
	rxSaIndices[secYIndex].second = rekeySaIndex;
	rxRekey[secYIndex] = true;
	return true;
}

bool MACsecConfig::enableTxRekey(uint8_t secYIndex, uint8_t rekeySaIndex) {
	if (!checkTx(secYIndex, rekeySaIndex))
		return false;
	txSaIndices[secYIndex].second = rekeySaIndex;
	txRekey[secYIndex] = true;
	return true;
}

bool MACsecConfig::setRxSaRekeyIndex(uint8_t secYIndex, uint8_t rekeySaIndex) {
	if (!checkRx(secYIndex, rekeySaIndex))
		return false;
	rxSaIndices[secYIndex].second = rekeySaIndex;
	return true;
}

bool MACsecConfig::setTxSaRekeyIndex(uint8_t secYIndex, uint8_t rekeySaIndex) {
	if (!checkTx(secYIndex, rekeySaIndex))
		return false;
	txSaIndices[secYIndex].second = rekeySaIndex;
	return true;
}

// Clears only the flag; the partner index stays stored.
void MACsecConfig::disableRxRekey(uint8_t secYIndex) {
	if (secYIndex >= rxSecYs.size()) {
		Raise(Type::InvalidSecYIndex, APIEvent::Severity::Warning);
		return;
	}
	rxRekey[secYIndex] = false;
}

void MACsecConfig::disableTxRekey(uint8_t secYIndex) {
	if (secYIndex >= txSecYs.size()) {
		Raise(Type::InvalidSecYIndex, APIEvent::Severity::Warning);
		return;
	}
	txRekey[secYIndex] = false;
}

// The limits, type and binIndex stay. The parallel lists must be emptied along with the SecYs, or
// later additions would meet stale entries at their index.
void MACsecConfig::clear() {
	rxEnable = false;
	txEnable = false;
	storageOff = false;
	rxRules.clear();
	rxSecYs.clear();
	txSecYs.clear();
	txSas.clear();
	rxSas.clear();
	txSaIndices.clear();
	rxSaIndices.clear();
	rxRekey.clear();
	txRekey.clear();
	rxSecYRule.clear();
}

} // namespace velnor
