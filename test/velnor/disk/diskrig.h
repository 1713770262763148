#pragma once

// A communication object connected to a simulated device with a simulated
// disk, for the disk driver tests: the library's own pipeline (driver,
// packetizer, encoder, decoder, read thread) on one side and the device's
// byte protocol on the other.

#include "test/doubles/simdisk.h"
#include "test/doubles/simulateddriver.h"
#include "velnor/communication/communication.h"
#include "velnor/communication/decoder.h"
#include "velnor/communication/encoder.h"
#include "velnor/communication/multichannelcommunication.h"
#include "velnor/communication/packetizer.h"
#include "velnor/disk/diskdriver.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace velnor::Disk::testing {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Type = APIEvent::Type;
using Severity = APIEvent::Severity;
using sim::DiskFault;
using sim::DiskRequest;

inline constexpr uint8_t SD = 1;
inline constexpr uint8_t Flash = 0;

// The time a read through a link that splits the answer into small pieces
// may take: each piece waits for the reader to wake, which on a busy machine
// adds up to many seconds. Such a read ends as soon as its bytes are in.
inline constexpr std::chrono::milliseconds SplitLinkBudget{120000};

class Reports {
public:
	EventReporter reporter() {
		return [this](Type type, Severity severity) {
			std::lock_guard lock(mutex);
			events.emplace_back(type, severity);
		};
	}
	// The types reported since the last call.
	std::vector<Type> taken() {
		std::lock_guard lock(mutex);
		std::vector<Type> types;
		for (const auto& [type, severity] : events) {
			EXPECT_EQ(severity, Severity::Error);
			types.push_back(type);
		}
		events.clear();
		return types;
	}

private:
	std::mutex mutex;
	std::vector<std::pair<Type, Severity>> events;
};

struct DiskRig {
	static constexpr size_t SDBytes = 2 * 1024 * 1024;
	static constexpr size_t FlashBytes = 256 * 1024;

	// What the disk drivers report, apart from the pipeline's own reports.
	Reports reports;
	Reports pipelineReports;
	std::shared_ptr<sim::SimulatedDevice> device;
	sim::SimulatedDisk disk;
	sim::SimulatedDriver* driver = nullptr;
	std::unique_ptr<Communication> com;

	// With recordStream, the device and the communication object speak the
	// record stream of the multi-channel models.
	explicit DiskRig(bool recordStream = false)
	    : device(std::make_shared<sim::SimulatedDevice>(RigProfile(recordStream))), disk{device, SDBytes, FlashBytes} {
		disk.fillPattern(SD, 0x11);
		disk.fillPattern(Flash, 0x5A);
		const EventReporter report = pipelineReports.reporter();
		auto link = std::make_unique<sim::SimulatedDriver>(report, device);
		driver = link.get();
		auto makePacketizer = [report] { return std::make_unique<Packetizer>(report); };
		if (recordStream)
			com = std::make_unique<MultiChannelCommunication>(report, std::move(link), makePacketizer,
			                                                  std::make_unique<Encoder>(report),
			                                                  std::make_unique<Decoder>(report), 1);
		else
			com = std::make_unique<Communication>(report, std::move(link), makePacketizer,
			                                      std::make_unique<Encoder>(report), std::make_unique<Decoder>(report));
		com->packetizer = com->packetizerFactory();
		// Closing waits for the reader's next wake-up.
		com->wakeTimeout = 20ms;
		EXPECT_TRUE(com->open());
	}
	~DiskRig() { com->close(); }

	static sim::DeviceProfile RigProfile(bool recordStream) {
		sim::DeviceProfile profile;
		profile.channelRecords = recordStream;
		return profile;
	}

	EventReporter report() { return reports.reporter(); }

	size_t registeredCallbacks() {
		std::lock_guard lock(com->callbackMutex);
		return com->callbacks.size();
	}

	// Sectors of the disk requests of one kind, in order.
	std::vector<uint64_t> sectors(DiskRequest kind) const {
		std::vector<uint64_t> out;
		for (const auto& request : disk.requests())
			if (request.kind == kind)
				out.push_back(request.sector);
		return out;
	}
};

// Every disk test runs on a rig and ends with no disk callback left behind.
class DiskTest : public ::testing::Test {
protected:
	DiskRig rig;

	void TearDown() override { EXPECT_EQ(rig.registeredCallbacks(), 0u); }
};

// A fixture for a driver that only reads, and only from the SD card.
template <class ReadDriver>
class SDReadDriverTest : public DiskTest {
protected:
	ReadDriver driver;

	std::optional<uint64_t> readBlock(uint64_t position, Bytes& into, std::chrono::milliseconds timeout = 2000ms) {
		return driver.readLogicalDiskAligned(*rig.com, rig.report(), position, into.data(), into.size(), timeout,
		                                     MemoryType::SD);
	}
};

} // namespace velnor::Disk::testing
