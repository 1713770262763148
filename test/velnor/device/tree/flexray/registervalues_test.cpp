/*
 * Checks the calculations that turn a FlexRay configuration into register values, without any
 * device. PlanMessageBuffers comes first: it chooses and orders the buffers and may add to the
 * caller's list. DataPointers and ConfigurationRegisters then work from that plan, and
 * BufferHeaderRegisters combines one buffer with its pointer. Most expectations are whole register
 * words, so a field that lands in the wrong bits or spills into a neighbour shows up.
 */
#include "velnor/device/tree/flexray/bufferplan.h"
#include "velnor/device/tree/flexray/controller.h"
#include "velnor/device/tree/flexray/registervalues.h"

#include <gtest/gtest.h>

namespace velnor::FlexRay {
namespace {

// The two flags are positional: Buffer(30, true) is a dynamic transmit buffer and Buffer(40,
// false, false) a static receive buffer. The payload length is in bytes.
MessageBuffer Buffer(uint16_t frameId, bool dynamic = false, bool transmit = true) {
	MessageBuffer buffer;
	buffer.frameId = frameId;
	buffer.isDynamic = dynamic;
	buffer.isTransmit = transmit;
	buffer.channelA = true;
	buffer.payloadLength = 8;
	buffer.cycleRepetition = 1;
	return buffer;
}

// Each buffer is copied into an object of its own, in argument order. Tests can then tell by
// pointer which listed buffer a plan has taken.
std::vector<std::shared_ptr<MessageBuffer>> Listed(std::initializer_list<MessageBuffer> buffers) {
	std::vector<std::shared_ptr<MessageBuffer>> listed;
	for (const auto& buffer : buffers)
		listed.push_back(std::make_shared<MessageBuffer>(buffer));
	return listed;
}

// The key slot used for sync and startup on slot 5, both channels, 8 words.
struct KeySlotExample {
	Cluster::Configuration cluster;
	Controller::Configuration node;
	KeySlotExample() {
		node.keySlotUsedForSync = true;
		node.keySlotUsedForStartup = true;
		node.keySlotId = 5;
		node.channelB = true;
		cluster.payloadLengthStatic = 8;
	}
};

MessageBuffer Header(bool sync, bool startup, uint16_t frameId, uint8_t payloadLength) {
	MessageBuffer buffer;
	buffer.isSync = sync;
	buffer.isStartup = startup;
	buffer.frameId = frameId;
	buffer.payloadLength = payloadLength;
	return buffer;
}

TEST(FlexRayHeaderCrc, SyncIndicatorFirstAndAllElevenFrameIdBits) {
	EXPECT_EQ(Controller::CalculateHCRC(Header(true, false, 5, 16)), 0x42E);
	EXPECT_EQ(Controller::CalculateHCRC(Header(true, true, 5, 16)), 0x6CF);
	// An odd byte count rounds up to whole two-byte words.
	EXPECT_EQ(Controller::CalculateHCRC(Header(true, false, 5, 15)), 0x42E);
	// The indicators are not interchangeable, and the frame ID's high bits count.
	EXPECT_NE(Controller::CalculateHCRC(Header(false, true, 5, 16)), 0x42E);
	// 0x405 is 5 with bit 10 set and 0x105 is 5 with bit 8 set. A CRC that left out those bits
	// would give 0x42E again.
	EXPECT_NE(Controller::CalculateHCRC(Header(true, false, 0x405, 16)), 0x42E);
	EXPECT_NE(Controller::CalculateHCRC(Header(true, false, 0x105, 16)), 0x42E);
	// The largest inputs, all eleven ID bits and 127 payload words, must still give a CRC of
	// eleven bits.
	EXPECT_LE(Controller::CalculateHCRC(Header(true, true, 0x7FF, 254)), 0x7FF);
}

TEST(FlexRayCycleFilter, PowersOfTwoUpTo64CarryTheRepetition) {
	struct Case {
		uint8_t base;
		uint8_t repetition;
		uint8_t code;
	};
	// For a valid repetition the code is the repetition plus the base, as in 4 + 3 = 7 and 64 + 1
	// = 65. Repetitions of 3, 0 and 128 are not powers of two up to 64 and leave the base alone:
	// 5, 0 and 2.
	const Case cases[] = {{3, 4, 7}, {5, 3, 5}, {0, 1, 1}, {1, 64, 65}, {0, 0, 0}, {2, 128, 2}};
	for (const auto& c : cases) {
		EXPECT_EQ(Controller::CalculateCycleFilter(c.base, c.repetition), c.code)
		    << int(c.base) << "/" << int(c.repetition);
	}
}

TEST(FlexRayBufferPlan, KeySlotExampleGivesOneBufferAndKeepsIt) {
	const KeySlotExample example;
	std::vector<std::shared_ptr<MessageBuffer>> listed;
	const BufferPlan plan = PlanMessageBuffers(example.cluster, example.node, listed);

	ASSERT_EQ(plan.buffers.size(), 1u);
	EXPECT_EQ(plan.staticCount, 1u);
	ASSERT_EQ(listed.size(), 1u);
	// The same object, not an equal copy: the plan made the missing key slot buffer and shares it
	// with the caller's list.
	EXPECT_EQ(listed[0], plan.buffers[0]);
	const MessageBuffer& keySlot = *plan.buffers[0];
	EXPECT_EQ(BufferHeaderRegisters(keySlot, DataPointers(plan)[0]), (HeaderRegisters{0x17010005, 0x000806CF, 0x0008}));

	const auto registers = ConfigurationRegisters(example.cluster, example.node, plan);
	ASSERT_EQ(registers.size(), 19u);
	// MRC must be the last write. Its low byte is the number of static buffers, here 1, and bits
	// 16 to 23 hold the index of the last buffer, here 0.
	EXPECT_EQ(registers.back(), (RegisterWrite{ERAYRegister::MRC, 0x00008001}));

	// The next plan finds the kept buffer by its frame ID and adds no other.
	const BufferPlan again = PlanMessageBuffers(example.cluster, example.node, listed);
	EXPECT_EQ(listed.size(), 1u);
	EXPECT_EQ(again.buffers, plan.buffers);
}

TEST(FlexRayBufferPlan, NoBuffersAtAllLeavesTheMessageRamEmpty) {
	std::vector<std::shared_ptr<MessageBuffer>> listed;
	const BufferPlan plan = PlanMessageBuffers({}, {}, listed);
	EXPECT_TRUE(plan.buffers.empty());
	// With no buffers the index of the last one is 0 - 1, which is 0xFF in eight bits, and the
	// static count is 0.
	EXPECT_EQ(ConfigurationRegisters({}, {}, plan).back(), (RegisterWrite{ERAYRegister::MRC, 0x00FF8000}));
}

TEST(FlexRayBufferPlan, ListedBuffersTakeKeySlotPlacesStaticBeforeDynamic) {
	KeySlotExample example;
	example.node.twoKeySlotMode = true;
	example.node.secondKeySlotId = 9;
	// Entries 2 and 4 both match key slot 5, and no entry matches the second key slot 9. The
	// receive buffer on 40 gets no place in the plan but stays in the list.
	auto listed = Listed({Buffer(30, true), Buffer(20), Buffer(5, true), Buffer(40, false, false), Buffer(5),
	                      Buffer(21)});
	// Cleared so that the check below proves that planning sets it.
	listed[4]->isSync = false;
	const auto firstKeySlotMatch = listed[2];
	const auto lastKeySlotMatch = listed[4];

	const BufferPlan plan = PlanMessageBuffers(example.cluster, example.node, listed);

	std::vector<uint16_t> frameIds;
	for (const auto& buffer : plan.buffers)
		frameIds.push_back(buffer->frameId);
	// Key slot (the last listed match), second key slot (fresh), static, dynamic.
	EXPECT_EQ(frameIds, (std::vector<uint16_t>{5, 9, 20, 21, 30}));
	// The two key slots plus 20 and 21. As static buffers come first, this is also the index of
	// the first dynamic one.
	EXPECT_EQ(plan.staticCount, 4u);
	EXPECT_EQ(plan.buffers[0], lastKeySlotMatch);
	EXPECT_TRUE(lastKeySlotMatch->isSync);
	EXPECT_TRUE(lastKeySlotMatch->isStartup);
	EXPECT_FALSE(lastKeySlotMatch->isDynamic);
	EXPECT_EQ(std::count(plan.buffers.begin(), plan.buffers.end(), firstKeySlotMatch), 0);
	// Only the fresh second key slot buffer joins the list.
	ASSERT_EQ(listed.size(), 7u);
	EXPECT_EQ(listed.back(), plan.buffers[1]);
	// With two key slots the channels are split: the first buffer keeps A and the second gets B.
	EXPECT_FALSE(plan.buffers[0]->channelB);
	EXPECT_FALSE(plan.buffers[1]->channelA);
	EXPECT_TRUE(plan.buffers[1]->channelB);

	// Headers of 5 buffers, then each buffer's words one after the other.
	EXPECT_EQ(DataPointers(plan), (std::vector<uint16_t>{24, 26, 30, 32, 34}));
	// In the pointers above, 8 bytes take two 32-bit words and 16 bytes take four: 24 + 2 = 26,
	// then 26 + 4 = 30 for the fresh buffer on slot 9. Here the last index is 4 and the static
	// count is 4.
	EXPECT_EQ(ConfigurationRegisters(example.cluster, example.node, plan).back().value, 0x04048004u);
}

TEST(FlexRayBufferPlan, AtMost128BuffersAreConfigured) {
	std::vector<std::shared_ptr<MessageBuffer>> listed;
	for (uint16_t id = 1; id <= 130; id++)
		listed.push_back(std::make_shared<MessageBuffer>(Buffer(id)));
	const BufferPlan plan = PlanMessageBuffers({}, {}, listed);
	EXPECT_EQ(plan.buffers.size(), 128u);
	// The static buffers are counted before the cut to 128. MRC shows both numbers: 0x7F is the
	// last index, 127, and 0x82 is 130.
	EXPECT_EQ(plan.staticCount, 130u);
	EXPECT_EQ(ConfigurationRegisters({}, {}, plan).back().value, 0x007F8082u);
}

TEST(FlexRayConfigurationRegisters, FieldsLandInTheirBits) {
	Cluster::Configuration cluster;
	cluster.macroPerCycle = 3636;
	cluster.networkIdleTime = 35;
	cluster.offsetCorrectionStart = 3632;
	cluster.listenNoise = 2;
	cluster.tssTransmitter = 9;
	cluster.casRxLowMax = 0x2F; // only the low 5 bits fit
	cluster.baudRatePrescaler = 1;
	cluster.wakeupSymbolRxWindow = 301;
	cluster.syncNodeMax = 15;
	Controller::Configuration node;
	node.listenTimeout = 401202;
	node.wakeupPattern = 63;
	node.rateCorrectionOut = 601;
	node.channelA = true;
	node.allowPassiveToActive = 31;
	std::vector<std::shared_ptr<MessageBuffer>> none;
	const auto registers = ConfigurationRegisters(cluster, node, PlanMessageBuffers(cluster, node, none));
	// Finds the first write to a register. A missing one is reported as a failure and yields 0, so
	// the remaining expectations still run.
	const auto value = [&](ERAYRegister reg) {
		for (const auto& write : registers) {
			if (write.reg == reg)
				return write.value;
		}
		ADD_FAILURE() << "no write of " << static_cast<int>(reg);
		return 0u;
	};
	EXPECT_EQ(value(ERAYRegister::SUCC1), (1u << 26) | (31u << 16));
	// The listen noise is stored less one, so 2 becomes 1 at bit 24.
	EXPECT_EQ(value(ERAYRegister::SUCC2), 401202u | (1u << 24));
	// 0x2F keeps only 0x0F of its low five bits, so nothing from it reaches bit 9.
	EXPECT_EQ(value(ERAYRegister::PRTC1), 9u | (0xFu << 4) | (1u << 10) | (1u << 14) | (301u << 16) | (63u << 26));
	EXPECT_EQ(value(ERAYRegister::GTUC2), 3636u | (15u << 16));
	// The idle time starts at 3636 - 35 - 1 = 3600, and the offset correction start is stored less
	// one, as 3631.
	EXPECT_EQ(value(ERAYRegister::GTUC4), 3600u | (3631u << 16));
	EXPECT_EQ(value(ERAYRegister::GTUC6), 601u << 16);
	EXPECT_EQ(value(ERAYRegister::GTUC10), 601u << 16);
}

} // namespace
} // namespace velnor::FlexRay
