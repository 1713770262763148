#pragma once

#include "velnor/device/device.h"
#include "velnor/device/devicetype.h"
#include "velnor/device/founddevice.h"
#include "velnor/device/teskdevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace velnor {

// Turns what the transports report into device objects. An object built by an
// earlier search is handed out again while someone still holds it and a
// transport still reports its serial number; the finder itself only keeps
// weak references and never owns a device.
//
// A finder takes no lock: it must not run on two threads at once.
class DeviceFinder {
public:
	// The model classes a serial number can select. Two pairs of classes share
	// a device type (ZelkLirr and ZelkLirr2, ZelkSelk2 and ZelkSelk2ZL), so the
	// type alone does not tell which class to build.
	enum class Model : uint8_t {
		EtherPELL,
		TeskOBD2PRO,
		TeskOBD2SIM,
		ArvexHalden,
		ArvexKIRO,
		ArvexKIRO2,
		ArvexKIRO3,
		ArvexKIRO3FlexRay,
		ArvexKIRO3T1SLIN,
		ArvexVASK2,
		ArvexPIM,
		ArvexORRIN,
		ZelkA2B,
		ZelkLirr,
		ZelkLirr2,
		ZelkLirr3,
		ZelkSelkT1S,
		ZelkQuarn,
		ZelkQuarnXL,
		ZelkMirra,
		ZelkMirra2,
		ZelkDorvo,
		ZelkTolvan,
		ZelkTolvan2,
		ZelkKallo,
		ZelkSelk2,
		ZelkSelk2ZL,
		ZelkSelk3,
		ZelkTessel,
		ZelkSelkDuo,
		ZelkVinn,
		ZelkRessa2,
		ZelkSelkmax,
		Brisko3,
		Brisko4_1,
		Brisko4_2,
		Brisko4_2EL,
		Brisko4_4,
		Brisko4Industrial,
		Lumex,
	};

	// A transport's search: appends one record per reachable device and leaves
	// the records already in the vector alone. It reports its own failures.
	using TransportFind = std::function<void(std::vector<FoundDevice>&)>;

	// Where a search looks for devices.
	struct Transports {
		// Asked once per search: true to ask the daemon client alone.
		std::function<bool()> daemonEnabled;
		TransportFind daemon;
		// Raw Ethernet, USB serial and USB, asked in this order whenever the
		// daemon client is not used.
		std::vector<TransportFind> direct;
	};

	// Builds and assembles one model object from the identity record the finder
	// made and the transport's driver factory. Exceptions of the assembly pass
	// out of findAll.
	using ModelFactory = std::function<std::shared_ptr<Device>(teskdevice_t, const DriverFactory&)>;
	// A model without an entry is not built, as if no serial test had matched.
	using ModelFactories = std::unordered_map<Model, ModelFactory>;

	// One search of the process-wide finder, which asks the real transports and
	// builds the real model classes. Defined by the public library (velnor),
	// the only target that links the transports and the models.
	static std::vector<std::shared_ptr<Device>> FindAll();
	// The device types the finder can build; built once, never changed.
	static const std::vector<DeviceType>& GetSupportedDevices();

	DeviceFinder(Transports transports, ModelFactories models);

	// Every device the transports report now: first the objects kept from
	// earlier searches, then the new ones, each in the order it was built.
	std::vector<std::shared_ptr<Device>> findAll();

private:
	Transports transports;
	ModelFactories models;
	// The reports of the current search.
	std::vector<FoundDevice> newDriverFoundDevices;
	// The devices handed out so far, in the order they were first built.
	std::vector<std::weak_ptr<Device>> foundDevices;
};

} // namespace velnor
