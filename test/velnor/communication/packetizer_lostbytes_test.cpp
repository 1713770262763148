// The packetizer copies a payload out of the ring only after it counted the
// bytes there. Should someone else consume the ring in between (a transport
// emptying its buffers while the read thread frames), the copy fails, and the
// packet must be refused rather than sent out with whatever its reused buffer
// held before.
//
// The only outside code that runs in that gap is the allocation of the
// payload buffer, so this binary replaces operator new with one that can empty
// the ring right there. It is a binary of its own because the replacement is
// global.

#include "test/velnor/communication/allocationhook.h"
#include "velnor/communication/packetizer.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using velnor::APIEvent;
using velnor::Packetizer;
using velnor::RingBuffer;

std::vector<uint8_t> longPacket(uint16_t netid, uint8_t fill, size_t payloadSize) {
	const size_t total = payloadSize + 6;
	std::vector<uint8_t> out = {0xAA, 0x00, uint8_t(total), uint8_t(total >> 8), uint8_t(netid), uint8_t(netid >> 8)};
	out.insert(out.end(), payloadSize, fill);
	return out;
}

TEST(PacketizerLostBytes, APayloadEmptiedFromTheRingWhileFramingIsRefusedWithAnEvent) {
	constexpr size_t payloadSize = 200;
	std::vector<APIEvent::Type> events;
	Packetizer packetizer([&](APIEvent::Type type, APIEvent::Severity) { events.push_back(type); });
	RingBuffer ring(4096);

	ASSERT_TRUE(ring.write(longPacket(1, 0x11, payloadSize)));
	velnor::testing::RunAtNextAllocation(payloadSize, [&] { ring.clear(); });
	EXPECT_FALSE(packetizer.input(ring));
	EXPECT_TRUE(packetizer.output().empty());
	EXPECT_EQ(events, std::vector<APIEvent::Type>{APIEvent::Type::FailedToRead});
	ASSERT_FALSE(velnor::testing::AllocationActionPending()) << "the payload buffer was never allocated";

	// The parser starts afresh at the bytes that come next.
	ASSERT_TRUE(ring.write(longPacket(2, 0x22, payloadSize)));
	ASSERT_TRUE(packetizer.input(ring));
	ASSERT_EQ(packetizer.output().size(), 1u);
	EXPECT_EQ(packetizer.output()[0]->data, std::vector<uint8_t>(payloadSize, 0x22));
	EXPECT_EQ(events.size(), 1u);
}

} // namespace
