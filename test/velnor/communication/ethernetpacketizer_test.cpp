/*
 * Tests both directions of the Ethernet carrier. Downwards, inputDown gathers writes into numbered
 * transfers, and outputDown hands them over as frames and leaves the queue empty. Upwards, inputUp
 * filters a received frame, joins pieces by their number and returns whether bytes are waiting,
 * and outputUp takes those bytes. A frame starts with a 24-byte header: two addresses, type, four
 * fixed bytes, payload length, transfer number, flags and 0x01. Flag 0x01 marks the first piece
 * and 0x02 the last, so 0x03 is a whole transfer and 0x00 a middle piece.
 */
#include "velnor/communication/ethernetpacketizer.h"
#include "velnor/communication/macprefix.h"

#include <gtest/gtest.h>
#include <numeric>

namespace velnor {
namespace {

using Bytes = std::vector<uint8_t>;
using MAC = EthernetPacketizer::MACAddress;

constexpr MAC HostMAC{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr MAC DeviceMAC{0x0A, 0x0B, 0x0C, 0x12, 0x34, 0x56};
// Shares its first three bytes with DeviceMAC, so a filter that compared only the prefix would let
// it through.
constexpr MAC OtherMAC{0x0A, 0x0B, 0x0C, 0x65, 0x43, 0x21};

// Multiples of 13 repeat modulo 256 after 256 bytes, so i >> 8 shifts each further block: index 0
// gives 0 and index 256 gives 1. Lost or swapped pieces then show up in a comparison, and the seed
// tells separate writes apart.
Bytes pattern(size_t size, uint8_t seed = 0) {
	Bytes bytes(size);
	for (size_t i = 0; i < size; ++i)
		bytes[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
	return bytes;
}

// A frame as a device sends it, written out byte by byte.
Bytes deviceFrame(uint16_t number, uint8_t flags, const Bytes& payload, MAC destination = HostMAC,
                  MAC source = DeviceMAC, uint16_t etherType = 0xCAB2) {
	// The header takes only the low sixteen bits, so a payload has to stay below 0x10000 bytes.
	const size_t length = payload.size();
	// Built without EthernetPacket, so that a mistake in its layout cannot cancel itself out. The
	// type goes high byte first, the length and number low byte first: 0x1234 becomes 34 12.
	Bytes frame = {destination[0], destination[1], destination[2], destination[3], destination[4], destination[5],
	               source[0],      source[1],      source[2],      source[3],      source[4],      source[5],
	               uint8_t(etherType >> 8), uint8_t(etherType), 0xAA, 0xAA, 0x55, 0x55, uint8_t(length),
	               uint8_t(length >> 8), uint8_t(number), uint8_t(number >> 8), flags, 0x01};
	frame.insert(frame.end(), payload.begin(), payload.end());
	return frame;
}

class EthernetPacketizerTest : public ::testing::Test {
protected:
	// The carrier plays the host: it sends from HostMAC to DeviceMAC and expects the reverse on
	// received frames.
	EthernetPacketizerTest() {
		carrier.localMac = HostMAC;
		carrier.remoteMac = DeviceMAC;
	}

	// Declared before carrier, whose callback appends to it; members are destroyed in reverse
	// order, so it outlives the carrier.
	std::vector<std::pair<APIEvent::Type, APIEvent::Severity>> events;
	EthernetPacketizer carrier{[this](APIEvent::Type type, APIEvent::Severity severity) {
		events.emplace_back(type, severity);
	}};
};

// The destination comes first, then the source. Host frames have type 0xCAB1, while deviceFrame
// uses 0xCAB2 for the other direction.
TEST_F(EthernetPacketizerTest, SendsOneFrameInTheCarrierLayout) {
	carrier.inputDown({0xAA, 0x1B, 0xA1, 0x44});
	const auto frames = carrier.outputDown();
	ASSERT_EQ(frames.size(), 1u);
	EXPECT_EQ(frames[0], (Bytes{0x0A, 0x0B, 0x0C, 0x12, 0x34, 0x56, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0xCA, 0xB1,
	                            0xAA, 0xAA, 0x55, 0x55, 0x04, 0x00, 0x00, 0x00, 0x03, 0x01, 0xAA, 0x1B, 0xA1, 0x44}));
	EXPECT_TRUE(carrier.outputDown().empty());
}

// A packet with nothing set still gives a full header, with payload length 0 and flags 0x03.
TEST(EthernetPacketTest, DefaultsSendFromTheMakersPrefixToBroadcast) {
	const EthernetPacketizer::EthernetPacket packet;
	const Bytes bytes = packet.getBytestream();
	ASSERT_EQ(bytes.size(), EthernetPacketizer::HeaderLength);
	EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12),
	          (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, MakerMACPrefix[0], MakerMACPrefix[1], MakerMACPrefix[2], 0xFF,
	                 0xFF, 0xFF}));
	EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.end()), (Bytes{0xCA, 0xB1, 0xAA, 0xAA, 0x55, 0x55, 0, 0, 0, 0, 0x03, 0x01}));
}

TEST(EthernetPacketTest, ReadsEveryFieldOfAReceivedFrame) {
	// 0xF4 sets bits outside the two flags. In the resulting 0xF6 the last-piece bit is set and
	// the first-piece bit is not, so the reader has to test single bits and ignore the rest.
	const EthernetPacketizer::EthernetPacket packet(deviceFrame(0x1234, 0x02 | 0xF4, {9, 8, 7}));
	EXPECT_FALSE(packet.decodeFailed);
	EXPECT_EQ(packet.destination, HostMAC);
	EXPECT_EQ(packet.source, DeviceMAC);
	EXPECT_EQ(packet.etherType, 0xCAB2);
	EXPECT_EQ(packet.header, 0xAAAA5555u);
	EXPECT_EQ(packet.payloadLength, 3);
	EXPECT_EQ(packet.sequence, 0x1234);
	EXPECT_FALSE(packet.isFirst);
	EXPECT_TRUE(packet.isLast);
	EXPECT_EQ(packet.payload, (Bytes{9, 8, 7}));

	// One byte short of a header. A failed decode leaves the defaults in place, here the host's
	// own type, so decodeFailed has to be checked before the fields are used.
	const Bytes tooShort(23, 0x11);
	const EthernetPacketizer::EthernetPacket failed(tooShort);
	EXPECT_TRUE(failed.decodeFailed);
	EXPECT_EQ(failed.etherType, 0xCAB1);
	EXPECT_TRUE(failed.payload.empty());
}

struct FrameShape {
	size_t payload;
	uint8_t flags;
	uint16_t number;
};

// The expected frames are listed in sending order; pieces of one transfer share a number.
struct FragmentCase {
	const char* name;
	std::vector<size_t> writes; // sizes written before the frames are taken
	std::vector<FrameShape> frames;
};

class EthernetFragmentTest : public EthernetPacketizerTest, public ::testing::WithParamInterface<FragmentCase> {};

// All writes go in before outputDown is called, since taking the frames ends the transfer and
// later writes could no longer join it.
TEST_P(EthernetFragmentTest, CutsWritesIntoNumberedPieces) {
	Bytes sent;
	for (size_t i = 0; i < GetParam().writes.size(); ++i) {
		const Bytes bytes = pattern(GetParam().writes[i], uint8_t(i));
		sent.insert(sent.end(), bytes.begin(), bytes.end());
		carrier.inputDown(bytes);
	}
	const auto frames = carrier.outputDown();
	ASSERT_EQ(frames.size(), GetParam().frames.size());
	Bytes payloads;
	for (size_t i = 0; i < frames.size(); ++i) {
		const auto& expected = GetParam().frames[i];
		const auto& frame = frames[i];
		ASSERT_EQ(frame.size(), 24 + expected.payload) << "frame " << i;
		// The shift binds tighter than the |, so this puts the low byte first.
		EXPECT_EQ(frame[18] | frame[19] << 8, int(expected.payload)) << "frame " << i;
		EXPECT_EQ(frame[20] | frame[21] << 8, expected.number) << "frame " << i;
		EXPECT_EQ(frame[22], expected.flags) << "frame " << i;
		EXPECT_EQ(frame[23], 0x01) << "frame " << i;
		payloads.insert(payloads.end(), frame.begin() + 24, frame.end());
	}
	EXPECT_EQ(payloads, sent);
}

// A frame carries up to 1490 payload bytes. A later write joins the last waiting piece only if it
// fits there whole: 1500 leaves a piece of 10, and 10 + 1480 = 1490 fills it under number 0. 1000
// + 1000 does not fit, so the second write becomes transfer 1 instead of being cut. Only a write
// above 1490 is split: 3000 = 1490 + 1490 + 20, with flags 0x01, 0x00 and 0x02.
INSTANTIATE_TEST_SUITE_P(
    Writes, EthernetFragmentTest,
    ::testing::Values(FragmentCase{"OneSmall", {100}, {{100, 0x03, 0}}},
                      FragmentCase{"ThreePieces", {3000}, {{1490, 0x01, 0}, {1490, 0x00, 0}, {20, 0x02, 0}}},
                      FragmentCase{"ExactlyOneFrame", {1490}, {{1490, 0x03, 0}}},
                      FragmentCase{"OneByteOver", {1491}, {{1490, 0x01, 0}, {1, 0x02, 0}}},
                      FragmentCase{"SmallWritesShareAFrame", {100, 100, 100}, {{300, 0x03, 0}}},
                      FragmentCase{"SecondDoesNotFit", {1000, 1000}, {{1000, 0x03, 0}, {1000, 0x03, 1}}},
                      FragmentCase{"FillsTheLastPiece", {1500, 1480}, {{1490, 0x01, 0}, {1490, 0x02, 0}}},
                      FragmentCase{"LargeAfterSmall", {10, 2000}, {{10, 0x03, 0}, {1490, 0x01, 1}, {510, 0x02, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both writes together would fit one frame, so the new number shows that taking the frames closed
// the first transfer.
TEST_F(EthernetPacketizerTest, NextWriteAfterTakingTheFramesGetsTheNextNumber) {
	carrier.inputDown(pattern(100));
	carrier.outputDown();
	carrier.inputDown(pattern(100));
	const auto frames = carrier.outputDown();
	ASSERT_EQ(frames.size(), 1u);
	EXPECT_EQ(frames[0][20], 1);
}

TEST_F(EthernetPacketizerTest, PacketNumberWrapsAfter65536Transfers) {
	// These transfers use the numbers 0 to 0xFFFE and leave 0xFFFF for the next one.
	for (int transfer = 0; transfer < 65535; ++transfer) {
		carrier.inputDown({0x00});
		carrier.outputDown();
	}
	// Large enough for two pieces, which must both carry 0xFFFF: the number advances per transfer,
	// not per frame.
	carrier.inputDown(pattern(2000));
	auto frames = carrier.outputDown();
	ASSERT_EQ(frames.size(), 2u);
	for (const auto& frame : frames)
		EXPECT_EQ(Bytes(frame.begin() + 20, frame.begin() + 22), (Bytes{0xFF, 0xFF}));
	carrier.inputDown({0x00});
	frames = carrier.outputDown();
	ASSERT_EQ(frames.size(), 1u);
	EXPECT_EQ(Bytes(frames[0].begin() + 20, frames[0].begin() + 22), (Bytes{0x00, 0x00}));
}

struct FilterCase {
	const char* name;
	Bytes frame;
	// Turns off the check of the source address, but none of the others.
	bool anySource;
	bool accepted;
};

class EthernetFilterTest : public EthernetPacketizerTest, public ::testing::WithParamInterface<FilterCase> {};

// The bytes are read after a refusal as well, so a frame that is turned down but still leaves data
// behind fails.
TEST_P(EthernetFilterTest, TakesOnlyDeviceFramesForThisHost) {
	carrier.acceptAnySource = GetParam().anySource;
	EXPECT_EQ(carrier.inputUp(GetParam().frame), GetParam().accepted);
	const Bytes expected = GetParam().accepted ? Bytes{1, 2, 3} : Bytes{};
	EXPECT_EQ(carrier.outputUp(), expected);
}

// The rows with a wrong type, destination or source change just that one field of an accepted
// frame, so each check is tested alone. The 23-byte frame has anySource on, so the source check
// cannot be what rejects it.
INSTANTIATE_TEST_SUITE_P(
    Frames, EthernetFilterTest,
    ::testing::Values(
        FilterCase{"FromTheDevice", deviceFrame(0, 0x03, {1, 2, 3}), false, true},
        FilterCase{"BroadcastFromTheDevice",
                   deviceFrame(0, 0x03, {1, 2, 3}, EthernetPacketizer::Broadcast), false, true},
        FilterCase{"HostEtherType", deviceFrame(0, 0x03, {1, 2, 3}, HostMAC, DeviceMAC, 0xCAB1), false, false},
        FilterCase{"OtherEtherType", deviceFrame(0, 0x03, {1, 2, 3}, HostMAC, DeviceMAC, 0x0800), false, false},
        FilterCase{"ToAnotherHost", deviceFrame(0, 0x03, {1, 2, 3}, OtherMAC), false, false},
        FilterCase{"FromAnotherDevice", deviceFrame(0, 0x03, {1, 2, 3}, HostMAC, OtherMAC), false, false},
        FilterCase{"FromAnyDeviceWhenAllowed", deviceFrame(0, 0x03, {1, 2, 3}, HostMAC, OtherMAC), true, true},
        FilterCase{"ShorterThanTheHeader", Bytes(23, 0xCA), true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EthernetPacketizerTest, EthernetPaddingIsNotDelivered) {
	Bytes frame = deviceFrame(0, 0x03, {0xAA, 0x1B, 0xA1, 0x44});
	// Ethernet fills short frames up to 60 bytes, not counting the check sequence. Here 28 bytes
	// grow to 60, and the payload length of 4 must decide what is delivered, not the frame size.
	frame.resize(60, 0x00);
	EXPECT_TRUE(carrier.inputUp(frame));
	EXPECT_EQ(carrier.outputUp(), (Bytes{0xAA, 0x1B, 0xA1, 0x44}));
}

// Nothing is waiting until the last piece arrives, so the first two calls return false although
// their bytes are kept.
TEST_F(EthernetPacketizerTest, JoinsThePiecesOfATransfer) {
	EXPECT_FALSE(carrier.inputUp(deviceFrame(7, 0x01, {1, 2})));
	EXPECT_FALSE(carrier.inputUp(deviceFrame(7, 0x00, {3})));
	EXPECT_TRUE(carrier.inputUp(deviceFrame(7, 0x02, {4, 5})));
	EXPECT_EQ(carrier.outputUp(), (Bytes{1, 2, 3, 4, 5}));
}

TEST_F(EthernetPacketizerTest, APieceOfAnotherTransferDropsTheOneUnderWay) {
	EXPECT_FALSE(carrier.inputUp(deviceFrame(7, 0x01, {1, 2})));
	EXPECT_FALSE(carrier.inputUp(deviceFrame(8, 0x00, {3})));
	// The piece numbered 8 has already discarded transfer 7, so its own last piece finds nothing
	// to complete.
	EXPECT_FALSE(carrier.inputUp(deviceFrame(7, 0x02, {4, 5})));
	EXPECT_TRUE(carrier.outputUp().empty());
	// A middle or last piece without a first one is dropped too; a whole
	// frame still arrives.
	EXPECT_FALSE(carrier.inputUp(deviceFrame(9, 0x02, {6})));
	EXPECT_TRUE(carrier.inputUp(deviceFrame(10, 0x03, {7})));
	EXPECT_EQ(carrier.outputUp(), (Bytes{7}));
}

// The bytes 1 and 2 of the unfinished transfer are never delivered; joining starts over with the
// new first piece.
TEST_F(EthernetPacketizerTest, ANewFirstPieceRestartsTheTransfer) {
	carrier.inputUp(deviceFrame(7, 0x01, {1, 2}));
	carrier.inputUp(deviceFrame(8, 0x01, {3}));
	EXPECT_TRUE(carrier.inputUp(deviceFrame(8, 0x02, {4})));
	EXPECT_EQ(carrier.outputUp(), (Bytes{3, 4}));
}

// The result of inputUp says whether bytes wait for outputUp, not whether this frame completed a
// transfer. Bytes already waiting must survive while later pieces are joined.
TEST_F(EthernetPacketizerTest, WholeFramesKeepWaitingWhileATransferIsUnderWay) {
	EXPECT_TRUE(carrier.inputUp(deviceFrame(1, 0x03, {1})));
	// Not taken yet: the pieces that follow still say bytes wait.
	EXPECT_TRUE(carrier.inputUp(deviceFrame(2, 0x01, {2})));
	EXPECT_TRUE(carrier.inputUp(deviceFrame(2, 0x02, {3})));
	EXPECT_EQ(carrier.outputUp(), (Bytes{1, 2, 3}));
}

TEST_F(EthernetPacketizerTest, ATransferPastTheLargestADeviceSendsIsDroppedOnce) {
	const Bytes piece(EthernetPacketizer::MaxPacketLength, 0x5A);
	EXPECT_FALSE(carrier.inputUp(deviceFrame(3, 0x01, piece)));
	// One piece more than the quotient already exceeds the limit. The extra 2 therefore adds a
	// further middle piece after the drop, and the last piece below follows as well, so a second
	// report would show up in events.
	const size_t pieces = EthernetPacketizer::MaxTransferLength / piece.size() + 2;
	for (size_t i = 1; i < pieces; ++i)
		EXPECT_FALSE(carrier.inputUp(deviceFrame(3, 0x00, piece)));
	EXPECT_FALSE(carrier.inputUp(deviceFrame(3, 0x02, piece)));
	EXPECT_TRUE(carrier.outputUp().empty());
	ASSERT_EQ(events.size(), 1u);
	EXPECT_EQ(events[0].first, APIEvent::Type::FailedToRead);

	// The drop must not affect later transfers: a new first piece is accepted as usual.
	EXPECT_FALSE(carrier.inputUp(deviceFrame(4, 0x01, {1})));
	EXPECT_TRUE(carrier.inputUp(deviceFrame(4, 0x02, {2})));
	EXPECT_EQ(carrier.outputUp(), (Bytes{1, 2}));
}

// The limit is inclusive: exactly MaxTransferLength bytes must arrive without an event.
TEST_F(EthernetPacketizerTest, ATransferOfTheLargestSizeArrivesWhole) {
	const Bytes sent = pattern(EthernetPacketizer::MaxTransferLength);
	// A second packetizer cuts the data into pieces, so the test does not build the flags and
	// numbers itself. Its events are ignored; only those of carrier are checked.
	EthernetPacketizer device([](APIEvent::Type, APIEvent::Severity) {});
	device.inputDown(sent);
	bool ready = false;
	// Taken by value because the header is rewritten below.
	for (auto frame : device.outputDown()) {
		// The host's pieces, turned round as if the device had sent them.
		frame[12] = 0xCA;
		frame[13] = 0xB2;
		std::copy(HostMAC.begin(), HostMAC.end(), frame.begin());
		std::copy(DeviceMAC.begin(), DeviceMAC.end(), frame.begin() + 6);
		// Overwritten for each piece, so the check after the loop sees the result for the last
		// one.
		ready = carrier.inputUp(frame);
	}
	EXPECT_TRUE(ready);
	EXPECT_EQ(carrier.outputUp(), sent);
	EXPECT_TRUE(events.empty());
}

} // namespace
} // namespace velnor
