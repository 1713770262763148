/*
 * Runs device searches over fake transports and probe models, with no hardware involved. A search
 * collects records from the transports, picks a model from each serial number, returns devices the
 * finder already knows and builds the others through the model factories. Tests change the
 * transports' serials between searches and follow the effect through object identity, the built
 * counter and the driver's transport tag. The finder does not keep devices alive, so what the test
 * still holds decides whether a device is reused or rebuilt.
 */
#include "test/velnor/device/probemodel.h"
#include "velnor/api/eventmanager.h"
#include "velnor/device/devicefinder.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velnor::test {
namespace {

using Model = DeviceFinder::Model;

// A driver that remembers which transport made it and for which record.
class TaggedDriver : public Driver {
public:
	// Keeps a reference to the record, not a copy, so a test can compare addresses. The record
	// therefore has to outlive the driver.
	TaggedDriver(const EventReporter& report, std::string transport, teskdevice_t& record)
	    : Driver(report), transport(std::move(transport)), record(record) {}

	// Inert on purpose: a search only constructs drivers, so none of these has to work.
	bool open() override { return false; }
	bool isOpen() override { return false; }
	bool close() override { return true; }
	std::function<void(std::vector<FoundDevice>&)> getFinder() override { return {}; }

	const std::string transport;
	teskdevice_t& record;
};

// The cast is unchecked. It holds only for devices found through FakeTransport, whose records make
// a TaggedDriver.
const TaggedDriver& driverOf(const std::shared_ptr<Device>& device) {
	return static_cast<const TaggedDriver&>(*device->com->driver);
}

// A transport whose reports the test sets; it logs each search it runs.
struct FakeTransport {
	explicit FakeTransport(std::string name, std::vector<std::string>* log = nullptr)
	    : name(std::move(name)), log(log) {}

	std::string name;
	// May be null, in which case searches are not logged.
	std::vector<std::string>* log;
	// Read afresh in each search, so a test can change it after the finder is built.
	std::vector<std::string> serials;

	static FoundDevice record(const std::string& serial, const std::string& transport, int32_t handle = 3) {
		FoundDevice found{};
		found.handle = handle;
		// The record starts zeroed, so a shorter serial ends in a NUL. One that fills the array
		// has none, and a longer one is cut.
		std::memcpy(found.serial, serial.data(), std::min(serial.size(), sizeof(found.serial)));
		// Copies the name, so the record stays usable without its transport. The device's record
		// is handed in at the call, because the driver must refer to that one and not to this
		// temporary.
		found.makeDriver = [transport](EventReporter report, teskdevice_t& device) {
			return std::unique_ptr<Driver>(std::make_unique<TaggedDriver>(report, transport, device));
		};
		return found;
	}

	// Captures this, so the transport must stay in place and outlive the finder. It appends to the
	// list and leaves earlier entries alone.
	DeviceFinder::TransportFind finder() {
		return [this](std::vector<FoundDevice>& found) {
			if (log)
				log->push_back(name);
			for (const auto& serial : serials)
				found.push_back(record(serial, name));
		};
	}
};

class DeviceFinderTest : public ::testing::Test {
protected:
	// The event manager is shared by the whole process; without the reset, events of earlier tests
	// would spoil the counts.
	void SetUp() override { EventManager::ResetInstance(); }

	DeviceFinder::ModelFactories probeModels() {
		// The check reads failOn at build time, so a test can set or clear it between searches. An
		// empty optional equals no serial, so by default no build fails.
		return ProbeModels(built, [this](const std::string& serial) { return failOn == serial; });
	}

	// Direct transports only, in their order; the daemon client is off.
	DeviceFinder directFinder(std::vector<FakeTransport*> direct) {
		DeviceFinder::Transports transports;
		transports.daemonEnabled = [] { return false; };
		// Asking the daemon is a failure in itself, so each test that uses this finder also checks
		// that the choice is respected.
		transports.daemon = [](std::vector<FoundDevice>&) { ADD_FAILURE() << "daemon client asked"; };
		for (auto* transport : direct)
			transports.direct.push_back(transport->finder());
		return DeviceFinder(std::move(transports), probeModels());
	}

	// Counts finished builds; one that throws is not included.
	int built = 0;
	std::optional<std::string> failOn;
};

// An empty model means the serial builds nothing. Model and type are separate because models can
// share a type: LR0299 and LR0300 select different models, yet both report ZelkLirr.
struct SerialCase {
	const char* serial;
	std::optional<Model> model;
	DeviceType::Enum type;
};

// Each prefix, the first and last value of each range and values just
// outside them.
const SerialCase serialCases[] = {
    {"PW1234", Model::EtherPELL, DeviceType::EtherPELL},
    {"TP1234", Model::TeskOBD2PRO, DeviceType::TeskOBD2PRO},
    {"TM1234", Model::TeskOBD2SIM, DeviceType::TeskOBD2SIM},
    {"AH1234", Model::ArvexHalden, DeviceType::ArvexHalden},
    {"49999", std::nullopt, DeviceType::Unknown},
    {"50000", Model::ArvexKIRO, DeviceType::ArvexKIRO},
    {"79999", Model::ArvexKIRO, DeviceType::ArvexKIRO},
    {"K21234", Model::ArvexKIRO2, DeviceType::ArvexKIRO2},
    {"K30012", Model::ArvexKIRO3, DeviceType::ArvexKIRO3},
    {"KF1234", Model::ArvexKIRO3FlexRay, DeviceType::ArvexKIRO3FlexRay},
    {"KT1234", Model::ArvexKIRO3T1SLIN, DeviceType::ArvexKIRO3T1SLIN},
    {"AK1234", Model::ArvexVASK2, DeviceType::ArvexVASK2},
    {"400123", Model::ArvexPIM, DeviceType::ArvexPIM},
    {"301234", Model::ArvexORRIN, DeviceType::ArvexORRIN},
    {"ZA1234", Model::ZelkA2B, DeviceType::ZelkA2B},
    {"LQZZZZ", std::nullopt, DeviceType::Unknown},
    {"LR0000", Model::ZelkLirr, DeviceType::ZelkLirr},
    {"LR0299", Model::ZelkLirr, DeviceType::ZelkLirr},
    {"LR0300", Model::ZelkLirr2, DeviceType::ZelkLirr},
    {"LRZZZZ", Model::ZelkLirr2, DeviceType::ZelkLirr},
    {"LS0000", std::nullopt, DeviceType::Unknown},
    {"LR030", std::nullopt, DeviceType::Unknown},
    {"L31234", Model::ZelkLirr3, DeviceType::ZelkLirr3},
    {"WT1234", Model::ZelkSelkT1S, DeviceType::ZelkSelkT1S},
    {"QN1234", Model::ZelkQuarn, DeviceType::ZelkQuarn},
    {"QX1234", Model::ZelkQuarnXL, DeviceType::ZelkQuarnXL},
    {"MI1234", Model::ZelkMirra, DeviceType::ZelkMirra},
    {"MJ1234", Model::ZelkMirra2, DeviceType::ZelkMirra2},
    {"DR1234", Model::ZelkDorvo, DeviceType::ZelkDorvo},
    {"TV1234", Model::ZelkTolvan, DeviceType::ZelkTolvan},
    {"T21234", Model::ZelkTolvan2, DeviceType::ZelkTolvan2},
    {"KL1234", Model::ZelkKallo, DeviceType::ZelkKallo},
    {"W21234", Model::ZelkSelk2, DeviceType::ZelkSelk2},
    {"WZ1234", Model::ZelkSelk2ZL, DeviceType::ZelkSelk2},
    {"W31234", Model::ZelkSelk3, DeviceType::ZelkSelk3},
    {"TE1234", Model::ZelkTessel, DeviceType::ZelkTessel},
    {"WD1234", Model::ZelkSelkDuo, DeviceType::ZelkSelkDuo},
    {"VN1234", Model::ZelkVinn, DeviceType::ZelkVinn},
    {"E21234", Model::ZelkRessa2, DeviceType::ZelkRessa2},
    {"WX1234", Model::ZelkSelkmax, DeviceType::ZelkSelkmax},
    {"80000", Model::Brisko3, DeviceType::Brisko3},
    {"139999", Model::Brisko3, DeviceType::Brisko3},
    {"140000", std::nullopt, DeviceType::Unknown},
    {"B11234", Model::Brisko4_1, DeviceType::Brisko4_1},
    {"B21234", Model::Brisko4_2, DeviceType::Brisko4_2},
    {"BE1234", Model::Brisko4_2EL, DeviceType::Brisko4_2EL},
    {"B41234", Model::Brisko4_4, DeviceType::Brisko4_4},
    {"BI1234", Model::Brisko4Industrial, DeviceType::Brisko4Industrial},
    {"LX1234", Model::Lumex, DeviceType::Lumex},
    // Prefixes are two characters: a neighbour or a lone first one is no match.
    {"XY1234", std::nullopt, DeviceType::Unknown},
    {"K41234", std::nullopt, DeviceType::Unknown},
    {"K", std::nullopt, DeviceType::Unknown},
    {"K3", Model::ArvexKIRO3, DeviceType::ArvexKIRO3},
};

TEST_F(DeviceFinderTest, SerialSelectsModelAndDeviceType) {
	for (const auto& entry : serialCases) {
		SCOPED_TRACE(entry.serial);
		FakeTransport usb{"usb"};
		usb.serials = {entry.serial};
		// A new finder per entry, so no device known from an earlier serial can affect the result.
		auto finder = directFinder({&usb});

		const auto devices = finder.findAll();
		if (!entry.model) {
			EXPECT_TRUE(devices.empty());
			continue;
		}
		ASSERT_EQ(devices.size(), 1u);
		const auto device = Probe(devices[0]);
		EXPECT_EQ(device->model, *entry.model);
		EXPECT_EQ(device->deviceRecord.type, static_cast<uint32_t>(entry.type));
		EXPECT_EQ(device->deviceRecord.handle, 3);
		EXPECT_EQ(device->serial(), entry.serial);
		// The record points back at the device that owns it, so it has to be set on the final
		// object.
		EXPECT_EQ(device->deviceRecord.device, device.get());
		// The driver was made for the device's own record.
		EXPECT_EQ(&driverOf(device).record, &device->deviceRecord);
	}
	// Nothing the finder does on its own reaches the events.
	EXPECT_EQ(EventManager::GetInstance().count(), 0u);
}

TEST_F(DeviceFinderTest, SupportedTypesAreTheBuildableOnesExceptZelkKallo) {
	const auto& supported = DeviceFinder::GetSupportedDevices();
	// The table above names 38 different types. Less ZelkKallo that is 37, which together with the
	// counts below leaves no room for a type the table lacks.
	EXPECT_EQ(supported.size(), 37u);
	// Same address on both calls: the list is one shared object, not a new one each time.
	EXPECT_EQ(&supported, &DeviceFinder::GetSupportedDevices());
	for (const auto& entry : serialCases) {
		if (!entry.model)
			continue;
		SCOPED_TRACE(entry.serial);
		// Exactly one, so duplicates fail too, even for a type that several models share.
		const auto times = std::count(supported.begin(), supported.end(), DeviceType(entry.type));
		EXPECT_EQ(times, entry.type == DeviceType::ZelkKallo ? 0 : 1);
	}
	EXPECT_EQ(supported.front(), DeviceType::EtherPELL);
	EXPECT_EQ(supported[3], DeviceType::ArvexVASK2);
	EXPECT_EQ(supported.back(), DeviceType::Lumex);
}

// Texts that could carry control characters or markup into the interface
// and log lines, or that are not serial numbers at all.
TEST_F(DeviceFinderTest, SerialOutsideTheAlphabetBuildsNothing) {
	const char* const rejected[] = {
	    "k30012",    // lower case
	    "K3\x1b[2J", // escape sequence
	    "K3}{x",     // extcap line markup
	    "K3 012",    // space
	    "K3\n012",   // line break
	    "",          // empty
	    "K300123",   // seven characters, no NUL
	};
	for (const char* serial : rejected) {
		SCOPED_TRACE(testing::PrintToString(std::string(serial)));
		FakeTransport usb{"usb"};
		// The valid serial comes second to show that a rejected record is skipped and does not end
		// the search.
		usb.serials = {serial, "K30099"};
		auto finder = directFinder({&usb});

		EXPECT_EQ(SerialsOf(finder.findAll()), std::vector<std::string>{"K30099"});
		EXPECT_EQ(built, 1);
		// The counter belongs to the fixture, so it is cleared for the next serial.
		built = 0;
	}
	EXPECT_EQ(EventManager::GetInstance().count(), 0u);
}

TEST_F(DeviceFinderTest, ModelWithoutFactoryBuildsNothing) {
	FakeTransport usb{"usb"};
	usb.serials = {"K30012", "LX0001"};
	// The daemon search is left empty. That works because the choice returns false; calling an
	// empty std::function would throw.
	DeviceFinder::Transports transports{[] { return false; }, {}, {usb.finder()}};
	auto models = probeModels();
	// The serial K30012 still maps to this model, but there is nothing to build it with. The
	// search drops it quietly and goes on to LX0001.
	models.erase(Model::ArvexKIRO3);
	DeviceFinder finder(std::move(transports), std::move(models));

	EXPECT_EQ(SerialsOf(finder.findAll()), std::vector<std::string>{"LX0001"});
}

TEST_F(DeviceFinderTest, HeldDeviceIsReusedAndReleasedOneRebuilt) {
	FakeTransport usb{"usb"};
	usb.serials = {"K30012"};
	auto finder = directFinder({&usb});

	auto first = finder.findAll();
	ASSERT_EQ(first.size(), 1u);
	auto second = finder.findAll();
	ASSERT_EQ(second.size(), 1u);
	EXPECT_EQ(second[0], first[0]);
	EXPECT_EQ(built, 1);

	// Both result lists own the device, so both have to be cleared. If the weak pointer did not
	// expire then, the finder would be holding a strong reference.
	std::weak_ptr<Device> released = first[0];
	first.clear();
	second.clear();
	ASSERT_TRUE(released.expired());
	const auto third = finder.findAll();
	ASSERT_EQ(third.size(), 1u);
	EXPECT_EQ(built, 2);
	EXPECT_EQ(Probe(third[0])->model, Model::ArvexKIRO3);
}

TEST_F(DeviceFinderTest, DeviceNotReportedIsForgottenEvenWhileHeld) {
	FakeTransport usb{"usb"};
	usb.serials = {"K30012", "LX0001"};
	auto finder = directFinder({&usb});
	const auto held = finder.findAll();
	ASSERT_EQ(held.size(), 2u);

	// An empty search is enough to make the finder drop both entries, although held keeps the
	// objects alive.
	usb.serials.clear();
	EXPECT_TRUE(finder.findAll().empty());

	// Back again: a new object, although the old one is still alive.
	usb.serials = {"K30012"};
	const auto again = finder.findAll();
	ASSERT_EQ(again.size(), 1u);
	EXPECT_NE(again[0], held[0]);
	// Two from the first search and one for the return of K30012.
	EXPECT_EQ(built, 3);
	EXPECT_EQ(Probe(held[0])->serial(), "K30012");
}

// Within one search, records with the same serial are not merged: each transport's record gives a
// device with its own driver, in transport order.
TEST_F(DeviceFinderTest, SameSerialOnTwoTransportsGivesTwoDevicesKeptTogether) {
	FakeTransport ethernet{"ethernet"};
	FakeTransport usb{"usb"};
	ethernet.serials = {"K30012"};
	usb.serials = {"K30012"};
	auto finder = directFinder({&ethernet, &usb});

	const auto first = finder.findAll();
	ASSERT_EQ(first.size(), 2u);
	EXPECT_NE(first[0], first[1]);
	EXPECT_EQ(driverOf(first[0]).transport, "ethernet");
	EXPECT_EQ(driverOf(first[1]).transport, "usb");

	// Reported by one transport only now: both objects still stand for it.
	ethernet.serials.clear();
	// Known devices are matched by serial alone, so the single USB report keeps the Ethernet
	// device in the result as well.
	const auto second = finder.findAll();
	EXPECT_EQ(second, first);
	EXPECT_EQ(built, 2);
}

TEST_F(DeviceFinderTest, KnownDeviceKeepsItsFirstDriverWhenAnotherTransportReportsIt) {
	FakeTransport ethernet{"ethernet"};
	FakeTransport usb{"usb"};
	usb.serials = {"K30012"};
	auto finder = directFinder({&ethernet, &usb});
	const auto first = finder.findAll();
	ASSERT_EQ(first.size(), 1u);

	usb.serials.clear();
	ethernet.serials = {"K30012"};
	const auto second = finder.findAll();
	ASSERT_EQ(second.size(), 1u);
	EXPECT_EQ(second[0], first[0]);
	// The match by serial returns the existing object as it is. The driver offered by the Ethernet
	// record is not used.
	EXPECT_EQ(driverOf(second[0]).transport, "usb");
	EXPECT_EQ(built, 1);
}

TEST_F(DeviceFinderTest, KeptDevicesComeBeforeNewOnes) {
	FakeTransport usb{"usb"};
	usb.serials = {"LX0002"};
	auto finder = directFinder({&usb});
	const auto first = finder.findAll();

	usb.serials = {"B10001", "LX0002", "K30012"};
	const auto second = finder.findAll();
	// LX0002 is known and moves to the front although it was reported second. The new ones follow
	// in the order of the report.
	EXPECT_EQ(SerialsOf(second), (std::vector<std::string>{"LX0002", "B10001", "K30012"}));
	EXPECT_EQ(second[0], first[0]);
}

TEST_F(DeviceFinderTest, FailedAssemblyPassesOutAndRecordsNothingOfThatSearch) {
	FakeTransport usb{"usb"};
	usb.serials = {"K30012"};
	auto finder = directFinder({&usb});
	const auto kept = finder.findAll();
	ASSERT_EQ(kept.size(), 1u);

	usb.serials = {"K30012", "LX0001", "B10001"};
	// The last serial fails, so LX0001 has already been built when the exception is thrown.
	failOn = "B10001";
	EXPECT_THROW(finder.findAll(), std::runtime_error);
	// One from the first search plus LX0001; B10001 threw before it was counted.
	EXPECT_EQ(built, 2);

	// The device built before the failure was released with it and is built
	// anew; the one kept from before stays.
	failOn.reset();
	const auto after = finder.findAll();
	EXPECT_EQ(SerialsOf(after), (std::vector<std::string>{"K30012", "LX0001", "B10001"}));
	EXPECT_EQ(after[0], kept[0]);
	// LX0001 and B10001 add two to the earlier two, while K30012 is reused.
	EXPECT_EQ(built, 4);
}

TEST_F(DeviceFinderTest, TransportChoiceIsAskedOncePerSearch) {
	std::vector<std::string> log;
	FakeTransport daemon{"daemon", &log};
	FakeTransport ethernet{"ethernet", &log};
	FakeTransport serial{"serial", &log};
	FakeTransport usb{"usb", &log};
	daemon.serials = {"K30012"};
	usb.serials = {"LX0001"};
	// Captured by reference, so the same finder can be switched to the other path between
	// searches.
	bool useDaemon = true;
	int asked = 0;
	DeviceFinder::Transports transports{[&] {
		                                    asked++;
		                                    return useDaemon;
	                                    },
	                                    daemon.finder(),
	                                    {ethernet.finder(), serial.finder(), usb.finder()}};
	DeviceFinder finder(std::move(transports), probeModels());

	EXPECT_EQ(SerialsOf(finder.findAll()), std::vector<std::string>{"K30012"});
	useDaemon = false;
	EXPECT_EQ(SerialsOf(finder.findAll()), std::vector<std::string>{"LX0001"});
	// One question per search, so a search cannot change its mind halfway.
	EXPECT_EQ(asked, 2);
	// Covers both searches: the first asked the daemon alone, the second the direct transports in
	// their listed order. The two paths are not mixed, even where a transport reports nothing.
	EXPECT_EQ(log, (std::vector<std::string>{"daemon", "ethernet", "serial", "usb"}));
}

} // namespace
} // namespace velnor::test
