#include "velnor/platform/posix/pcapcapture.h"

#include "velnor/platform/posix/pcap.h"

#include <cstdio>

namespace velnor {

pcap_t* OpenLiveCapture(const std::string& name, bool blocking, int bufferSize, char* errorText) {
	pcap_t* capture = pcap_create(name.c_str(), errorText);
	if (capture == nullptr)
		return nullptr;
	// A timeout of 0 waits for ever; only a frame or pcap_breakloop ends the
	// wait of a blocking capture.
	const bool configured = pcap_set_snaplen(capture, PCAP::SnapshotLength) == 0 &&
	                        pcap_set_promisc(capture, 1) == 0 && pcap_set_timeout(capture, 0) == 0 &&
	                        pcap_set_immediate_mode(capture, 1) == 0 &&
	                        (bufferSize == 0 || pcap_set_buffer_size(capture, bufferSize) == 0);
	// Warnings (a positive result) leave a working capture.
	if (!configured || pcap_activate(capture) < 0) {
		std::snprintf(errorText, PCAP_ERRBUF_SIZE, "%s", pcap_geterr(capture));
		pcap_close(capture);
		return nullptr;
	}
	if (pcap_setnonblock(capture, blocking ? 0 : 1, errorText) != 0) {
		pcap_close(capture);
		return nullptr;
	}
	return capture;
}

} // namespace velnor
