/*
 * Runs the simulated driver against a device object in the same process and checks framing,
 * closing, a full receive ring, unplugging and refused opens. The fixture holds the report list,
 * the device, the driver and a packetizer. Tests write frames to the driver, and readPackets turns
 * the bytes that come back through its receive buffer into packets. Replies are produced off the
 * test's own thread, so the tests wait for them with deadlines.
 */
#include "test/doubles/simulateddriver.h"
#include "velnor/communication/packetizer.h"

#include <gtest/gtest.h>
#include <mutex>

namespace velnor::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

class Reports {
public:
	// The callback keeps a pointer to this object, which must outlive whatever reports through it.
	// The lock lets a report arrive on another thread while a test reads the list.
	EventReporter reporter() {
		return [this](APIEvent::Type type, APIEvent::Severity) {
			std::lock_guard lock(mutex);
			types.push_back(type);
		};
	}
	// Empties the list as it returns it, so a second call gives only what was reported in between.
	std::vector<APIEvent::Type> taken() {
		std::lock_guard lock(mutex);
		return std::exchange(types, {});
	}

private:
	std::mutex mutex;
	std::vector<APIEvent::Type> types;
};

class SimulatedDriverTest : public ::testing::Test {
protected:
	// Declared first and so destroyed last: the driver and the packetizer hold reporters that
	// point here, and the driver's destructor may still have to close.
	Reports reports;
	std::shared_ptr<SimulatedDevice> device = std::make_shared<SimulatedDevice>();
	SimulatedDriver driver{reports.reporter(), device};
	Packetizer packetizer{reports.reporter()};

	// Frames what has arrived with the library's packetizer, as the
	// communication read thread does.
	std::vector<std::shared_ptr<Packet>> readPackets(size_t wanted, std::chrono::milliseconds timeout = 10s) {
		std::vector<std::shared_ptr<Packet>> packets;
		const auto deadline = std::chrono::steady_clock::now() + timeout;
		// A batch from the packetizer is taken whole, so the result can hold more than `wanted`;
		// after a timeout it holds fewer, so callers check the size.
		while (packets.size() < wanted && std::chrono::steady_clock::now() < deadline) {
			driver.waitForRx(1, 20ms);
			if (packetizer.input(driver.receiveBuffer)) {
				auto more = packetizer.output();
				packets.insert(packets.end(), more.begin(), more.end());
			}
		}
		return packets;
	}
};

TEST_F(SimulatedDriverTest, CarriesTheLibrarysFramingBothWays) {
	ASSERT_TRUE(driver.open());
	struct Case {
		const char* name;
		Bytes unwrapped;
		bool shortForm;
		uint8_t command;
		uint16_t replyNetId;
	};
	const std::vector<Case> cases = {
	    {"serial number, short form", {0x1B, 0xA1}, true, 0xA1, 11},
	    {"status, command long form", {0x0B, 0x06, 0x00, 0xBC}, false, 0xBC, 54},
	    {"read settings, short form", {0x7B, 0xC7, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01}, true, 0xC7, 60},
	};
	// Each exchange ends before the next begins, so the one packet read and the last command
	// received belong to the same case.
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		Bytes wire = c.unwrapped;
		ASSERT_TRUE(driver.write(packetizer.packetWrap(wire, c.shortForm)));
		const auto packets = readPackets(1);
		ASSERT_EQ(packets.size(), 1u);
		EXPECT_EQ(packets[0]->network.getNetID(), static_cast<Network::NetID>(c.replyNetId));
		EXPECT_EQ(device->received().back().command, c.command);
	}
	const auto serial = device->received().front();
	// The last byte brings the sum of the bytes after 0xAA to 0 modulo 256: 0x1B + 0xA1 = 0xBC,
	// and 0xBC + 0x44 = 0x100.
	EXPECT_EQ(serial.wire, (Bytes{0xAA, 0x1B, 0xA1, 0x44}));
	EXPECT_TRUE(reports.taken().empty());
}

TEST_F(SimulatedDriverTest, CloseDeliversWhatWasQueued) {
	ASSERT_TRUE(driver.open());
	const Bytes keepAlive = {0xAA, 0x5B, 0x09, 0x88, 0x13, 0x00, 0x00, 0x01};
	for (int i = 0; i < 30; i++)
		ASSERT_TRUE(driver.write(keepAlive));
	// close() joins the write thread, which returns only once the queue has run dry, so the count
	// can be checked without waiting.
	ASSERT_TRUE(driver.close());
	EXPECT_EQ(device->state().keepAlives, 30u);
	EXPECT_FALSE(driver.isOpen());
	EXPECT_FALSE(driver.write(keepAlive));
}

TEST_F(SimulatedDriverTest, FastStreamReachesASlowReaderWithoutLoss) {
	ASSERT_TRUE(driver.open());
	CanRecord record;
	record.data = {1, 2, 3, 4, 5, 6, 7, 8};
	StreamSpec spec;
	spec.records = {record};
	spec.count = 40000; // about 1.2 MB: more than twice the receive ring
	ASSERT_TRUE(device->streamBusRecords(spec));
	const auto full = std::chrono::steady_clock::now() + 10s;
	// Nothing reads yet, so the ring must fill. Reading has to start within `rxWaitLimit` of the
	// first refused chunk, or that chunk is lost.
	while (driver.rxWaits() == 0 && std::chrono::steady_clock::now() < full)
		std::this_thread::sleep_for(1ms);
	EXPECT_GT(driver.rxWaits(), 0u) << "the ring never filled up";

	std::vector<std::shared_ptr<Packet>> packets;
	const auto deadline = std::chrono::steady_clock::now() + 60s;
	while (packets.size() < spec.count && std::chrono::steady_clock::now() < deadline) {
		std::this_thread::sleep_for(2ms); // let the ring fill up
		auto more = readPackets(1, 100ms);
		packets.insert(packets.end(), more.begin(), more.end());
	}
	ASSERT_EQ(packets.size(), spec.count);
	EXPECT_EQ(driver.droppedRxChunks(), 0u);
	// Timestamps rise by 40 per record, so packet 3 must carry 120; a lost, repeated or reordered
	// record breaks the match at its index.
	for (size_t i = 0; i < packets.size(); i++) {
		const Bytes& record = packets[i]->data;
		uint64_t ticks = 0;
		for (int b = 0; b < 8; b++)
			ticks |= uint64_t(record[16 + b]) << (8 * b);
		ASSERT_EQ(ticks, 40 * i) << i;
	}
	EXPECT_TRUE(device->waitForStreamEnd(10s));
}

TEST_F(SimulatedDriverTest, UnpluggedDeviceIsDisconnectedUntilClosed) {
	ASSERT_TRUE(driver.open());
	driver.unplug();
	EXPECT_TRUE(driver.disconnected);
	EXPECT_FALSE(driver.write({0xAA, 0x1B, 0xA1, 0x44})) << "nothing would send it";
	// The device still accepts the record; its output just has no receiver any more.
	EXPECT_TRUE(device->sendRecord(CanRecord{}));
	EXPECT_TRUE(readPackets(1, 200ms).empty());
	ASSERT_TRUE(driver.close());
	EXPECT_FALSE(driver.disconnected);

	// What the device sent into the dead link does not come out after a reopen.
	ASSERT_TRUE(driver.open());
	// Only this request's reply may arrive: a leftover record would change the count or the first
	// data byte.
	ASSERT_TRUE(driver.write({0xAA, 0x1B, 0xA3, 0x42}));
	const auto packets = readPackets(1);
	ASSERT_EQ(packets.size(), 1u);
	EXPECT_EQ(packets[0]->data.at(0), 0xA3);
}

TEST_F(SimulatedDriverTest, OpenCanBeRefused) {
	driver.refuseOpen = true;
	EXPECT_FALSE(driver.open());
	EXPECT_EQ(reports.taken(), std::vector<APIEvent::Type>{APIEvent::Type::DriverFailedToOpen});
	driver.refuseOpen = false;
	EXPECT_TRUE(driver.open());
	EXPECT_FALSE(driver.open()) << "already open";
}

} // namespace
} // namespace velnor::sim
