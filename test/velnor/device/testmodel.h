/*
 * Builds a Device whose choices come from TestModelOptions. The TestModel constructor runs
 * initialize, which calls the make and setup overrides; these write their names to the log and,
 * where there is more to do, hand on to Device or apply the options. Settings and disk drivers are
 * not given that log, so they reach it through the global assemblyLog, which the constructor sets
 * around the call. makeFoundDevice and simulatedDriverFactory supply the record and driver such a
 * model needs, and ScriptedExtension counts the calls made to an extension.
 */
#pragma once

// A small device model for the device tests: networks, settings class, disk
// drivers and the model-specific answers are chosen by the test, and every
// assembly hook writes its name into a log so that the order can be checked.

#include "test/doubles/simulateddevice.h"
#include "test/doubles/simulateddriver.h"
#include "velnor/device/device.h"
#include "velnor/device/deviceextension.h"
#include "velnor/device/tree/idevicesettings.h"
#include "velnor/disk/nulldriver.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velnor::test {

// Where the objects that initialize builds by their class (settings, disk
// drivers) note that they were made; set only while a model is assembled.
inline std::vector<std::string>* assemblyLog = nullptr;

inline void logAssembly(const char* step) {
	if (assemblyLog)
		assemblyLog->push_back(step);
}

class TestSettings : public IDeviceSettings {
public:
	explicit TestSettings(std::shared_ptr<Communication> com) : IDeviceSettings(std::move(com), 16) {
		logAssembly("settings");
	}

	bool refresh() override {
		// Counted before onRefresh runs, so the handler already sees its own call in the number;
		// without a handler the refresh succeeds.
		refreshes++;
		return onRefresh ? onRefresh(*this) : true;
	}

	std::atomic<int> refreshes{0};
	std::function<bool(TestSettings&)> onRefresh;
};

class TestReadDriver : public Disk::NullDriver {
public:
	TestReadDriver() { logAssembly("diskReadDriver"); }
};

class TestWriteDriver : public Disk::NullDriver {
public:
	TestWriteDriver() { logAssembly("diskWriteDriver"); }
};

struct TestModelOptions {
	std::vector<Network> rxNetworks;
	std::vector<Network> txNetworks;
	bool requiresVehiclePower = true;
	bool afterCommunicationOpen = true;
	DeviceType::Enum type = DeviceType::ArvexKIRO3;
	// Applied to every packetizer the factory makes.
	bool skipChecksum = false;
	std::vector<std::shared_ptr<DeviceExtension>> extensions;
	// Whether the constructor assembles the device at all.
	bool assemble = true;
};

class TestModel : public Device {
public:
	TestModel(teskdevice_t record, const DriverFactory& makeDriver, TestModelOptions options = {},
	          std::vector<std::string>* log = nullptr)
	    : Device(record), options(std::move(options)), log(log) {
		// The parameter of the same name has been moved from, so the member has to be read here.
		if (!this->options.assemble)
			return;
		assemblyLog = log;
		// Runs in the constructor body, where virtual calls reach the overrides of TestModel but
		// not those of a class derived from it.
		initialize<TestSettings, TestReadDriver, TestWriteDriver>(makeDriver);
		// Cleared so that objects made later do not write to a log that may be gone.
		assemblyLog = nullptr;
	}

	uint16_t getProductID() const override { return 0x1234; }
	bool requiresVehiclePower() const override { return options.requiresVehiclePower; }
	bool afterCommunicationOpen() override { return options.afterCommunicationOpen; }

	// The cast holds because initialize was given TestSettings. With assemble false the
	// constructor makes no settings, so this needs an assembled model.
	TestSettings& testSettings() { return static_cast<TestSettings&>(*settings); }
	std::function<std::unique_ptr<Packetizer>()>& packetizerFactory() { return com->packetizerFactory; }

	TestModelOptions options;

protected:
	EventReporter makeEventHandler() override {
		note("makeEventHandler");
		return Device::makeEventHandler();
	}
	std::unique_ptr<Packetizer> makePacketizer() override {
		note("makePacketizer");
		return Device::makePacketizer();
	}
	void setupPacketizer(Packetizer& packetizer) override {
		note("setupPacketizer");
		packetizer.skipChecksum = options.skipChecksum;
	}
	std::unique_ptr<Encoder> makeEncoder() override {
		note("makeEncoder");
		return Device::makeEncoder();
	}
	void setupEncoder(Encoder&) override { note("setupEncoder"); }
	std::unique_ptr<Decoder> makeDecoder() override {
		note("makeDecoder");
		return Device::makeDecoder();
	}
	void setupDecoder(Decoder&) override { note("setupDecoder"); }
	std::shared_ptr<Communication> makeCommunication(std::unique_ptr<Driver> driver,
	                                                 std::function<std::unique_ptr<Packetizer>()> factory,
	                                                 std::unique_ptr<Encoder> encoder,
	                                                 std::unique_ptr<Decoder> decoder) override {
		note("makeCommunication");
		return Device::makeCommunication(std::move(driver), std::move(factory), std::move(encoder), std::move(decoder));
	}
	void setupCommunication(Communication& c) override {
		note("setupCommunication");
		Device::setupCommunication(c);
	}
	void setupSettings(IDeviceSettings&) override { note("setupSettings"); }
	void setupSupportedRXNetworks(std::vector<Network>& networks) override {
		note("setupSupportedRXNetworks");
		networks.insert(networks.end(), options.rxNetworks.begin(), options.rxNetworks.end());
	}
	void setupSupportedTXNetworks(std::vector<Network>& networks) override {
		note("setupSupportedTXNetworks");
		networks.insert(networks.end(), options.txNetworks.begin(), options.txNetworks.end());
	}
	void setupExtensions() override {
		note("setupExtensions");
		// Each pointer is copied before it is moved, so options keeps its extensions and the test
		// can still look at them.
		for (auto extension : options.extensions)
			addExtension(std::move(extension));
	}

private:
	void note(const char* step) {
		if (log)
			log->push_back(step);
	}

	// Not owned and may be null. Hooks write to it whenever they are called, not just during
	// assembly, so the log must outlast them.
	std::vector<std::string>* log;
};

inline FoundDevice makeFoundDevice(const std::string& serial, int32_t handle = 7) {
	FoundDevice found{};
	found.handle = handle;
	// Copies at most six bytes: SD0001 fills them, a longer text is cut, and a shorter one leaves
	// the zeros from found{}.
	std::memcpy(found.serial, serial.data(), std::min(serial.size(), size_t(6)));
	return found;
}

// A driver factory that connects the device to `simulated`, optionally through
// a driver class of the test's own.
template <typename DriverClass = sim::SimulatedDriver>
DriverFactory simulatedDriverFactory(std::shared_ptr<sim::SimulatedDevice> simulated,
                                     teskdevice_t** recordSeen = nullptr) {
	// The lambda shares ownership of the simulated device, and each call makes a new driver on
	// that same device.
	return [simulated, recordSeen](EventReporter report, teskdevice_t& record) {
		// Hands out the address of the record the device passes in, which is valid only while that
		// record exists.
		if (recordSeen)
			*recordSeen = &record;
		return std::make_unique<DriverClass>(report, simulated);
	};
}

// An extension whose answers the test sets, counting what it is asked.
class ScriptedExtension : public DeviceExtension {
public:
	explicit ScriptedExtension(const char* name = "Scripted") : name(name) {}

	const char* getName() const override { return name; }
	bool onDeviceOpen(Device::OpenFlags, const Device::OpenStatusHandler&) override {
		opens++;
		return openAnswer;
	}
	bool onDeviceCommunicationDead(Device::OpenFlags, const Device::OpenStatusHandler&) override {
		deadCalls++;
		// Runs before the answer is read, so onDead can still change retryAnswer for this call.
		if (onDead)
			onDead();
		return retryAnswer;
	}
	void onGoOnline() override { onlines++; }
	void onGoOffline() override { offlines++; }
	void onDeviceClose() override { closes++; }
	bool providesFirmware() const override {
		firmwareQuestions++;
		return firmwareAnswer;
	}
	void handleMessage(const std::shared_ptr<Message>&) override { messages++; }

	// Keeps the pointer, not a copy, so the text must outlive the extension, as a literal does.
	const char* name;
	bool openAnswer = true;
	bool retryAnswer = false;
	bool firmwareAnswer = false;
	std::function<void()> onDead;
	std::atomic<int> opens{0};
	std::atomic<int> deadCalls{0};
	std::atomic<int> onlines{0};
	std::atomic<int> offlines{0};
	std::atomic<int> closes{0};
	// Mutable because providesFirmware is const and still counts.
	mutable std::atomic<int> firmwareQuestions{0};
	std::atomic<int> messages{0};
};

} // namespace velnor::test
