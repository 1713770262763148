/*
 * Pins down the bytes that encode writes for commands and message objects, and the event it
 * reports when it refuses one. A test sets options on the packetizer or encoder first; encode then
 * fills out and returns true, or empties out, logs one error and returns false. Two layouts recur,
 * both starting with 0xAA: a short packet with a byte count in the upper nibble of its header byte
 * and a checksum at the end, and a long packet with a 16-bit length, low byte first, and no
 * checksum. A long packet of odd size gains a closing 0x41 while padToEven is on.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/communication/encoder.h"
#include "velnor/communication/message/a2bmessage.h"
#include "velnor/communication/message/canmessage.h"
#include "velnor/communication/message/ethernetmessage.h"
#include "velnor/communication/message/ethphymessage.h"
#include "velnor/communication/message/flexraymessage.h"
#include "velnor/communication/message/i2cmessage.h"
#include "velnor/communication/message/iso9141message.h"
#include "velnor/communication/message/linmessage.h"
#include "velnor/communication/message/main51message.h"
#include "velnor/communication/message/mdiomessage.h"
#include "velnor/communication/message/spimessage.h"
#include "velnor/communication/packetizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

namespace velnor {
namespace {

using testing::Bytes;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Pair;
using EventType = APIEvent::Type;
using Severity = APIEvent::Severity;
using NetID = Network::NetID;

// GoogleTest builds a new fixture object for each test, so options such as padToEven or allowCANFD
// set in one test do not reach the next.
class EncoderTest : public ::testing::Test {
protected:
	// Has to stay above packetizer and encoder: members are initialised in declaration order, and
	// both take their reporter from it.
	testing::ReportLog log;
	Packetizer packetizer{log.reporter()};
	Encoder encoder{log.reporter()};
	Bytes out{0xEE}; // never left over from a call

	// Checks the state after a refusal. The buffer must be empty although it held 0xEE or an
	// earlier packet before the call, and the log must hold exactly one event. ElementsAre also
	// fails on a second entry, so a test that provokes several refusals clears the log between
	// them.
	void expectRefused(EventType type) {
		EXPECT_THAT(out, IsEmpty());
		EXPECT_THAT(log.events, ElementsAre(Pair(type, Severity::Error)));
	}
};

// The table below fills these by position, and the two flags sit side by side, so swapping them
// still compiles. The expected bytes are the whole packet, from 0xAA to the checksum or padding.
struct CommandCase {
	std::string name;
	Command command;
	// Does not include the command byte.
	Bytes arguments;
	bool skipChecksum;
	bool padToEven;
	Bytes expected;
};

// Cases print as their name in test listings, not as the object's bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
	*os << c.name;
}

class EncoderCommandTest : public EncoderTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(EncoderCommandTest, EncodesByteExact) {
	const auto& c = GetParam();
	// Both flags must be set before encode, because out already holds the finished packet when it
	// returns.
	packetizer.skipChecksum = c.skipChecksum;
	packetizer.padToEven = c.padToEven;
	ASSERT_TRUE(encoder.encode(packetizer, out, c.command, c.arguments));
	EXPECT_THAT(out, ElementsAreArray(c.expected));
	// Success has to be silent too: an event of any severity fails the case.
	EXPECT_THAT(log.events, IsEmpty());
}

// The checksum is the negated sum, modulo 256, of the bytes between 0xAA and the checksum. In the
// first case 0x1B + 0xA1 = 0xBC, and 0x100 - 0xBC = 0x44. The upper nibble of 0x1B counts the
// command byte and its arguments, here 1; six arguments give 0x7B. A long packet stores the number
// of arguments plus 6 instead: none give 06 00, four give 0A 00.
INSTANTIATE_TEST_SUITE_P(
    Commands, EncoderCommandTest,
    ::testing::Values(
        CommandCase{"SerialNumberShortForm", Command::RequestSerialNumber, {}, false, true, {0xAA, 0x1B, 0xA1, 0x44}},
        CommandCase{"StatusUpdateLongFormPadded",
                    Command::RequestStatusUpdate,
                    {},
                    false,
                    true,
                    {0xAA, 0x0B, 0x06, 0x00, 0xBC, 0x41}},
        CommandCase{
            "StatusUpdateUnpadded", Command::RequestStatusUpdate, {}, false, false, {0xAA, 0x0B, 0x06, 0x00, 0xBC}},
        // The checksum of a sent short packet covers its header byte.
        CommandCase{"ReadSettingsShortForm",
                    Command::ReadSettings,
                    {0x00, 0x00, 0x00, 0x01, 0x00, 0x01},
                    false,
                    true,
                    {0xAA, 0x7B, 0xC7, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0xBC}},
        CommandCase{"KeepAlive",
                    Command::NetworkCommunicationKeepAlive,
                    {0x88, 0x13, 0x00, 0x00},
                    false,
                    true,
                    {0xAA, 0x5B, 0x09, 0x88, 0x13, 0x00, 0x00, 0x01}},
        CommandCase{"SkipChecksumSendsZero", Command::RequestSerialNumber, {}, true, false, {0xAA, 0x1B, 0xA1, 0x00}},
        // An empty GetComponentVersions request in its envelope.
        CommandCase{"ExtendedEnvelope",
                    Command::ExtendedCommand,
                    {0x1A, 0x00, 0x00, 0x00},
                    false,
                    true,
                    {0xAA, 0x0B, 0x0A, 0x00, 0xF0, 0x1A, 0x00, 0x00, 0x00, 0x41}},
        CommandCase{
            "LEDStateAsRawOnArvex", Command::UpdateLEDState, {0x01}, false, true, {0xAA, 0x30, 0x00, 0x06, 0x01, 0xC9}},
        // Only the first byte carries the state.
        CommandCase{"LEDStateExtraBytesIgnored",
                    Command::UpdateLEDState,
                    {0x01, 0x77},
                    false,
                    true,
                    {0xAA, 0x30, 0x00, 0x06, 0x01, 0xC9}},
        CommandCase{"LargestShortForm", Command::EnableNetworkCommunication, Bytes(14, 0), false, false,
                    [] {
	                    // Fourteen arguments and the command byte make 15, the highest count a
	                    // nibble holds, hence 0xFB.
	                    Bytes b{0xAA, 0xFB, 0x07};
	                    // The new size covers the whole vector: the 3 bytes above plus 14 zero
	                    // arguments.
	                    b.resize(17, 0);
	                    // Zero arguments add nothing to the sum, so it is 0xFB + 0x07 = 0x102 and
	                    // the checksum is 0xFE.
	                    b.push_back(uint8_t(-(0xFB + 0x07)));
	                    return b;
                    }()}),
    [](const auto& info) { return info.param.name; });

// Tries the byte values one by one as a command without arguments, so a command that changes its
// form in the encoder fails here under its own value. The list has to change together with the
// encoder.
TEST_F(EncoderTest, ShortFormCommandsAreExactlyTheListedOnes) {
	// Without padding a long packet keeps its five bytes, so one pattern fits all values.
	packetizer.padToEven = false;
	const std::vector<Command> shortForm = {
	    Command::EnableNetworkCommunication,
	    Command::ShortForm08,
	    Command::NetworkCommunicationKeepAlive,
	    Command::ReadMemory,
	    Command::StopScript,
	    Command::StartScript,
	    Command::RequestSerialNumber,
	    Command::GetMainVersion,
	    Command::GetSecondaryVersion,
	    Command::ReadSettings,
	};
	for (int value = 0; value <= 0xFF; value++) {
		// A value needs no named enumerator here; unless it is listed above, it must come out as a
		// long packet.
		const auto command = Command(value);
		// This command is refused without a state byte, which has a test of its own below.
		if (command == Command::UpdateLEDState)
			continue;
		ASSERT_TRUE(encoder.encode(packetizer, out, command, {}));
		const bool isShort = std::find(shortForm.begin(), shortForm.end(), command) != shortForm.end();
		// The cast to uint8_t is needed because the negated sum is a negative int, which no byte
		// equals. For 0xA1 it turns -0xBC into 0x44.
		if (isShort)
			EXPECT_THAT(out, ElementsAre(0xAA, 0x1B, value, uint8_t(-(0x1B + value)))) << value;
		else
			EXPECT_THAT(out, ElementsAre(0xAA, 0x0B, 0x06, 0x00, value)) << value;
	}
}

// Covers the four-bit count and the sixteen-bit length. Some refusals follow a successful call, so
// out must also be emptied of a real packet.
TEST_F(EncoderTest, LengthsThatDoNotFitTheirFieldAreRefused) {
	// 15 bytes after the header byte, the command byte included, fill the nibble.
	EXPECT_FALSE(encoder.encode(packetizer, out, Command::EnableNetworkCommunication, Bytes(15, 0)));
	expectRefused(EventType::MessageMaxLengthExceeded);
	log.events.clear();

	// p + 6 must fit 16 bits.
	ASSERT_TRUE(encoder.encode(packetizer, out, Command::SetSettings, Bytes(0xFFF9, 0x55)));
	// 0xFFF9 + 6 = 0xFFFF is the highest length the field holds. One more argument makes 0x10000,
	// which sixteen bits would store as 0.
	EXPECT_THAT(Bytes(out.begin(), out.begin() + 5), ElementsAre(0xAA, 0x0B, 0xFF, 0xFF, 0xA4));
	EXPECT_FALSE(encoder.encode(packetizer, out, Command::SetSettings, Bytes(0xFFFA, 0x55)));
	expectRefused(EventType::MessageMaxLengthExceeded);
	log.events.clear();

	// An extended envelope whose body length wrapped to 0 must not send the
	// body as further commands.
	Bytes envelope = {0x15, 0x00, 0x00, 0x00};
	// The length would be 4 + 0x10000 + 6 = 0x1000A. Its low sixteen bits, 0x000A, are what the
	// empty envelope in the command table carries, so a receiver going by them would look for a
	// new packet inside the body, where the filler is the start byte 0xAA.
	envelope.resize(4 + 0x10000, 0xAA);
	EXPECT_FALSE(encoder.encode(packetizer, out, Command::ExtendedCommand, envelope));
	expectRefused(EventType::MessageMaxLengthExceeded);
}

// The first argument becomes the last data byte of the raw packet, so an empty list leaves nothing
// to put there.
TEST_F(EncoderTest, LEDStateWithoutAPayloadByteIsRefused) {
	EXPECT_FALSE(encoder.encode(packetizer, out, Command::UpdateLEDState, {}));
	expectRefused(EventType::MessageFormattingError);
}

// The data is the bare content; the header, count and checksum that the tests expect are added by
// the encoder.
std::shared_ptr<RawMessage> MakeRaw(NetID netid, Bytes data) {
	auto raw = std::make_shared<RawMessage>();
	raw->network = Network(netid);
	raw->data = std::move(data);
	return raw;
}

// An ARVEX count covers the data alone, with no command byte: three bytes give 0x30. The sum 0x30
// + 0x06 + 0x01 = 0x37 gives the checksum 0xC9, the same packet as the LED command with state 1.
TEST_F(EncoderTest, RawMessagesOnArvexAndOldFormat) {
	auto arvex = MakeRaw(NetID::ARVEX, {0x00, 0x06, 0x01});
	ASSERT_TRUE(encoder.encode(packetizer, out, arvex));
	EXPECT_THAT(out, ElementsAre(0xAA, 0x30, 0x00, 0x06, 0x01, 0xC9));

	// The old format puts a second length before the data, one less than the data size, so three
	// bytes give 02 00. The outer length is the data size plus 9, here 12, and the eleven bytes
	// are padded to twelve.
	auto old = MakeRaw(NetID::VASK_OLDFORMAT, {0x0A, 0x0B, 0x0C});
	ASSERT_TRUE(encoder.encode(packetizer, out, old));
	EXPECT_THAT(out, ElementsAre(0xAA, 0x0C, 0x0C, 0x00, 0x25, 0x00, 0x02, 0x00, 0x0A, 0x0B, 0x0C, 0x41));
	EXPECT_THAT(log.events, IsEmpty());
}

// The message must be read-only input to encode. If a header or checksum were added to raw->data
// in place, the second call would wrap an already wrapped message and out would differ from the
// first packet.
TEST_F(EncoderTest, MessagesAreNotChangedAndCanBeSentAgain) {
	auto raw = MakeRaw(NetID::ARVEX, {0x00, 0x06, 0x01});
	ASSERT_TRUE(encoder.encode(packetizer, out, raw));
	// A copy is needed, since the next encode overwrites out.
	const Bytes first = out;
	EXPECT_THAT(raw->data, ElementsAre(0x00, 0x06, 0x01));
	ASSERT_TRUE(encoder.encode(packetizer, out, raw));
	EXPECT_EQ(out, first);

	auto main51 = std::make_shared<Main51Message>();
	main51->command = 0xA4;
	main51->data = {0x01, 0x02};
	ASSERT_TRUE(encoder.encode(packetizer, out, main51));
	EXPECT_THAT(out, ElementsAre(0xAA, 0x0B, 0x08, 0x00, 0xA4, 0x01, 0x02, 0x41));
	EXPECT_THAT(main51->data, ElementsAre(0x01, 0x02));

	// For a Main51Message this flag picks the form, not the command value: 0xA4 has just gone out
	// as a long packet. The count is 3, for the command and two data bytes.
	main51->shortForm = true;
	ASSERT_TRUE(encoder.encode(packetizer, out, main51));
	EXPECT_THAT(out, ElementsAre(0xAA, 0x3B, 0xA4, 0x01, 0x02, uint8_t(-(0x3B + 0xA4 + 0x01 + 0x02))));

	auto lin = std::make_shared<LINMessage>();
	lin->network = Network(NetID::LIN_01);
	lin->id = 0x10;
	lin->kind = LINMessageKind::HeaderAndData;
	lin->data = {0x01, 0x02};
	ASSERT_TRUE(encoder.encode(packetizer, out, lin));
	// By the LIN rules id 0x10 has the protected identifier 0x50, so a zero here shows that no
	// computed value was written back into the message.
	EXPECT_EQ(lin->protectedId, 0);
	EXPECT_EQ(lin->checksum, 0);
	EXPECT_THAT(log.events, IsEmpty());
}

// The ARVEX rows step just outside the four-bit count, with 0 and 16 bytes. The old-format rows do
// the same for its two length fields, with no data for the inner one and too much for the outer
// one.
TEST_F(EncoderTest, RawMessageRefusals) {
	struct Case {
		NetID netid;
		Bytes data;
		EventType event;
	};
	const std::vector<Case> cases = {
	    {NetID::FORD_SCP, {0x01}, EventType::NetworkTypeNotFound},
	    {NetID::MAIN51, {0x01}, EventType::NetworkTypeNotFound},
	    // A header byte with a count of 0 would read as a long packet.
	    {NetID::ARVEX, {}, EventType::MessageFormattingError},
	    {NetID::ARVEX, Bytes(16, 0), EventType::MessageMaxLengthExceeded},
	    // Its length field would wrap to 0xFFFF.
	    {NetID::VASK_OLDFORMAT, {}, EventType::MessageFormattingError},
	    {NetID::VASK_OLDFORMAT, Bytes(0xFFFF - 8, 0), EventType::MessageMaxLengthExceeded},
	};
	for (const auto& c : cases) {
		// Both are reset for each row; otherwise the empty buffer or the event of the row before
		// could decide the result.
		log.events.clear();
		out = {0xEE};
		EXPECT_FALSE(encoder.encode(packetizer, out, MakeRaw(c.netid, c.data))) << int(c.netid);
		expectRefused(c.event);
	}
	// The largest old-format wrapper still fits.
	out = {0xEE};
	log.events.clear();
	// 0xFFFF - 9 data bytes plus 9 give exactly 0xFFFF. The last refused row has one byte more and
	// would need 0x10000.
	EXPECT_TRUE(encoder.encode(packetizer, out, MakeRaw(NetID::VASK_OLDFORMAT, Bytes(0xFFFF - 9, 0))));
	EXPECT_THAT(Bytes(out.begin(), out.begin() + 4), ElementsAre(0xAA, 0x0C, 0xFF, 0xFF));
}

// The identifier and data are fixed so that tests can spell out the packet. Nothing ties netid to
// a CAN network, which later tests use to put a CAN message on the wrong kind of network.
std::shared_ptr<CANMessage> MakeCAN(NetID netid, bool fd) {
	auto can = std::make_shared<CANMessage>();
	can->network = Network(netid);
	can->arbitrationId = 0x123;
	can->canFd = fd;
	can->data = {0x01, 0x02};
	return can;
}

// The length is one more than the bytes up to the end of the data: 14 bytes give 0F 00, and being
// even they need no padding. The NetID goes low byte first. The identifier is shifted left by five
// and goes high byte first: 0x123 << 5 = 0x2460, sent as 24 60.
TEST_F(EncoderTest, CANFramesInTheNetworkLongForm) {
	ASSERT_TRUE(encoder.encode(packetizer, out, MakeCAN(NetID::DWCAN_01, false)));
	EXPECT_THAT(out, ElementsAre(0xAA, 0x0C, 0x0F, 0x00, 0x01, 0x00, 0x81, 0x00, 0x00, 0x24, 0x60, 0x02, 0x01, 0x02));

	// The frame's own NetID goes in the header, also for the high identifiers.
	ASSERT_TRUE(encoder.encode(packetizer, out, MakeCAN(NetID::DWCAN_09, false)));
	EXPECT_THAT(Bytes(out.begin(), out.begin() + 6), ElementsAre(0xAA, 0x0C, 0x0F, 0x00, 0x16, 0x02));
	EXPECT_THAT(log.events, IsEmpty());
}

// A new encoder has allowCANFD off, so an FD frame is refused until the caller turns it on.
TEST_F(EncoderTest, CANFDNeedsTheOption) {
	EXPECT_FALSE(encoder.encode(packetizer, out, MakeCAN(NetID::DWCAN_01, true)));
	expectRefused(EventType::CANFDNotSupported);

	log.events.clear();
	encoder.allowCANFD = true;
	ASSERT_TRUE(encoder.encode(packetizer, out, MakeCAN(NetID::DWCAN_02, true)));
	// The same two data bytes take one byte more than in a classic frame, so the length is 0x10
	// and not 0x0F.
	EXPECT_THAT(Bytes(out.begin(), out.begin() + 6), ElementsAre(0xAA, 0x0C, 0x10, 0x00, 0x2A, 0x00));
	EXPECT_THAT(log.events, IsEmpty());
}

// A classic CAN frame holds at most 8 data bytes. The single expected event also shows that encode
// adds none of its own when the codec has already reported one.
TEST_F(EncoderTest, CodecRefusalReturnsFalseWithItsOwnEvent) {
	auto can = MakeCAN(NetID::DWCAN_01, false);
	can->data = Bytes(9, 0);
	EXPECT_FALSE(encoder.encode(packetizer, out, can));
	expectRefused(EventType::MessageMaxLengthExceeded);
}

TEST_F(EncoderTest, EthernetGoesOutOnTheTransmitWrapper) {
	auto frame = std::make_shared<EthernetMessage>();
	frame->network = Network(NetID::ETHERNET_01);
	frame->data = Bytes(60, 0x11);
	// With padding off, out ends with the payload, which the length check below relies on.
	packetizer.padToEven = false;
	ASSERT_TRUE(encoder.encode(packetizer, out, frame));
	// Guards the iterators and indexes below, which would run past the end of a shorter buffer.
	ASSERT_GT(out.size(), 6u);
	EXPECT_THAT(Bytes(out.begin() + 4, out.begin() + 6), ElementsAre(0x09, 0x02));
	// One more than the bytes from the sync byte to the end of the payload.
	EXPECT_EQ(size_t(out[2] | (out[3] << 8)), out.size() + 1);
	EXPECT_THAT(log.events, IsEmpty());
}

// Needs a default constructor and a network member in T. It does not check that the class belongs
// on netid.
template <typename T>
std::shared_ptr<T> On(NetID netid) {
	auto message = std::make_shared<T>();
	message->network = Network(netid);
	return message;
}

// The I2C packet has 15 bytes before padding, so its length is 0x10 and a 0x41 follows; the other
// two have 14 and need none. Byte order differs within a packet: the A2B NetID 0x020B goes out as
// 0B 02, but the description 0x1234 as 12 34.
TEST_F(EncoderTest, BusFramesInTheNetworkLongForm) {
	auto a2b = On<A2BMessage>(NetID::A2B_02);
	a2b->description = 0x1234;
	a2b->data = {0x01, 0x02};
	auto i2c = On<I2CMessage>(NetID::I2C_01);
	i2c->address = 0x50;
	i2c->dataBytes = {0xAA};
	auto mdio = On<MDIOMessage>(NetID::MDIO_01);
	mdio->clause = MDIOMessage::Clause::Clause22;
	mdio->direction = MDIOMessage::Direction::Read;
	mdio->phyAddress = 1;
	mdio->regAddress = 2;

	struct Case {
		std::string name;
		// Held as the base class, so encode has to find the right codec at run time.
		std::shared_ptr<Message> message;
		Bytes expected;
	};
	const std::vector<Case> cases = {
	    {"A2B", a2b, {0xAA, 0x0C, 0x0F, 0x00, 0x0B, 0x02, 0x00, 0x00, 0x02, 0x00, 0x12, 0x34, 0x01, 0x02}},
	    {"I2C", i2c, {0xAA, 0x0C, 0x10, 0x00, 0x58, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x50, 0x00, 0xAA, 0x41}},
	    {"MDIO", mdio, {0xAA, 0x0C, 0x0F, 0x00, 0x21, 0x02, 0x00, 0x00, 0x02, 0x01, 0x01, 0x00, 0x02, 0x00}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		ASSERT_TRUE(encoder.encode(packetizer, out, c.message));
		EXPECT_THAT(out, ElementsAreArray(c.expected));
	}
	EXPECT_THAT(log.events, IsEmpty());
}

TEST_F(EncoderTest, SPIIsOnlyWrapped) {
	auto spi = On<SPIMessage>(NetID::SPI_01);
	spi->payload = {0x04030201, 0x08070605};
	ASSERT_TRUE(encoder.encode(packetizer, out, spi));
	// The body is 36 bytes plus 4 for each payload word, so two words make 44, the 2C 00 below.
	// With the nine bytes before it that is 53, which gives the length 0x36 and one padding byte.
	ASSERT_EQ(out.size(), 1u + 52 + 1);
	EXPECT_THAT(Bytes(out.begin(), out.begin() + 9), ElementsAre(0xAA, 0x0B, 0x36, 0x00, 0xF0, 0x28, 0x00, 0x2C, 0x00));
	EXPECT_EQ(out.back(), 0x41);
	EXPECT_THAT(log.events, IsEmpty());

	// Its length field must hold it, like any other long packet's.
	spi->payload.assign((0xFFFF - 46) / 4, 0);
	ASSERT_TRUE(encoder.encode(packetizer, out, spi));
	EXPECT_THAT(Bytes(out.begin(), out.begin() + 4), ElementsAre(0xAA, 0x0B, 0xFE, 0xFF));
	spi->payload.push_back(0);
	EXPECT_FALSE(encoder.encode(packetizer, out, spi));
	expectRefused(EventType::MessageMaxLengthExceeded);
}

TEST_F(EncoderTest, ISO9141IsFramedByItsCodec) {
	auto kline = On<ISO9141Message>(NetID::ISO9141_01);
	kline->header = {0x68, 0x6A, 0xF1};
	kline->data = {0x01, 0x00};
	ASSERT_TRUE(encoder.encode(packetizer, out, kline));
	EXPECT_THAT(out, ElementsAre(0xAA, 0x0C, 0x10, 0x00, 0x09, 0x00, 0x89, 0x07, 0x00, 0x00, 0x68, 0x6A, 0xF1, 0x01,
	                             0x00, 0x41));

	// Far below what the 16-bit length could hold, so a smaller limit for this bus must refuse it.
	kline->data.assign(4201, 0);
	EXPECT_FALSE(encoder.encode(packetizer, out, kline));
	expectRefused(EventType::MessageMaxLengthExceeded);
}

// The event type differs by codec and has to reach the caller unchanged, so that a missing
// parameter can be told from too much data.
TEST_F(EncoderTest, BusCodecRefusalsReturnFalse) {
	auto i2c = On<I2CMessage>(NetID::I2C_01);
	EXPECT_FALSE(encoder.encode(packetizer, out, i2c));
	expectRefused(EventType::RequiredParameterNull);

	log.events.clear();
	auto mdio = On<MDIOMessage>(NetID::MDIO_02);
	mdio->data = {1, 2, 3};
	EXPECT_FALSE(encoder.encode(packetizer, out, mdio));
	expectRefused(EventType::MDIOMessageExceedsMaxLength);
}

// The batch is given no network, and the header carries 00 00 in the place of the NetID. Without
// padding the packet has 18 bytes, hence the length 0x13. The register value 0x1234 ends it low
// byte first, as 34 12.
TEST_F(EncoderTest, PhyRegisterBatchGoesOutInTheNetworkLongFormOnNetID0) {
	encoder.allowPhyRegisters = true;
	packetizer.padToEven = false;
	auto batch = std::make_shared<EthPhyMessage>();
	ASSERT_TRUE(batch->appendPhyMessage(true, false, 1, 0, 2, 0x1234, true));
	ASSERT_TRUE(encoder.encode(packetizer, out, batch));
	EXPECT_THAT(out, ElementsAre(0xAA, 0x0C, 0x13, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x08, 0x03, 0x10, 0x01, 0x00,
	                             0x02, 0x00, 0x34, 0x12));
	EXPECT_THAT(log.events, IsEmpty());

	// The codec's own refusal, with nothing framed.
	out = {0xEE};
	EXPECT_FALSE(encoder.encode(packetizer, out, std::make_shared<EthPhyMessage>()));
	expectRefused(EventType::RequiredParameterNull);
}

// A message must have the class its network or type calls for. A mismatch has to end in an event,
// because handling the object as another class would read members it does not have.
TEST_F(EncoderTest, MessagesOfTheWrongClassOrNetworkAreRefused) {
	struct Case {
		std::string name;
		std::shared_ptr<Message> message;
		EventType event;
	};
	auto plainFrame = std::make_shared<Frame>();
	plainFrame->network = Network(NetID::DWCAN_01);
	auto canOnLin = MakeCAN(NetID::LIN_01, false);
	auto canOnEthernet = MakeCAN(NetID::ETHERNET_01, false);
	// Refused for its network, even though the class matches it.
	auto flexray = std::make_shared<FlexRayMessage>();
	flexray->network = Network(NetID::FLEXRAY_01A);
	auto most = MakeCAN(NetID::MOST_25, false);
	// The type says Main51 but the object is a RawMessage, so the type alone must not decide how
	// it is read.
	auto rawTypedMain51 = std::make_shared<RawMessage>();
	rawTypedMain51->type = Message::Type::Main51;
	auto status = std::make_shared<Message>(Message::Type::ResetStatus);
	// Also not an EthPhyMessage, yet the expected event is the one for the option:
	// allowPhyRegisters is checked before the class.
	auto phy = std::make_shared<Message>(Message::Type::EthernetPhyRegister);

	const std::vector<Case> cases = {
	    {"PlainFrameOnCAN", plainFrame, EventType::MessageFormattingError},
	    {"CANMessageOnLIN", canOnLin, EventType::MessageFormattingError},
	    {"CANMessageOnEthernet", canOnEthernet, EventType::MessageFormattingError},
	    {"FlexRay", flexray, EventType::NetworkTypeNotFound},
	    {"MOST", most, EventType::NetworkTypeNotFound},
	    {"CANMessageOnISO9141", MakeCAN(NetID::ISO9141_01, false), EventType::MessageFormattingError},
	    {"CANMessageOnI2C", MakeCAN(NetID::I2C_01, false), EventType::MessageFormattingError},
	    {"CANMessageOnA2B", MakeCAN(NetID::A2B_01, false), EventType::MessageFormattingError},
	    {"CANMessageOnSPI", MakeCAN(NetID::SPI_01, false), EventType::MessageFormattingError},
	    {"CANMessageOnMDIO", MakeCAN(NetID::MDIO_01, false), EventType::MessageFormattingError},
	    {"RawTypedAsMain51", rawTypedMain51, EventType::MessageFormattingError},
	    {"TypeNeverSent", status, EventType::MessageFormattingError},
	    {"PhyRegistersNotAllowed", phy, EventType::EthPhyRegisterControlNotAvailable},
	    {"Null", nullptr, EventType::RequiredParameterNull},
	};
	for (const auto& c : cases) {
		// Names the row in a failure message; expectRefused would otherwise report the same place
		// for each of them.
		SCOPED_TRACE(c.name);
		log.events.clear();
		out = {0xEE};
		EXPECT_FALSE(encoder.encode(packetizer, out, c.message));
		expectRefused(c.event);
	}
}

} // namespace
} // namespace velnor
