// Reconnecting over the real transports, to a device that restarts and comes
// back at another handle than the one it was opened at: another USB serial
// port, or another Ethernet interface of the host.
#include "test/doubles/fakesysfs.h"
#include "test/doubles/privatedevicestest.h"
#include "test/doubles/ptyport.h"
#include "test/doubles/rawethernetdevice.h"
#include "test/doubles/vethpair.h"
#include "velnor/api/eventmanager.h"
#include "velnor/communication/macprefix.h"
#include "velnor/device/devicefinder.h"
#include "velnor/device/tree/modelfactories.h"
#include "velnor/platform/posix/cdcacm.h"
#include "velnor/platform/posix/pcap.h"
#include "velnor/platform/posix/usbvendor.h"

#include <gtest/gtest.h>

namespace velnor::test {
namespace {

using namespace std::chrono_literals;

constexpr auto SearchTime = 10s;
constexpr auto SearchPause = 100ms;

std::shared_ptr<sim::SimulatedDevice> Box(const std::string& serial) {
	sim::DeviceProfile profile;
	profile.serial = serial;
	return std::make_shared<sim::SimulatedDevice>(profile);
}

// The device with this serial as one transport's search finds it, opened.
std::shared_ptr<Device> OpenFound(const DeviceFinder::TransportFind& transport, const std::string& serial) {
	DeviceFinder finder({.daemonEnabled = [] { return false; }, .daemon = {}, .direct = {transport}},
	                    AllModelFactories());
	for (const auto& device : finder.findAll()) {
		if (std::string(device->deviceRecord.serial) == serial) {
			EXPECT_TRUE(device->open());
			return device;
		}
	}
	ADD_FAILURE() << serial << " was not found";
	return nullptr;
}

class SerialReconnectTest : public sim::PrivateDevicesTest {
protected:
	void SetUp() override {
		sim::PrivateDevicesTest::SetUp();
		if (privateDevicesMissing())
			return;
		EventManager::ResetInstance();
		sysfs = std::make_unique<sim::FakeSysfs>("/sys");
	}

	static sim::AcmPortSpec Port(const std::string& interface, const std::string& tty, const std::string& serial) {
		sim::AcmPortSpec spec;
		spec.interface = interface;
		spec.ttys = {tty};
		spec.uevent = sim::FakeSysfs::Uevent(UsbVendorId, 0x1101);
		spec.serial = serial + "\n";
		return spec;
	}

	std::unique_ptr<sim::FakeSysfs> sysfs;
};

// The old port now belongs to another device, which the reconnect must not
// take for this one.
TEST_F(SerialReconnectTest, ADeviceBackOnAnotherPortIsReopenedThere) {
	const auto box = Box("KF0001");
	const auto first = Port("1-1:1.0", "ttyACM0", "KF0001");
	sysfs->addPort(first);
	auto port = std::make_unique<sim::PtyPort>(box, "/dev/ttyACM0");
	ASSERT_TRUE(port->ready()) << port->error();
	const auto device = OpenFound(&CDCACM::Find, "KF0001");
	ASSERT_TRUE(device);

	port.reset();
	sysfs->removePort(first);
	const auto other = Box("KF0002");
	sysfs->addPort(Port("1-1:1.0", "ttyACM0", "KF0002"));
	sim::PtyPort otherPort(other, "/dev/ttyACM0");
	ASSERT_TRUE(otherPort.ready()) << otherPort.error();
	sysfs->addPort(Port("1-2:1.0", "ttyACM1", "KF0001"));
	sim::PtyPort movedPort(box, "/dev/ttyACM1");
	ASSERT_TRUE(movedPort.ready()) << movedPort.error();

	ASSERT_TRUE(device->reconnect(SearchTime, SearchPause));
	ASSERT_TRUE(device->goOnline());
	EXPECT_TRUE(box->state().networkEnabled);
	EXPECT_FALSE(other->state().networkEnabled);
	EXPECT_TRUE(device->close());
}

class RawEthernetReconnectTest : public ::testing::Test {
protected:
	using MAC = sim::VethPair::MAC;
	static constexpr MAC DeviceMAC{MakerMACPrefix[0], MakerMACPrefix[1], MakerMACPrefix[2], 0x12, 0x34, 0x56};

	void SetUp() override {
		if (!sim::PrivateNetwork())
			GTEST_SKIP() << "needs a network namespace of its own (unshare -rn), as discovery broadcasts";
		EventManager::ResetInstance();
		// Both links exist from the start; the device is plugged into one.
		for (uint8_t link = 0; link < 2; link++) {
			links.push_back(sim::VethPair::Create("vhost" + std::to_string(link), {0x02, 0, 0, 0, link, 1},
			                                      "vdev" + std::to_string(link), {0x02, 0, 0, 0, link, 2}));
			ASSERT_TRUE(links.back()) << "cannot make a veth pair";
		}
	}

	std::vector<std::unique_ptr<sim::VethPair>> links;
};

// The old interface is still there, only the device no longer answers on it.
TEST_F(RawEthernetReconnectTest, ADeviceBackOnAnotherInterfaceIsReopenedThere) {
	const auto box = Box("KF0001");
	auto far = std::make_unique<sim::RawEthernetDevice>("vdev0", DeviceMAC, box);
	ASSERT_TRUE(far->start());
	const auto device = OpenFound(&PCAP::Find, "KF0001");
	ASSERT_TRUE(device);

	far = std::make_unique<sim::RawEthernetDevice>("vdev1", DeviceMAC, box);
	ASSERT_TRUE(far->start());

	ASSERT_TRUE(device->reconnect(SearchTime, SearchPause));
	ASSERT_TRUE(device->goOnline());
	EXPECT_TRUE(box->state().networkEnabled);
	EXPECT_TRUE(device->close());
}

} // namespace
} // namespace velnor::test
