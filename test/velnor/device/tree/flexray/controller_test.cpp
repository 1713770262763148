/*
 * Drives a FlexRay controller object against simulated ERAY registers and checks its results, its
 * timing and the exact register traffic. The tests put the simulated controller into a state or
 * give it a fault, call the object, and then read the access log, the commands and the message
 * buffers. A configuration handed over stays pending until configure, getReady, start or a restart
 * from transmit writes it, with the controller in its CONFIG state. Several tests call Settle
 * before they look at the log, and those that compare traffic in rounds clear it first.
 */
#include "test/velnor/device/tree/flexray/flexrayrig.h"

#include <algorithm>
#include <thread>

namespace velnor::testing {
namespace {

using namespace std::chrono_literals;
using FlexRay::ERAYRegister;
using FlexRay::POCCommand;
using Clock = std::chrono::steady_clock;
namespace reg = sim::flexray;

namespace cmd {
// Command values as the log of SUCC1 writes shows them. A write to that register that carries no
// command appears there as 0.
constexpr uint8_t Config = 1, Ready = 2, Wakeup = 3, Run = 4, Freeze = 7, AllowColdstart = 9, ClearRAMs = 12;
}

class FlexRayControllerTest : public FlexRayRig {
protected:
	void SetUp() override {
		FlexRayRig::SetUp();
		device = openDevice();
		controller = device->getFlexRayControllers().at(0);
		// Opening the device may touch registers as well; clearing the log here lets the tests
		// compare absolute counts and whole lists.
		eray.clearLog();
	}

	// Counts requests by address alone, without regard to the controller they went to, so a
	// repeated request shows up as a higher count.
	size_t reads(uint16_t address) const {
		const auto log = eray.accesses();
		return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const sim::RegisterAccess& access) {
			return !access.write && access.address == address;
		}));
	}
	// Keeps the order of the writes and any duplicates, since the tests compare the sequence and
	// not just the set of registers.
	std::vector<uint16_t> writtenAddresses() const {
		std::vector<uint16_t> addresses;
		for (const auto& access : eray.accesses()) {
			if (access.write)
				addresses.push_back(access.address);
		}
		return addresses;
	}
	// A stream of bus frames around the register traffic.
	void streamTraffic(double perSecond) {
		sim::CanRecord can;
		can.arbitrationId = 0x123;
		can.data = {1, 2, 3, 4};
		sim::StreamSpec spec;
		spec.records = {can};
		// Far more frames than a test can use up: at 2000 per second they last 5000 seconds. The
		// stream therefore runs until the test stops it.
		spec.count = 10'000'000;
		spec.recordsPerSecond = perSecond;
		// A failed ASSERT leaves only this helper; the calling test goes on without traffic but is
		// marked as failed.
		ASSERT_TRUE(simulated->streamBusRecords(spec));
	}

	std::shared_ptr<ArvexKIRO3FlexRay> device;
	std::shared_ptr<FlexRay::Controller> controller;
};

// The limit is exclusive: with 20 ms the call gives up without sending a request, with 21 ms it
// sends one and gets its value.
TEST_F(FlexRayControllerTest, ReadsNeedMoreThan20Milliseconds) {
	EXPECT_FALSE(controller->readRegister(ERAYRegister::ENDN, 20ms));
	EXPECT_EQ(reads(reg::ENDN), 0u);
	EXPECT_EQ(controller->readRegister(ERAYRegister::ENDN, 21ms), FlexRay::EndiannessTestValue);
	EXPECT_EQ(reads(reg::ENDN), 1u);
}

// Bus traffic does not wake a read that waits for its controller, and a
// second request would leave a reply behind for the next read to take.
TEST_F(FlexRayControllerTest, SilentControllerIsAskedOnceAndTheReadEndsAtItsDeadline) {
	// The first flag makes the controller silent, the second keeps it busy, and an optional third
	// argument replaces its endianness word.
	eray.setFaults(0, Faults(true, false));
	streamTraffic(2000);
	const auto started = Clock::now();
	EXPECT_FALSE(controller->readRegister(ERAYRegister::ENDN, 300ms));
	const auto took = Clock::now() - started;
	simulated->stopStream();

	// The lower bound shows that traffic does not end the wait early, the upper one that it does
	// not keep extending it.
	EXPECT_GE(took, 300ms);
	EXPECT_LT(took, 600ms);
	EXPECT_EQ(reads(reg::ENDN), 1u);
}

// Frames arriving right behind a reply neither wake the read nor take the
// reply's place.
TEST_F(FlexRayControllerTest, ReadsUnderTrafficTakeTheirOwnReplyAtTheFirstRequest) {
	sim::CanRecord can;
	can.arbitrationId = 0x123;
	can.data = {1, 2, 3, 4};
	// Each reply is followed at once by 50 bus frames, on top of the steady stream.
	eray.setTrailingTraffic(std::vector<sim::DeviceReply>(50, {sim::recordNetId(can), sim::buildRecord(can)}));
	streamTraffic(5000);
	for (int i = 0; i < 20; i++)
		EXPECT_EQ(controller->readRegister(ERAYRegister::ENDN, 500ms), FlexRay::EndiannessTestValue);
	simulated->stopStream();
	// Twenty reads with exactly twenty requests: no read succeeded only by asking again.
	EXPECT_EQ(reads(reg::ENDN), 20u);
}

TEST_F(FlexRayControllerTest, EachControllerReadsOnlyItsOwnReplies) {
	const auto second = device->getFlexRayControllers().at(1);
	// Controller 1 stays silent while controller 0 answers with its state. Had the second object
	// accepted any reply for the register, it would return a state here instead of nothing.
	eray.setFaults(1, Faults(true, false));
	eray.setPocState(0, reg::Config);
	EXPECT_EQ(controller->getCurrentPOCStatus(200ms), FlexRay::POCStatus::Config);
	EXPECT_FALSE(second->getCurrentPOCStatus(100ms));
}

TEST_F(FlexRayControllerTest, GetReadyFailsAtOnceWhenTheEndiannessWordIsWrong) {
	eray.setFaults(0, Faults(false, false, 0x21436587));
	Configure(*controller);
	const auto started = Clock::now();
	EXPECT_FALSE(controller->getReady(2000ms));
	// Far below the 2000 ms allowed, so a wrong word is taken as final and not retried until the
	// timeout.
	EXPECT_LT(Clock::now() - started, 500ms);
	// The single access is the read of the endianness word. It has to come before any write,
	// because a wrong byte order would garble every value written after it.
	EXPECT_EQ(eray.accesses().size(), 1u);
	EXPECT_TRUE(writtenAddresses().empty());
}

TEST_F(FlexRayControllerTest, EnterConfigFreezesOnlyFromStatesThatRefuseConfig) {
	struct Case {
		uint8_t from;
		std::vector<uint8_t> commands;
	};
	// CONFIG is sent twice from each of these states. Only NORMAL_ACTIVE needs a FREEZE ahead of
	// it; sending one from the others would be an extra command and fail the comparison.
	const Case cases[] = {
	    {reg::NormalActive, {cmd::Freeze, cmd::Config, cmd::Config}},
	    {reg::Halt, {cmd::Config, cmd::Config}},
	    {reg::DefaultConfig, {cmd::Config, cmd::Config}},
	    {reg::Ready, {cmd::Config, cmd::Config}},
	};
	for (const auto& c : cases) {
		eray.setPocState(0, c.from);
		eray.clearLog();
		EXPECT_TRUE(controller->enterConfig(2000ms)) << "from " << int(c.from);
		EXPECT_EQ(eray.commands(0), c.commands) << "from " << int(c.from);
		EXPECT_EQ(eray.pocState(0), reg::Config);
	}
}

TEST_F(FlexRayControllerTest, ConfigureWritesTheKeySlotExample) {
	Configure(*controller);
	ASSERT_TRUE(controller->configure(2000ms));
	Settle(*controller);

	// The final 0 is the write of SUCC1 as part of the configuration. It comes after CLEAR_RAMS,
	// so the message RAM is cleared before the buffer headers are written and not after.
	EXPECT_EQ(eray.commands(0), (std::vector<uint8_t>{cmd::Config, cmd::Config, cmd::ClearRAMs, 0}));
	const std::vector<uint16_t> expected = {
	    reg::SUCC1, reg::SUCC1, reg::SUCC1,                                           // CONFIG, CONFIG, CLEAR_RAMS
	    0x080,      0x084,      0x088,       0x08C, 0x090, 0x094, 0x098,              // SUCC1 to MHDC
	    0x0A0,      0x0A4,      0x0A8,       0x0AC, 0x0B0, 0x0B4, 0x0B8, 0x0BC, 0x0C0, // GTUC1 to GTUC9
	    0x0C4,      0x0C8,      reg::MRC,                                             // GTUC10, GTUC11, MRC
	    reg::WRHS1, reg::WRHS2, reg::WRHS3,  reg::IBCM, reg::IBCR};
	// The order matters as well as the set: commands first, then the protocol registers, then MRC,
	// and last the buffer header, where the three header words are in place before IBCM and IBCR
	// hand them over.
	EXPECT_EQ(writtenAddresses(), expected);
	EXPECT_EQ(eray.written(0, reg::MRC), 0x00008001u);
	EXPECT_EQ(eray.written(0, reg::IBCM), 1u);
	// The low eleven bits of the first word hold the frame ID, 5 here, which the buffer in the
	// controller's list must show too.
	EXPECT_EQ(eray.messageBuffer(0, 0), (sim::BufferHeader{0x17010005, 0x000806CF, 0x0008}));
	ASSERT_EQ(controller->getMessageBuffers().size(), 1u);
	EXPECT_EQ(controller->getMessageBuffers()[0]->frameId, 5);
	EXPECT_FALSE(controller->isConfigurationPending());
}

TEST_F(FlexRayControllerTest, ConfigureNumbersBuffersWithoutFrameId) {
	Configure(*controller);
	FlexRay::MessageBuffer listed;
	listed.isTransmit = true;
	listed.channelA = true;
	listed.payloadLength = 4;
	listed.cycleRepetition = 1;
	listed.frameId = 7;
	controller->addMessageBuffer(listed);
	// A frame ID of 0 asks the controller to choose one. The key slot takes buffer 0 and the two
	// listed buffers take 1 and 2, so this one ends up in buffer 2.
	listed.frameId = 0;
	controller->addMessageBuffer(listed);
	ASSERT_TRUE(controller->configure(2000ms));
	Settle(*controller);

	const auto header = eray.messageBuffer(0, 2);
	ASSERT_TRUE(header);
	// The chosen ID is 0x402, which is 0x400 plus the buffer's index 2.
	EXPECT_EQ(header->wrhs1 & 0x7FF, 0x402u);
	EXPECT_EQ(controller->getMessageBuffers()[1]->frameId, 0x402);
	// The position in the list is 1 but the index in the controller is 2, so code must go by the
	// index field and not by the place in the list.
	EXPECT_EQ(controller->getMessageBuffers()[1]->index, 2);
	// Headers of three buffers, then 16, 4 and 4 bytes.
	EXPECT_EQ(header->wrhs3, 16u + 4u + 1u);
}

// Being in CONFIG already is no reason to skip the configuration: without the pending check the
// controller would go to READY with neither MRC nor a buffer header written.
TEST_F(FlexRayControllerTest, GetReadyInConfigWritesAPendingConfiguration) {
	eray.setPocState(0, reg::Config);
	Configure(*controller);
	ASSERT_TRUE(controller->getReady(2000ms));
	Settle(*controller);
	EXPECT_EQ(eray.pocState(0), reg::Ready);
	EXPECT_EQ(eray.written(0, reg::MRC), 0x00008001u);
	EXPECT_TRUE(eray.messageBuffer(0, 0));
	EXPECT_FALSE(controller->isConfigurationPending());
}

TEST_F(FlexRayControllerTest, ReadyControllerWithoutChangesIsLeftAsItIs) {
	eray.setPocState(0, reg::Ready);
	ASSERT_TRUE(controller->getReady(2000ms));
	Settle(*controller);
	// Reads are allowed here, but a single command would disturb a controller that is already in
	// the wanted state.
	EXPECT_TRUE(eray.commands(0).empty());
	EXPECT_TRUE(writtenAddresses().empty());
}

TEST_F(FlexRayControllerTest, StartSendsRunUnconfirmed) {
	struct Case {
		bool allowColdstart;
		bool wakeupBeforeStart;
		std::vector<uint8_t> commands;
	};
	// The sequence up to READY is the same for all. The optional ALLOW_COLDSTART or WAKEUP goes
	// between READY and RUN.
	const Case cases[] = {
	    {false, false, {cmd::Config, cmd::Config, cmd::ClearRAMs, cmd::Ready, cmd::Run}},
	    {true, false, {cmd::Config, cmd::Config, cmd::ClearRAMs, cmd::Ready, cmd::AllowColdstart, cmd::Run}},
	    {false, true, {cmd::Config, cmd::Config, cmd::ClearRAMs, cmd::Ready, cmd::Wakeup, cmd::Run}},
	};
	for (const auto& c : cases) {
		// Each round starts from DEFAULT_CONFIG with a new pending configuration; otherwise the
		// later rounds would find the controller running and send other commands.
		eray.setPocState(0, reg::DefaultConfig);
		eray.clearLog();
		controller->allowColdstart = c.allowColdstart;
		controller->wakeupBeforeStart = c.wakeupBeforeStart;
		Configure(*controller);
		EXPECT_TRUE(controller->start(2000ms));
		Settle(*controller);
		std::vector<uint8_t> commands = eray.commands(0);
		// The configuration's own SUCC1 write carries no command.
		commands.erase(std::remove(commands.begin(), commands.end(), 0), commands.end());
		EXPECT_EQ(commands, c.commands);
		EXPECT_EQ(eray.pocState(0), reg::NormalActive);
		// The simulated controller is active, yet isRunning stays false: start does not wait for
		// RUN to be confirmed, and the flag is not set on the strength of the request alone.
		EXPECT_FALSE(controller->isRunning());
	}
	EXPECT_TRUE(controller->halt(200ms));
	EXPECT_EQ(eray.pocState(0), reg::Halt);
}

// The running flag follows confirmed commands: RUN sets it, a refused command leaves it as it was,
// and freeze clears it.
TEST_F(FlexRayControllerTest, ConfirmedCommandsTrackRunning) {
	eray.setPocState(0, reg::Ready);
	EXPECT_TRUE(controller->setCurrentPOCCommand(POCCommand::Run, true, 200ms));
	EXPECT_TRUE(controller->isRunning());
	// Not accepted in NORMAL_ACTIVE: the controller reads back 0.
	EXPECT_FALSE(controller->setCurrentPOCCommand(POCCommand::ClearRAMs, true, 200ms));
	EXPECT_TRUE(controller->isRunning());
	EXPECT_TRUE(controller->freeze(200ms));
	EXPECT_FALSE(controller->isRunning());
}

TEST_F(FlexRayControllerTest, ControllerThatNeverLeavesBusyFailsWithinItsTimeout) {
	struct Case {
		const char* name;
		sim::ControllerFaults faults;
	};
	const Case cases[] = {{"busy", Faults(false, true)}, {"silent", Faults(true, false)}};
	for (const auto& c : cases) {
		eray.setFaults(0, c.faults);
		Configure(*controller);
		const auto started = Clock::now();
		EXPECT_FALSE(controller->start(500ms)) << c.name;
		const auto took = Clock::now() - started;
		// The 500 ms cover the whole start sequence. If each step had that time for itself, two
		// steps in a row would already reach this limit.
		EXPECT_LT(took, 1000ms) << c.name;
		EXPECT_NE(eray.pocState(0), reg::NormalActive) << c.name;
	}
}

TEST_F(FlexRayControllerTest, TransmitLoadsEveryBufferOfTheFramesSlotCyclesAndChannels) {
	Configure(*controller);
	FlexRay::MessageBuffer listed;
	listed.isTransmit = true;
	listed.channelA = true;
	listed.frameId = 9;
	listed.payloadLength = 6;
	// Base cycle 1 with repetition 4 means the cycles 1, 5, 9 and so on. A frame for base cycle 2
	// uses 2, 6, 10 and never meets them, so it finds no buffer in the case for other cycles.
	listed.baseCycle = 1;
	listed.cycleRepetition = 4;
	controller->addMessageBuffer(listed);
	ASSERT_TRUE(controller->configure(2000ms));
	eray.clearLog();

	struct Case {
		const char* name;
		uint16_t slot;
		uint32_t channel;
		uint8_t baseCycle;
		uint8_t repetition;
		std::optional<sim::BufferLoad> load;
	};
	const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
	// Slot, cycles and channels must all match; a buffer on both channels does not serve a frame
	// for channel A only. The five data bytes are padded with zeros to the buffer's size, 16 for
	// the key slot, and 8 for the listed buffer, whose payload of 6 is rounded up to whole 32-bit
	// words.
	const Case cases[] = {
	    {"key slot on both channels", 5, 3, 0, 1, sim::BufferLoad{0, 0, {1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
	    {"key slot on channel A only", 5, 1, 0, 1, std::nullopt},
	    {"listed buffer", 9, 1, 1, 4, sim::BufferLoad{0, 1, {1, 2, 3, 4, 5, 0, 0, 0}}},
	    {"other cycles", 9, 1, 2, 4, std::nullopt},
	    {"no buffer on the slot", 11, 1, 0, 1, std::nullopt},
	};
	for (const auto& c : cases) {
		eray.clearLog();
		auto frame = std::make_shared<FlexRayMessage>();
		frame->network = Network(Network::NetID::FLEXRAY_01);
		frame->slotId = c.slot;
		frame->channel = c.channel;
		frame->baseCycle = c.baseCycle;
		frame->cycleRepetition = c.repetition;
		frame->data = data;
		EXPECT_EQ(controller->transmit(frame), c.load.has_value()) << c.name;
		Settle(*controller);
		if (c.load)
			EXPECT_EQ(eray.loads(), std::vector<sim::BufferLoad>{*c.load}) << c.name;
		else
			EXPECT_TRUE(eray.loads().empty()) << c.name;
	}
}

// The restart of a running controller writes the new configuration, whose key
// slot buffer joins the buffer list while transmit is looking through it.
TEST_F(FlexRayControllerTest, TransmitRestartsARunningControllerWhoseNewConfigurationAddsABuffer) {
	auto [cluster, node] = KeySlotConfiguration();
	FlexRay::Controller::Configuration withoutKeySlot = node;
	// Without the two key slot flags the first configuration has only the listed buffer, so the
	// list can grow later.
	withoutKeySlot.keySlotUsedForSync = false;
	withoutKeySlot.keySlotUsedForStartup = false;
	controller->setConfiguration(cluster, withoutKeySlot);
	FlexRay::MessageBuffer listed;
	listed.isTransmit = true;
	listed.channelA = true;
	listed.frameId = 9;
	listed.payloadLength = 6;
	listed.cycleRepetition = 1;
	controller->addMessageBuffer(listed);
	ASSERT_TRUE(controller->getReady(2000ms));
	// RUN is sent with confirmation because the restart concerns a running controller, and an
	// unconfirmed start would leave isRunning false.
	ASSERT_TRUE(controller->setCurrentPOCCommand(POCCommand::Run, true, 2000ms));
	ASSERT_EQ(controller->getMessageBuffers().size(), 1u);
	// From here the old configuration is still in the registers and the new one is pending;
	// transmit has to write it before it can load data.
	controller->setConfiguration(cluster, node);
	eray.clearLog();

	auto frame = std::make_shared<FlexRayMessage>();
	frame->network = Network(Network::NetID::FLEXRAY_01);
	frame->slotId = 9;
	frame->channel = 1;
	frame->cycleRepetition = 1;
	frame->data = {1, 2, 3, 4, 5};
	EXPECT_TRUE(controller->transmit(frame));
	Settle(*controller);
	EXPECT_FALSE(controller->isConfigurationPending());
	EXPECT_EQ(controller->getMessageBuffers().size(), 2u);
	// The key slot buffer comes first now, so the listed one is buffer 1.
	const sim::BufferLoad intoTheListedBuffer{0, 1, {1, 2, 3, 4, 5, 0, 0, 0}};
	// The load must use the index the buffer has after the restart; one taken before it could
	// point at the key slot buffer.
	EXPECT_EQ(eray.loads(), std::vector<sim::BufferLoad>{intoTheListedBuffer});
}

TEST_F(FlexRayControllerTest, ControllerOfADestroyedDeviceFailsWithAnEvent) {
	// The shared pointer keeps the controller object alive but not its device, so each later call
	// has to notice that the device is gone. It then fails with an event and without touching a
	// register.
	device.reset();
	EXPECT_FALSE(controller->readRegister(ERAYRegister::ENDN, 100ms));
	EXPECT_EQ(lastError(), APIEvent::Type::DeviceDisconnected);
	EXPECT_FALSE(controller->start(100ms));
	EXPECT_TRUE(eray.accesses().empty());
}

} // namespace
} // namespace velnor::testing
