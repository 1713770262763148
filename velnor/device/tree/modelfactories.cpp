/*
 * Builds the table that links each model value to a function able to make its device. The rows all
 * come from one template, so a new model needs a constructor taking the record and the driver
 * factory, plus a row here. No device is made while the table is built; that happens when an entry
 * is called.
 */
#include "velnor/device/tree/modelfactories.h"

#include "velnor/device/tree/models.h"

#include <memory>

namespace velnor {

namespace {

template <typename Class>
DeviceFinder::ModelFactory Factory() {
	// The lambda captures nothing, so it can outlive this call. The stated return type turns the
	// shared_ptr<Class> into a shared_ptr<Device>, which still destroys the object as Class.
	return [](teskdevice_t record, const DriverFactory& makeDriver) -> std::shared_ptr<Device> {
		return std::make_shared<Class>(record, makeDriver);
	};
}

} // namespace

DeviceFinder::ModelFactories AllModelFactories() {
	using Model = DeviceFinder::Model;
	// The compiler can't check that the two halves of a row belong together: Model::ZelkLirr
	// beside Factory<ZelkLirr2> would build and make the wrong device.
	return {
	    {Model::ArvexKIRO, Factory<ArvexKIRO>()},
	    {Model::ArvexKIRO2, Factory<ArvexKIRO2>()},
	    {Model::ArvexKIRO3, Factory<ArvexKIRO3>()},
	    {Model::ArvexKIRO3FlexRay, Factory<ArvexKIRO3FlexRay>()},
	    {Model::ArvexKIRO3T1SLIN, Factory<ArvexKIRO3T1SLIN>()},
	    {Model::ArvexVASK2, Factory<ArvexVASK2>()},
	    {Model::ArvexHalden, Factory<ArvexHalden>()},
	    {Model::ArvexPIM, Factory<ArvexPIM>()},
	    {Model::ArvexORRIN, Factory<ArvexORRIN>()},
	    {Model::TeskOBD2PRO, Factory<TeskOBD2PRO>()},
	    {Model::TeskOBD2SIM, Factory<TeskOBD2SIM>()},
	    {Model::EtherPELL, Factory<EtherPELL>()},
	    {Model::ZelkA2B, Factory<ZelkA2B>()},
	    {Model::ZelkLirr, Factory<ZelkLirr>()},
	    {Model::ZelkLirr2, Factory<ZelkLirr2>()},
	    {Model::ZelkLirr3, Factory<ZelkLirr3>()},
	    {Model::ZelkSelkT1S, Factory<ZelkSelkT1S>()},
	    {Model::ZelkQuarn, Factory<ZelkQuarn>()},
	    {Model::ZelkQuarnXL, Factory<ZelkQuarnXL>()},
	    {Model::ZelkMirra, Factory<ZelkMirra>()},
	    {Model::ZelkMirra2, Factory<ZelkMirra2>()},
	    {Model::ZelkDorvo, Factory<ZelkDorvo>()},
	    {Model::ZelkTolvan, Factory<ZelkTolvan>()},
	    {Model::ZelkTolvan2, Factory<ZelkTolvan2>()},
	    {Model::ZelkKallo, Factory<ZelkKallo>()},
	    {Model::ZelkSelk2, Factory<ZelkSelk2>()},
	    {Model::ZelkSelk2ZL, Factory<ZelkSelk2ZL>()},
	    {Model::ZelkSelk3, Factory<ZelkSelk3>()},
	    {Model::ZelkTessel, Factory<ZelkTessel>()},
	    {Model::ZelkSelkDuo, Factory<ZelkSelkDuo>()},
	    {Model::ZelkVinn, Factory<ZelkVinn>()},
	    {Model::ZelkRessa2, Factory<ZelkRessa2>()},
	    {Model::ZelkSelkmax, Factory<ZelkSelkmax>()},
	    {Model::Brisko3, Factory<Brisko3>()},
	    {Model::Brisko4_1, Factory<Brisko4_1>()},
	    {Model::Brisko4_2, Factory<Brisko4_2>()},
	    {Model::Brisko4_2EL, Factory<Brisko4_2EL>()},
	    {Model::Brisko4_4, Factory<Brisko4_4>()},
	    {Model::Brisko4Industrial, Factory<Brisko4Industrial>()},
	    {Model::Lumex, Factory<Lumex>()},
	};
}

} // namespace velnor
