// Throughput of the receive framing: a stream of one kind of bus packet,
// pushed into the ring in transport-sized chunks and cut into packets, as the
// communication read thread does.

#include "velnor/communication/packetizer.h"
#include "velnor/communication/ringbuffer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

constexpr size_t ReceiveHeaderSize = 24;
constexpr size_t StreamSize = 1 << 20;

// Long-form packets (no checksum) of records of `recordSize` bytes.
std::vector<uint8_t> streamOf(uint16_t netid, size_t recordSize, size_t& packets) {
	std::vector<uint8_t> stream;
	packets = 0;
	const size_t total = recordSize + 6;
	while (stream.size() + total <= StreamSize) {
		const uint8_t header[] = {0xAA, 0x00, uint8_t(total), uint8_t(total >> 8), uint8_t(netid), uint8_t(netid >> 8)};
		stream.insert(stream.end(), std::begin(header), std::end(header));
		for (size_t i = 0; i < recordSize; ++i)
			stream.push_back(uint8_t(i * 7 + packets));
		++packets;
	}
	return stream;
}

void frame(benchmark::State& state, uint16_t netid, size_t recordSize) {
	const size_t chunk = size_t(state.range(0));
	size_t perStream = 0;
	const std::vector<uint8_t> stream = streamOf(netid, recordSize, perStream);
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
	frame(state, 1, ReceiveHeaderSize);
}
void CANFD64(benchmark::State& state) {
	frame(state, 1, ReceiveHeaderSize + 4 + 56);
}
void Ethernet1500(benchmark::State& state) {
	frame(state, 93, ReceiveHeaderSize + 1500);
}

} // namespace

BENCHMARK(ClassicCAN)->Arg(64)->Arg(4096);
BENCHMARK(CANFD64)->Arg(64)->Arg(4096);
BENCHMARK(Ethernet1500)->Arg(64)->Arg(4096);

BENCHMARK_MAIN();
