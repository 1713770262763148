// The 2048-byte image of a MACsec configuration: a header with a CRC-32 and
// one half per direction, each with rule, SecY map, SecY, channel and SA
// records at fixed places.
#include "velnor/communication/message/littleendian.h"
#include "velnor/device/macsec/crc32.h"
#include "velnor/device/macsec/macsecconfig.h"

#include <algorithm>
#include <span>

namespace velnor {

namespace {

using littleendian::Write;

constexpr uint16_t ImageVersion = 1;
// The CRC covers everything from byte 8 on, so it includes the flags but neither itself nor the
// version and size before it.
constexpr size_t CrcOffset = 4;
constexpr size_t CoveredFrom = 8;
constexpr size_t FlagsOffset = 8;
constexpr size_t ReceiveHalf = 12;
// Each half is 648 - 12 = 636 bytes long, so the transmit half ends at 1284 and the rest of the
// image stays zero.
constexpr size_t TransmitHalf = 648;

// Within a half.
constexpr size_t RuleRecords = 4;
// The areas follow without gaps: 4 + 2 * 88 = 180, 180 + 2 * 20 = 220, 220 + 2 * 24 = 268, 268 + 2
// * 24 = 316, and 316 + 4 * 80 = 636, the end of the half. Changing a size or slot count moves
// what follows.
constexpr size_t MapRecords = 180;
constexpr size_t SecYRecords = 220;
constexpr size_t ChannelRecords = 268;
constexpr size_t SaRecords = 316;

constexpr size_t RuleSize = 88;
constexpr size_t MapSize = 20;
constexpr size_t SecYSize = 24;
constexpr size_t ChannelSize = 24;
constexpr size_t SaSize = 80;

// Records of each kind in a half; no limit may address beyond them.
constexpr size_t RuleSlots = 2;
constexpr size_t SecYSlots = 2;
constexpr size_t SaSlots = 4;

constexpr size_t RuleInUse = 87;
constexpr size_t RecordValid = 23;
constexpr size_t MapValid = 19;
constexpr size_t SaValid = 79;
constexpr size_t KeyHalf = 16;

// Writes the rule's fields into bytes 1-81 of its record, in order.
class RuleWriter {
public:
	explicit RuleWriter(std::span<uint8_t> record) : record(record) {}

	void address(const MACsecAddress& value) {
		std::copy(value.begin(), value.end(), record.begin() + long(at));
		at += value.size();
	}
	// The width comes from the field's type, so changing a type in MACsecRxRule shifts the later
	// fields of the record.
	template <std::unsigned_integral T>
	void value(T field) {
		Write(record, at, field);
		at += sizeof(T);
	}

private:
	std::span<uint8_t> record;
	// Byte 0 is the rule's index, which SetHardwareRxRule writes itself.
	size_t at = 1;
};

// The order of the calls is the record's layout. Bytes 82 to 86 stay zero.
void SetHardwareRxRule(std::span<uint8_t> record, const MACsecRxRule& rule, uint8_t index) {
	record[0] = index;
	RuleWriter out(record);
	out.address(rule.destinationMac);
	out.address(rule.destinationMacMask);
	out.address(rule.sourceMac);
	out.address(rule.sourceMacMask);
	out.value(rule.etherType);
	out.value(rule.etherTypeMask);
	out.value(rule.vlanId);
	out.value(rule.vlanIdMask);
	out.value(rule.label1);
	out.value(rule.label1Mask);
	out.value(rule.tag1);
	out.value(rule.tag1Mask);
	out.value(rule.label2);
	out.value(rule.label2Mask);
	out.value(rule.tag2);
	out.value(rule.tag2Mask);
	out.value(rule.label3);
	out.value(rule.label3Mask);
	out.value(rule.tag3);
	out.value(rule.tag3Mask);
	out.value(rule.label4);
	out.value(rule.label4Mask);
	out.value(rule.payloadType);
	out.value(rule.payloadTypeMask);
	out.value(rule.priority);
	out.value(rule.priorityMask);
	out.value(rule.controlPacket);
	out.value(rule.controlPacketMask);
	out.value(rule.innerEtherType);
	out.value(rule.innerEtherTypeMask);
	out.value(rule.innerVlanId);
	out.value(rule.innerVlanIdMask);
	out.value(rule.flags);
	out.value(rule.flagsMask);
	out.value(rule.matchAll);
	out.value(rule.passThrough);
	out.value(rule.dropMatched);
	record[RuleInUse] = 1;
}

// What a half carries while no receive rule is given: a rule that matches
// everything.
MACsecRxRule PlaceholderRule() {
	MACsecRxRule rule;
	for (auto* address : {&rule.destinationMac, &rule.destinationMacMask, &rule.sourceMac, &rule.sourceMacMask})
		address->fill(0xFF);
	// Each loop takes fields of one type, as a braced list of pointers needs a single element
	// type; vlanIdMask is therefore set with the bytes, apart from vlanId.
	for (auto* field : {&rule.etherType, &rule.etherTypeMask, &rule.vlanId, &rule.tag1, &rule.tag2, &rule.tag3,
	                    &rule.payloadType, &rule.payloadTypeMask, &rule.innerEtherType, &rule.innerEtherTypeMask,
	                    &rule.innerVlanId, &rule.innerVlanIdMask})
		*field = 0xFFFF;
	for (auto* field : {&rule.label1, &rule.label2, &rule.label3, &rule.label4})
		*field = 0xFFFFFFFF;
	for (auto* field : {&rule.vlanIdMask, &rule.label1Mask, &rule.tag1Mask, &rule.label2Mask, &rule.tag2Mask,
	                    &rule.label3Mask, &rule.tag3Mask, &rule.label4Mask, &rule.priority, &rule.priorityMask,
	                    &rule.controlPacketMask, &rule.flags, &rule.flagsMask})
		*field = 0xFF;
	rule.controlPacket = 0;
	rule.matchAll = 1;
	rule.passThrough = 1;
	rule.dropMatched = 0;
	return rule;
}

// Serves both directions, since MACsecRxSa extends MACsecTxSa. Byte 65, between ssci and nextPn,
// is left to the caller.
void WriteSa(std::span<uint8_t> record, const MACsecTxSa& sa) {
	std::copy(sa.key.begin(), sa.key.end(), record.begin() + 1);
	std::copy(sa.hashKey.begin(), sa.hashKey.end(), record.begin() + 33);
	std::copy(sa.salt.begin(), sa.salt.end(), record.begin() + 49);
	Write(record, 61, sa.ssci);
	Write(record, 66, sa.nextPn);
}

// Bytes 10, 12 and 13 depend on the direction and are left to the caller.
void WriteMap(std::span<uint8_t> record, uint8_t index, uint64_t sci) {
	record[0] = index;
	Write(record, 1, sci);
	record[9] = index;
	record[11] = index;
	record[MapValid] = 1;
}

void WriteChannelHead(std::span<uint8_t> record, uint8_t index, uint64_t sci) {
	record[0] = index;
	record[1] = index;
	Write(record, 2, sci);
	record[RecordValid] = 1;
}

// A SecY whose cipher has no bit but bit 1 set uses 16-byte keys: the second
// half of its SAs' key areas repeats the first.
bool UsesShortKeys(uint8_t cipher) {
	// 0xFD masks out bit 1: ciphers 0 and 2 give 0, while 1 and 3 give 1.
	return (cipher & 0xFD) == 0;
}

void RepeatKeyHalf(std::span<uint8_t> half, uint8_t sa, size_t saCount) {
	// A SecY added with SA 3 starts with partner 4, whose record would begin at 316 + 4 * 80 =
	// 636, past the end of the half.
	if (sa >= saCount)
		return;
	auto record = half.subspan(SaRecords + sa * SaSize, SaSize);
	// Copies bytes 1 to 16 over 17 to 32 within the image, so the SA must already be written.
	// Doing it twice for a shared SA changes nothing more.
	std::copy(record.begin() + 1, record.begin() + 1 + KeyHalf, record.begin() + 1 + KeyHalf);
}

} // namespace

// Starts from zeros, so whatever is not written reads as 0. An unsupported type has limits of 0
// and gets no SecY or SA records, but still a header and the placeholder rules.
std::vector<uint8_t> MACsecConfig::serialize() const {
	std::vector<uint8_t> image(ImageSize, 0);
	const std::span<uint8_t> all(image);
	const auto receive = all.subspan(ReceiveHalf, TransmitHalf - ReceiveHalf);
	const auto transmit = all.subspan(TransmitHalf, TransmitHalf - ReceiveHalf);
	const auto record = [](std::span<uint8_t> half, size_t first, size_t size, size_t i) {
		return half.subspan(first + i * size, size);
	};

	const size_t secYs = std::min<size_t>(maxNumSecY, SecYSlots);
	for (uint8_t i = 0; i < secYs; ++i) {
		if (i < rxSecYs.size()) {
			const MACsecRxSecY& secY = rxSecYs[i];
			auto out = record(receive, SecYRecords, SecYSize, i);
			out[0] = i;
			out[1] = secY.enabled;
			out[2] = secY.validateFrames;
			out[3] = secY.replayProtect;
			out[4] = secY.cipher;
			out[5] = secY.confidentialityOffset;
			out[6] = secY.secTagOffset;
			out[7] = secY.icvLength;
			Write(out, 8, secY.replayWindow);
			out[13] = 12;
			out[RecordValid] = 1;

			auto map = record(receive, MapRecords, MapSize, i);
			WriteMap(map, i, secY.sci);
			map[10] = secY.controlledPort;
			map[13] = rxSecYRule[i];

			auto channel = record(receive, ChannelRecords, ChannelSize, i);
			WriteChannelHead(channel, i, secY.sci);
			const auto [sa, rekeySa] = rxSaIndices[i];
			const bool even = sa % 2 == 0;
			// Without rekeying, the pair {0, 1} puts 0 and 1 in bytes 10 and 11, then 1, 0 and 0
			// in bytes 12, 13 and 15. An odd SA fills both places: {1, 2} gives 1 and 1, then 0, 1
			// and 1.
			if (!rxRekey[i]) {
				channel[10] = sa;
				channel[11] = even ? rekeySa : sa;
				channel[12] = even;
				channel[13] = !even;
				channel[15] = !even;
			} else {
				// With rekeying, an even SA goes in byte 10 and an odd one in byte 11, the partner
				// taking the other. {0, 1} and {1, 0} thus both give 0 and 1, and only byte 15
				// tells them apart: 1 for the first, 0 for the second.
				channel[10] = even ? sa : rekeySa;
				channel[11] = even ? rekeySa : sa;
				channel[12] = 1;
				channel[13] = 1;
				channel[14] = 1;
				channel[15] = even;
			}
		}
		if (i < txSecYs.size()) {
			const MACsecTxSecY& secY = txSecYs[i];
			auto out = record(transmit, SecYRecords, SecYSize, i);
			out[0] = i;
			out[1] = secY.enabled;
			out[4] = secY.cipher;
			out[5] = secY.confidentialityOffset;
			out[6] = secY.secTagOffset;
			out[12] = secY.icvLength;
			out[13] = secY.secTagVersion;
			// Each flag is cut to its lowest bit so that a larger value cannot spill into its
			// neighbours. includeSci, protectFrames and encrypt together give 16 + 2 + 1 = 0x13.
			out[14] = static_cast<uint8_t>((secY.includeSci & 1) << 4 | (secY.endStation & 1) << 3 |
			                               (secY.singleCopyBroadcast & 1) << 2 | (secY.protectFrames & 1) << 1 |
			                               (secY.encrypt & 1));
			Write(out, 15, secY.mtu);
			out[RecordValid] = 1;

			auto map = record(transmit, MapRecords, MapSize, i);
			WriteMap(map, i, secY.sci);
			map[10] = secY.controlledPort;
			map[12] = secY.transmitMode;

			auto channel = record(transmit, ChannelRecords, ChannelSize, i);
			WriteChannelHead(channel, i, secY.sci);
			const auto [sa, rekeySa] = txSaIndices[i];
			// Unlike receive, the pair goes in as stored, whatever its parity.
			channel[10] = sa;
			channel[11] = rekeySa;
			channel[12] = 1;
			channel[13] = channel[14] = channel[15] = txRekey[i];
		}
	}

	const size_t sas = std::min<size_t>(maxNumSa, SaSlots);
	for (uint8_t j = 0; j < sas; ++j) {
		if (j < rxSas.size()) {
			auto out = record(receive, SaRecords, SaSize, j);
			out[0] = j;
			// A slot that addRxSa skipped gets only its index: with just SA 3 added, records 0 to
			// 2 are not marked valid.
			if (rxSas[j].inUse) {
				WriteSa(out, rxSas[j]);
				out[SaValid] = 1;
			}
		}
		if (j < txSas.size()) {
			auto out = record(transmit, SaRecords, SaSize, j);
			out[0] = j;
			WriteSa(out, txSas[j]);
			// The record's position is the order of addition, so the association number needs a
			// byte of its own.
			out[65] = txSas[j].an;
			out[SaValid] = 1;
		}
	}

	// Runs after the SA loop because it copies key bytes already in the image. The partner's key
	// is repeated only while rekeying is on.
	for (size_t i = 0; i < rxSecYs.size() && i < secYs; ++i) {
		if (!UsesShortKeys(rxSecYs[i].cipher))
			continue;
		RepeatKeyHalf(receive, rxSaIndices[i].first, sas);
		if (rxRekey[i])
			RepeatKeyHalf(receive, rxSaIndices[i].second, sas);
	}
	for (size_t i = 0; i < txSecYs.size() && i < secYs; ++i) {
		if (!UsesShortKeys(txSecYs[i].cipher))
			continue;
		RepeatKeyHalf(transmit, txSaIndices[i].first, sas);
		if (txRekey[i])
			RepeatKeyHalf(transmit, txSaIndices[i].second, sas);
	}

	if (!rxRules.empty()) {
		const size_t rules = std::min<size_t>({maxNumRule, RuleSlots, rxRules.size()});
		for (uint8_t i = 0; i < rules; ++i)
			SetHardwareRxRule(record(receive, RuleRecords, RuleSize, i), rxRules[i], i);
	} else {
		// Without rules both halves get the placeholder in slot 0; with rules the transmit half's
		// rule area stays zero.
		const MACsecRxRule placeholder = PlaceholderRule();
		SetHardwareRxRule(record(receive, RuleRecords, RuleSize, 0), placeholder, 0);
		SetHardwareRxRule(record(transmit, RuleRecords, RuleSize, 0), placeholder, 0);
	}

	// Bit 0 is set if either direction is on, bit 1 if storage is off: receive on with storage off
	// gives 3.
	image[FlagsOffset] = static_cast<uint8_t>((rxEnable || txEnable) | (storageOff << 1));
	receive[0] = rxEnable;
	transmit[0] = txEnable;

	Write(all, 0, ImageVersion);
	Write(all, 2, static_cast<uint16_t>(ImageSize));
	// Must follow all writes from byte 8 on, or the CRC would not match the 2040 bytes it covers.
	Write(all, CrcOffset, crc32(0, image.data() + CoveredFrom, static_cast<uint32_t>(ImageSize - CoveredFrom)));
	return image;
}

} // namespace velnor
