#include "velnor/device/devicefinder.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace velnor {

namespace {

using Model = DeviceFinder::Model;

// A prefix test compares the first two characters of the serial text with
// `first`; a range test compares Device::SerialStringToNum of the serial with
// those of `first` and `last`, both bounds included.
struct SerialTest {
	enum class Kind : uint8_t { Prefix, Range };

	Kind kind;
	const char* first;
	const char* last;
	Model model;
	DeviceType::Enum type;

	bool matches(const std::string& serial) const {
		if (kind == Kind::Prefix)
			return serial.size() >= 2 && serial.compare(0, 2, first) == 0;
		const uint32_t number = Device::SerialStringToNum(serial);
		return number >= Device::SerialStringToNum(first) && number <= Device::SerialStringToNum(last);
	}
};

constexpr SerialTest prefix(const char* text, Model model, DeviceType::Enum type) {
	return {SerialTest::Kind::Prefix, text, nullptr, model, type};
}

constexpr SerialTest range(const char* first, const char* last, Model model, DeviceType::Enum type) {
	return {SerialTest::Kind::Range, first, last, model, type};
}

// Run in this order, every one for every new report. The prefixes are
// distinct and the ranges cover neither each other nor any prefix, so at most
// one test matches a serial.
constexpr SerialTest serialTests[] = {
    prefix("PW", Model::EtherPELL, DeviceType::EtherPELL),
    prefix("TP", Model::TeskOBD2PRO, DeviceType::TeskOBD2PRO),
    prefix("TM", Model::TeskOBD2SIM, DeviceType::TeskOBD2SIM),
    prefix("AH", Model::ArvexHalden, DeviceType::ArvexHalden),
    range("50000", "79999", Model::ArvexKIRO, DeviceType::ArvexKIRO),
    prefix("K2", Model::ArvexKIRO2, DeviceType::ArvexKIRO2),
    prefix("K3", Model::ArvexKIRO3, DeviceType::ArvexKIRO3),
    prefix("KF", Model::ArvexKIRO3FlexRay, DeviceType::ArvexKIRO3FlexRay),
    prefix("KT", Model::ArvexKIRO3T1SLIN, DeviceType::ArvexKIRO3T1SLIN),
    prefix("AK", Model::ArvexVASK2, DeviceType::ArvexVASK2),
    prefix("40", Model::ArvexPIM, DeviceType::ArvexPIM),
    prefix("30", Model::ArvexORRIN, DeviceType::ArvexORRIN),
    prefix("ZA", Model::ZelkA2B, DeviceType::ZelkA2B),
    range("LR0000", "LR0299", Model::ZelkLirr, DeviceType::ZelkLirr),
    range("LR0300", "LRZZZZ", Model::ZelkLirr2, DeviceType::ZelkLirr),
    prefix("L3", Model::ZelkLirr3, DeviceType::ZelkLirr3),
    prefix("WT", Model::ZelkSelkT1S, DeviceType::ZelkSelkT1S),
    prefix("QN", Model::ZelkQuarn, DeviceType::ZelkQuarn),
    prefix("QX", Model::ZelkQuarnXL, DeviceType::ZelkQuarnXL),
    prefix("MI", Model::ZelkMirra, DeviceType::ZelkMirra),
    prefix("MJ", Model::ZelkMirra2, DeviceType::ZelkMirra2),
    prefix("DR", Model::ZelkDorvo, DeviceType::ZelkDorvo),
    prefix("TV", Model::ZelkTolvan, DeviceType::ZelkTolvan),
    prefix("T2", Model::ZelkTolvan2, DeviceType::ZelkTolvan2),
    prefix("KL", Model::ZelkKallo, DeviceType::ZelkKallo),
    prefix("W2", Model::ZelkSelk2, DeviceType::ZelkSelk2),
    prefix("WZ", Model::ZelkSelk2ZL, DeviceType::ZelkSelk2),
    prefix("W3", Model::ZelkSelk3, DeviceType::ZelkSelk3),
    prefix("TE", Model::ZelkTessel, DeviceType::ZelkTessel),
    prefix("WD", Model::ZelkSelkDuo, DeviceType::ZelkSelkDuo),
    prefix("VN", Model::ZelkVinn, DeviceType::ZelkVinn),
    prefix("E2", Model::ZelkRessa2, DeviceType::ZelkRessa2),
    prefix("WX", Model::ZelkSelkmax, DeviceType::ZelkSelkmax),
    range("80000", "139999", Model::Brisko3, DeviceType::Brisko3),
    prefix("B1", Model::Brisko4_1, DeviceType::Brisko4_1),
    prefix("B2", Model::Brisko4_2, DeviceType::Brisko4_2),
    prefix("BE", Model::Brisko4_2EL, DeviceType::Brisko4_2EL),
    prefix("B4", Model::Brisko4_4, DeviceType::Brisko4_4),
    prefix("BI", Model::Brisko4Industrial, DeviceType::Brisko4Industrial),
    prefix("LX", Model::Lumex, DeviceType::Lumex),
};

constexpr size_t serialCapacity = sizeof(FoundDevice::serial);

// The characters up to the first NUL; all seven when there is none.
std::string serialText(const char (&serial)[serialCapacity]) {
	return std::string(serial, strnlen(serial, serialCapacity));
}

// Serial numbers reach the interface lines that Wireshark reads and the log
// lines, so a report whose serial could carry anything but the serial
// alphabet into them builds no device.
bool isSerialAlphabet(std::string_view serial) {
	return !serial.empty() && serial.size() < serialCapacity && std::all_of(serial.begin(), serial.end(), [](char c) {
		return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
	});
}

} // namespace

const std::vector<DeviceType>& DeviceFinder::GetSupportedDevices() {
	// ZelkKallo is left out although its devices are built.
	static const std::vector<DeviceType> supported = {
	    DeviceType::EtherPELL,
	    DeviceType::TeskOBD2PRO,
	    DeviceType::TeskOBD2SIM,
	    DeviceType::ArvexVASK2,
	    DeviceType::ArvexHalden,
	    DeviceType::ArvexKIRO,
	    DeviceType::ArvexKIRO2,
	    DeviceType::ArvexKIRO3,
	    DeviceType::ArvexKIRO3FlexRay,
	    DeviceType::ArvexKIRO3T1SLIN,
	    DeviceType::ArvexPIM,
	    DeviceType::ArvexORRIN,
	    DeviceType::ZelkA2B,
	    DeviceType::ZelkLirr,
	    DeviceType::ZelkLirr3,
	    DeviceType::ZelkSelkT1S,
	    DeviceType::ZelkQuarn,
	    DeviceType::ZelkQuarnXL,
	    DeviceType::ZelkMirra,
	    DeviceType::ZelkMirra2,
	    DeviceType::ZelkDorvo,
	    DeviceType::ZelkTolvan,
	    DeviceType::ZelkTolvan2,
	    DeviceType::ZelkSelk2,
	    DeviceType::ZelkSelk3,
	    DeviceType::ZelkTessel,
	    DeviceType::ZelkSelkDuo,
	    DeviceType::ZelkVinn,
	    DeviceType::ZelkRessa2,
	    DeviceType::ZelkSelkmax,
	    DeviceType::Brisko3,
	    DeviceType::Brisko4_1,
	    DeviceType::Brisko4_2,
	    DeviceType::Brisko4_2EL,
	    DeviceType::Brisko4_4,
	    DeviceType::Brisko4Industrial,
	    DeviceType::Lumex,
	};
	return supported;
}

DeviceFinder::DeviceFinder(Transports transports, ModelFactories models)
    : transports(std::move(transports)), models(std::move(models)) {}

std::vector<std::shared_ptr<Device>> DeviceFinder::findAll() {
	// Destroys the driver factories of the previous search.
	newDriverFoundDevices.clear();
	if (transports.daemonEnabled()) {
		transports.daemon(newDriverFoundDevices);
	} else {
		for (const auto& find : transports.direct)
			find(newDriverFoundDevices);
	}

	const auto reported = [this](const std::string& serial) {
		return std::any_of(newDriverFoundDevices.begin(), newDriverFoundDevices.end(),
		                   [&serial](const FoundDevice& record) { return serialText(record.serial) == serial; });
	};
	// A device that this search did not see is forgotten, even while someone
	// holds it: if it comes back, it gets a new object.
	std::erase_if(foundDevices, [&reported](const std::weak_ptr<Device>& entry) {
		const auto device = entry.lock();
		return !device || !reported(serialText(device->deviceRecord.serial));
	});

	// A known device keeps the driver it was built with, whichever transport
	// reports it now.
	std::erase_if(newDriverFoundDevices, [this](const FoundDevice& record) {
		const std::string serial = serialText(record.serial);
		return std::any_of(foundDevices.begin(), foundDevices.end(), [&serial](const std::weak_ptr<Device>& entry) {
			const auto device = entry.lock();
			return device && serialText(device->deviceRecord.serial) == serial;
		});
	});

	// Held here until all are built, so that an exception out of one assembly
	// releases the others and records none of them.
	std::vector<std::shared_ptr<Device>> built;
	for (const auto& record : newDriverFoundDevices) {
		const std::string serial = serialText(record.serial);
		if (!isSerialAlphabet(serial))
			continue;
		for (const auto& test : serialTests) {
			if (!test.matches(serial))
				continue;
			const auto factory = models.find(test.model);
			if (factory != models.end())
				built.push_back(factory->second(teskdevice_t(record, test.type), record.makeDriver));
		}
	}
	foundDevices.insert(foundDevices.end(), built.begin(), built.end());

	std::vector<std::shared_ptr<Device>> result;
	result.reserve(foundDevices.size());
	for (const auto& entry : foundDevices) {
		// One released meanwhile on another thread is left out.
		if (auto device = entry.lock())
			result.push_back(std::move(device));
	}
	return result;
}

} // namespace velnor
