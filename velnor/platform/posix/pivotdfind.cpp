/*
 * Asks the daemon's discovery endpoint for its shared devices and turns each usable line of the
 * answer into a FoundDevice, whose makeDriver later builds the Pivotd for that device's control
 * endpoint. Socket setup, version check and list request run in this order over one socket, and a
 * failure in one of them raises one event and returns with `found` untouched. After that, a bad
 * line costs only itself.
 */
#include "velnor/api/eventmanager.h"
#include "velnor/platform/posix/pivotd.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace velnor {

bool Pivotd::Enabled() {
	const char* value = std::getenv("LIBVELNOR_USE_PIVOTD");
	// An unset variable means enabled. Once it is set only the first character counts: "10"
	// enables, "true" disables.
	return value == nullptr || value[0] == '1';
}

void Pivotd::Find(std::vector<FoundDevice>& found) {
	auto& events = EventManager::GetInstance();
	const auto raise = [&events](APIEvent::Type type, APIEvent::Severity severity = APIEvent::Severity::Error) {
		events.add(type, severity);
	};

	PivotdSocket socket(PivotdProtocol::DiscoveryEndpoint());
	switch (socket.setup()) {
		case PivotdSocket::Setup::Ready:
			break;
		case PivotdSocket::Setup::NonblockFailed:
			raise(APIEvent::Type::PivotdNonblockError);
			return;
		case PivotdSocket::Setup::SocketFailed:
			raise(APIEvent::Type::SocketFailedToOpen);
			return;
		case PivotdSocket::Setup::ConnectFailed:
			raise(APIEvent::Type::SyscallError);
			return;
	}

	const auto version = socket.exchange(PivotdProtocol::VersionRequest, PivotdProtocol::ListReplySize);
	if (!version) {
		raise(APIEvent::Type::PivotdNotRunning);
		return;
	}
	const auto daemonVersion = PivotdProtocol::ReadNumber(*version);
	if (!daemonVersion) {
		raise(APIEvent::Type::PivotdInvalidResponseError);
		return;
	}
	if (*daemonVersion < PivotdProtocol::MinimumDaemonVersion) {
		raise(APIEvent::Type::PivotdOutdatedError);
		return;
	}

	bool cut = false;
	auto list =
	    socket.exchange(PivotdProtocol::FindRequest, PivotdProtocol::ListReplySize, PivotdSocket::ReplyTimeout, &cut);
	if (!list) {
		raise(APIEvent::Type::PivotdTransceiveError);
		return;
	}

	bool appended = false;
	bool badLine = false;
	// A list longer than the reply buffer ends in the middle of a line, whose
	// port (or serial) may then look whole but be another's: only the lines
	// before the cut are read, and the loss is reported.
	if (cut) {
		const size_t lastLineFeed = list->rfind('\n');
		// Keeps the last line feed and what precedes it; with no line feed at all, nothing is left
		// to read.
		list->resize(lastLineFeed == std::string::npos ? 0 : lastLineFeed + 1);
		raise(APIEvent::Type::PivotdInvalidResponseError);
		badLine = true;
	}
	for (const auto& line : PivotdProtocol::ReadDeviceList(*list)) {
		if (!line) {
			raise(APIEvent::Type::PivotdInvalidResponseError);
			badLine = true;
			continue;
		}
		FoundDevice& record = found.emplace_back();
		// Writes no terminator. ReadDeviceList has refused serials above MaxSerialLength, so the
		// copy stays within the record.
		std::copy(line->serial.begin(), line->serial.end(), record.serial);
		// The endpoint is captured by value because the parsed list is gone once the loop ends.
		record.makeDriver = [endpoint = line->control](EventReporter report, teskdevice_t& device) {
			return std::unique_ptr<Driver>(std::make_unique<Pivotd>(report, device, endpoint));
		};
		appended = true;
	}
	if (!appended && !badLine)
		raise(APIEvent::Type::PivotdNoDevicesFound, APIEvent::Severity::Info);
}

std::function<void(std::vector<FoundDevice>&)> Pivotd::getFinder() {
	return &Pivotd::Find;
}

} // namespace velnor
