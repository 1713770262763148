#pragma once

#include "bench/busrecords.h"
#include "tapwell/capturestream.h"
#include "tapwell/fifowriter.h"
#include "velnor/communication/decoder.h"
#include "velnor/communication/message/messagecallback.h"
#include "velnor/communication/packetizer.h"
#include "velnor/communication/ringbuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace bench {

// What the device read thread and tapwell do with every received byte: the
// ring, the packetizer, the decoder, the message callback, the pcapng block
// and the writer thread's queue, whose writes go to /dev/null.
class ReceivePath {
public:
	ReceivePath();
	~ReceivePath();

	// Pushes `stream` into the ring in reads of `transportRead` bytes and
	// frames, decodes and writes what each read completes. Returns the
	// frames decoded.
	size_t run(const std::vector<uint8_t>& stream, size_t transportRead);
	// Writes what is queued and stops the writer; nothing is taken after.
	void finish();

	uint64_t framesWritten() const { return stream->frames_written(); }
	uint64_t framesDropped() const { return stream->frames_dropped(); }
	// Heap allocations the read thread made inside the library (ring to
	// decoded message), counted since construction.
	uint64_t libraryAllocations() const { return inLibrary; }

private:
	int devNull;
	velnor::RingBuffer ring;
	velnor::Packetizer packetizer;
	velnor::Decoder decoder;
	std::unique_ptr<fifo_writer> writer;
	std::shared_ptr<capture_stream> stream;
	std::shared_ptr<velnor::MessageCallback> callback;
	uint64_t inLibrary = 0;
};

} // namespace bench
