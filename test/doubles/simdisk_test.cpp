/*
 * Drives a simulated disk with raw host bytes and checks what the device parsed, logged and
 * answered. One test cuts a stream of framed and unframed requests at every position; the other
 * runs memory reads through a queued fault and across the ends of both images.
 */
#include "test/doubles/simdisk.h"

#include <gtest/gtest.h>

namespace velnor::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// A host command in the short form: [AA][(n << 4) | 0x0B][command][args][checksum].
Bytes ShortCommand(uint8_t command, const Bytes& args) {
	// The upper four bits count the command byte plus the arguments, which allows at most 14
	// arguments. A memory read has 9, so n is 10 and the byte is 0xAB.
	Bytes packet = {SyncByte, static_cast<uint8_t>(((args.size() + 1) << 4) | 0x0B), command};
	packet.insert(packet.end(), args.begin(), args.end());
	packet.push_back(checksum8(packet.data() + 1, packet.size() - 1));
	// The pad evens the packet length and stays outside the checksum: a memory read has 13 bytes
	// and gets one, the argument-free command has 4 and gets none.
	if (packet.size() % 2 == 1)
		packet.push_back(PadByte);
	return packet;
}

Bytes MemoryRead(uint8_t memType, uint32_t sector) {
	return ShortCommand(diskproto::ReadMemory, {memType, uint8_t(sector), uint8_t(sector >> 8), uint8_t(sector >> 16),
	                                            uint8_t(sector >> 24), 0x00, 0x01, 0x00, 0x00});
}

TEST(SimulatedDiskTest, UnframedRequestsAreFoundInAnySplitOfTheStream) {
	const Bytes serial = ShortCommand(0xA1, {});
	const Bytes raw = {0x51, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
	Bytes stream = serial;
	stream.insert(stream.end(), raw.begin(), raw.end());
	stream.insert(stream.end(), serial.begin(), serial.end());
	// Both end positions are included, so one of the two deliveries is empty there. A fresh device
	// and disk for each split keep the counts from adding up.
	for (size_t split = 0; split <= stream.size(); split++) {
		SCOPED_TRACE(split);
		auto device = std::make_shared<SimulatedDevice>();
		SimulatedDisk disk(device, 4096, 4096);
		device->receiveFromHost(stream.data(), split);
		device->receiveFromHost(stream.data() + split, stream.size() - split);
		const auto received = device->received();
		ASSERT_EQ(received.size(), 3u);
		EXPECT_EQ(received[1].kind, HostMessage::Kind::Unframed);
		EXPECT_EQ(received[1].wire, raw);
		EXPECT_EQ(received[2].command, 0xA1);
		EXPECT_EQ(device->parserStats().strayBytes, 0u);
		ASSERT_EQ(disk.requests().size(), 1u);
		EXPECT_EQ(disk.requests()[0].sector, 2u);
		EXPECT_EQ(disk.requests()[0].bytes, 512u);
	}
}

TEST(SimulatedDiskTest, FaultsAreTakenInTurnAndTheDiskEndIsNotAnswered) {
	auto device = std::make_shared<SimulatedDevice>();
	SimulatedDisk disk(device, 4096, 1024);
	disk.queueFaults(DiskRequest::MemoryRead, {DiskFault::Silent()});
	struct Case {
		const char* name;
		uint8_t memType;
		uint32_t sector;
		bool answered;
	};
	// The order matters, since the first read uses up the one queued fault. The card has 4096 /
	// 512 = 8 sectors, so 7 is its last; the flash has 1024 / 512 = 2, so sector 2 lies past it.
	const std::vector<Case> cases = {
	    {"fault taken", diskproto::SD, 0, false},
	    {"then answered", diskproto::SD, 0, true},
	    {"last SD sector", diskproto::SD, 7, true},
	    {"past the SD card", diskproto::SD, 8, false},
	    {"past the flash", 0, 2, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		device->takeOutput();
		device->receiveFromHost(MemoryRead(c.memType, c.sector));
		EXPECT_EQ(!device->takeOutput().empty(), c.answered);
	}
	// Requests without an answer are logged as well, so the count covers all the cases.
	EXPECT_EQ(disk.count(DiskRequest::MemoryRead), cases.size());
}

} // namespace
} // namespace velnor::sim
