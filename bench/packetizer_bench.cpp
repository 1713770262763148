// Throughput of the receive framing: a stream of one kind of bus packet,
// pushed into the ring in transport-sized chunks and cut into packets, as the
// communication read thread does.

#include "bench/packetstream.h"
#include "velnor/communication/message/network.h"
#include "velnor/communication/message/receiveheader.h"
#include "velnor/communication/packetizer.h"
#include "velnor/communication/ringbuffer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

namespace ReceiveHeader = velnor::ReceiveHeader;
using NetID = velnor::Network::NetID;

constexpr size_t StreamSize = 1 << 20;

// The framing only counts a record's bytes; what they hold does not matter.
std::vector<uint8_t> recordOf(size_t size) {
	std::vector<uint8_t> record(size);
	for (size_t i = 0; i < size; ++i)
		record[i] = uint8_t(i * 7);
	return record;
}

void frame(benchmark::State& state, NetID netid, size_t recordSize) {
	const size_t chunk = size_t(state.range(0));
	size_t perStream = 0;
	const std::vector<uint8_t> stream =
	    bench::LongPacketStream(uint16_t(netid), recordOf(recordSize), StreamSize, perStream);
	velnor::Packetizer packetizer([](velnor::APIEvent::Type, velnor::APIEvent::Severity) {});
	velnor::RingBuffer ring(0x80000);
	size_t framed = 0;
	for (auto _ : state) {
		for (size_t at = 0; at < stream.size(); at += chunk) {
			ring.write(stream.data() + at, std::min(chunk, stream.size() - at));
			if (packetizer.input(ring))
				framed += packetizer.output().size();
		}
	}
	if (framed != perStream * state.iterations())
		state.SkipWithError("packets were lost");
	state.SetBytesProcessed(int64_t(stream.size() * state.iterations()));
	state.counters["packets/s"] = benchmark::Counter(double(framed), benchmark::Counter::kIsRate);
}

void ClassicCAN(benchmark::State& state) {
	frame(state, NetID::DWCAN_01, ReceiveHeader::Size);
}
void CANFD64(benchmark::State& state) {
	frame(state, NetID::DWCAN_01, ReceiveHeader::Size + 4 + 56);
}
void Ethernet1500(benchmark::State& state) {
	frame(state, NetID::ETHERNET_01, ReceiveHeader::Size + 1500);
}

} // namespace

BENCHMARK(ClassicCAN)->Arg(64)->Arg(4096);
BENCHMARK(CANFD64)->Arg(64)->Arg(4096);
BENCHMARK(Ethernet1500)->Arg(64)->Arg(4096);

BENCHMARK_MAIN();
