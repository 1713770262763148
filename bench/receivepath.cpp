/*
 * Drives a communication object that is never opened here: the thread calling run does the
 * framing, decoding and dispatch itself. The output chain is wired backwards, from the /dev/null
 * descriptor through queue and capture stream to the message callback, since each part uses the
 * one before. run feeds in the bytes and splits the allocation count between library and callback.
 */
#include "bench/receivepath.h"

#include "bench/allocationcounter.h"

#include <algorithm>
#include <fcntl.h>
#include <stdexcept>
#include <sys/uio.h>
#include <unistd.h>

namespace bench {

namespace {

// As deep as tapwell's own output queue, so that a slow /dev/null write never
// drops a frame.
constexpr size_t QueueLimit = 64 << 20;

void Ignore(velnor::APIEvent::Type, velnor::APIEvent::Severity) {}

// The bytes come from the benchmark, not from a transport.
class NoTransport : public velnor::Driver {
public:
	NoTransport() : Driver(&Ignore) {}
	bool open() override { return true; }
	bool isOpen() override { return true; }
	bool close() override { return true; }
	std::function<void(std::vector<velnor::FoundDevice>&)> getFinder() override { return {}; }
};

} // namespace

ReceivePath::ReceivePath() : devNull(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {
	if (devNull < 0)
		throw std::runtime_error("cannot open /dev/null");
	com = std::make_unique<velnor::Communication>(
	    &Ignore, std::make_unique<NoTransport>(), [] { return std::make_unique<velnor::Packetizer>(&Ignore); },
	    std::make_unique<velnor::Encoder>(&Ignore), std::make_unique<velnor::Decoder>(&Ignore));
	// run dereferences this packetizer, so it must exist before the first read.
	com->packetizer = com->packetizerFactory();
	writer = std::make_unique<fifo_writer>(
	    QueueLimit,
	    [this](iovec* pieces, size_t count) {
		    // /dev/null takes all pieces at once, so partial writes need no handling.
		    return ::writev(devNull, pieces, int(count)) < 0 ? fifo_output::write_result::failed
		                                                     : fifo_output::write_result::written;
	    },
	    [] { return std::string("write to /dev/null failed"); }, nullptr);
	stream = std::make_shared<capture_stream>(
	    network_selection{}, [this](const uint8_t* data, size_t size) { return writer->push(data, size); });
	stream->write_section("bench");
	// tapwell's own callback, its filter included, inside one that counts
	// what tapwell allocates.
	const auto tapwell = capture_stream::callback(stream);
	com->addMessageCallback(std::make_shared<velnor::MessageCallback>(
	    [this, tapwell](std::shared_ptr<velnor::Message> message) {
		    const uint64_t before = ThreadAllocationCount();
		    if (tapwell->callIfMatch(message))
			    ++delivered;
		    inCallback += ThreadAllocationCount() - before;
	    },
	    tapwell->getFilter()));
}

ReceivePath::~ReceivePath() {
	// The writer must stop before its descriptor closes. After an explicit finish, this is a
	// second call.
	finish();
	::close(devNull);
}

size_t ReceivePath::run(const std::vector<uint8_t>& bytes, size_t transportRead) {
	velnor::RingBuffer& ring = com->driver->receiveBuffer;
	const size_t deliveredBefore = delivered;
	// 10000 bytes in reads of 4096 go in as 4096, 4096 and 1808. A transportRead of zero would
	// never advance.
	for (size_t at = 0; at < bytes.size(); at += transportRead) {
		const uint64_t before = ThreadAllocationCount();
		const uint64_t callbackBefore = inCallback;
		ring.write(bytes.data() + at, std::min(transportRead, bytes.size() - at));
		while (!com->handleInput(*com->packetizer)) {
		}
		// With 10 allocations during this read, 3 of them in the callback, the library is charged
		// 7.
		inLibrary += ThreadAllocationCount() - before - (inCallback - callbackBefore);
	}
	return delivered - deliveredBefore;
}

void ReceivePath::finish() {
	// Closed first, because the stream pushes into the writer.
	stream->close();
	writer->finish();
}

} // namespace bench
