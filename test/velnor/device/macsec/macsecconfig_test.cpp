/*
 * Checks how a MACsecConfig takes in associations, SecYs and rules, and the exact bytes it
 * serialises them to. Additions go in dependency order: an SA first, then a SecY that names it by
 * index, then a receive rule that names the SecY. The image is 2048 bytes, with a 12-byte header
 * followed by a receive half and a transmit half of the same layout, and the offset helpers below
 * locate records in it. TakeEventTypes hands over the events raised since it was last called, so
 * each use covers just the steps before it.
 */
#include "test/velnor/platform/posix/pivotdtesting.h"
#include "velnor/device/macsec/macsecconfig.h"

#include <functional>
#include <gtest/gtest.h>
#include <numeric>
#include <zlib.h>

namespace velnor {
namespace {

using Bytes = std::vector<uint8_t>;
using Type = APIEvent::Type;
using velnor::testing::ResetEvents;
using velnor::testing::TakeEventTypes;

// Where the records lie in the image.
constexpr size_t Receive = 12;
// A half takes 636 bytes, up to the end of its four SA records at 316 + 4 * 80, so the second one
// starts at 12 + 636 = 648.
constexpr size_t Transmit = 648;
// In this and the next four helpers, half is Receive or Transmit and each array starts where the
// one before it ends. Two rules of 88 bytes after the first 4 bytes end at 180, where the maps
// begin; rule(Transmit, 1) is 648 + 4 + 88 = 740.
size_t rule(size_t half, size_t i) { return half + 4 + 88 * i; }
size_t map(size_t half, size_t i) { return half + 180 + 20 * i; }
size_t secY(size_t half, size_t i) { return half + 220 + 24 * i; }
size_t channel(size_t half, size_t i) { return half + 268 + 24 * i; }
// The index is not checked here or in the other helpers; 4 would already point past the half.
size_t sa(size_t half, size_t j) { return half + 316 + 80 * j; }

// The range must lie inside the source. It also cuts a field out of a record, and then from counts
// from the start of that record.
Bytes slice(const Bytes& image, size_t from, size_t size) {
	return Bytes(image.begin() + long(from), image.begin() + long(from + size));
}

// The hardware record of the rule that matches everything.
Bytes placeholderRecord() {
	// The end iterators are exclusive: 0xFF fills bytes 1 to 66 and 68 to 78, while byte 67 stays
	// zero. Byte 87, the last one, is 1 as in the other records that are in use.
	Bytes record(88, 0);
	std::fill(record.begin() + 1, record.begin() + 67, 0xFF);
	std::fill(record.begin() + 68, record.begin() + 79, 0xFF);
	record[79] = 1;
	record[80] = 1;
	record[87] = 1;
	return record;
}

// Key, hash key and salt start 0x40 and 0x60 apart, so their values do not overlap within one SA
// and a field written to the wrong place shows up. The association number is left at its default.
MACsecTxSa txSa(uint8_t seed) {
	MACsecTxSa made;
	std::iota(made.key.begin(), made.key.end(), seed);
	std::iota(made.hashKey.begin(), made.hashKey.end(), uint8_t(seed + 0x40));
	std::iota(made.salt.begin(), made.salt.end(), uint8_t(seed + 0x60));
	made.ssci = 0x11223344u + seed;
	made.nextPn = 0x0102030405060708ull + seed;
	return made;
}

MACsecRxSa rxSa(uint8_t an, uint8_t seed) {
	MACsecRxSa made;
	// Assigning through a base reference fills the fields shared with a transmit SA and leaves the
	// receive SA's own ones alone.
	static_cast<MACsecTxSa&>(made) = txSa(seed);
	made.an = an;
	return made;
}

// Reads the checksum in bytes 4 to 7, low byte first, whatever the byte order of the host.
uint32_t imageCrc(const Bytes& image) {
	return uint32_t(image[4]) | uint32_t(image[5]) << 8 | uint32_t(image[6]) << 16 | uint32_t(image[7]) << 24;
}

class MACsecConfigTest : public ::testing::Test {
protected:
	// The event list is shared by the whole process, so events of an earlier test would otherwise
	// appear in this one's expectations.
	void SetUp() override { ResetEvents(); }
	MACsecConfig config{DeviceType(DeviceType::ZelkSelk2)};
};

TEST_F(MACsecConfigTest, LimitsComeFromTheDeviceType) {
	for (const auto type : {DeviceType::ZelkSelk2, DeviceType::ZelkQuarn, DeviceType::ZelkSelk3}) {
		const MACsecConfig supported{DeviceType(type)};
		EXPECT_TRUE(supported);
		EXPECT_EQ(supported.getMaxNumSecY(), 2);
		EXPECT_EQ(supported.getMaxNumSa(), 4);
		EXPECT_EQ(supported.getMaxNumRule(), 2);
		EXPECT_EQ(supported.getBinIndex(), 0);
		EXPECT_EQ(supported.getType(), DeviceType(type));
	}
	EXPECT_TRUE(TakeEventTypes().empty());
}

TEST_F(MACsecConfigTest, AnUnsupportedTypeRefusesEveryAdditionButStillSerialises) {
	MACsecConfig unsupported{DeviceType(DeviceType::ArvexKIRO3)};
	EXPECT_FALSE(unsupported);
	EXPECT_EQ(unsupported.getMaxNumSecY() + unsupported.getMaxNumSa() + unsupported.getMaxNumRule(), 0);
	EXPECT_EQ(unsupported.addTxSa(txSa(1)), -1);
	EXPECT_EQ(unsupported.addRxSa(rxSa(0, 1)), -1);
	EXPECT_EQ(unsupported.addRxSecY({}, 0), -1);
	EXPECT_EQ(unsupported.addTxSecY({}, 0), -1);
	EXPECT_EQ(unsupported.addRxRule({}, 0), -1);
	// MACsecNotSupported comes once, ahead of one event for each of the five additions. A refused
	// rule is reported as SALimitExceeded, since it shares that type with the associations.
	EXPECT_EQ(TakeEventTypes(),
	          (std::vector<Type>{Type::MACsecNotSupported, Type::SALimitExceeded, Type::SALimitExceeded,
	                             Type::SecYLimitExceeded, Type::SecYLimitExceeded, Type::SALimitExceeded}));

	unsupported.setRxEnable(true);
	const Bytes image = unsupported.serialize();
	ASSERT_EQ(image.size(), 2048u);
	// Bytes 2 and 3 read 0x0800 with the low byte first, which is 2048, the size of the image.
	EXPECT_EQ(slice(image, 0, 4), (Bytes{1, 0, 0x00, 0x08}));
	EXPECT_EQ(image[8], 1);
	EXPECT_EQ(image[Receive], 1);
	EXPECT_EQ(slice(image, rule(Receive, 0), 88), placeholderRecord());
	EXPECT_EQ(slice(image, rule(Transmit, 0), 88), placeholderRecord());
}

TEST_F(MACsecConfigTest, AnEmptyConfigurationIsTheHeaderAndThePlaceholderRule) {
	const Bytes image = config.serialize();
	ASSERT_EQ(image.size(), 2048u);
	Bytes expected(2048, 0);
	expected[0] = 1;
	expected[3] = 0x08;
	const Bytes placeholder = placeholderRecord();
	std::copy(placeholder.begin(), placeholder.end(), expected.begin() + long(rule(Receive, 0)));
	std::copy(placeholder.begin(), placeholder.end(), expected.begin() + long(rule(Transmit, 0)));
	// The checksum must be computed last, once the rules are in place, as it covers the 2040 bytes
	// from 8 to the end. The header bytes before it, and the checksum itself, lie outside that
	// range.
	const uint32_t crc = ::crc32(0, expected.data() + 8, 2040);
	for (int i = 0; i < 4; ++i)
		expected[4 + i] = uint8_t(crc >> (8 * i));
	EXPECT_EQ(image, expected);
}

TEST_F(MACsecConfigTest, TheCrcCoversEveryByteFromEightOn) {
	Bytes image = config.serialize();
	EXPECT_EQ(imageCrc(image), ::crc32(0, image.data() + 8, 2040));
	config.setStorage(false);
	const Bytes stored = config.serialize();
	// Byte 8 is 0 in a new configuration and 1 once receive is enabled; turning storage off by
	// itself makes it 2.
	EXPECT_EQ(stored[8], 2);
	EXPECT_NE(imageCrc(stored), imageCrc(image));
	EXPECT_EQ(imageCrc(stored), ::crc32(0, stored.data() + 8, 2040));
	config.setStorage(true);
	EXPECT_EQ(config.serialize(), image);
}

TEST_F(MACsecConfigTest, ReceiveAssociationsFillTheSlotOfTheirNumber) {
	// The return value is the slot, which for a receive SA is its association number and not the
	// order of adding: the first one added lands in slot 3.
	EXPECT_EQ(config.addRxSa(rxSa(3, 1)), 3);
	// Slots 0 to 2 exist but are free, and stay free for their own numbers.
	EXPECT_FALSE(config.getRxSa(0).inUse);
	EXPECT_EQ(config.addRxSa(rxSa(0, 2)), 0);
	EXPECT_TRUE(config.getRxSa(0).inUse);
	// A taken slot and a number beyond the limit are refused and change nothing.
	EXPECT_EQ(config.addRxSa(rxSa(3, 9)), -1);
	EXPECT_EQ(config.addRxSa(rxSa(4, 9)), -1);
	// The key still starts with seed 1 of the first addition, not with the 9 of the refused one.
	EXPECT_EQ(config.getRxSa(3).key[0], 1);
	EXPECT_EQ(TakeEventTypes(), (std::vector<Type>{Type::SALimitExceeded, Type::SALimitExceeded}));

	const Bytes image = config.serialize();
	// A slot that exists but is not in use carries its number alone.
	Bytes free(80, 0);
	free[0] = 1;
	EXPECT_EQ(slice(image, sa(Receive, 1), 80), free);
	const Bytes used = slice(image, sa(Receive, 3), 80);
	// The expected fields come from the same seed as the SA in slot 3. They follow the slot number
	// without gaps: key from 1, hash key from 33, salt from 49, then the SSCI from 61.
	const MACsecTxSa stored = txSa(1);
	EXPECT_EQ(used[0], 3);
	EXPECT_EQ(slice(used, 1, 32), Bytes(stored.key.begin(), stored.key.end()));
	EXPECT_EQ(slice(used, 33, 16), Bytes(stored.hashKey.begin(), stored.hashKey.end()));
	EXPECT_EQ(slice(used, 49, 12), Bytes(stored.salt.begin(), stored.salt.end()));
	// The SSCI is 0x11223344 + 1 = 0x11223345, stored low byte first.
	EXPECT_EQ(slice(used, 61, 4), (Bytes{0x45, 0x33, 0x22, 0x11}));
	EXPECT_EQ(used[65], 0) << "a receive SA carries no association number";
	EXPECT_EQ(slice(used, 66, 8), (Bytes{0x09, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
	EXPECT_EQ(used[79], 1);
}

TEST_F(MACsecConfigTest, AdditionsAreCheckedAgainstTheLimitsAndTheIndexes) {
	EXPECT_EQ(config.addRxSecY({}, 0), -1) << "no receive SA yet";
	EXPECT_EQ(config.addRxRule({}, 0), -1) << "no receive SecY to record it for";
	for (uint8_t i = 0; i < 4; ++i)
		EXPECT_EQ(config.addTxSa(txSa(i)), i);
	EXPECT_EQ(config.addTxSa(txSa(9)), -1);
	EXPECT_EQ(config.addTxSecY({}, 4), -1);
	// The second argument is the SA index and the result is the index of the new SecY, so SA 3
	// gives SecY 0. Two SecYs fill the limit, and the third addition is refused although SA 0
	// exists.
	EXPECT_EQ(config.addTxSecY({}, 3), 0);
	EXPECT_EQ(config.addTxSecY({}, 0), 1);
	EXPECT_EQ(config.addTxSecY({}, 0), -1);
	EXPECT_EQ(TakeEventTypes(), (std::vector<Type>{Type::InvalidSAIndex, Type::SecYLimitExceeded,
	                                               Type::SALimitExceeded, Type::InvalidSAIndex,
	                                               Type::SecYLimitExceeded}));

	EXPECT_EQ(config.addRxSa(rxSa(0, 0)), 0);
	EXPECT_EQ(config.addRxSecY({}, 0), 0);
	// SecY 1 does not exist, which is reported as SecYLimitExceeded, while the third rule further
	// down raises SALimitExceeded.
	EXPECT_EQ(config.addRxRule({}, 1), -1);
	EXPECT_EQ(config.addRxRule({}, 0), 0);
	EXPECT_EQ(config.addRxRule({}, 0), 1);
	EXPECT_EQ(config.addRxRule({}, 0), -1);
	EXPECT_EQ(TakeEventTypes(), (std::vector<Type>{Type::SecYLimitExceeded, Type::SALimitExceeded}));

	// By now there are one receive SA and SecY, four transmit SAs and two transmit SecYs. The
	// first four cases therefore use the first index past the end, such as SA 4 of 0 to 3. The
	// SecY is the first argument and the SA the second.
	struct Case {
		const char* name;
		std::function<bool()> call;
		Type event;
	};
	const Case cases[] = {
	    {"receive SecY", [&] { return config.setRxSaIndex(1, 0); }, Type::InvalidSecYIndex},
	    {"receive SA", [&] { return config.setRxSaIndex(0, 1); }, Type::InvalidSAIndex},
	    {"transmit SecY", [&] { return config.setTxSaIndex(2, 0); }, Type::InvalidSecYIndex},
	    {"transmit SA", [&] { return config.setTxSaIndex(0, 4); }, Type::InvalidSAIndex},
	    {"receive rekey SecY", [&] { return config.enableRxRekey(5, 0); }, Type::InvalidSecYIndex},
	    {"transmit rekey SA", [&] { return config.enableTxRekey(0, 7); }, Type::InvalidSAIndex},
	    {"receive rekey index SA", [&] { return config.setRxSaRekeyIndex(0, 2); }, Type::InvalidSAIndex},
	    {"transmit rekey index SecY", [&] { return config.setTxSaRekeyIndex(9, 0); }, Type::InvalidSecYIndex},
	};
	// Comparing whole images at the end catches a refused call that changed any serialised field.
	const Bytes before = config.serialize();
	for (const auto& entry : cases) {
		SCOPED_TRACE(entry.name);
		EXPECT_FALSE(entry.call());
		EXPECT_EQ(TakeEventTypes(), std::vector<Type>{entry.event});
	}
	// Disabling rekey on a missing SecY is reported as a warning, so the events are fetched whole
	// here to check their severity as well as their type.
	config.disableRxRekey(3);
	config.disableTxRekey(3);
	std::vector<APIEvent> warnings;
	EventManager::GetInstance().get(warnings);
	ASSERT_EQ(warnings.size(), 2u);
	for (const auto& warning : warnings) {
		EXPECT_EQ(warning.getType(), Type::InvalidSecYIndex);
		EXPECT_EQ(warning.getSeverity(), APIEvent::Severity::Warning);
	}
	EXPECT_EQ(config.serialize(), before) << "a failed operation changes nothing";
}

TEST_F(MACsecConfigTest, SecYsWriteTheirRecordsMapsAndChannels) {
	ASSERT_EQ(config.addRxSa(rxSa(0, 0x10)), 0);
	ASSERT_EQ(config.addRxSa(rxSa(1, 0x20)), 1);
	ASSERT_EQ(config.addTxSa(txSa(0x30)), 0);
	MACsecTxSa numbered = txSa(0x40);
	numbered.an = 3;
	ASSERT_EQ(config.addTxSa(numbered), 1);
	// The fields mostly get different values, so that two of them swapped in the record would be
	// noticed.
	MACsecRxSecY rx;
	rx.enabled = 1;
	rx.validateFrames = 2;
	rx.replayProtect = 3;
	rx.cipher = 1;
	rx.confidentialityOffset = 5;
	rx.secTagOffset = 6;
	rx.icvLength = 7;
	rx.replayWindow = 0xA1A2A3A4;
	rx.controlledPort = 9;
	rx.sci = 0x1112131415161718;
	// This SecY uses SA 1 and the transmit one SA 0, which the channel records below have to
	// reflect.
	ASSERT_EQ(config.addRxSecY(rx, 1), 0);
	MACsecTxSecY tx;
	tx.enabled = 1;
	tx.cipher = 3;
	tx.confidentialityOffset = 4;
	tx.secTagOffset = 5;
	tx.icvLength = 6;
	tx.secTagVersion = 7;
	tx.includeSci = 1;
	tx.singleCopyBroadcast = 1;
	tx.encrypt = 1;
	tx.mtu = 0x05DC;
	tx.controlledPort = 8;
	tx.transmitMode = 9;
	tx.sci = 0x2122232425262728;
	ASSERT_EQ(config.addTxSecY(tx, 0), 0);
	MACsecRxRule picked;
	picked.destinationMac = {1, 2, 3, 4, 5, 6};
	picked.etherType = 0x88E5;
	picked.label1 = 0xB1B2B3B4;
	picked.priority = 0x65;
	picked.dropMatched = 0x81;
	ASSERT_EQ(config.addRxRule(picked, 0), 0);
	config.setRxEnable(true);
	config.setTxEnable(true);
	EXPECT_TRUE(TakeEventTypes().empty());

	const Bytes image = config.serialize();
	EXPECT_EQ(image[8], 1);
	EXPECT_EQ(image[Receive], 1);
	EXPECT_EQ(image[Transmit], 1);
	// Byte 0 is the record number and the last byte marks it as in use. Fields of several bytes
	// are stored low byte first: the replay window 0xA1A2A3A4 appears as A4, A3, A2, A1 from byte
	// 8.
	EXPECT_EQ(slice(image, secY(Receive, 0), 24),
	          (Bytes{0, 1, 2, 3, 1, 5, 6, 7, 0xA4, 0xA3, 0xA2, 0xA1, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
	EXPECT_EQ(slice(image, map(Receive, 0), 20), (Bytes{0, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 0, 9, 0, 0,
	                                                    0, 0, 0, 0, 0, 0, 1}));
	// SA 1 is odd, without rekey: both slots name it and slot B is in use.
	EXPECT_EQ(slice(image, channel(Receive, 0), 24), (Bytes{0, 0, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 1, 1,
	                                                        0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}));
	EXPECT_EQ(slice(image, secY(Receive, 1), 24), Bytes(24, 0));

	// The flags includeSci, singleCopyBroadcast and encrypt share byte 14. With all three set it
	// is 0b10101, so this checks the bits used but not which flag owns which. The MTU 0x05DC
	// follows as DC, 05.
	EXPECT_EQ(slice(image, secY(Transmit, 0), 24), (Bytes{0, 1, 0, 0, 3, 4, 5, 0, 0, 0, 0, 0, 6, 7, 0b10101, 0xDC, 0x05,
	                                                      0, 0, 0, 0, 0, 0, 1}));
	EXPECT_EQ(slice(image, map(Transmit, 0), 20), (Bytes{0, 0x28, 0x27, 0x26, 0x25, 0x24, 0x23, 0x22, 0x21, 0, 8, 0, 9,
	                                                     0, 0, 0, 0, 0, 0, 1}));
	EXPECT_EQ(slice(image, channel(Transmit, 0), 24), (Bytes{0, 0, 0x28, 0x27, 0x26, 0x25, 0x24, 0x23, 0x22, 0x21, 0, 1,
	                                                         1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
	const Bytes txRecord = slice(image, sa(Transmit, 1), 80);
	// Byte 0 is the slot and byte 65 the association number; the two differ here because a
	// transmit SA takes the next free slot whatever its number.
	EXPECT_EQ(txRecord[0], 1);
	EXPECT_EQ(txRecord[65], 3) << "its association number";
	EXPECT_EQ(txRecord[79], 1);

	// The rule in record 0 of the receive half; the transmit half has none.
	Bytes record(88, 0);
	std::copy(picked.destinationMac.begin(), picked.destinationMac.end(), record.begin() + 1);
	record[25] = 0xE5;
	record[26] = 0x88;
	record[32] = 0xB4;
	record[33] = 0xB3;
	record[34] = 0xB2;
	record[35] = 0xB1;
	record[65] = 0x65;
	record[81] = 0x81;
	record[87] = 1;
	EXPECT_EQ(slice(image, rule(Receive, 0), 88), record);
	EXPECT_EQ(slice(image, rule(Receive, 1), 88), Bytes(88, 0));
	// An empty configuration puts a placeholder rule in both halves. Here the transmit half has
	// none either, although the one rule added was for receive.
	EXPECT_EQ(slice(image, rule(Transmit, 0), 88), Bytes(88, 0));
	EXPECT_EQ(imageCrc(image), ::crc32(0, image.data() + 8, 2040));
}

// An even SA goes to slot A and an odd one to slot B, in bytes 10 and 11; bytes 12 and 13 say
// which slots are in use and byte 14 whether rekey is on. SA 3 rekeying to SA 0 thus gives 0, 3,
// 1, 1, 1: the rekey SA takes the slot of the other parity, and both are in use.
TEST_F(MACsecConfigTest, ReceiveChannelSlotsFollowTheParityOfTheSaAndTheRekey) {
	struct Case {
		bool rekey;
		uint8_t sa;
		uint8_t rekeySa;
		Bytes slots; // channel bytes 10-15
	};
	const Case cases[] = {
	    {false, 2, 3, {2, 3, 1, 0, 0, 0}},
	    {false, 3, 0, {3, 3, 0, 1, 0, 1}},
	    {true, 2, 1, {2, 1, 1, 1, 1, 1}},
	    {true, 3, 0, {0, 3, 1, 1, 1, 0}},
	};
	for (const auto& entry : cases) {
		SCOPED_TRACE(::testing::Message() << entry.rekey << " " << int(entry.sa));
		// Without clearing, the slots would still be taken and adding the same association numbers
		// again would fail.
		config.clear();
		for (uint8_t an = 0; an < 4; ++an)
			ASSERT_EQ(config.addRxSa(rxSa(an, an)), an);
		ASSERT_EQ(config.addRxSecY({}, entry.sa), 0);
		if (entry.rekey) {
			ASSERT_TRUE(config.enableRxRekey(0, entry.rekeySa));
		} else {
			// This records the rekey SA without switching rekey on. In the first case its number 3
			// still appears in slot B, but that slot is not marked as in use.
			ASSERT_TRUE(config.setRxSaRekeyIndex(0, entry.rekeySa));
		}
		EXPECT_EQ(slice(config.serialize(), channel(Receive, 0) + 10, 6), entry.slots);
	}
	// Rekey off again: the record is the one without rekey.
	config.disableRxRekey(0);
	// The loop's last case is still in place, SA 3 with rekey SA 0, so the bytes must equal those
	// of the second case.
	EXPECT_EQ(slice(config.serialize(), channel(Receive, 0) + 10, 6), (Bytes{3, 3, 0, 1, 0, 1}));
	config.setTxEnable(true);
	EXPECT_TRUE(TakeEventTypes().empty());
}

// In each direction, the SAs that a 16-byte cipher's SecY uses (and its rekey SA while rekey is on) repeat the
// first half of their key areas; the other SAs keep their 32 bytes.
TEST_F(MACsecConfigTest, SixteenByteCiphersRepeatTheFirstHalfOfTheKeys) {
	struct Direction {
		const char* name;
		size_t half;
		// An ASSERT needs a function returning void. A failing one leaves the lambda alone, so the
		// test goes on to serialise what was built.
		std::function<void(uint8_t cipher, bool rekey)> build;
	};
	const Direction directions[] = {
	    {"receive", Receive,
	     [&](uint8_t cipher, bool rekey) {
		     // The seeds step by 0x10, so the 32-byte keys of the four SAs all start differently,
		     // and the check can derive a key from its slot number.
		     for (uint8_t an = 0; an < 4; ++an)
			     ASSERT_EQ(config.addRxSa(rxSa(an, uint8_t(0x10 * an))), an);
		     MACsecRxSecY secYOf;
		     secYOf.cipher = cipher;
		     ASSERT_EQ(config.addRxSecY(secYOf, 1), 0);
		     if (rekey) {
			     ASSERT_TRUE(config.enableRxRekey(0, 2));
		     }
	     }},
	    {"transmit", Transmit,
	     [&](uint8_t cipher, bool rekey) {
		     for (uint8_t i = 0; i < 4; ++i)
			     ASSERT_EQ(config.addTxSa(txSa(uint8_t(0x10 * i))), i);
		     MACsecTxSecY secYOf;
		     secYOf.cipher = cipher;
		     ASSERT_EQ(config.addTxSecY(secYOf, 1), 0);
		     if (rekey) {
			     ASSERT_TRUE(config.enableTxRekey(0, 2));
		     }
	     }},
	};
	for (const auto& direction : directions) {
		for (const uint8_t cipher : {0, 1, 2, 3}) {
			for (const bool rekey : {false, true}) {
				SCOPED_TRACE(::testing::Message() << direction.name << " " << int(cipher) << " " << rekey);
				config.clear();
				direction.build(cipher, rekey);
				const Bytes image = config.serialize();
				// Ciphers 0 and 2 take 16-byte keys, 1 and 3 take 32-byte keys.
				const bool shortKeys = cipher == 0 || cipher == 2;
				for (uint8_t j = 0; j < 4; ++j) {
					const Bytes key = slice(image, sa(direction.half, j) + 1, 32);
					// SA 1 belongs to the SecY and SA 2 is its rekey SA, which counts while rekey
					// is on. With cipher 0, the area of SA 1 holds 0x10 to 0x1F twice instead of
					// 0x10 to 0x2F.
					const bool repeated = shortKeys && (j == 1 || (rekey && j == 2));
					const auto original = txSa(uint8_t(0x10 * j)).key;
					Bytes expected(original.begin(), original.end());
					if (repeated) {
						std::copy(expected.begin(), expected.begin() + 16, expected.begin() + 16);
					}
					EXPECT_EQ(key, expected) << int(j);
				}
			}
		}
	}
}

TEST_F(MACsecConfigTest, ClearReturnsToANewConfiguration) {
	// Taken before anything is added, as the reference for the cleared state. Storage and receive
	// enable are changed as well, so that clear has to restore settings and not just empty the
	// lists.
	const Bytes fresh = config.serialize();
	ASSERT_EQ(config.addTxSa(txSa(1)), 0);
	ASSERT_EQ(config.addTxSecY({}, 0), 0);
	config.setRxEnable(true);
	config.setStorage(false);
	config.clear();
	EXPECT_EQ(config.serialize(), fresh);
	EXPECT_EQ(config.addTxSecY({}, 0), -1) << "the SAs went too";
	// The limits follow from the device type, so clearing the contents leaves them as they were.
	EXPECT_EQ(config.getMaxNumSa(), 4);
}

} // namespace
} // namespace velnor
