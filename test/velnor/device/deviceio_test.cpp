/*
 * Sets and reads the digital and analog lines of a device model whose lines come from a
 * ServicesCapabilities value. Tests without traffic build their device with make(), those that
 * expect a request use open() and look at what the simulated device received. Readings sit in
 * optional members guarded by ioMutex, which the tests also lock when they touch those members
 * directly. The last test swaps in a driver whose writes can be held back, to show that a read
 * completes while a set is stuck in its send.
 */
#include "test/velnor/device/servicesmodel.h"

#include <gmock/gmock.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>

namespace velnor::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Bytes = std::vector<uint8_t>;
using sim::CommandKey;

const CommandKey digitalIORequest = CommandKey::Of(sim::services::SetDigitalIO);

// The lines of the model with the most of them, and a second Ethernet line.
ServicesCapabilities allLines() {
	ServicesCapabilities capabilities;
	capabilities.ethernetActivationLines = 2;
	capabilities.usbHostPowerLines = 1;
	capabilities.backupPower = true;
	// The number comes first. The first flag allows a digital reading and the last one an analog
	// reading, so EMISC 3 cannot be read as digital nor MISC 5 as analog.
	capabilities.misc = {{5, true, true, false}, {6, true, true, false}, {7, true, true, true}};
	capabilities.emisc = {{1, true, true, true}, {2, true, true, true}, {3, false, true, true}};
	return capabilities;
}

using DeviceIOTest = ServicesTest;

TEST_F(DeviceIOTest, DigitalLinesThatDoNotExistAreRefused) {
	struct Case {
		std::string name;
		ServicesCapabilities capabilities;
		IO type;
		size_t number;
	};
	ServicesCapabilities oneLine;
	// The rest stays at its default, which leaves this model without USB host power and backup
	// power.
	oneLine.ethernetActivationLines = 1;
	const std::vector<Case> cases = {
	    {"NumberZero", allLines(), IO::EthernetActivation, 0},
	    {"SecondEthernetLineOfOne", oneLine, IO::EthernetActivation, 2},
	    {"ThirdEthernetLine", allLines(), IO::EthernetActivation, 3},
	    {"NoUSBHostPower", oneLine, IO::USBHostPower, 1},
	    {"SecondUSBHostPower", allLines(), IO::USBHostPower, 2},
	    {"NoBackupPower", oneLine, IO::BackupPowerGood, 1},
	    {"UnlistedMiscPin", allLines(), IO::Misc, 4},
	    // Only six pins are kept, whatever the model lists.
	    {"MiscPin7", allLines(), IO::Misc, 7},
	    {"EMiscPinWithoutDigitalIn", allLines(), IO::EMisc, 3},
	    {"NoSuchKind", allLines(), static_cast<IO>(9), 1},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		auto device = make(c.capabilities);
		EXPECT_EQ(device->getDigitalIO(c.type, c.number), std::nullopt);
		// A line that exists but was not reported also reads as nullopt, so the error is what
		// tells the two cases apart.
		EXPECT_EQ(lastError(), APIEvent::Type::ParameterOutOfRange);
		EXPECT_TRUE(noEvents());
	}
}

TEST_F(DeviceIOTest, ValuesAreEmptyUntilReported) {
	auto device = make(allLines());
	// The device was not opened and nothing was stored, so an existing line gives
	// ValueNotYetPresent and not ParameterOutOfRange.
	EXPECT_EQ(device->getDigitalIO(IO::BackupPowerGood, 1), std::nullopt);
	EXPECT_EQ(lastError(), APIEvent::Type::ValueNotYetPresent);
	EXPECT_EQ(device->getAnalogIO(IO::EMisc, 2), std::nullopt);
	EXPECT_EQ(lastError(), APIEvent::Type::ValueNotYetPresent);

	{
		// Stored by hand in place of a report from the device. The block drops the lock before the
		// getters run, so that they can take the mutex themselves.
		std::lock_guard<std::mutex> lock(device->ioMutex);
		device->ioEthernetActivation = true;
		device->ioBackupPowerGood = false;
		// Pins count from one and the arrays from zero: index 4 is pin 5 and index 1 is pin 2.
		device->ioMisc[4] = true;
		device->ioMisc[1] = false;
		device->ioAnalog[1] = 2.5;
	}
	// Every Ethernet line reads the one value the device reports.
	EXPECT_EQ(device->getDigitalIO(IO::EthernetActivation, 1), true);
	EXPECT_EQ(device->getDigitalIO(IO::EthernetActivation, 2), true);
	// A reported false differs from nullopt, so a line that is off is not mistaken for one without
	// a reading.
	EXPECT_EQ(device->getDigitalIO(IO::BackupPowerGood, 1), false);
	EXPECT_EQ(device->getDigitalIO(IO::Misc, 5), true);
	// MISC and EMISC pins of one number share their reading.
	EXPECT_EQ(device->getDigitalIO(IO::EMisc, 2), false);
	EXPECT_EQ(device->getAnalogIO(IO::EMisc, 2), 2.5);
	EXPECT_TRUE(noEvents());
}

TEST_F(DeviceIOTest, AnalogPinsNeedTheirFlagAndANumberUpToTwo) {
	struct Case {
		std::string name;
		IO type;
		size_t number;
	};
	// MISC 7 and EMISC 3 have the analog flag and fail on their number alone. MISC 5 fails on both
	// counts.
	const std::vector<Case> cases = {
	    {"NumberZero", IO::EMisc, 0},           {"DigitalOnlyPin", IO::Misc, 5},
	    {"ListedAnalogPin7", IO::Misc, 7},      {"EMiscPin3", IO::EMisc, 3},
	    {"NotAPinKind", IO::EthernetActivation, 1},
	};
	auto device = make(allLines());
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(device->getAnalogIO(c.type, c.number), std::nullopt);
		EXPECT_EQ(lastError(), APIEvent::Type::ParameterOutOfRange);
	}
}

TEST_F(DeviceIOTest, SettingSendsTheLinesPairsAndKeepsTheValue) {
	struct Case {
		std::string name;
		IO type;
		bool value;
		// Three pairs, for Ethernet, USB host power and backup power: the first byte of a pair
		// marks the line being set.
		Bytes payload;
		// Where the value must be found afterwards. A pointer to member lets one loop check lines
		// kept in different members.
		std::optional<bool> Device::*member;
	};
	// The rows share one device, so a later payload must not carry values kept from earlier rows:
	// USB host power is still on when backup power is switched off, yet the fourth byte is 0.
	const std::vector<Case> cases = {
	    {"EthernetOn", IO::EthernetActivation, true, {1, 1, 0, 0, 0, 0}, &Device::ioEthernetActivation},
	    {"EthernetOff", IO::EthernetActivation, false, {1, 0, 0, 0, 0, 0}, &Device::ioEthernetActivation},
	    {"USBHostPowerOn", IO::USBHostPower, true, {0, 0, 1, 1, 0, 0}, &Device::ioUSBHostPower},
	    {"BackupPowerOn", IO::BackupPowerEnabled, true, {0, 0, 0, 1, 1, 1}, &Device::ioBackupPowerEnabled},
	    {"BackupPowerOff", IO::BackupPowerEnabled, false, {0, 0, 0, 0, 1, 0}, &Device::ioBackupPowerEnabled},
	};
	auto device = open(allLines());
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// Otherwise the wait below would be met by the previous row's request, and index 0 would
		// show the old payload.
		simulated->clearReceived();
		ASSERT_TRUE(device->setDigitalIO(c.type, 1, c.value));
		ASSERT_TRUE(simulated->waitForCount(digitalIORequest, 1, 1s));
		EXPECT_EQ(sent(digitalIORequest)[0].payload, c.payload);
		// Released at the end of the loop body, before the next row calls setDigitalIO and stores
		// a new value.
		std::lock_guard<std::mutex> lock(device->ioMutex);
		EXPECT_EQ((*device).*(c.member), c.value);
	}
	EXPECT_TRUE(noEvents());
}

TEST_F(DeviceIOTest, ReadOnlyAndMissingLinesAreNotSet) {
	auto device = open(allLines());
	// The first two lines exist and can be read, but not set. The Ethernet numbers lie just below
	// and just above the valid 1 and 2.
	const std::vector<std::pair<IO, size_t>> refused = {
	    {IO::BackupPowerGood, 1}, {IO::Misc, 5}, {IO::EthernetActivation, 0}, {IO::EthernetActivation, 3}};
	for (const auto& [type, number] : refused) {
		EXPECT_FALSE(device->setDigitalIO(type, number, true));
		EXPECT_EQ(lastError(), APIEvent::Type::ParameterOutOfRange);
	}
	// A request would reach the simulated device with some delay, so its absence counts only after
	// a wait.
	std::this_thread::sleep_for(50ms);
	EXPECT_TRUE(sent(digitalIORequest).empty());
	std::lock_guard<std::mutex> lock(device->ioMutex);
	// A refused set must not leave its value behind as if it were a reading.
	EXPECT_EQ(device->ioBackupPowerGood, std::nullopt);
	EXPECT_EQ(device->ioEthernetActivation, std::nullopt);
}

TEST_F(DeviceIOTest, SetOnAClosedDeviceKeepsTheValueAndFails) {
	auto device = make(allLines());
	EXPECT_FALSE(device->setDigitalIO(IO::USBHostPower, 1, true));
	EXPECT_EQ(lastError(), APIEvent::Type::DeviceCurrentlyClosed);
	// The value is stored even though the send fails, so a later read returns it.
	EXPECT_EQ(device->getDigitalIO(IO::USBHostPower, 1), true);
}

// A transport whose writes stall until the test lets them go, as a full
// link would.
class StallingDriver : public sim::SimulatedDriver {
public:
	using SimulatedDriver::SimulatedDriver;

	bool writeInternal(const std::vector<uint8_t>& bytes) override {
		{
			// The lock ends with this block, so the real write runs without it. While a write is
			// held back, the wait gives up the mutex and release() can take it.
			std::unique_lock lock(mutex);
			if (stall) {
				// Stays true from here on, so waitStalled succeeds even when it is called after
				// the write has arrived.
				stalled = true;
				signal.notify_all();
				signal.wait(lock, [this] { return !stall; });
			}
		}
		return SimulatedDriver::writeInternal(bytes);
	}

	void release() {
		std::lock_guard lock(mutex);
		stall = false;
		signal.notify_all();
	}
	bool waitStalled(std::chrono::milliseconds timeout) {
		std::unique_lock lock(mutex);
		return signal.wait_for(lock, timeout, [this] { return stalled; });
	}

	std::mutex mutex;
	// Serves both directions, the stalled write and the waiting test. Each side waits with its own
	// condition, so a wakeup meant for the other does no harm.
	std::condition_variable signal;
	bool stall = false;
	bool stalled = false;
};

// The status records that report the lines take ioMutex on the read thread:
// a setter waiting for its send must not hold it.
TEST_F(DeviceIOTest, StalledSendHoldsNoLock) {
	// Borrowed: the device owns the driver, so this must not be used after the device is gone.
	StallingDriver* driver = nullptr;
	auto device = std::make_shared<ServicesModel>(
	    teskdevice_t(makeFoundDevice("SD0001"), DeviceType::ArvexKIRO3),
	    [&](EventReporter report, teskdevice_t&) {
		    auto made = std::make_unique<StallingDriver>(report, simulated);
		    driver = made.get();
		    return made;
	    });
	device->capabilities = allLines();
	ASSERT_TRUE(device->open());
	{
		// Armed after open, because a write made while opening would stall this thread with nobody
		// left to release it.
		std::lock_guard lock(driver->mutex);
		driver->stall = true;
	}
	auto setting = std::async(std::launch::async, [&] { return device->setDigitalIO(IO::USBHostPower, 1, true); });
	ASSERT_TRUE(driver->waitStalled(2s));
	auto reading = std::async(std::launch::async, [&] { return device->getDigitalIO(IO::USBHostPower, 1); });
	// The outcome is noted and the driver released before anything is checked, since the set
	// cannot finish until then and a blocked read might not either.
	const bool readWhileStalled = reading.wait_for(2s) == std::future_status::ready;
	driver->release();
	EXPECT_TRUE(readWhileStalled);
	EXPECT_EQ(reading.get(), true);
	EXPECT_TRUE(setting.get());
}

} // namespace
} // namespace velnor::test
