#pragma once

#include "bench/busrecords.h"
#include "tapwell/capturestream.h"
#include "tapwell/fifowriter.h"
#include "velnor/communication/communication.h"
#include "velnor/communication/message/messagecallback.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace bench {

// What the device read thread and tapwell do with every received byte: the
// communication object's ring, packetizer, decoder and dispatch to the
// message callbacks, tapwell's callback making the pcapng block, and the
// writer thread's queue, whose writes go to /dev/null. Only the transport is
// left out: the bytes are put into the ring here.
class ReceivePath {
public:
	ReceivePath();
	~ReceivePath();

	// Pushes `stream` into the ring in reads of `transportRead` bytes and
	// frames, decodes and writes what each read completes. Returns the
	// frames that reached tapwell's callback.
	size_t run(const std::vector<uint8_t>& stream, size_t transportRead);
	// Writes what is queued and stops the writer; nothing is taken after.
	void finish();

	uint64_t framesWritten() const { return stream->frames_written(); }
	uint64_t framesDropped() const { return stream->frames_dropped(); }
	// Heap allocations the read thread made inside the library (ring to
	// dispatched message), counted since construction.
	uint64_t libraryAllocations() const { return inLibrary; }

private:
	int devNull;
	std::unique_ptr<velnor::Communication> com;
	std::unique_ptr<fifo_writer> writer;
	std::shared_ptr<capture_stream> stream;
	// Messages and allocations that tapwell's callback saw.
	size_t delivered = 0;
	uint64_t inCallback = 0;
	uint64_t inLibrary = 0;
};

} // namespace bench
