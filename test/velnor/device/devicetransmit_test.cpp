/*
 * Sends CAN, LIN and Ethernet frames through an online device and checks what the simulated bus
 * records, or which error a refused frame leaves. The small builders make the frames,
 * transmitter() opens a device whose transmit list holds one network of each kind, and each result
 * is read back from simulated->transmitted(). That record keeps growing, so a test that counts
 * frames clears it first or starts on a fresh device. Setting or clearing the client id switches
 * between the two forms a frame can take on its way to the device. Further tests cover the size
 * limit, extensions that take frames over, and one frame shared between threads.
 */
#include "test/velnor/device/onlinedevice.h"
#include "velnor/communication/message/canmessage.h"
#include "velnor/communication/message/ethernetmessage.h"
#include "velnor/communication/message/linmessage.h"

#include <string>

namespace velnor::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using NetID = Network::NetID;

// `fd` switches on the bit rate too, so no CAN FD frame here goes without it. The fixed
// description has to come back unchanged on the bus, where the expected frames repeat it.
std::shared_ptr<Frame> CanFrame(uint32_t id, Bytes data, bool fd = false, bool extended = false) {
	auto can = std::make_shared<CANMessage>();
	can->network = Network(NetID::DWCAN_01);
	can->arbitrationId = id;
	can->data = std::move(data);
	can->canFd = fd;
	can->bitRateSwitch = fd;
	can->extended = extended;
	can->description = 0x1234;
	return can;
}

// Leaves protectedId and checksum at zero: the bus must show computed values while the caller's
// frame keeps the zeros. The LINMessage type is returned so that a test can read those fields
// afterwards.
std::shared_ptr<LINMessage> LinFrame(LINMessageKind kind, Bytes data) {
	auto lin = std::make_shared<LINMessage>();
	lin->network = Network(NetID::LIN_01);
	lin->kind = kind;
	lin->id = 0x10;
	lin->enhancedChecksum = true;
	lin->data = std::move(data);
	return lin;
}

// The fill byte is not zero, so padding added behind the data can be told from the data itself.
std::shared_ptr<Frame> EthernetFrame(size_t length) {
	auto ethernet = std::make_shared<EthernetMessage>();
	ethernet->network = Network(NetID::ETHERNET_01);
	ethernet->data.assign(length, 0xE7);
	ethernet->description = 0x0042;
	return ethernet;
}

// A takes-over extension that answers `result`.
class TakingExtension : public ScriptedExtension {
public:
	TakingExtension(bool take, bool result) : take(take), result(result) {}
	// Returning true passes the frame on to the next extension. Returning false ends the round,
	// and `out` becomes the result of transmit().
	bool transmitHook(const std::shared_ptr<Frame>&, bool& out) override {
		asked++;
		if (!take)
			return true;
		out = result;
		return false;
	}
	bool take;
	// Public, so that a test can change the answer between two transmits on the same device.
	bool result;
	std::atomic<int> asked{0};
};

class DeviceTransmitTest : public OnlineDeviceTest {
protected:
	// DWCAN_02 is left out on purpose: the refusal test uses it as the network outside the list.
	static TestModelOptions transmitNetworks() {
		TestModelOptions options;
		options.txNetworks = {NetID::DWCAN_01, NetID::LIN_01, NetID::ETHERNET_01};
		return options;
	}

	std::shared_ptr<TestModel> transmitter() {
		auto device = onlineDevice(transmitNetworks());
		// The shared cases include a CAN FD frame, so the encoder's permission for it is switched
		// on for every test that uses this helper.
		device->com->encoder->allowCANFD = true;
		return device;
	}
};

// What the bus carries for each frame, whichever form the host used.
TEST_F(DeviceTransmitTest, BothFormsPutTheSameFrameOnTheBus) {
	struct Case {
		std::string name;
		std::shared_ptr<Frame> frame;
		sim::BusFrame expected;
	};
	std::vector<Case> cases;
	{
		sim::BusFrame bus;
		bus.netId = 1;
		bus.description = 0x1234;
		bus.arbitrationId = 0x123;
		bus.dlc = 3;
		bus.data = {1, 2, 3};
		cases.push_back({"CAN", CanFrame(0x123, {1, 2, 3}), bus});
	}
	{
		sim::BusFrame bus;
		bus.netId = 1;
		bus.description = 0x1234;
		bus.arbitrationId = 0x18DAF110;
		bus.extended = true;
		bus.canFd = true;
		bus.bitRateSwitch = true;
		// CAN FD length codes 9, 10 and 11 stand for 12, 16 and 20 bytes, so 18 bytes need code 11
		// and the last two bytes stay zero.
		bus.dlc = 11;
		bus.data.assign(20, 0);
		for (size_t i = 0; i < 18; i++)
			bus.data[i] = uint8_t(0x80 + i);
		Bytes data(18);
		for (size_t i = 0; i < 18; i++)
			data[i] = uint8_t(0x80 + i);
		// 18 bytes go out as 20, the length of their DLC.
		cases.push_back({"CAN FD", CanFrame(0x18DAF110, data, true, true), bus});
	}
	{
		sim::BusFrame bus;
		bus.bus = sim::Bus::LIN;
		bus.netId = 16;
		// Id 0x10 with its two parity bits: the first is 1 and adds 0x40, the second is 0, which
		// gives 0x50.
		bus.protectedId = 0x50;
		bus.header = true;
		bus.data = {0x01, 0x02};
		// The enhanced checksum covers the protected id: 0x50 + 0x01 + 0x02 = 0x53, inverted 0xAC.
		bus.checksum = 0xAC;
		cases.push_back({"LIN header and data", LinFrame(LINMessageKind::HeaderAndData, {0x01, 0x02}), bus});
	}
	{
		// Neither data nor checksum is set here, so a header that went out with either would fail
		// the comparison.
		sim::BusFrame bus;
		bus.bus = sim::Bus::LIN;
		bus.netId = 16;
		bus.protectedId = 0x50;
		bus.header = true;
		cases.push_back({"LIN header only", LinFrame(LINMessageKind::HeaderOnly, {}), bus});
	}
	{
		sim::BusFrame bus;
		bus.bus = sim::Bus::Ethernet;
		bus.netId = 93;
		bus.description = 0x0042;
		// 42 bytes of data and 18 zeros make 60, the shortest Ethernet frame without its 4-byte
		// check sequence.
		bus.data.assign(42, 0xE7);
		bus.data.resize(60, 0);
		cases.push_back({"Ethernet, padded", EthernetFrame(42), bus});
	}

	auto device = transmitter();
	for (const std::optional<uint32_t> clientId : {std::optional<uint32_t>{}, std::optional<uint32_t>{7}}) {
		device->setClientId(clientId);
		for (const auto& c : cases) {
			SCOPED_TRACE(c.name + (clientId ? " as a transmit-message record" : " in the plain form"));
			// Without this, the frame of the case before would satisfy the wait and spoil the
			// count.
			simulated->transmitted().clear();
			ASSERT_TRUE(device->transmit(c.frame));
			ASSERT_TRUE(simulated->transmitted().waitForFrames(1, 2s));
			const auto sent = simulated->transmitted().frames();
			ASSERT_EQ(sent.size(), 1u);
			EXPECT_EQ(sent[0].frame, c.expected);
			EXPECT_EQ(sent[0].asTransmitMessage, clientId.has_value());
			EXPECT_EQ(sent[0].clientId, clientId.value_or(0));
		}
	}
	// The frames are the caller's and stay as they were.
	const auto lin = std::static_pointer_cast<LINMessage>(cases[2].frame);
	// The bus carried 0x50 and 0xAC for this frame, so zeros here show that transmit() did not
	// write them into the caller's object. The index relies on the LIN case with data being third
	// in the list.
	EXPECT_EQ(lin->protectedId, 0);
	EXPECT_EQ(lin->checksum, 0);
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceTransmitTest, FramesTheDeviceCannotSendAreRefused) {
	struct Case {
		std::string name;
		std::shared_ptr<Frame> frame;
		APIEvent::Type error;
	};
	// Valid in everything but its network, so the error can only come from the transmit list.
	auto notListed = CanFrame(1, {1});
	notListed->network = Network(NetID::DWCAN_02);
	const std::vector<Case> cases = {
	    {"no frame", nullptr, APIEvent::Type::RequiredParameterNull},
	    {"network outside the transmit list", notListed, APIEvent::Type::UnsupportedTXNetwork},
	    {"LIN with 9 bytes", LinFrame(LINMessageKind::HeaderAndData, Bytes(9, 1)),
	     APIEvent::Type::MessageMaxLengthExceeded},
	    {"classic CAN with 9 bytes", CanFrame(1, Bytes(9, 1)), APIEvent::Type::MessageMaxLengthExceeded},
	};
	auto device = transmitter();
	// Both forms must refuse the same frames with the same error.
	for (const std::optional<uint32_t> clientId : {std::optional<uint32_t>{}, std::optional<uint32_t>{7}}) {
		device->setClientId(clientId);
		for (const auto& c : cases) {
			SCOPED_TRACE(c.name + (clientId ? " with a client id" : ""));
			EXPECT_FALSE(device->transmit(c.frame));
			EXPECT_EQ(lastError(), c.error);
		}
	}
	// The list stops at the first that fails.
	device->setClientId(std::nullopt);
	simulated->transmitted().clear();
	EXPECT_FALSE(device->transmit({CanFrame(1, {1}), notListed, CanFrame(2, {2})}));
	ASSERT_TRUE(simulated->transmitted().waitForFrames(1, 2s));
	// The wait above ends at the first frame. The pause gives a wrongly sent third frame time to
	// arrive before the count.
	std::this_thread::sleep_for(50ms);
	EXPECT_EQ(simulated->transmitted().frames().size(), 1u);

	// The order matters: offline but still open gives one error, closed gives another.
	ASSERT_TRUE(device->goOffline());
	EXPECT_FALSE(device->transmit(CanFrame(1, {1})));
	EXPECT_EQ(lastError(), APIEvent::Type::DeviceCurrentlyOffline);
	ASSERT_TRUE(device->close());
	EXPECT_FALSE(device->transmit(CanFrame(1, {1})));
	EXPECT_EQ(lastError(), APIEvent::Type::DeviceCurrentlyClosed);
	// An empty list asks nothing of the device.
	EXPECT_TRUE(device->transmit(std::vector<std::shared_ptr<Frame>>{}));
}

// The longest transmit-message record fills the command packet's length to the last byte; one more byte is refused.
TEST_F(DeviceTransmitTest, TheLongestRecordFitsItsCommandPacket) {
	// 65535 - 10 - 48 leaves 65477 bytes of frame data.
	constexpr size_t LongestFrame = 0xFFFF - 10 - 48;
	auto device = transmitter();
	device->setClientId(7);
	ASSERT_TRUE(device->transmit(EthernetFrame(LongestFrame)));
	ASSERT_TRUE(simulated->transmitted().waitForFrames(1, 5s));
	const auto sent = simulated->transmitted().frames();
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_TRUE(sent[0].asTransmitMessage);
	EXPECT_EQ(sent[0].frame.data.size(), LongestFrame);

	EXPECT_FALSE(device->transmit(EthernetFrame(LongestFrame + 1)));
	EXPECT_EQ(lastError(), APIEvent::Type::MessageMaxLengthExceeded);
	device->setClientId(std::nullopt);
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceTransmitTest, NetworkZeroIsAlwaysATransmitNetwork) {
	auto device = onlineDevice();
	auto frame = CanFrame(0x100, {1});
	// Replaces the DWCAN_01 set by CanFrame. The device is opened without transmitNetworks(), so
	// this test puts no network on the list itself.
	frame->network = Network(NetID::ARVEX);
	EXPECT_TRUE(device->transmit(frame));
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceTransmitTest, TheFirstExtensionThatTakesTheFrameDecides) {
	auto first = std::make_shared<TakingExtension>(false, false);
	auto taker = std::make_shared<TakingExtension>(true, true);
	// Would answer false if asked, so the true result below and its zero count both show that the
	// round ended at `taker`.
	auto last = std::make_shared<TakingExtension>(true, false);
	auto options = transmitNetworks();
	options.extensions = {first, taker, last};
	auto device = onlineDevice(options);
	EXPECT_TRUE(device->transmit(CanFrame(1, {1})));
	EXPECT_EQ(first->asked, 1);
	EXPECT_EQ(taker->asked, 1);
	EXPECT_EQ(last->asked, 0);
	taker->result = false;
	EXPECT_FALSE(device->transmit(CanFrame(1, {1})));
	std::this_thread::sleep_for(50ms);
	// Nothing was cleared in between, so this covers both transmits: a taken frame does not reach
	// the bus, even when the extension reported success.
	EXPECT_TRUE(simulated->transmitted().frames().empty());
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceTransmitTest, OneFrameSentFromManyThreadsAtOnce) {
	auto device = transmitter();
	// All threads share this one object, so a transmit() that stored the checksum in it would have
	// them write to the same field at once.
	const auto lin = LinFrame(LINMessageKind::HeaderAndData, {1, 2, 3});
	constexpr int Threads = 4;
	constexpr int PerThread = 25;
	std::vector<std::thread> senders;
	std::atomic<int> sent{0};
	for (int t = 0; t < Threads; t++) {
		senders.emplace_back([&] {
			for (int i = 0; i < PerThread; i++)
				sent += device->transmit(lin) ? 1 : 0;
		});
	}
	for (auto& sender : senders)
		sender.join();
	EXPECT_EQ(sent, Threads * PerThread);
	ASSERT_TRUE(simulated->transmitted().waitForFrames(Threads * PerThread, 5s));
	// 0x50 + 1 + 2 + 3 = 0x56, inverted 0xA9, expected on each of the 100 frames.
	const uint8_t checksum = sim::linChecksum({1, 2, 3}, true, sim::linProtectedId(0x10));
	for (const auto& frame : simulated->transmitted().frames())
		EXPECT_EQ(frame.frame.checksum, std::optional<uint8_t>(checksum));
	EXPECT_EQ(lin->checksum, 0);
	EXPECT_TRUE(device->close());
}

} // namespace
} // namespace velnor::test
