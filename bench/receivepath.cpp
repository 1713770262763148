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

} // namespace

ReceivePath::ReceivePath()
    : devNull(::open("/dev/null", O_WRONLY | O_CLOEXEC)), ring(0x80000), packetizer(&Ignore), decoder(&Ignore) {
	if (devNull < 0)
		throw std::runtime_error("cannot open /dev/null");
	writer = std::make_unique<fifo_writer>(
	    QueueLimit,
	    [this](iovec* pieces, size_t count) {
		    return ::writev(devNull, pieces, int(count)) < 0 ? fifo_output::write_result::failed
		                                                     : fifo_output::write_result::written;
	    },
	    [] { return std::string("write to /dev/null failed"); }, nullptr);
	stream = std::make_shared<capture_stream>(
	    network_selection{}, [this](const uint8_t* data, size_t size) { return writer->push(data, size); });
	stream->write_section("bench");
	callback = capture_stream::callback(stream);
}

ReceivePath::~ReceivePath() {
	finish();
	::close(devNull);
}

size_t ReceivePath::run(const std::vector<uint8_t>& bytes, size_t transportRead) {
	size_t decoded = 0;
	std::shared_ptr<velnor::Message> message;
	for (size_t at = 0; at < bytes.size(); at += transportRead) {
		const uint64_t before = ThreadAllocationCount();
		ring.write(bytes.data() + at, std::min(transportRead, bytes.size() - at));
		if (!packetizer.input(ring)) {
			inLibrary += ThreadAllocationCount() - before;
			continue;
		}
		uint64_t outside = 0;
		for (const auto& packet : packetizer.output()) {
			if (!decoder.decode(message, packet))
				continue;
			++decoded;
			const uint64_t beforeCallback = ThreadAllocationCount();
			callback->callIfMatch(message);
			// The message leaves the library here; what its release frees
			// is not an allocation.
			message.reset();
			outside += ThreadAllocationCount() - beforeCallback;
		}
		inLibrary += ThreadAllocationCount() - before - outside;
	}
	return decoded;
}

void ReceivePath::finish() {
	stream->close();
	writer->finish();
}

} // namespace bench
