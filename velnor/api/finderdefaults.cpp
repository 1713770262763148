#include "velnor/api/finderdefaults.h"

#include "velnor/device/tree/modelfactories.h"
#include "velnor/platform/posix/cdcacm.h"
#include "velnor/platform/posix/dxx.h"
#include "velnor/platform/posix/pcap.h"
#include "velnor/platform/posix/pivotd.h"

namespace velnor {

DeviceFinder::Transports DefaultFinderTransports() {
	return {
	    .daemonEnabled = &Pivotd::Enabled,
	    .daemon = &Pivotd::Find,
	    // Raw Ethernet, USB serial and USB, in this order.
	    .direct = {&PCAP::Find, &CDCACM::Find, &DXX::Find},
	};
}

DeviceFinder::ModelFactories DefaultFinderModels() {
	return AllModelFactories();
}

std::vector<std::shared_ptr<Device>> DeviceFinder::FindAll() {
	// Its two lists live from the first search to the end of the process.
	static DeviceFinder finder(DefaultFinderTransports(), DefaultFinderModels());
	return finder.findAll();
}

} // namespace velnor
