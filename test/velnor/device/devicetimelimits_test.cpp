// How long the device's requests wait for an answer that never comes. These
// tests measure the product's own time limits, so they run alone: the lower
// bound is the limit itself, the upper bound lies halfway to the next longer
// limit the request could wrongly have taken.

#include "test/velnor/device/servicesmodel.h"

#include <chrono>
#include <functional>
#include <string>

namespace velnor::test {
namespace {

using namespace std::chrono_literals;
using NetID = Network::NetID;
using sim::CommandKey;

struct Wait {
	std::string name;
	CommandKey request;
	std::function<bool(ServicesModel&)> call;
	std::chrono::milliseconds limit;
	std::chrono::milliseconds atMost;
};

class DeviceTimeLimitsTest : public ServicesTest {
protected:
	// A device that shares its networks, has given us a client id and answers none of these requests.
	std::shared_ptr<ServicesModel> silentDevice(const std::vector<CommandKey>& requests) {
		ServicesCapabilities capabilities;
		capabilities.tc10 = true;
		auto device = open(capabilities);
		device->networkMutexCapable = true;
		device->setClientId(1);
		for (const auto& request : requests)
			simulated->setBehaviour(request, sim::Behaviour::Silent());
		return device;
	}

	void expectWaits(const std::vector<Wait>& waits) {
		std::vector<CommandKey> requests;
		for (const auto& wait : waits)
			requests.push_back(wait.request);
		auto device = silentDevice(requests);
		for (const auto& wait : waits) {
			SCOPED_TRACE(wait.name);
			const auto start = std::chrono::steady_clock::now();
			EXPECT_FALSE(wait.call(*device));
			const auto waited = std::chrono::steady_clock::now() - start;
			EXPECT_EQ(lastError(), APIEvent::Type::NoDeviceResponse);
			EXPECT_GE(waited, wait.limit);
			EXPECT_LT(waited, wait.atMost);
		}
		device->setClientId(std::nullopt);
		EXPECT_TRUE(device->close());
	}
};

const CommandKey protobufRequest = CommandKey::Extended(sim::extended::ProtobufAPI);

// Locking and unlocking networks wait 250 ms; the requests for all networks wait 1000 ms.
TEST_F(DeviceTimeLimitsTest, NetworkMutexRequests) {
	expectWaits({
	    {"lock", protobufRequest,
	     [](ServicesModel& d) {
		     return d.lockNetworks({NetID::DWCAN_01}, 0, 0, NetworkMutexType::Shared, {}).has_value();
	     },
	     250ms, 625ms},
	    {"unlock", protobufRequest, [](ServicesModel& d) { return d.unlockNetworks({NetID::DWCAN_01}); }, 250ms, 625ms},
	    {"lock all", protobufRequest,
	     [](ServicesModel& d) {
		     return d.lockAllNetworks(0, 0, NetworkMutexType::Shared, [](std::shared_ptr<Message>) {}).has_value();
	     },
	     1000ms, 3000ms},
	    {"unlock all", protobufRequest, [](ServicesModel& d) { return d.unlockAllNetworks(); }, 1000ms, 3000ms},
	});
}

// The status query gives nothing, without an event of its own, after the same 1000 ms.
TEST_F(DeviceTimeLimitsTest, NetworkMutexStatus) {
	auto device = silentDevice({protobufRequest});
	const auto start = std::chrono::steady_clock::now();
	EXPECT_FALSE(device->getNetworkMutexStatus(NetID::DWCAN_01));
	const auto waited = std::chrono::steady_clock::now() - start;
	EXPECT_GE(waited, 1000ms);
	EXPECT_LT(waited, 3000ms);
	device->setClientId(std::nullopt);
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceTimeLimitsTest, TC10Requests) {
	expectWaits({
	    {"wake", CommandKey::Extended(sim::services::RequestTC10Wake),
	     [](ServicesModel& d) { return d.requestTC10Wake(NetID::ETHERNET_01); }, 1000ms, 3000ms},
	    {"sleep", CommandKey::Extended(sim::services::RequestTC10Sleep),
	     [](ServicesModel& d) { return d.requestTC10Sleep(NetID::ETHERNET_01); }, 1000ms, 3000ms},
	    {"status", CommandKey::Extended(sim::services::GetTC10Status),
	     [](ServicesModel& d) { return d.getTC10Status(NetID::ETHERNET_01).has_value(); }, 1000ms, 3000ms},
	});
}

} // namespace
} // namespace velnor::test
