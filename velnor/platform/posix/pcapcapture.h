#pragma once

#include <pcap/pcap.h>
#include <string>

namespace velnor {

// A live capture of whole frames on one interface, promiscuous, each frame
// handed over as soon as it arrives. A blocking capture waits in the kernel
// until a frame comes or pcap_breakloop wakes it. A buffer size of 0 keeps
// the kernel's default. Null on failure, with the reason in errorText
// (PCAP_ERRBUF_SIZE bytes).
pcap_t* OpenLiveCapture(const std::string& name, bool blocking, int bufferSize, char* errorText);

} // namespace velnor
