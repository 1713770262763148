// Throughput of disk reads through the whole pipeline: each driver reads
// 1 MiB from a simulated device's SD card (requests encoded, written, parsed
// by the device, answered, framed, decoded and copied into the caller's
// buffer), and small reads that the read cache serves without the device.

#include "test/doubles/simdisk.h"
#include "test/doubles/simulateddriver.h"
#include "velnor/communication/communication.h"
#include "velnor/disk/dravodiskreaddriver.h"
#include "velnor/disk/extextractordiskreaddriver.h"
#include "velnor/disk/teskmemorydiskdriver.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr size_t CardBytes = 4 << 20;
constexpr size_t ReadBytes = 1 << 20;

struct Link {
	std::shared_ptr<velnor::sim::SimulatedDevice> device = std::make_shared<velnor::sim::SimulatedDevice>();
	velnor::sim::SimulatedDisk disk{device, CardBytes, 4096};
	std::unique_ptr<velnor::Communication> com;
	velnor::EventReporter report = [](velnor::APIEvent::Type, velnor::APIEvent::Severity) {};

	Link() {
		disk.fillPattern(1, 3);
		com = std::make_unique<velnor::Communication>(
		    report, std::make_unique<velnor::sim::SimulatedDriver>(report, device),
		    [this] { return std::make_unique<velnor::Packetizer>(report); }, std::make_unique<velnor::Encoder>(report),
		    std::make_unique<velnor::Decoder>(report));
		com->packetizer = com->packetizerFactory();
		com->wakeTimeout = 20ms;
		com->open();
	}
	~Link() { com->close(); }
};

template <typename Reader>
void ReadMegabyte(benchmark::State& state) {
	Link link;
	Reader reader;
	std::vector<uint8_t> into(ReadBytes);
	uint64_t position = 0;
	for (auto _ : state) {
		// A new place each time, so the cache serves nothing.
		const auto got = reader.readLogicalDisk(*link.com, link.report, position, into.data(), into.size(), 10000ms,
		                                        velnor::Disk::MemoryType::SD);
		if (got != ReadBytes) {
			state.SkipWithError("read failed");
			break;
		}
		position = (position + ReadBytes + 512) % (CardBytes - ReadBytes - 512);
		benchmark::DoNotOptimize(into.data());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ReadBytes));
}

void CachedSmallReads(benchmark::State& state) {
	Link link;
	velnor::Disk::ExtExtractorDiskReadDriver reader;
	std::vector<uint8_t> into(32);
	uint64_t offset = 0;
	for (auto _ : state) {
		reader.readLogicalDisk(*link.com, link.report, offset, into.data(), into.size(), 10000ms,
		                       velnor::Disk::MemoryType::SD);
		offset = (offset + 32) % 0x40000;
		benchmark::DoNotOptimize(into.data());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * 32);
}

} // namespace

BENCHMARK(ReadMegabyte<velnor::Disk::ExtExtractorDiskReadDriver>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadMegabyte<velnor::Disk::DravoDiskReadDriver>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadMegabyte<velnor::Disk::TeskMemoryDiskDriver>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CachedSmallReads);

BENCHMARK_MAIN();
