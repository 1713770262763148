// The receive path as the communication read thread runs it: a stream of one
// kind of bus record pushed into the ring in transport-sized reads, cut into
// packets and decoded into messages. Besides the rate it counts the heap
// allocations that each decoded frame costs, framing included.

#include "bench/allocationcounter.h"
#include "bench/busrecords.h"
#include "bench/packetstream.h"
#include "velnor/communication/decoder.h"
#include "velnor/communication/message/network.h"
#include "velnor/communication/packet.h"
#include "velnor/communication/packetizer.h"
#include "velnor/communication/ringbuffer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

using NetID = velnor::Network::NetID;

constexpr size_t StreamSize = 1 << 18;
constexpr size_t TransportRead = 4096;

// The packetizer, decoder and ring outlive the timed loop, so a packet cut by the end of one read
// can be completed by the next. LongPacketStream reports through perStream how many packets one
// pass holds.
void packetizeAndDecode(benchmark::State& state, NetID netid, const std::vector<uint8_t>& record) {
	size_t perStream = 0;
	const std::vector<uint8_t> stream = bench::LongPacketStream(uint16_t(netid), record, StreamSize, perStream);
	const velnor::EventReporter ignore = [](velnor::APIEvent::Type, velnor::APIEvent::Severity) {};
	velnor::Packetizer packetizer(ignore);
	velnor::Decoder decoder(ignore);
	velnor::RingBuffer ring(0x80000);
	std::shared_ptr<velnor::Message> message;
	size_t decoded = 0;

	// Read after the stream and ring are built, so their set-up is not charged to the frames. The
	// count is process-wide.
	const uint64_t allocationsBefore = bench::AllocationCount();
	for (auto _ : state) {
		for (size_t at = 0; at < stream.size(); at += TransportRead) {
			// The last read is shorter when the stream is no multiple of 4096.
			ring.write(stream.data() + at, std::min(TransportRead, stream.size() - at));
			// False means this read completed no packet, so there is nothing to decode yet.
			if (!packetizer.input(ring))
				continue;
			for (const auto& packet : packetizer.output()) {
				if (decoder.decode(message, packet))
					++decoded;
				benchmark::DoNotOptimize(message);
			}
		}
	}
	const uint64_t allocationsDuring = bench::AllocationCount() - allocationsBefore;
	message.reset();

	// Each pass must decode perStream packets: with 1000 a pass and 3 passes, anything but 3000
	// marks the run as failed, since dropped frames would distort the figures.
	if (decoded != perStream * state.iterations())
		state.SkipWithError("packets were lost or did not decode");
	state.SetItemsProcessed(int64_t(decoded));
	state.SetBytesProcessed(int64_t(stream.size() * state.iterations()));
	state.counters["packets/s"] = benchmark::Counter(double(decoded), benchmark::Counter::kIsRate);
	// 6000 allocations over 3000 frames give 2.0; with nothing decoded the guard avoids dividing
	// by zero.
	state.counters["allocs/frame"] = decoded ? double(allocationsDuring) / double(decoded) : 0.0;
}

void ClassicCAN(benchmark::State& state) {
	packetizeAndDecode(state, NetID::DWCAN_01, bench::ClassicCANRecord());
}
void CANFD64(benchmark::State& state) {
	packetizeAndDecode(state, NetID::DWCAN_01, bench::CANFD64Record());
}
// Three 1500-byte frames exceed one 4096-byte read, so this case also exercises packets split
// across reads.
void Ethernet1500(benchmark::State& state) {
	packetizeAndDecode(state, NetID::ETHERNET_01, bench::EthernetRecord(1500));
}

} // namespace

BENCHMARK(ClassicCAN);
BENCHMARK(CANFD64);
BENCHMARK(Ethernet1500);

BENCHMARK_MAIN();
