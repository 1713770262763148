// The less common bus records on the whole road: built by the simulated
// device from the record layouts, framed, cut and decoded by the library.

#include "test/doubles/simbusrecords.h"
#include "test/velnor/communication/communicationfixture.h"
#include "velnor/communication/message/a2bmessage.h"
#include "velnor/communication/message/apperrormessage.h"
#include "velnor/communication/message/i2cmessage.h"
#include "velnor/communication/message/iso9141message.h"
#include "velnor/communication/message/mdiomessage.h"
#include "velnor/communication/message/spimessage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velnor {
namespace {

using testing::Collector;
using testing::CommunicationTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<uint8_t>;
using NetID = Network::NetID;

// The filter sets no network or type of its own, and the flag extends it to internal networks. The
// callback goes on feeding the given collector, which must therefore live as long as messages can
// arrive.
std::shared_ptr<MessageCallback> ListenToAll(Collector& collector) {
	MessageFilter everything;
	everything.includeInternalInAny = true;
	return std::make_shared<MessageCallback>(everything, collector.function());
}

// The collector outlives the reader: the object is closed before the fixture goes.
class BusRecordsTest : public CommunicationTest {
protected:
	// The collector is a member of this class and is destroyed before the base fixture's members,
	// so an open com could still deliver into it. The check covers tests that stopped before or at
	// open.
	void TearDown() override {
		if (com->isOpen())
			com->close();
	}

	Collector collector;
};

// A wrong type records a failure but does not stop the test, and the result is then null. Callers
// must check it before dereferencing.
template <typename T>
std::shared_ptr<T> As(const std::shared_ptr<Message>& message) {
	auto typed = std::dynamic_pointer_cast<T>(message);
	EXPECT_NE(typed, nullptr);
	return typed;
}

TEST_F(BusRecordsTest, EveryRecordKindArrivesDecoded) {
	com->addMessageCallback(ListenToAll(collector));
	ASSERT_TRUE(com->open());

	sim::A2bRecord a2b;
	a2b.samples = {1, 2, 3};
	a2b.ticks = 2;
	sim::SpiRecord spi;
	// Eight bytes that decode to two 32-bit words, low byte first: 1 and 2.
	spi.words = {1, 0, 0, 0, 2, 0, 0, 0};
	sim::I2cRecord i2c;
	i2c.address = 0x50;
	i2c.control = {0x10};
	i2c.data = {0xAA, 0xBB};
	i2c.timestamp = 123;
	sim::MdioRecord mdio;
	mdio.phy = 4;
	mdio.reg = 2;
	mdio.value = {0xCD, 0xAB};
	mdio.timestamp = 456;
	// The order of these sends fixes the indexes used on the collected messages below.
	ASSERT_TRUE(device->sendToHost(uint16_t(NetID::A2B_01), sim::buildA2bRecord(a2b)));
	ASSERT_TRUE(device->sendToHost(uint16_t(NetID::SPI_01), sim::buildSpiRecord(spi)));
	ASSERT_TRUE(device->sendToHost(uint16_t(NetID::I2C_01), sim::buildI2cRecord(i2c)));
	ASSERT_TRUE(device->sendToHost(uint16_t(NetID::MDIO_01), sim::buildMdioRecord(mdio)));
	ASSERT_TRUE(device->sendToHost(uint16_t(NetID::APP_ERROR), sim::buildAppErrorRecord(0, 1)));
	// Stops the test if fewer than five messages arrive, which keeps the indexing below within
	// bounds.
	ASSERT_TRUE(collector.waitFor(5));

	const auto messages = collector.all();
	const auto a2bMessage = As<A2BMessage>(messages[0]);
	const auto spiMessage = As<SPIMessage>(messages[1]);
	const auto i2cMessage = As<I2CMessage>(messages[2]);
	const auto mdioMessage = As<MDIOMessage>(messages[3]);
	const auto error = As<AppErrorMessage>(messages[4]);
	// As only records a failed cast, so this is what prevents a null dereference in the checks
	// that follow.
	ASSERT_TRUE(a2bMessage && spiMessage && i2cMessage && mdioMessage && error);
	EXPECT_THAT(a2bMessage->data, ElementsAre(1, 2, 3));
	// The 2 ticks sent arrive as 50, which is 25 per tick.
	EXPECT_EQ(a2bMessage->timestamp, 50u);
	EXPECT_THAT(spiMessage->payload, ElementsAre(1u, 2u));
	EXPECT_EQ(i2cMessage->network.getNetID(), NetID::I2C_01);
	EXPECT_EQ(i2cMessage->address, 0x50);
	EXPECT_THAT(i2cMessage->controlBytes, ElementsAre(0x10));
	EXPECT_THAT(i2cMessage->dataBytes, ElementsAre(0xAA, 0xBB));
	EXPECT_EQ(i2cMessage->timestamp, 123u);
	EXPECT_EQ(mdioMessage->phyAddress, 4);
	EXPECT_THAT(mdioMessage->data, ElementsAre(0xCD, 0xAB));
	EXPECT_EQ(mdioMessage->timestamp, 456u);
	EXPECT_EQ(error->getAppErrorString(), "DW CAN 01: RX message buffer full");
	EXPECT_THAT(reports.taken(), IsEmpty());
}

// The framed packets of an encoded message, one by one: every packet starts
// with its sync byte and carries its length at bytes 2..3.
std::vector<Bytes> FramedPackets(const Bytes& bytes) {
	std::vector<Bytes> packets;
	size_t at = 0;
	// Four bytes are needed to read the length field; a shorter remainder is ignored.
	while (at + 4 <= bytes.size()) {
		// The packet takes one byte less than its length field says, rounded up to an even size. A
		// field of 10 gives 9 bytes plus a pad byte, so the next packet starts 10 further on; a
		// field of 9 gives 8 and no pad.
		size_t size = 1 + size_t(bytes[at + 2] | (bytes[at + 3] << 8)) - 2;
		if (size % 2 == 1)
			size++; // the pad byte
		// The end is clipped to the buffer, so a last packet that is shorter than computed is not
		// read past its end.
		packets.emplace_back(bytes.begin() + at, bytes.begin() + std::min(at + size, bytes.size()));
		at += size;
	}
	return packets;
}

// The data counts up from first, which keeps the two messages of the test distinct: 30 bytes from
// 0x00 run to 0x1D, 20 bytes from 0x80 run to 0x93.
std::shared_ptr<ISO9141Message> KLine(NetID netid, uint8_t first, size_t count) {
	auto message = std::make_shared<ISO9141Message>();
	message->network = Network(netid);
	message->header = {0x68, 0x6A, 0xF1};
	for (size_t i = 0; i < count; i++)
		message->data.push_back(uint8_t(first + i));
	return message;
}

TEST_F(BusRecordsTest, KLineMessagesOfTwoNetworksRoundTripInterleaved) {
	// Installed before anything is sent, because the messages expected below are solely the
	// device's echoes.
	device->setTransmitHandler(sim::KLineEcho());
	com->addMessageCallback(ListenToAll(collector));
	ASSERT_TRUE(com->open());

	const auto first = KLine(NetID::ISO9141_01, 0x00, 30);
	const auto second = KLine(NetID::ISO9141_02, 0x80, 20);
	Bytes encoded;
	ASSERT_TRUE(com->encoder->encode(*com->packetizer, encoded, first));
	const auto firstPackets = FramedPackets(encoded);
	// The buffer is used again. FramedPackets has copied the first message's bytes out, and the
	// count of 2 below shows that encode replaces the old content; appended, there would be 5
	// packets.
	ASSERT_TRUE(com->encoder->encode(*com->packetizer, encoded, second));
	const auto secondPackets = FramedPackets(encoded);
	ASSERT_EQ(firstPackets.size(), 3u);
	ASSERT_EQ(secondPackets.size(), 2u);

	// The device echoes each piece as it goes out, so the echoes of the two
	// networks alternate just as the pieces do.
	for (size_t i = 0; i < firstPackets.size(); i++) {
		// The pieces go out as first, second, first, second, first. The second message is thus
		// complete after the fourth send and the first after the fifth.
		Bytes piece = firstPackets[i];
		ASSERT_TRUE(com->sendPacket(piece));
		if (i < secondPackets.size()) {
			piece = secondPackets[i];
			ASSERT_TRUE(com->sendPacket(piece));
		}
	}
	// Five echoed pieces must come back as two messages, so the decoder has to gather pieces
	// separately for each network.
	ASSERT_TRUE(collector.waitFor(2));

	const auto messages = collector.all();
	ASSERT_EQ(messages.size(), 2u);
	// The second network's message completes first: its last piece went out earlier.
	const auto secondEcho = As<ISO9141Message>(messages[0]);
	const auto firstEcho = As<ISO9141Message>(messages[1]);
	ASSERT_TRUE(firstEcho && secondEcho);
	EXPECT_EQ(firstEcho->network.getNetID(), NetID::ISO9141_01);
	EXPECT_EQ(firstEcho->header, first->header);
	EXPECT_EQ(firstEcho->data, first->data);
	EXPECT_TRUE(firstEcho->transmitted);
	EXPECT_EQ(secondEcho->network.getNetID(), NetID::ISO9141_02);
	EXPECT_EQ(secondEcho->header, second->header);
	EXPECT_EQ(secondEcho->data, second->data);
	EXPECT_THAT(reports.taken(), IsEmpty());
	// The device's own parser accepted every piece, which confirms that the packets were cut at
	// the right places, pad bytes included.
	EXPECT_EQ(device->parserStats().checksumErrors + device->parserStats().lengthErrors, 0u);
}

} // namespace
} // namespace velnor
