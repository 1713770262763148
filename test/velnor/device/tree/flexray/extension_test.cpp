/*
 * Checks that FlexRay models expose their controllers and that going online, going offline and
 * transmitting on the device reach those controllers as E-Ray register accesses. The first tests
 * build models on a stub driver and look at what assembly alone produced. The fixture's tests open
 * a device against the simulated one, act through the device and then read the logs of the
 * simulated controllers. A register read settles the controller before a log is judged after going
 * online or transmitting, and that read is itself logged, which is why some expected counts are
 * one and not zero.
 */
#include "test/velnor/device/tree/flexray/flexrayrig.h"
#include "velnor/communication/message/canmessage.h"
#include "velnor/device/tree/arvexkiro3.h"
#include "velnor/device/tree/arvexorrin.h"
#include "velnor/device/tree/arvexpim.h"
#include "velnor/device/tree/flexray/extension.h"

#include <algorithm>

namespace velnor::testing {
namespace {

using namespace std::chrono_literals;
namespace reg = sim::flexray;
using NetID = Network::NetID;

namespace cmd {
constexpr uint8_t Config = 1, Ready = 2, Run = 4, Halt = 6, ClearRAMs = 12;
}
using Clock = std::chrono::steady_clock;

// Drops the zero entries and keeps the order of the rest, so {1, 0, 4} becomes {1, 4} and can be
// compared with an exact sequence.
std::vector<uint8_t> CommandsOnly(std::vector<uint8_t> written) {
	written.erase(std::remove(written.begin(), written.end(), 0), written.end());
	return written;
}

// The default slot is the key slot that KeySlotConfiguration sets up, so a configured controller
// has a buffer for the frame unless a test asks for another slot.
std::shared_ptr<FlexRayMessage> FlexRayFrame(NetID network, uint16_t slot = 5) {
	auto frame = std::make_shared<FlexRayMessage>();
	frame->network = Network(network);
	frame->slotId = slot;
	frame->channel = 3;
	frame->cycleRepetition = 1;
	frame->data = {0xF1, 0xF2, 0xF3, 0xF4};
	return frame;
}

TEST(FlexRayModels, ThreeModelsCarryTwoControllersOnTheFirstFlexRayNetwork) {
	struct Case {
		const char* name;
		ModelFactory make;
		size_t controllers;
	};
	const Case cases[] = {
	    {"ArvexPIM", Make<ArvexPIM>, 2},
	    {"ArvexORRIN", Make<ArvexORRIN>, 2},
	    {"ArvexKIRO3FlexRay", Make<ArvexKIRO3FlexRay>, 2},
	    {"ArvexKIRO3", Make<ArvexKIRO3>, 0},
	};
	for (const auto& c : cases) {
		const auto device = c.make(StubDriverFactory(false));
		const auto controllers = device->getFlexRayControllers();
		ASSERT_EQ(controllers.size(), c.controllers) << c.name;
		for (size_t i = 0; i < controllers.size(); i++) {
			// The index equals the position in the list. The fixture's tests depend on this when
			// they use one number for both controllers[i] and the simulated controller i.
			EXPECT_EQ(controllers[i]->getIndex(), i) << c.name;
			EXPECT_EQ(controllers[i]->getNetwork().getNetID(), NetID::FLEXRAY_01) << c.name;
		}
		EXPECT_EQ(device->getExtension("FlexRay") != nullptr, c.controllers > 0) << c.name;
		EXPECT_FALSE(device->getExtension("flexray")) << c.name;
	}
}

TEST(FlexRayModels, OnlyTheFirstFlexRayExtensionListsItsControllers) {
	const auto device = Make<ArvexKIRO3FlexRay>(StubDriverFactory(false));
	const auto first = device->getFlexRayControllers();
	// The added extension has three entries on another network. Had its controllers been appended
	// or taken instead, the list would no longer equal the first one.
	device->addExtension(std::make_shared<FlexRay::Extension>(*device, std::vector<Network>(3, NetID::FLEXRAY_02)));
	EXPECT_EQ(device->getFlexRayControllers(), first);
}

class FlexRayExtensionTest : public FlexRayRig {
protected:
	void SetUp() override {
		FlexRayRig::SetUp();
		device = openDevice();
		controllers = device->getFlexRayControllers();
		// A fatal failure in SetUp keeps the test body from running, so the tests can index
		// controllers[0] and controllers[1] without checking again.
		ASSERT_EQ(controllers.size(), 2u);
	}

	std::shared_ptr<ArvexKIRO3FlexRay> device;
	std::vector<std::shared_ptr<FlexRay::Controller>> controllers;
};

TEST_F(FlexRayExtensionTest, GoingOnlineStartsMarkedControllersAndOfflineHaltsThem) {
	for (const auto& controller : controllers) {
		controller->startWhenGoingOnline = true;
		Configure(*controller);
	}
	ASSERT_TRUE(device->goOnline());
	for (const auto& controller : controllers)
		Settle(*controller);

	for (uint8_t i = 0; i < 2; i++) {
		EXPECT_EQ(eray.pocState(i), reg::NormalActive) << "controller " << int(i);
		EXPECT_EQ(CommandsOnly(eray.commands(i)), (std::vector<uint8_t>{cmd::Config, cmd::Config, cmd::ClearRAMs, cmd::Ready, cmd::Run}));
		// The first word ends in frame ID 5. The second holds 8 payload words above the header CRC
		// 0x6CF, and the third is the data pointer.
		EXPECT_EQ(eray.messageBuffer(i, 0), (sim::BufferHeader{0x17010005, 0x000806CF, 0x0008}));
	}
	// Both are readied before either runs.
	Clock::time_point lastReady{}, firstRun = Clock::time_point::max();
	// With no Run in the log, firstRun would stay at its maximum and the comparison would hold for
	// nothing. The command lists checked above make sure that both commands are there.
	for (const auto& access : eray.accesses()) {
		if (!access.write || access.address != reg::SUCC1)
			continue;
		// The command sits in the low four bits of SUCC1. The bits above carry configuration and
		// must be masked off.
		if ((access.value & 0x0F) == cmd::Ready)
			lastReady = std::max(lastReady, access.at);
		if ((access.value & 0x0F) == cmd::Run)
			firstRun = std::min(firstRun, access.at);
	}
	EXPECT_LT(lastReady, firstRun);

	eray.clearLog();
	ASSERT_TRUE(device->goOffline());
	for (uint8_t i = 0; i < 2; i++) {
		EXPECT_EQ(eray.pocState(i), reg::Halt) << "controller " << int(i);
		EXPECT_EQ(eray.commands(i), std::vector<uint8_t>{cmd::Halt});
	}
}

TEST_F(FlexRayExtensionTest, UnmarkedControllersAreLeftAloneOnlineButHaltedOffline) {
	ASSERT_TRUE(device->goOnline());
	// One settling read is enough because the log covers both controllers. Settling the second as
	// well would make the count two.
	Settle(*controllers[0]);
	EXPECT_EQ(eray.accesses().size(), 1u) << "only the settling read";
	ASSERT_TRUE(device->goOffline());
	for (uint8_t i = 0; i < 2; i++)
		EXPECT_EQ(eray.commands(i), std::vector<uint8_t>{cmd::Halt});
}

TEST_F(FlexRayExtensionTest, TransmitRoutesFlexRayFramesToTheControllersOfTheirNetwork) {
	// Only the second controller has a buffer on slot 5.
	eray.setPocState(1, reg::Config);
	Configure(*controllers[1]);
	// Configured directly, because without startWhenGoingOnline the device leaves both controllers
	// alone when it goes online. Controller 0 therefore stays without buffers.
	ASSERT_TRUE(controllers[1]->configure(2000ms));
	ASSERT_TRUE(device->goOnline());
	eray.clearLog();
	// The count of five at the end starts here. The loop below empties only the register log, so
	// the control commands of all cases add up.
	simulated->clearReceived();

	EXPECT_TRUE(device->transmit(FlexRayFrame(NetID::FLEXRAY_01)));
	Settle(*controllers[1]);
	ASSERT_EQ(eray.loads().size(), 1u);
	EXPECT_EQ(eray.loads()[0].controller, 1);
	EXPECT_EQ(eray.loads()[0].buffer, 0);

	struct Refusal {
		const char* name;
		std::shared_ptr<Frame> frame;
		APIEvent::Type error;
	};
	// It carries a network that has controllers, so its type is the reason for the refusal.
	auto plain = std::make_shared<Frame>();
	plain->network = Network(NetID::FLEXRAY_01);
	const Refusal refusals[] = {
	    // FLEXRAY_02 is a receive network of the model that no controller serves.
	    {"network without controller", FlexRayFrame(NetID::FLEXRAY_02), APIEvent::Type::UnsupportedTXNetwork},
	    {"not a FlexRay message", plain, APIEvent::Type::MessageFormattingError},
	    {"slot without buffer", FlexRayFrame(NetID::FLEXRAY_01, 6), APIEvent::Type::NoErrorFound},
	};
	for (const auto& refusal : refusals) {
		EventManager::GetInstance().getLastError();
		eray.clearLog();
		EXPECT_FALSE(device->transmit(refusal.frame)) << refusal.name;
		// NoErrorFound in the table means that the error is not checked for that case, not that
		// none may be reported.
		if (refusal.error != APIEvent::Type::NoErrorFound) {
			EXPECT_EQ(lastError(), refusal.error) << refusal.name;
		}
		Settle(*controllers[1]);
		EXPECT_TRUE(eray.loads().empty()) << refusal.name;
		EXPECT_EQ(eray.accesses().size(), 1u) << refusal.name << ": only the settling read";
	}
	EXPECT_TRUE(simulated->transmitted().frames().empty()) << "no FlexRay frame goes out as a plain record";
	// One load and four settling reads.
	EXPECT_EQ(simulated->count(sim::CommandKey::Of(reg::ControlCommand)), 5u);
}

TEST_F(FlexRayExtensionTest, OtherFramesPassTheExtensionUntouched) {
	ASSERT_TRUE(device->goOnline());
	eray.clearLog();
	auto can = std::make_shared<CANMessage>();
	can->network = Network(NetID::DWCAN_01);
	can->arbitrationId = 0x100;
	can->data = {1, 2};
	EXPECT_TRUE(device->transmit(can));
	// Waiting for the frame first makes the zero below meaningful: by then the transmit has
	// reached the device.
	EXPECT_TRUE(simulated->transmitted().waitForFrames(1, 2s));
	EXPECT_EQ(simulated->count(sim::CommandKey::Of(reg::ControlCommand)), 0u);
}

} // namespace
} // namespace velnor::testing
