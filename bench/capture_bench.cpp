// The whole road of a frame: the simulated device streams bus records as fast
// as they go through the fake sharing daemon into the tapwell program, which
// writes them into a FIFO that a reader here drains. Reported per run: frames
// per second from the first frame read to the last, frames lost (sent but not
// in the FIFO; must be 0), tapwell's peak resident memory and its CPU time per
// frame (user and system, the whole run). Beside it, the
// same pcapng bytes copied into a FIFO by cat, the rate of a program that
// does nothing but write them.
//
// Binds the daemon port 127.0.0.1:26741: run it while no other daemon runs.

#include "test/doubles/fakepivotd.h"
#include "test/tapwell/fiforeader.h"
#include "test/tapwell/pcapngblocks.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

namespace sim = velnor::sim;
using namespace std::chrono_literals;

const std::string serial = "KF0001";
constexpr size_t frames = 200000;

struct child {
	pid_t pid = -1;
	int status = 0;
	rusage usage{};
};

long peak_resident_kib(pid_t pid) {
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(status, line)) {
		if (line.rfind("VmHWM:", 0) == 0)
			return std::stol(line.substr(6));
	}
	return -1;
}

child spawn(const std::vector<std::string>& args, const char* out = "/dev/null") {
	std::vector<char*> argv;
	for (const auto& arg : args)
		argv.push_back(const_cast<char*>(arg.c_str()));
	argv.push_back(nullptr);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY, 0);
	child started;
	const int result = posix_spawn(&started.pid, argv[0], &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	if (result != 0)
		throw std::runtime_error("cannot start " + args[0]);
	return started;
}

void reap(child& process) {
	while (wait4(process.pid, &process.status, 0, &process.usage) < 0 && errno == EINTR) {
	}
}

double cpu_seconds(const rusage& usage) {
	const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
	return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Times the device was told to enable network communication.
size_t enables(const sim::SimulatedDevice& device) {
	size_t count = 0;
	for (const auto& message : device.received()) {
		if (sim::CommandKey::For(message) == sim::CommandKey::Of(sim::command::EnableNetworkCommunication) &&
		    !message.payload.empty() && message.payload[0] == 1)
			count++;
	}
	return count;
}

sim::StreamSpec mixed_traffic() {
	sim::CanRecord can;
	can.arbitrationId = 0x123;
	can.data.assign(8, 0x11);
	sim::CanRecord fd;
	fd.arbitrationId = 0x18DAF110;
	fd.extended = true;
	fd.canFd = true;
	fd.bitRateSwitch = true;
	fd.data.assign(64, 0x22);
	sim::LinRecord lin;
	lin.id = 0x21;
	lin.data = {1, 2, 3, 4, 5, 6, 7, 8};
	sim::FlexRayRecord flexray;
	flexray.slotId = 12;
	flexray.payload.assign(16, 0x33);
	sim::EthernetRecord ethernet;
	ethernet.frame.assign(60, 0x44);
	sim::StreamSpec spec;
	spec.records = {can, fd, lin, flexray, ethernet};
	spec.count = frames;
	return spec;
}

// The stream of the last tapwell run, for cat to copy.
std::vector<uint8_t> last_stream;

void tapwell_capture(benchmark::State& state) {
	::setenv("SPDLOG_LEVEL", "off", 1);
	::unsetenv("TAPWELL_LOGFILE_PATH");
	::unsetenv("LIBVELNOR_USE_PIVOTD");
	sim::FakePivotd daemon;
	sim::DeviceProfile profile;
	profile.serial = serial;
	const auto box = daemon.addDevice(serial, profile);
	if (!box || !daemon.start()) {
		state.SkipWithError("the daemon port 127.0.0.1:26741 is taken");
		return;
	}

	for (auto _ : state) {
		fifo_reader reader;
		const size_t enables_before = enables(*box);
		child tapwell = spawn({TAPWELL_BINARY, "--capture", "--extcap-interface", serial, "--fifo", reader.path()});
		const auto online_by = std::chrono::steady_clock::now() + 20s;
		bool exited = false;
		// Online once this run enabled network communication: the state may
		// still show the last run's, whose offline command may not have
		// arrived yet.
		const auto online = [&] { return enables(*box) > enables_before && box->state().networkEnabled; };
		while (!online() && std::chrono::steady_clock::now() < online_by && !exited) {
			std::this_thread::sleep_for(1ms);
			exited = waitpid(tapwell.pid, &tapwell.status, WNOHANG) == tapwell.pid;
		}
		if (exited || !online()) {
			state.SkipWithError("tapwell did not bring the device online");
			if (!exited)
				kill(tapwell.pid, SIGKILL), reap(tapwell);
			break;
		}
		const auto started = std::chrono::steady_clock::now();
		box->streamBusRecords(mixed_traffic());
		box->waitForStreamEnd(120s);
		// Done once no byte came for a while after the last record was sent.
		size_t seen = reader.byte_count();
		while (true) {
			std::this_thread::sleep_for(300ms);
			if (reader.byte_count() == seen)
				break;
			seen = reader.byte_count();
		}
		const double seconds = std::chrono::duration<double>(reader.last_arrival() - started).count();
		// The high-water mark of the resident set, read while tapwell runs;
		// the rusage of a spawned child also counts its parent's pages from
		// before the exec.
		const long peak_kib = peak_resident_kib(tapwell.pid);
		kill(tapwell.pid, SIGTERM);
		reap(tapwell);
		last_stream = reader.finish();
		const auto parsed = pcapng_test::parse(last_stream);

		state.SetIterationTime(seconds);
		state.counters["frames/s"] = double(parsed.packets.size()) / seconds;
		state.counters["frames_lost"] = double(frames - std::min(frames, parsed.packets.size()));
		state.counters["peak_rss_MiB"] = double(peak_kib) / 1024;
		// The whole run's CPU time, the opening and closing included.
		state.counters["cpu_us/frame"] = cpu_seconds(tapwell.usage) * 1e6 / double(frames);
		state.counters["exit_status"] = WIFEXITED(tapwell.status) ? WEXITSTATUS(tapwell.status) : -1;
	}
}

// The same bytes, copied by cat from a file into a FIFO that the same reader
// drains.
void cat_copy(benchmark::State& state) {
	if (last_stream.empty()) {
		state.SkipWithError("runs after tapwell_capture, whose stream it copies");
		return;
	}
	const auto file = std::filesystem::temp_directory_path() / "tapwell_bench_stream.pcapng";
	{
		std::ofstream out(file, std::ios::binary);
		out.write(reinterpret_cast<const char*>(last_stream.data()), std::streamsize(last_stream.size()));
	}
	const size_t packets = pcapng_test::parse(last_stream).packets.size();
	for (auto _ : state) {
		fifo_reader reader;
		const auto start = std::chrono::steady_clock::now();
		child cat = spawn({"/bin/cat", file.string()}, reader.path().c_str());
		reader.wait_for_bytes(last_stream.size(), 60s);
		const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		reap(cat);
		reader.finish();
		state.SetIterationTime(seconds);
		state.counters["frames/s"] = double(packets) / seconds;
	}
	std::filesystem::remove(file);
}

} // namespace

BENCHMARK(tapwell_capture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(cat_copy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
