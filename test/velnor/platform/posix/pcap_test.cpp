// The raw-Ethernet transport's parts that need no network: the discovery
// frame, device handles, the interface table, the reading of discovery
// answers and the write thread's batching.
#include "test/doubles/simframing.h"
#include "test/doubles/simreplies.h"
#include "test/velnor/platform/posix/pivotdtesting.h"
#include "velnor/communication/macprefix.h"
#include "velnor/platform/posix/pcap.h"

#include <deque>
#include <gtest/gtest.h>

namespace velnor {
namespace {

using Bytes = std::vector<uint8_t>;
using MAC = PCAP::MACAddress;

// The 0x02 in the first byte marks a locally administered address, so it cannot clash with a
// vendor-assigned one.
constexpr MAC InterfaceMAC{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr MAC DeviceMAC{0x0A, 0x0B, 0x0C, 0x12, 0x34, 0x56};

// What a device sends back to the discovery request: its serial-number reply
// in one carrier frame.
Bytes serialReplyFrame(uint32_t serial, MAC source = DeviceMAC, MAC destination = InterfaceMAC) {
	const Bytes packet = sim::buildDeviceFrame(sim::netid::Main51, sim::serialNumberReply(serial, {}, {}));
	// 12 bytes of addresses and the 12 of header below put the packet at offset 24.
	Bytes frame(24 + packet.size());
	// CA B2 marks the device's direction; requests carry CA B1. The length is written as a single
	// byte here, so the packet must stay under 256 bytes. The 0x03 lands at offset 22 and joins
	// the first-piece bit 0x01 with the last-piece bit 0x02, as the whole reply fits one frame.
	const uint8_t header[] = {0xCA, 0xB2, 0xAA, 0xAA, 0x55, 0x55, uint8_t(packet.size()), 0, 0, 0, 0x03, 0x01};
	std::copy(destination.begin(), destination.end(), frame.begin());
	std::copy(source.begin(), source.end(), frame.begin() + 6);
	std::copy(std::begin(header), std::end(header), frame.begin() + 12);
	std::copy(packet.begin(), packet.end(), frame.begin() + 24);
	return frame;
}

PCAP::NetworkInterface interfaceWith(uint8_t last, std::string name) {
	PCAP::NetworkInterface entry;
	entry.macAddress = {0x02, 0, 0, 0, 0, last};
	entry.name = std::move(name);
	return entry;
}

class PCAPTest : public ::testing::Test {
protected:
	// The interface table is static and handles store positions in it, so entries left by another
	// test would shift the indexes expected here.
	void SetUp() override {
		testing::ResetEvents();
		PCAP::knownInterfaces.clear();
	}
	void TearDown() override { PCAP::knownInterfaces.clear(); }
};

TEST_F(PCAPTest, DiscoveryFrameIsTheSerialNumberRequestToBroadcast) {
	// 28 bytes: 12 of addresses, 12 of header, then the 4-byte packet whose length is the 0x04.
	// The closing 0x44 is a checksum: 0x1B + 0xA1 + 0x44 = 0x100, which is zero in the low byte.
	EXPECT_EQ(PCAP::DiscoveryFrame(InterfaceMAC),
	          (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0xCA, 0xB1,
	                 0xAA, 0xAA, 0x55, 0x55, 0x04, 0x00, 0x00, 0x00, 0x03, 0x01, 0xAA, 0x1B, 0xA1, 0x44}));
}

TEST_F(PCAPTest, HandleHoldsTheInterfaceIndexAndTheDevicesLastThreeBytes) {
	const int32_t handle = PCAP::DeviceHandle(2, DeviceMAC);
	EXPECT_EQ(uint32_t(handle), 0x02123456u);
	// A handle has no room for the first three address bytes, so 0A 0B 0C does not come back; the
	// maker's prefix takes its place.
	EXPECT_EQ(PCAP::DeviceMACFromHandle(handle),
	          (MAC{MakerMACPrefix[0], MakerMACPrefix[1], MakerMACPrefix[2], 0x12, 0x34, 0x56}));
	// Indexes from 128 on make the handle negative; they still name their
	// interface.
	EXPECT_EQ(uint32_t(PCAP::DeviceHandle(255, DeviceMAC)) >> 24, 255u);
}

TEST_F(PCAPTest, InterfacesKeepTheirIndexByMACAddress) {
	PCAP::RememberInterfaces({interfaceWith(1, "eth0"), interfaceWith(2, "eth1")});
	// eth0 went and came back under a new name; eth1 came back with a new
	// address.
	PCAP::RememberInterfaces({interfaceWith(3, "eth1"), interfaceWith(1, "eth2")});
	// Address 1 matches entry 0, which keeps its old name; address 3 is appended although the name
	// eth1 is already known. Entries are not removed or moved, as that would make existing handles
	// point at another interface.
	ASSERT_EQ(PCAP::knownInterfaces.size(), 3u);
	EXPECT_EQ(PCAP::knownInterfaces[0].name, "eth0");
	EXPECT_EQ(PCAP::knownInterfaces[1].name, "eth1");
	EXPECT_EQ(PCAP::knownInterfaces[2].macAddress, interfaceWith(3, "").macAddress);
	EXPECT_TRUE(PCAP::IsHandleValid(PCAP::DeviceHandle(2, DeviceMAC)));
	EXPECT_FALSE(PCAP::IsHandleValid(PCAP::DeviceHandle(3, DeviceMAC)));
}

// A handle keeps the index in its top 8 bits, so index 256 would read back as 0.
TEST_F(PCAPTest, TheTableStopsAt256InterfacesInsteadOfWrappingOntoTheFirst) {
	std::vector<PCAP::NetworkInterface> many;
	for (int i = 0; i < 300; ++i) {
		auto entry = interfaceWith(0, "if" + std::to_string(i));
		// The number is spread over two bytes to keep all 300 addresses distinct: 256 becomes 01
		// 00, where the last byte alone would repeat that of 0.
		entry.macAddress[4] = uint8_t(i >> 8);
		entry.macAddress[5] = uint8_t(i);
		many.push_back(entry);
	}
	PCAP::RememberInterfaces(many);
	ASSERT_EQ(PCAP::knownInterfaces.size(), PCAP::MaxKnownInterfaces);
	EXPECT_EQ(PCAP::knownInterfaces.back().name, "if255");
	EXPECT_TRUE(PCAP::IsHandleValid(PCAP::DeviceHandle(255, DeviceMAC)));
}

TEST_F(PCAPTest, AnAnswerBecomesOneRecordWithItsInterfaceAndAddress) {
	PCAP::DiscoveryListener listener(2, InterfaceMAC);
	std::vector<FoundDevice> found;
	const uint32_t serial = sim::serialNumberFromText("KF0001");
	// Each call builds its own equal frame; the temporary behind data() lives until the end of the
	// statement, which covers the call to take.
	listener.take(serialReplyFrame(serial).data(), serialReplyFrame(serial).size(), found);
	// Twice on this interface, and once more on another: the first wins.
	listener.take(serialReplyFrame(serial).data(), serialReplyFrame(serial).size(), found);
	PCAP::DiscoveryListener other(3, InterfaceMAC);
	other.take(serialReplyFrame(serial).data(), serialReplyFrame(serial).size(), found);

	ASSERT_EQ(found.size(), 1u);
	// The top byte is 2, not 3: the later answer through the other listener did not replace the
	// record.
	EXPECT_EQ(uint32_t(found[0].handle), 0x02123456u);
	EXPECT_STREQ(found[0].serial, "KF0001");
	EXPECT_EQ(found[0].productId, 0x0C);
	EXPECT_TRUE(found[0].makeDriver);
	EXPECT_TRUE(testing::TakeEvents().empty());
}

TEST_F(PCAPTest, AnswersThatAreNoSixCharacterSerialAreIgnored) {
	PCAP::DiscoveryListener listener(0, InterfaceMAC);
	std::vector<FoundDevice> found;
	for (const uint32_t serial : {12345u, 1234567u}) {
		const Bytes frame = serialReplyFrame(serial);
		listener.take(frame.data(), frame.size(), found);
	}
	// Addressed to another host.
	const Bytes elsewhere = serialReplyFrame(sim::serialNumberFromText("KF0002"), DeviceMAC, {2, 9, 9, 9, 9, 9});
	// The serial is acceptable and the frame well formed, so the destination address is what rules
	// it out.
	listener.take(elsewhere.data(), elsewhere.size(), found);
	const Bytes garbage(60, 0xAA);
	listener.take(garbage.data(), garbage.size(), found);
	EXPECT_TRUE(found.empty());
	EXPECT_TRUE(testing::TakeEvents().empty());
}

TEST_F(PCAPTest, ADriverForAnUnknownInterfaceDoesNotOpen) {
	teskdevice_t record;
	// SetUp emptied the table, so even index 0 names no interface.
	record.handle = PCAP::DeviceHandle(0, DeviceMAC);
	std::vector<APIEvent::Type> reported;
	PCAP driver([&](APIEvent::Type type, APIEvent::Severity) { reported.push_back(type); }, record);
	EXPECT_FALSE(driver.open());
	EXPECT_FALSE(driver.isOpen());
	// Closing a driver that never opened reports false here, while the Pivotd driver returns true
	// in that case.
	EXPECT_FALSE(driver.close());
	EXPECT_TRUE(driver.isEthernet());
	EXPECT_TRUE(reported.empty());
}

struct BatchCase {
	const char* name;
	std::vector<size_t> queued;
	std::vector<size_t> batches; // writes packed by each call
	size_t frames;               // frames of the first batch
};

class PCAPBatchTest : public PCAPTest, public ::testing::WithParamInterface<BatchCase> {};

// The next write's size is unknown until it is taken, and takeWaiting cannot put it back, hence
// the margin of twice the average. With writes of 200 bytes, five make 1000 + 400 = 1400, so a
// sixth is taken; six make 1200 + 400 = 1600, which no longer fits a frame. At 800 bytes the first
// write already gives 800 + 1600 = 2400 and goes alone.
TEST_P(PCAPBatchTest, PacksWaitingWritesWhileTwiceTheAverageStillFits) {
	std::deque<Bytes> queue;
	for (const size_t size : GetParam().queued)
		queue.emplace_back(size, uint8_t(size));
	// Returns at once when nothing is queued, so an empty queue ends the batch instead of holding
	// it back for more.
	const auto takeWaiting = [&]() -> std::optional<Bytes> {
		if (queue.empty())
			return std::nullopt;
		Bytes next = std::move(queue.front());
		queue.pop_front();
		return next;
	};
	EthernetPacketizer carrier([](APIEvent::Type, APIEvent::Severity) {});
	std::vector<size_t> batches;
	size_t firstFrames = 0;
	while (!queue.empty()) {
		Bytes first = std::move(queue.front());
		queue.pop_front();
		batches.push_back(PCAP::PackBatch(carrier, std::move(first), takeWaiting));
		// Read after every batch, not just the first, so that one batch's frames are collected
		// before the next is packed into the same carrier.
		const size_t frames = carrier.outputDown().size();
		if (batches.size() == 1)
			firstFrames = frames;
	}
	EXPECT_EQ(batches, GetParam().batches);
	// The 3000-byte write needs three frames because the carrier's header leaves less than 1500
	// bytes of data in each.
	EXPECT_EQ(firstFrames, GetParam().frames);
}

INSTANTIATE_TEST_SUITE_P(Writes, PCAPBatchTest,
                         ::testing::Values(BatchCase{"SixSmallInOneFrame", {100, 100, 100, 100, 100, 100}, {6}, 1},
                                           BatchCase{"LargeOnesOneABatch", {800, 800, 800}, {1, 1, 1}, 1},
                                           BatchCase{"StopsWhenTheTotalNears", std::vector<size_t>(20, 200), {6, 6, 6, 2}, 1},
                                           BatchCase{"AloneWhenNothingWaits", {3000}, {1}, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velnor
