/*
 * Answers questions about a device's networks, chip versions and hardware identity. The network
 * lookups scan the supported lists held by the object, while the serial and MAC getters ask the
 * device on each call. Version reports are built from componentVersions or from appVersions, both
 * of which are filled when communication begins, so before that there is little to report.
 */
#include "velnor/device/device.h"

#include <algorithm>
#include <chrono>

namespace velnor {

namespace {

constexpr std::chrono::milliseconds requestTimeout(50);

bool holdsNetID(const std::vector<Network>& networks, const Network& net) {
	// Only the net ID is compared, so two Network objects that differ in other respects still
	// match.
	return std::any_of(networks.begin(), networks.end(),
	                   [&](const Network& entry) { return entry.getNetID() == net.getNetID(); });
}

// Wide versions carry four bytes, narrower ones three or two, most significant
// first.
VersionReport reportFromComponent(const ChipInfo& chip, uint32_t v) {
	VersionReport report{chip.id, chip.name};
	auto byte = [v](int index) { return static_cast<uint8_t>(v >> (8 * index)); };
	if (v > 0xFFFFFF) {
		report.major = byte(3);
		report.minor = byte(2);
		report.maintenance = byte(1);
		report.build = byte(0);
	} else if (byte(2) != 0) {
		report.major = byte(2);
		report.minor = byte(1);
		report.maintenance = byte(0);
	} else {
		report.major = byte(1);
		report.minor = byte(0);
	}
	return report;
}

} // namespace

bool Device::isSupportedRXNetwork(const Network& net) const {
	return holdsNetID(supportedRXNetworks, net);
}

bool Device::isSupportedTXNetwork(const Network& net) const {
	return holdsNetID(supportedTXNetworks, net);
}

size_t Device::getNetworkCountByType(Network::Type type) const {
	return std::count_if(supportedRXNetworks.begin(), supportedRXNetworks.end(),
	                     [type](const Network& net) { return net.getType() == type; });
}

Network Device::getNetworkByNumber(Network::Type type, size_t index) const {
	size_t count = 0;
	for (const Network& net : supportedRXNetworks) {
		// The index counts from 1 and only within the given type: 2 returns the second match.
		// Index 0 or one past the last match ends in the INVALID network.
		if (net.getType() == type && ++count == index)
			return net;
	}
	return Network(Network::NetID::INVALID);
}

bool Device::refreshComponentVersions() {
	auto components = com->getComponentVersionsSync(requestTimeout);
	// Without an answer the earlier list stays in place, which lets getChipVersions ignore the
	// result and report from what it has.
	if (!components)
		return false;
	componentVersions = std::move(*components);
	return true;
}

std::vector<VersionReport> Device::getChipVersions(bool refreshComponents) {
	if (refreshComponents)
		refreshComponentVersions();

	std::vector<VersionReport> reports;
	if (supportsComponentVersions()) {
		for (const ChipInfo& chip : getChipInfo()) {
			for (const ComponentVersion& component : componentVersions) {
				// Reports follow the order of getChipInfo. A chip without a valid matching
				// component is left out.
				if (component.valid && component.identifier == static_cast<uint32_t>(chip.id))
					reports.push_back(reportFromComponent(chip, component.version));
			}
		}
		return reports;
	}

	for (const ChipInfo& chip : getChipInfo()) {
		// The index is checked first because appVersions is emptied at each attempt to begin
		// communication and may be shorter than the chip list expects.
		if (!chip.inAppVersions || chip.versionIndex >= appVersions.size())
			continue;
		const auto& version = appVersions[chip.versionIndex];
		if (!version)
			continue;
		VersionReport report{chip.id, chip.name};
		report.major = version->major;
		report.minor = version->minor;
		reports.push_back(std::move(report));
	}
	return reports;
}

std::optional<std::vector<uint8_t>> Device::getPCBSerial() {
	auto reply = com->getSerialNumberSync(requestTimeout);
	if (!reply || !reply->hasBoardSerial)
		return std::nullopt;
	return std::vector<uint8_t>(reply->boardSerial.begin(), reply->boardSerial.end());
}

std::optional<std::vector<uint8_t>> Device::getMACAddress() {
	auto reply = com->getSerialNumberSync(requestTimeout);
	if (!reply || !reply->hasMac)
		return std::nullopt;
	return std::vector<uint8_t>(reply->mac.begin(), reply->mac.end());
}

} // namespace velnor
