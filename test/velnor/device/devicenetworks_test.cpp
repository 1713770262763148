/*
 * Checks what a device tells about itself: the networks it supports, its chip versions, its board
 * serial and MAC, and its extensions. Most of the tests use a device that is not opened and write
 * straight into its members, while those that query the simulated device call open() first. For
 * the versions, ChipModel supplies a chip table. A component list, when there is one, is matched
 * to that table by identifier; otherwise the application versions are taken by slot.
 */
#include "test/velnor/device/testmodel.h"
#include "velnor/api/eventmanager.h"

#include <gtest/gtest.h>

namespace velnor::test {
namespace {

using namespace std::chrono_literals;
using NetID = Network::NetID;

// A model with a chip table, for the version reports.
class ChipModel : public TestModel {
public:
	using TestModel::TestModel;
	const std::vector<ChipInfo>& getChipInfo() const override {
		// Static, because the caller gets a reference to it. The flag marks the primary image of a
		// chip, and the last number is its slot, the index into the application versions.
		static const std::vector<ChipInfo> chips = {
		    {ChipID::ArvexKIRO3_ZCHIP, true, "ZCHIP", "kiro3_zchip_ufx", 0},
		    {ChipID::ArvexKIRO3_SCHIP, true, "SCHIP", "kiro3_schip_ufx", 1},
		    // An alternative image sharing the first slot.
		    {ChipID::ArvexKIRO3_LinuxFlash, false, "Linux Flash", "kiro3_lnx_flash_ufx", 0},
		    // A slot beyond what the device reports.
		    {ChipID::SFP_MV2112, true, "SFP-MV2112", "sfp_mv2112_a2_mchip_ufx", 5},
		};
		return chips;
	}
};

class DeviceNetworksTest : public ::testing::Test {
protected:
	// The event manager is shared by the whole process, so an error from an earlier test would
	// otherwise still be there for getLastError.
	void SetUp() override { EventManager::ResetInstance(); }

	template <typename Model = TestModel>
	std::shared_ptr<Model> make(TestModelOptions options = {}) {
		// The device is not opened here, and its members can be filled in beforehand.
		return std::make_shared<Model>(teskdevice_t(makeFoundDevice("SD0001"), DeviceType::ArvexKIRO3),
		                               simulatedDriverFactory(simulated), std::move(options));
	}

	// Shared with the driver of the device, so a profile changed after open still takes effect.
	std::shared_ptr<sim::SimulatedDevice> simulated = std::make_shared<sim::SimulatedDevice>();
};

TEST_F(DeviceNetworksTest, MembershipComparesNetIDsOnly) {
	const auto vnet = static_cast<NetID>(101);
	TestModelOptions options;
	options.rxNetworks = {Network(vnet, true), NetID::DWCAN_01};
	options.txNetworks = {NetID::DWCAN_01};
	auto device = make(options);

	const Network plainReading(vnet, false);
	// Makes sure of the premise: if both readings had the same vnet id, the next check would prove
	// nothing about what is compared.
	ASSERT_NE(plainReading.getVnetId(), device->supportedRXNetworks[0].getVnetId());
	EXPECT_TRUE(device->isSupportedRXNetwork(plainReading));
	EXPECT_TRUE(device->isSupportedRXNetwork(NetID::DWCAN_01));
	// Not in the options, yet supported for receiving, and below for transmitting as well.
	EXPECT_TRUE(device->isSupportedRXNetwork(NetID::ARVEX));
	EXPECT_FALSE(device->isSupportedRXNetwork(NetID::DWCAN_02));

	EXPECT_TRUE(device->isSupportedTXNetwork(NetID::DWCAN_01));
	EXPECT_TRUE(device->isSupportedTXNetwork(NetID::ARVEX));
	// The receive and transmit lists are separate, and this network is in the receive list alone.
	EXPECT_FALSE(device->isSupportedTXNetwork(plainReading));
}

TEST_F(DeviceNetworksTest, CountsAndNumbersNetworksOfAType) {
	TestModelOptions options;
	options.rxNetworks = {NetID::DWCAN_01, NetID::LIN_01, NetID::DWCAN_02, NetID::ETHERNET_01, NetID::DWCAN_03};
	auto device = make(options);

	EXPECT_EQ(device->getNetworkCountByType(Network::Type::CAN), 3u);
	EXPECT_EQ(device->getNetworkCountByType(Network::Type::LIN), 1u);
	EXPECT_EQ(device->getNetworkCountByType(Network::Type::FlexRay), 0u);
	// The NetID 0 entry that assembly appends counts under its own type.
	EXPECT_EQ(device->getNetworkCountByType(Network(NetID::ARVEX).getType()), 1u);

	struct Case {
		Network::Type type;
		size_t index;
		NetID expected;
	};
	// Numbers start at one and count just the networks of the asked type, in list order: CAN 3 is
	// DWCAN_03, the fifth entry of the list. Zero and numbers past the end find nothing.
	const std::vector<Case> cases = {
	    {Network::Type::CAN, 0, NetID::INVALID},     {Network::Type::CAN, 1, NetID::DWCAN_01},
	    {Network::Type::CAN, 2, NetID::DWCAN_02},    {Network::Type::CAN, 3, NetID::DWCAN_03},
	    {Network::Type::CAN, 4, NetID::INVALID},     {Network::Type::Ethernet, 1, NetID::ETHERNET_01},
	    {Network::Type::FlexRay, 1, NetID::INVALID},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << int(c.type) << " #" << c.index);
		const Network found = device->getNetworkByNumber(c.type, c.index);
		EXPECT_EQ(found.getNetID(), c.expected);
		// A failed lookup returns a network that is invalid in all its parts, not merely in its
		// NetID.
		if (c.expected == NetID::INVALID) {
			EXPECT_EQ(found.getType(), Network::Type::Invalid);
			EXPECT_EQ(found.getVnetAgnosticNetid(), NetID::INVALID);
			EXPECT_EQ(found.getVnetId(), Network::VnetId::None);
		}
	}
}

TEST_F(DeviceNetworksTest, ComponentVersionBytes) {
	struct Case {
		uint32_t version;
		std::array<uint8_t, 4> expected;
	};
	const std::vector<Case> cases = {
	    {0x01020304, {1, 2, 3, 4}}, {0x00020304, {2, 3, 4, 0}}, {0x00000304, {3, 4, 0, 0}},
	    {0, {0, 0, 0, 0}},          {0x01000000, {1, 0, 0, 0}}, {0x00FF0000, {0xFF, 0, 0, 0}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.version);
		auto device = make<ChipModel>();
		device->componentVersions = {
		    {.valid = true, .identifier = uint32_t(ChipID::ArvexKIRO3_SCHIP), .version = c.version}};
		const auto reports = device->getChipVersions(false);
		ASSERT_EQ(reports.size(), 1u);
		EXPECT_EQ(reports[0].id, ChipID::ArvexKIRO3_SCHIP);
		EXPECT_EQ(reports[0].name, "SCHIP");
		EXPECT_EQ(
		    (std::array<uint8_t, 4>{reports[0].major, reports[0].minor, reports[0].maintenance, reports[0].build}),
		    c.expected);
	}
}

TEST_F(DeviceNetworksTest, ComponentListReportsEveryMatchingValidEntryInChipOrder) {
	auto device = make<ChipModel>();
	// The invalid entry is dropped, and so is identifier 250, which matches no chip in the table.
	// ZCHIP has two valid entries and is reported twice.
	device->componentVersions = {
	    {.valid = true, .identifier = uint32_t(ChipID::ArvexKIRO3_LinuxFlash), .version = 0x0101},
	    {.valid = false, .identifier = uint32_t(ChipID::ArvexKIRO3_ZCHIP), .version = 0x0909},
	    {.valid = true, .identifier = uint32_t(ChipID::ArvexKIRO3_ZCHIP), .version = 0x0202},
	    {.valid = true, .identifier = uint32_t(ChipID::ArvexKIRO3_ZCHIP), .version = 0x0303},
	    {.valid = true, .identifier = 250, .version = 0x0404},
	};
	// Application versions are not consulted while a component list exists.
	device->appVersions = {DeviceAppVersion{7, 7}, DeviceAppVersion{8, 8}};
	const auto reports = device->getChipVersions(false);
	// Chips come in table order, and the entries of one chip in the order of the component list.
	// That puts Linux Flash last although it is listed first. SCHIP is missing even though it has
	// an application version.
	const std::vector<VersionReport> expected = {
	    {ChipID::ArvexKIRO3_ZCHIP, "ZCHIP", 2, 2, 0, 0},
	    {ChipID::ArvexKIRO3_ZCHIP, "ZCHIP", 3, 3, 0, 0},
	    // Alternative images are reported from the component list too.
	    {ChipID::ArvexKIRO3_LinuxFlash, "Linux Flash", 1, 1, 0, 0},
	};
	EXPECT_EQ(reports, expected);
}

TEST_F(DeviceNetworksTest, WithoutComponentsOnlyPrimaryImagesWithAVersionAreReported) {
	auto device = make<ChipModel>();
	// Slot 1 is reported absent; slot 5 does not exist.
	device->appVersions = {DeviceAppVersion{4, 2}, std::nullopt};
	// The Linux Flash image has the same slot 0 but is not a primary image, so version 4.2 is
	// reported once. Maintenance and build stay zero, as an application version has two parts.
	EXPECT_EQ(device->getChipVersions(false), (std::vector<VersionReport>{{ChipID::ArvexKIRO3_ZCHIP, "ZCHIP", 4, 2}}));

	device->appVersions = {DeviceAppVersion{4, 2}, DeviceAppVersion{1, 9}};
	EXPECT_EQ(device->getChipVersions(false), (std::vector<VersionReport>{{ChipID::ArvexKIRO3_ZCHIP, "ZCHIP", 4, 2},
	                                                                      {ChipID::ArvexKIRO3_SCHIP, "SCHIP", 1, 9}}));
	// The plain model has no chip table, so there is nothing to report.
	EXPECT_TRUE(make()->getChipVersions(false).empty());
}

TEST_F(DeviceNetworksTest, RefreshingComponentVersionsAsksTheDevice) {
	simulated->updateProfile([](sim::DeviceProfile& profile) {
		profile.componentVersions = {{.identifier = uint32_t(ChipID::ArvexKIRO3_SCHIP), .version = 0x00050607}};
	});
	auto device = make<ChipModel>();
	ASSERT_TRUE(device->open());
	// Emptied so that the report below can only come from a new answer of the device.
	device->componentVersions.clear();
	// The leading zero byte of 0x00050607 is dropped, which gives 5.6.7.0.
	EXPECT_EQ(device->getChipVersions(true),
	          (std::vector<VersionReport>{{ChipID::ArvexKIRO3_SCHIP, "SCHIP", 5, 6, 7, 0}}));

	// No answer: the stored list stays and the result is false.
	simulated->setBehaviour(sim::CommandKey::Extended(sim::extended::GetComponentVersions), sim::Behaviour::Silent());
	EXPECT_FALSE(device->refreshComponentVersions());
	EXPECT_EQ(device->componentVersions.size(), 1u);
	// The failed refresh shows in its result and leaves no error behind.
	EXPECT_EQ(EventManager::GetInstance().getLastError().getType(), APIEvent::Type::NoErrorFound);
}

TEST_F(DeviceNetworksTest, BoardSerialAndMACComeFromTheSerialReply) {
	const std::array<uint8_t, 6> mac = {0x00, 0xFC, 0x70, 0x12, 0x34, 0x56};
	std::array<uint8_t, 16> board{};
	for (size_t i = 0; i < board.size(); i++)
		board[i] = uint8_t(0x40 + i);
	auto device = make();
	ASSERT_TRUE(device->open());

	// An older reply carries neither.
	EXPECT_FALSE(device->getMACAddress());
	EXPECT_FALSE(device->getPCBSerial());

	// The device stays open while its profile changes. The getter sees the new MAC because it asks
	// the device again on each call.
	simulated->updateProfile([&](sim::DeviceProfile& profile) { profile.mac = mac; });
	EXPECT_EQ(device->getMACAddress(), std::vector<uint8_t>(mac.begin(), mac.end()));
	// The two values are independent: a reply with a MAC may still lack the board serial.
	EXPECT_FALSE(device->getPCBSerial());

	simulated->updateProfile([&](sim::DeviceProfile& profile) { profile.boardSerial = board; });
	EXPECT_EQ(device->getPCBSerial(), std::vector<uint8_t>(board.begin(), board.end()));

	// Without a reply the getters return nothing, even though earlier calls succeeded, so they do
	// not fall back on an old answer.
	simulated->setBehaviour(sim::CommandKey::Of(sim::command::RequestSerialNumber), sim::Behaviour::Silent());
	EXPECT_FALSE(device->getMACAddress());
	EXPECT_FALSE(device->getPCBSerial());
}

TEST_F(DeviceNetworksTest, ExtensionListLookupAndWalk) {
	auto flexray = std::make_shared<ScriptedExtension>("FlexRay");
	auto other = std::make_shared<ScriptedExtension>("Other");
	auto twin = std::make_shared<ScriptedExtension>("FlexRay");
	TestModelOptions options;
	options.extensions = {flexray, other, twin};
	auto device = make(options);

	// Two extensions have this name, and the first in the list is found. The pointers are
	// compared, so the twin would not pass.
	EXPECT_EQ(device->getExtension("FlexRay"), flexray);
	EXPECT_EQ(device->getExtension("Other"), other);
	// Names must match in full and in case.
	EXPECT_FALSE(device->getExtension("flexray"));
	EXPECT_FALSE(device->getExtension("FlexRa"));
	EXPECT_FALSE(device->getExtension(""));

	std::vector<std::shared_ptr<DeviceExtension>> visited;
	device->forEachExtension([&](const std::shared_ptr<DeviceExtension>& extension) {
		visited.push_back(extension);
		// Returning false ends the walk after the current extension, so the twin is not visited.
		return extension != other;
	});
	EXPECT_EQ(visited, (std::vector<std::shared_ptr<DeviceExtension>>{flexray, other}));

	// Hooks may add extensions: they run on a copy, without the lock.
	int calls = 0;
	device->forEachExtension([&](const std::shared_ptr<DeviceExtension>&) {
		calls++;
		// Would deadlock if the walk held the lock of the list, and would not end if it visited
		// the extensions added here.
		device->addExtension(std::make_shared<ScriptedExtension>("Late"));
		return true;
	});
	EXPECT_EQ(calls, 3);
	// The three from the options and one added by each of the three calls.
	EXPECT_EQ(device->extensions.size(), 6u);

	auto bare = make();
	int bareCalls = 0;
	bare->forEachExtension([&](const std::shared_ptr<DeviceExtension>&) { return ++bareCalls > 0; });
	// Without extensions the function is not called at all.
	EXPECT_EQ(bareCalls, 0);
}

} // namespace
} // namespace velnor::test
