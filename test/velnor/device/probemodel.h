/*
 * Stands in for the finder's model table with factories that all build one probe type, so a test
 * can tell from a returned device which entry was chosen. ProbeModels gives each entry of
 * AllModels a factory that first consults failOn, then counts, then constructs a ProbeModel. Probe
 * and SerialsOf read the outcome back from the Device pointers the finder hands out.
 */
#pragma once

// A device model for the finder tests: fully assembled through the real
// initialize, it remembers which entry of the finder's model table built it.

#include "velnor/device/devicefinder.h"
#include "velnor/device/tree/idevicesettings.h"
#include "velnor/disk/nulldriver.h"

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace velnor::test {

class ProbeSettings : public IDeviceSettings {
public:
	explicit ProbeSettings(std::shared_ptr<Communication> com) : IDeviceSettings(std::move(com), 0) {}
	// Reports success without any exchange with the device, so settings never hold up a probe.
	bool refresh() override { return true; }
};

class ProbeModel : public Device {
public:
	ProbeModel(teskdevice_t record, const DriverFactory& makeDriver, DeviceFinder::Model model)
	    : Device(record), model(model) {
		// Runs inside the constructor, so an exception from the assembly leaves no half-built
		// device behind and passes through the factory to its caller.
		initialize<ProbeSettings, Disk::NullDriver, Disk::NullDriver>(makeDriver);
	}

	uint16_t getProductID() const override { return 0; }

	// Stops at the first null character or after seven, so a field filled to its end needs no
	// terminator; "SD0001" comes back as its six characters.
	std::string serial() const { return std::string(deviceRecord.serial, strnlen(deviceRecord.serial, 7)); }

	const DeviceFinder::Model model;
};

// ProbeModels makes factories for these entries only: a model left out here has none in the map.
inline constexpr DeviceFinder::Model AllModels[] = {
    DeviceFinder::Model::EtherPELL,   DeviceFinder::Model::TeskOBD2PRO,       DeviceFinder::Model::TeskOBD2SIM,
    DeviceFinder::Model::ArvexHalden, DeviceFinder::Model::ArvexKIRO,         DeviceFinder::Model::ArvexKIRO2,
    DeviceFinder::Model::ArvexKIRO3,  DeviceFinder::Model::ArvexKIRO3FlexRay, DeviceFinder::Model::ArvexKIRO3T1SLIN,
    DeviceFinder::Model::ArvexVASK2,  DeviceFinder::Model::ArvexPIM,          DeviceFinder::Model::ArvexORRIN,
    DeviceFinder::Model::ZelkA2B,     DeviceFinder::Model::ZelkLirr,          DeviceFinder::Model::ZelkLirr2,
    DeviceFinder::Model::ZelkLirr3,   DeviceFinder::Model::ZelkSelkT1S,       DeviceFinder::Model::ZelkQuarn,
    DeviceFinder::Model::ZelkQuarnXL, DeviceFinder::Model::ZelkMirra,         DeviceFinder::Model::ZelkMirra2,
    DeviceFinder::Model::ZelkDorvo,   DeviceFinder::Model::ZelkTolvan,        DeviceFinder::Model::ZelkTolvan2,
    DeviceFinder::Model::ZelkKallo,   DeviceFinder::Model::ZelkSelk2,         DeviceFinder::Model::ZelkSelk2ZL,
    DeviceFinder::Model::ZelkSelk3,   DeviceFinder::Model::ZelkTessel,        DeviceFinder::Model::ZelkSelkDuo,
    DeviceFinder::Model::ZelkVinn,    DeviceFinder::Model::ZelkRessa2,        DeviceFinder::Model::ZelkSelkmax,
    DeviceFinder::Model::Brisko3,     DeviceFinder::Model::Brisko4_1,         DeviceFinder::Model::Brisko4_2,
    DeviceFinder::Model::Brisko4_2EL, DeviceFinder::Model::Brisko4_4,         DeviceFinder::Model::Brisko4Industrial,
    DeviceFinder::Model::Lumex,
};

// Every model built as a ProbeModel; `built` counts the objects made, and the
// assembly of the serial `failOn` names throws.
inline DeviceFinder::ModelFactories ProbeModels(int& built,
                                                const std::function<bool(const std::string&)>& failOn = {}) {
	DeviceFinder::ModelFactories factories;
	for (auto model : AllModels) {
		// `built` is captured by reference and must outlive the returned factories; failOn is
		// copied, so a temporary passed by the caller is fine.
		factories[model] = [&built, failOn, model](teskdevice_t record, const DriverFactory& makeDriver) {
			const std::string serial(record.serial, strnlen(record.serial, sizeof(record.serial)));
			// An empty failOn, the default, fails no serial. Throwing before the increment keeps a
			// refused serial out of the count.
			if (failOn && failOn(serial))
				throw std::runtime_error("assembly failed");
			built++;
			return std::shared_ptr<Device>(std::make_shared<ProbeModel>(record, makeDriver, model));
		};
	}
	return factories;
}

inline std::shared_ptr<ProbeModel> Probe(const std::shared_ptr<Device>& device) {
	// Shares ownership with the argument; null when the device is not a ProbeModel.
	return std::dynamic_pointer_cast<ProbeModel>(device);
}

// Keeps the order of `devices`. Each must be a ProbeModel, since the result of the cast is
// dereferenced unchecked.
inline std::vector<std::string> SerialsOf(const std::vector<std::shared_ptr<Device>>& devices) {
	std::vector<std::string> serials;
	for (const auto& device : devices)
		serials.push_back(Probe(device)->serial());
	return serials;
}

} // namespace velnor::test
