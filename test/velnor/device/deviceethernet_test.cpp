/*
 * Calls a device's TC10, gPTP and PHY register services against a simulated device that records
 * what it is sent. Each test opens or makes a device with chosen capabilities, makes a call and
 * checks its result, the payload sent and the last event. Handlers, silent behaviour and profile
 * changes steer what the device answers. The order of refusals differs by service: gPTP asks for
 * model support before the open state, PHY access asks for the open state first, and TC10 on a
 * closed device ends as a missing answer.
 */
#include "test/velnor/device/servicesmodel.h"

#include <gmock/gmock.h>

namespace velnor::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Bytes = std::vector<uint8_t>;
using NetID = Network::NetID;
using sim::CommandKey;

// These keys pick out a command both when filtering what was sent and when changing how the device
// answers. The PHY command is a command of its own, while the others travel as extended commands.
const CommandKey wakeRequest = CommandKey::Extended(sim::services::RequestTC10Wake);
const CommandKey sleepRequest = CommandKey::Extended(sim::services::RequestTC10Sleep);
const CommandKey statusRequest = CommandKey::Extended(sim::services::GetTC10Status);
const CommandKey gptpRequest = CommandKey::Extended(sim::services::GetGPTPStatus);
const CommandKey phyRequest = CommandKey::Of(sim::services::EthernetPhyRegisterControl);

// Services have to be switched on one by one; a device opened with default capabilities refuses
// them all, as a test below shows.
ServicesCapabilities everyService() {
	ServicesCapabilities capabilities;
	capabilities.tc10 = true;
	capabilities.gptp = true;
	capabilities.phyRegisters = true;
	return capabilities;
}

using DeviceTC10Test = ServicesTest;

TEST_F(DeviceTC10Test, WakeAndSleepSendTheNetIDAndReturnTheDevicesCode) {
	auto device = open(everyService());
	ASSERT_TRUE(device->requestTC10Wake(NetID::ETHERNET_01));
	// The net ID goes out as 16 bits, low byte first: 0x5D becomes 5D 00.
	EXPECT_EQ(sent(wakeRequest).at(0).payload, (Bytes{0x5D, 0x00}));
	ASSERT_TRUE(device->requestTC10Sleep(NetID::AE_02));
	EXPECT_EQ(sent(sleepRequest).at(0).payload, (Bytes{0x12, 0x00}));

	// A code other than zero is a valid answer that says no: the call returns false but reports no
	// event.
	services.updateProfile([](sim::ServicesProfile& p) { p.tc10ReturnCode = 1; });
	EXPECT_FALSE(device->requestTC10Wake(NetID::ETHERNET_01));
	EXPECT_FALSE(device->requestTC10Sleep(NetID::ETHERNET_01));
	EXPECT_TRUE(noEvents());
}

// On models whose networks several clients share, answers to other commands
// arrive in between; only the answer to this command counts.
TEST_F(DeviceTC10Test, WakeTakesOnlyTheAnswerToItsOwnCommand) {
	auto device = open(everyService());
	// The sleep answer comes first and carries success. Taking it would return true, so false
	// proves the call waited for the wake answer with code 1.
	simulated->setHandler(wakeRequest, [](const sim::HostMessage&) {
		return std::vector<sim::DeviceReply>{
		    {sim::netid::ExtendedCommand, sim::genericReturnReply(sim::services::RequestTC10Sleep, 0)},
		    {sim::netid::ExtendedCommand, sim::genericReturnReply(sim::services::RequestTC10Wake, 1)}};
	});
	EXPECT_FALSE(device->requestTC10Wake(NetID::ETHERNET_01));
	EXPECT_TRUE(noEvents());

	// Now the wake answer is absent. The result is false again, and only the event tells this case
	// from a refusal by the device.
	simulated->setHandler(wakeRequest, [](const sim::HostMessage&) {
		return std::vector<sim::DeviceReply>{
		    {sim::netid::ExtendedCommand, sim::genericReturnReply(sim::services::RequestTC10Sleep, 0)}};
	});
	EXPECT_FALSE(device->requestTC10Wake(NetID::ETHERNET_01));
	EXPECT_EQ(lastError(), APIEvent::Type::NoDeviceResponse);
}

TEST_F(DeviceTC10Test, Status) {
	// Two different values, so that swapping them in the reply would be noticed.
	services.updateProfile([](sim::ServicesProfile& p) { p.tc10State = {3, 4}; });
	auto device = open(everyService());
	const auto status = device->getTC10Status(NetID::AE_01);
	ASSERT_TRUE(status);
	EXPECT_EQ(status->replyByte4, 3);
	EXPECT_EQ(status->replyByte5, 4);
	EXPECT_EQ(sent(statusRequest).at(0).payload, (Bytes{0x11, 0x00}));

	simulated->setBehaviour(statusRequest, sim::Behaviour::Silent());
	EXPECT_FALSE(device->getTC10Status(NetID::AE_01));
	EXPECT_EQ(lastError(), APIEvent::Type::NoDeviceResponse);
}

TEST_F(DeviceTC10Test, RequestsOnAClosedDeviceFindNoAnswer) {
	auto device = make(everyService());
	EXPECT_FALSE(device->requestTC10Wake(NetID::ETHERNET_01));
	// TC10 calls have no event of their own for a closed device; it looks the same as one that
	// does not reply.
	EXPECT_EQ(lastError(), APIEvent::Type::NoDeviceResponse);
}

TEST_F(DeviceTC10Test, ServicesAreRefusedOnModelsWithoutThem) {
	auto device = open();
	EXPECT_FALSE(device->requestTC10Wake(NetID::ETHERNET_01));
	EXPECT_EQ(lastError(), APIEvent::Type::NotSupported);
	EXPECT_FALSE(device->requestTC10Sleep(NetID::ETHERNET_01));
	EXPECT_EQ(lastError(), APIEvent::Type::NotSupported);
	EXPECT_FALSE(device->getTC10Status(NetID::ETHERNET_01));
	EXPECT_EQ(lastError(), APIEvent::Type::NotSupported);
	EXPECT_FALSE(device->getGPTPStatus(100ms));
	EXPECT_EQ(lastError(), APIEvent::Type::GPTPNotSupported);
	EthPhyMessage batch;
	// The batch holds a valid entry, so the refusal can only come from the missing support and not
	// from an empty batch.
	ASSERT_TRUE(batch.appendPhyMessage(false, false, 1, 0, 2, 0, false));
	EXPECT_FALSE(device->sendEthPhyMsg(batch, 100ms));
	EXPECT_EQ(lastError(), APIEvent::Type::EthPhyRegisterControlNotAvailable);
	EXPECT_TRUE(simulated->received().empty());

	// The support question comes before the open one.
	auto closed = make();
	EXPECT_FALSE(closed->getGPTPStatus(100ms));
	EXPECT_EQ(lastError(), APIEvent::Type::GPTPNotSupported);
}

using DeviceGPTPTest = ServicesTest;

TEST_F(DeviceGPTPTest, StatusIsACopyOfTheReply) {
	// Fields are low byte first and the rest stays zero. Seconds come to 4294967298, while losing
	// the upper 16 bits would leave just 2.
	Bytes body(145, 0);
	body[0] = 0x01; // seconds, bits 32..47
	body[2] = 0x02; // seconds, bits 0..31
	body[6] = 0x03; // nanoseconds
	services.updateProfile([&](sim::ServicesProfile& p) { p.gptpBody = body; });
	auto device = open(everyService());
	const auto status = device->getGPTPStatus(1000ms);
	ASSERT_TRUE(status);
	EXPECT_EQ(status->type, Message::Type::GPTPStatus);
	EXPECT_EQ(status->replyTime4.seconds, (uint64_t(1) << 32) | 2u);
	EXPECT_EQ(status->replyTime4.nanoseconds, 3u);

	simulated->setBehaviour(gptpRequest, sim::Behaviour::Silent());
	EXPECT_FALSE(device->getGPTPStatus(50ms));
	EXPECT_EQ(lastError(), APIEvent::Type::NoDeviceResponse);

	// This model has the service, so the support check passes and the closed state is what gets
	// reported.
	auto closed = make(everyService());
	EXPECT_FALSE(closed->getGPTPStatus(50ms));
	EXPECT_EQ(lastError(), APIEvent::Type::DeviceCurrentlyClosed);
}

using DevicePhyRegistersTest = ServicesTest;

TEST_F(DevicePhyRegistersTest, BatchWritesAndReadsBack) {
	auto device = open(everyService());
	EthPhyMessage writes;
	ASSERT_TRUE(writes.appendPhyMessage(true, false, 1, 0, 2, 0x1234, true));
	ASSERT_TRUE(writes.appendPhyMessage(false, true, 3, 7, 0x8001, 0xBEEF, true));
	ASSERT_TRUE(device->sendEthPhyMsg(writes, 1000ms));
	// Four header bytes, then eight bytes per entry with 16-bit values low byte first: 0x1234
	// becomes 34 12 and 0x8001 becomes 01 80. The entries start with 0x03 and 0x05 because they
	// set different flags.
	EXPECT_EQ(sent(phyRequest).at(0).payload,
	          (Bytes{0x02, 0x00, 0x01, 0x08, 0x03, 0x10, 0x01, 0x00, 0x02, 0x00, 0x34, 0x12, 0x05, 0x10, 0x03, 0x07,
	                 0x01, 0x80, 0xEF, 0xBE}));
	// Looks into the simulated device directly, so the write is proven without relying on the read
	// path tested next.
	EXPECT_EQ(services.phyRegister({true, 3, 7, 0x8001}), 0xBEEF);

	EthPhyMessage reads;
	ASSERT_TRUE(reads.appendPhyMessage(false, false, 1, 0, 2, 0, false));
	ASSERT_TRUE(reads.appendPhyMessage(false, true, 3, 7, 0x8001, 0, false));
	// This register was not written. It reads as 0 but still takes its place in the reply, so
	// replies line up with requests by index.
	ASSERT_TRUE(reads.appendPhyMessage(false, false, 9, 0, 9, 0, false));
	const auto reply = device->sendEthPhyMsg(reads, 1000ms);
	ASSERT_TRUE(reply);
	// Has to be fatal, since the lines below index three messages.
	ASSERT_EQ(reply->getMessageCount(), 3u);
	EXPECT_EQ(reply->messages[0]->regValue, 0x1234);
	EXPECT_EQ(reply->messages[1]->regValue, 0xBEEF);
	EXPECT_EQ(reply->messages[2]->regValue, 0);
	EXPECT_TRUE(noEvents());
}

TEST_F(DevicePhyRegistersTest, BatchesTheCodecRefusesAreNotSent) {
	auto device = open(everyService());
	struct Case {
		size_t entries;
		APIEvent::Type event;
	};
	// Appending accepts all 129 entries; the count is judged only when the batch is sent. Both
	// cases differ just in the event.
	for (const Case& c : {Case{0, APIEvent::Type::RequiredParameterNull},
	                      Case{129, APIEvent::Type::MessageMaxLengthExceeded}}) {
		SCOPED_TRACE(c.entries);
		EthPhyMessage batch;
		for (size_t i = 0; i < c.entries; i++)
			ASSERT_TRUE(batch.appendPhyMessage(false, false, 1, 0, 2, 0, false));
		EXPECT_FALSE(device->sendEthPhyMsg(batch, 100ms));
		EXPECT_EQ(lastError(), c.event);
	}
	EXPECT_TRUE(sent(phyRequest).empty());
}

TEST_F(DevicePhyRegistersTest, NoAnswerOrClosedDevice) {
	EthPhyMessage batch;
	ASSERT_TRUE(batch.appendPhyMessage(false, false, 1, 0, 2, 0, false));
	auto closed = make(everyService());
	EXPECT_FALSE(closed->sendEthPhyMsg(batch, 50ms));
	EXPECT_EQ(lastError(), APIEvent::Type::DeviceCurrentlyClosed);
	// The device's state is asked before the model's support, and before the batch is encoded.
	EXPECT_FALSE(make()->sendEthPhyMsg(batch, 50ms));
	EXPECT_EQ(lastError(), APIEvent::Type::DeviceCurrentlyClosed);
	// Encoding first would report RequiredParameterNull for this empty batch, as in the test
	// above.
	EXPECT_FALSE(closed->sendEthPhyMsg(EthPhyMessage{}, 50ms));
	EXPECT_EQ(lastError(), APIEvent::Type::DeviceCurrentlyClosed);

	auto device = open(everyService());
	// Open and supported, so the request goes out and the call fails only once its 50 ms have
	// passed.
	simulated->setBehaviour(phyRequest, sim::Behaviour::Silent());
	EXPECT_FALSE(device->sendEthPhyMsg(batch, 50ms));
	EXPECT_EQ(lastError(), APIEvent::Type::NoDeviceResponse);
}

} // namespace
} // namespace velnor::test
