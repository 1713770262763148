#include "velnor/device/device.h"

#include <cstring>
#include <thread>

namespace velnor {

bool Device::reconnect(std::chrono::milliseconds timeout, std::chrono::milliseconds interval) {
	if (isOnline())
		goOffline();

	const bool readsWerePaused = com->readsArePaused();
	const bool connected = com->isOpen() || com->isDisconnected();
	// A restarted device no longer answers at its old address, so its
	// transport may fail to say goodbye; what matters is that the old driver
	// let go of it.
	if (!com->close() && (!connected || com->isOpen()))
		return false;

	const auto search = com->driver->getFinder();
	std::vector<FoundDevice> found;
	const auto start = std::chrono::steady_clock::now();
	while (std::chrono::steady_clock::now() - start < timeout) {
		found.clear();
		search(found);
		for (const FoundDevice& record : found) {
			// Six bytes, so that a five-character serial matches only a
			// record that ends there too.
			if (std::memcmp(record.serial, deviceRecord.serial, 6) != 0 || !record.makeDriver)
				continue;
			// The driver opens what the record it is given names, and a
			// restarted device may come back at another port or interface.
			deviceRecord.handle = record.handle;
			com->replaceDriver(record.makeDriver(report, deviceRecord));
			if (readsWerePaused)
				com->pauseReads();
			if (com->open())
				return true;
			if (readsWerePaused)
				com->resumeReads();
		}
		if (interval.count() > 0)
			std::this_thread::sleep_for(interval);
	}
	return false;
}

} // namespace velnor
