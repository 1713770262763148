// The receive path from the ring to the pcapng block in tapwell's output
// queue, in one process: its rate, the heap allocations per frame inside the
// library and in tapwell, and (through callgrind) the instructions per
// classic CAN frame.

#include "bench/allocationcounter.h"
#include "bench/packetstream.h"
#include "bench/receivepath.h"
#include "velnor/communication/message/network.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using NetID = velnor::Network::NetID;

constexpr size_t StreamSize = 1 << 18;
constexpr size_t TransportRead = 4096;
constexpr double AllocationsTarget = 2;
constexpr double InstructionsReference = 1200;

// What a classic CAN frame costs in library allocations, measured in this
// run: the reference of the other buses.
std::optional<double> canLibraryAllocations;

double ringToBlock(benchmark::State& state, NetID netid, const std::vector<uint8_t>& record) {
	size_t perStream = 0;
	const std::vector<uint8_t> stream = bench::LongPacketStream(uint16_t(netid), record, StreamSize, perStream);
	bench::ReceivePath path;
	// One pass first, so that the queue's chunks and the spare packets exist.
	path.run(stream, TransportRead);
	const uint64_t warmFrames = path.framesWritten() + path.framesDropped();
	const uint64_t libraryBefore = path.libraryAllocations();
	const uint64_t allBefore = bench::AllocationCount();
	size_t decoded = 0;
	for (auto _ : state)
		decoded += path.run(stream, TransportRead);
	path.finish();
	const uint64_t all = bench::AllocationCount() - allBefore;
	const uint64_t library = path.libraryAllocations() - libraryBefore;

	if (decoded != perStream * state.iterations() || path.framesWritten() - warmFrames != decoded)
		state.SkipWithError("frames were lost between the ring and the queue");
	const double frames = double(std::max<size_t>(decoded, 1));
	state.SetItemsProcessed(int64_t(decoded));
	state.counters["frames/s"] = benchmark::Counter(double(decoded), benchmark::Counter::kIsRate);
	state.counters["library_allocs/frame"] = double(library) / frames;
	state.counters["tapwell_allocs/frame"] = double(all - library) / frames;
	state.counters["allocs_target"] = AllocationsTarget;
	return double(library) / frames;
}

void ClassicCAN(benchmark::State& state) {
	canLibraryAllocations = ringToBlock(state, NetID::DWCAN_01, bench::ClassicCANRecord());
}
// No more allocations than a CAN frame.
void besideCAN(benchmark::State& state, NetID netid, const std::vector<uint8_t>& record) {
	ringToBlock(state, netid, record);
	if (canLibraryAllocations)
		state.counters["allocs_reference_CAN"] = *canLibraryAllocations;
}
void LIN(benchmark::State& state) {
	besideCAN(state, NetID::LIN_01, bench::LINRecord());
}
void FlexRay(benchmark::State& state) {
	besideCAN(state, NetID::FLEXRAY_01A, bench::FlexRayRecord());
}
void CANFD64(benchmark::State& state) {
	ringToBlock(state, NetID::DWCAN_01, bench::CANFD64Record());
}
void Ethernet1500(benchmark::State& state) {
	ringToBlock(state, NetID::ETHERNET_01, bench::EthernetRecord(1500));
}

struct DriverRun {
	uint64_t instructions = 0;
	uint64_t framesPerPass = 0;
};

// The instructions callgrind counted over one run of the driver, all threads.
std::optional<DriverRun> RunUnderCallgrind(long passes, std::string& error) {
	const std::string command = std::string("valgrind --tool=callgrind --callgrind-out-file=/dev/null ") +
	                            RECEIVEPATH_DRIVER + " " + std::to_string(passes) + " 2>&1";
	FILE* pipe = ::popen(command.c_str(), "r");
	if (!pipe) {
		error = "cannot start valgrind";
		return std::nullopt;
	}
	std::string output;
	std::array<char, 4096> chunk;
	while (size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
		output.append(chunk.data(), n);
	const int status = ::pclose(pipe);
	std::smatch collected;
	std::smatch frames;
	if (status != 0 || !std::regex_search(output, collected, std::regex(R"(Collected\s*:\s*(\d+))")) ||
	    !std::regex_search(output, frames, std::regex(R"((?:^|\n)(\d+)\n)"))) {
		error = "the driver did not run under callgrind (is valgrind installed?): " + output.substr(0, 300);
		return std::nullopt;
	}
	return DriverRun{std::stoull(collected[1]), std::stoull(frames[1])};
}

void InstructionsPerClassicCANFrame(benchmark::State& state) {
	constexpr long fewPasses = 4;
	constexpr long morePasses = 12;
	for (auto _ : state) {
		std::string error;
		const auto few = RunUnderCallgrind(fewPasses, error);
		const auto more = few ? RunUnderCallgrind(morePasses, error) : std::nullopt;
		if (!more) {
			state.SkipWithError(error.c_str());
			return;
		}
		// Start-up and the stream's making are the same in both runs.
		const double frames = double((morePasses - fewPasses) * more->framesPerPass);
		state.counters["instructions/frame"] = double(more->instructions - few->instructions) / frames;
		state.counters["reference"] = InstructionsReference;
	}
}

} // namespace

BENCHMARK(ClassicCAN);
BENCHMARK(LIN);
BENCHMARK(FlexRay);
BENCHMARK(CANFD64);
BENCHMARK(Ethernet1500);
BENCHMARK(InstructionsPerClassicCANFrame)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
