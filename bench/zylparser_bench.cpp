// Throughput of the log-record parser: a 16 MiB log as the device writes it
// (classic CAN frames as single records, CAN FD and Ethernet frames as
// extended messages, status records between them) parsed in the 64 KiB
// chunks of a log read, with the message packets extracted after each
// chunk. The reference sums every byte of the same log: the least any pass
// over it costs.

#include "test/doubles/simzyl.h"
#include "velnor/disk/zylparser.h"

#include <benchmark/benchmark.h>
#include <numeric>
#include <vector>

namespace {

constexpr size_t LogBytes = 16 << 20;
constexpr size_t ChunkBytes = 0x10000;

struct Log {
	std::vector<uint8_t> bytes;
	size_t records = 0;
};

const Log& TestLog() {
	static const Log log = [] {
		velnor::sim::ZylLogWriter writer;
		uint64_t ticks = 1;
		for (size_t i = 0; writer.bytes().size() < LogBytes; i++) {
			velnor::sim::CanRecord classic;
			classic.arbitrationId = static_cast<uint32_t>(i & 0x7FF);
			classic.data = {1, 2, 3, 4, 5, 6, 7, 8};
			classic.ticks = ticks++;
			writer.logFrame(classic, 1);
			if (i % 4 == 0) {
				velnor::sim::CanRecord fd;
				fd.canFd = true;
				fd.data = std::vector<uint8_t>(64, static_cast<uint8_t>(i));
				fd.ticks = ticks++;
				writer.logFrame(fd, 1);
			}
			if (i % 16 == 0) {
				velnor::sim::EthernetRecord ethernet;
				ethernet.frame = std::vector<uint8_t>(1500, static_cast<uint8_t>(i));
				ethernet.ticks = ticks++;
				writer.logFrame(ethernet, 1);
				writer.append(velnor::sim::zylStatus(0x08, ticks++));
			}
		}
		Log made;
		made.bytes = writer.bytes();
		made.records = made.bytes.size() / velnor::ZylRecordSize;
		return made;
	}();
	return log;
}

void ParseLog(benchmark::State& state) {
	const Log& log = TestLog();
	const velnor::EventReporter ignore = [](velnor::APIEvent::Type, velnor::APIEvent::Severity) {};
	size_t packets = 0;
	for (auto _ : state) {
		velnor::ZylParser parser(ignore);
		parser.useMessagePreset();
		std::vector<std::shared_ptr<velnor::Packet>> out;
		for (size_t at = 0; at < log.bytes.size(); at += ChunkBytes) {
			const size_t length = std::min(ChunkBytes, log.bytes.size() - at);
			if (!parser.parseBytes(log.bytes.data() + at, length) || !parser.extractMessagePackets(out))
				state.SkipWithError("the log did not parse");
			packets += out.size();
			out.clear();
		}
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.bytes.size()));
	state.counters["records/s"] =
	    benchmark::Counter(static_cast<double>(state.iterations() * log.records), benchmark::Counter::kIsRate);
	state.counters["packets/s"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
}
BENCHMARK(ParseLog)->Unit(benchmark::kMillisecond);

void SumEveryByte(benchmark::State& state) {
	const Log& log = TestLog();
	for (auto _ : state)
		benchmark::DoNotOptimize(std::accumulate(log.bytes.begin(), log.bytes.end(), uint64_t(0)));
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.bytes.size()));
}
BENCHMARK(SumEveryByte)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
