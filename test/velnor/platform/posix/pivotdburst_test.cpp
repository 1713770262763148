// Millions of frames through the daemon client, the library's framing and
// decoding, in bursts as fast as the simulated device sends them: every frame
// must arrive exactly once, in order and byte for byte. Each record carries
// its own sequence number in its timestamp.
#include "test/doubles/fakepivotd.h"
#include "velnor/communication/communication.h"
#include "velnor/communication/decoder.h"
#include "velnor/communication/encoder.h"
#include "velnor/communication/message/canmessage.h"
#include "velnor/communication/packetizer.h"
#include "velnor/platform/posix/pivotd.h"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr const char* Serial = "AB1234";
constexpr size_t Bursts = 4;
// A multiple of the three records, so that each burst begins with the first.
// The sanitizer builds run ten times fewer, at a tenth of the speed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t FramesPerBurst = 60000;
#else
constexpr size_t FramesPerBurst = 600000;
#endif
constexpr uint64_t TicksPerRecord = 40;
constexpr uint64_t NanosecondsPerTick = 25;

// A classic CAN frame, an FD frame of 64 bytes and a 1000-byte Ethernet
// frame in turn: short and long packets, and packets far longer than the
// pieces the transport receives at once.
std::vector<sim::BusRecord> records() {
	sim::CanRecord can;
	can.arbitrationId = 0x123;
	can.data = {1, 2, 3, 4, 5, 6, 7, 8};
	sim::CanRecord fd;
	fd.arbitrationId = 0x18DAF110;
	fd.extended = true;
	fd.canFd = true;
	fd.data.assign(64, 0xA5);
	for (size_t i = 0; i < fd.data.size(); i++)
		fd.data[i] = uint8_t(i * 3);
	sim::EthernetRecord ethernet;
	ethernet.frame.resize(1000);
	for (size_t i = 0; i < ethernet.frame.size(); i++)
		ethernet.frame[i] = uint8_t(i ^ 0x5A);
	return {can, fd, ethernet};
}

Bytes dataOf(const sim::BusRecord& record) {
	if (const auto* can = std::get_if<sim::CanRecord>(&record))
		return can->data;
	return std::get<sim::EthernetRecord>(record).frame;
}

struct Checker {
	std::mutex mutex;
	std::vector<Bytes> expected;
	uint64_t next = 0;
	uint64_t firstTick = 0;
	std::vector<std::string> faults;

	void check(const std::shared_ptr<Message>& message) {
		if (message->type != Message::Type::Frame)
			return;
		const auto& frame = static_cast<const Frame&>(*message);
		std::lock_guard lock(mutex);
		const uint64_t index = (frame.timestamp / NanosecondsPerTick - firstTick) / TicksPerRecord;
		if (faults.size() < 10) {
			if (frame.timestamp != (firstTick + next * TicksPerRecord) * NanosecondsPerTick)
				faults.push_back("frame " + std::to_string(next) + " has the stamp of " + std::to_string(index));
			else if (frame.data != expected[next % expected.size()])
				faults.push_back("frame " + std::to_string(next) + " is garbled");
		}
		next++;
	}
	uint64_t count() {
		std::lock_guard lock(mutex);
		return next;
	}
};

TEST(PivotdBurstTest, MillionsOfFramesArriveExactlyAndInOrder) {
	sim::FakePivotd daemon{0};
	ASSERT_TRUE(daemon.start());
	auto simulated = daemon.addDevice(Serial);
	ASSERT_TRUE(simulated);
	teskdevice_t record;
	const EventReporter reporter = [](APIEvent::Type, APIEvent::Severity) {};
	Communication com(
	    reporter,
	    std::make_unique<Pivotd>(reporter, record, Address("127.0.0.1", daemon.controlPort(Serial))),
	    [reporter] { return std::make_unique<Packetizer>(reporter); }, std::make_unique<Encoder>(reporter),
	    std::make_unique<Decoder>(reporter));
	com.packetizer = com.packetizerFactory();

	Checker checker;
	for (const auto& busRecord : records())
		checker.expected.push_back(dataOf(busRecord));
	com.addMessageCallback(std::make_shared<MessageCallback>(
	    MessageFilter(), [&checker](std::shared_ptr<Message> message) { checker.check(message); }));
	ASSERT_TRUE(com.open());
	ASSERT_TRUE(daemon.waitForConnections(Serial, 1, 2s));

	for (size_t burst = 0; burst < Bursts; burst++) {
		sim::StreamSpec spec;
		spec.records = records();
		spec.count = FramesPerBurst;
		spec.ticksPerRecord = TicksPerRecord;
		// Each burst goes on where the last one ended.
		spec.firstTick = burst * FramesPerBurst * TicksPerRecord;
		ASSERT_TRUE(simulated->streamBusRecords(spec));
		ASSERT_TRUE(simulated->waitForStreamEnd(120s));
		const uint64_t expected = (burst + 1) * FramesPerBurst;
		const auto deadline = std::chrono::steady_clock::now() + 120s;
		while (checker.count() < expected && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(10ms);
		ASSERT_EQ(checker.count(), expected) << "burst " << burst;
	}
	EXPECT_TRUE(com.close());
	std::lock_guard lock(checker.mutex);
	EXPECT_TRUE(checker.faults.empty()) << ::testing::PrintToString(checker.faults);
	EXPECT_EQ(com.driver->droppedRxChunks(), 0u);
}

} // namespace
} // namespace velnor
