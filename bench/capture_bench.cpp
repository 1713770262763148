// The whole road of a frame: the simulated device streams bus records through
// the fake sharing daemon into the tapwell program, which writes them into a
// FIFO that a reader here drains. The daemon sends bytes built before the
// clock starts, so the stream source is never the limit.
//
// tapwell_capture/<frames>/<rate>: <frames> records at <rate> a second (0: as
// fast as they go). Reported over all iterations together: frames per second
// from the first frame sent to the last one read, frames lost (sent but not in
// the FIFO), frames garbled (in the FIFO, but not byte for byte what was sent
// in its place), tapwell's peak resident memory and its CPU time per frame
// (user and system, the whole run). cat_copy: the same pcapng bytes copied
// into a FIFO by cat, the rate of a program that does nothing but write them.
// tapwell_through_dumpcap: tshark runs tapwell as its extcap program and
// dumpcap writes the file, as in Wireshark; cat_into_dumpcap: cat feeds the
// same bytes through a FIFO into the same dumpcap; both timed from the first
// byte sent to the file's last write. tapwell_latency: 100 frames a second;
// p50 and p99 of the time from a record's send to its block's arrival in the
// FIFO.
//
// Binds the daemon port 127.0.0.1:26741: run it while no other daemon runs.

#include "test/doubles/fakepivotd.h"
#include "test/doubles/simframing.h"
#include "test/doubles/simrecords.h"
#include "test/tapwell/fiforeader.h"
#include "test/tapwell/pcapngblocks.h"

#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cmath>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/stat.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

namespace sim = velnor::sim;
using namespace std::chrono_literals;

const std::string serial = "KF0001";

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

long resident_kib(pid_t pid) {
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(status, line)) {
		if (line.rfind("VmRSS:", 0) == 0)
			return std::stol(line.substr(6));
	}
	return -1;
}

// `err` empty: standard error is the benchmark's own.
child spawn(const std::vector<std::string>& args, const char* out = "/dev/null", const char* err = nullptr) {
	std::vector<char*> argv;
	for (const auto& arg : args)
		argv.push_back(const_cast<char*>(arg.c_str()));
	argv.push_back(nullptr);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY, 0);
	if (err)
		posix_spawn_file_actions_addopen(&actions, 2, err, O_WRONLY, 0);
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

std::vector<sim::BusRecord> mixed_records() {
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
	return {can, fd, lin, flexray, ethernet};
}

constexpr uint64_t ticks_per_record = 40;
constexpr uint64_t ns_per_tick = 25;

// The device's byte stream of `count` records, built before any clock runs,
// and where each record ends in it.
struct prebuilt_stream {
	std::vector<uint8_t> bytes;
	std::vector<size_t> ends;
};

prebuilt_stream build_stream(size_t count) {
	const auto records = mixed_records();
	prebuilt_stream stream;
	stream.ends.reserve(count);
	for (size_t i = 0; i < count; i++) {
		sim::BusRecord record = records[i % records.size()];
		sim::setRecordTicks(record, i * ticks_per_record);
		const auto frame = sim::buildDeviceFrame(sim::recordNetId(record), sim::buildRecord(record));
		stream.bytes.insert(stream.bytes.end(), frame.begin(), frame.end());
		stream.ends.push_back(stream.bytes.size());
	}
	return stream;
}

// More than the pcapng stream of `frames` mixed records takes: the longest
// block, of the 64-byte CAN FD frame, is 104 bytes, and the section and
// interface blocks take less than 1 KiB.
size_t stream_bytes_upper_bound(size_t frames) {
	return frames * 128 + 4096;
}

// Sends the stream as fast as the connection takes it (rate 0), or paced in
// slices of one millisecond.
void send_stream(sim::SimulatedDevice& device, const prebuilt_stream& stream, double rate) {
	if (rate <= 0) {
		device.sendRawBytes(stream.bytes);
		return;
	}
	const auto start = std::chrono::steady_clock::now();
	size_t sent_records = 0;
	size_t sent_bytes = 0;
	for (int slice = 1; sent_records < stream.ends.size(); slice++) {
		std::this_thread::sleep_until(start + std::chrono::milliseconds(slice));
		const size_t due = std::min(stream.ends.size(), size_t(rate * slice / 1000));
		if (due == sent_records)
			continue;
		const size_t end = stream.ends[due - 1];
		device.sendRawBytes(std::vector<uint8_t>(stream.bytes.begin() + long(sent_bytes), stream.bytes.begin() + long(end)));
		sent_records = due;
		sent_bytes = end;
	}
}

// Frames in the FIFO that are not, byte for byte, the record sent in their
// place. A record's stamp is its index; records of one kind differ in nothing
// else, so every block of a kind must carry the bytes of the first one.
size_t garbled_frames(const pcapng_test::parsed_stream& parsed) {
	const size_t kinds = mixed_records().size();
	std::vector<std::optional<std::vector<uint8_t>>> reference(kinds);
	size_t garbled = 0;
	for (const auto& packet : parsed.packets) {
		const uint64_t ticks = (packet.timestamp - 1167609600000000000ull) / ns_per_tick;
		auto& kind = reference[(ticks / ticks_per_record) % kinds];
		if (!kind)
			kind = packet.data;
		if (ticks % ticks_per_record != 0 || packet.data != *kind)
			garbled++;
	}
	return garbled;
}

// What the figures are held against.
constexpr double reference_frames_per_second = 1.5e6;
constexpr double reference_share_of_cat = 0.2;
constexpr double reference_cpu_us_per_frame = 1.0;
constexpr double reference_peak_rss_mib = 32;
constexpr double reference_p99_ms = 1.0;

// Seconds cat takes to copy `bytes` from a file into a FIFO that the same
// kind of reader drains.
double cat_seconds(const std::vector<uint8_t>& bytes) {
	const auto file = std::filesystem::temp_directory_path() / "tapwell_bench_stream.pcapng";
	{
		std::ofstream out(file, std::ios::binary);
		out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
	}
	fifo_reader reader;
	reader.reserve(bytes.size());
	const auto start = std::chrono::steady_clock::now();
	child cat = spawn({"/bin/cat", file.string()}, reader.path().c_str());
	reader.wait_for_bytes(bytes.size(), 60s);
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	reap(cat);
	reader.finish();
	std::filesystem::remove(file);
	return seconds;
}

// The daemon and device every run shares; one at a time per process.
struct rig {
	sim::FakePivotd daemon;
	std::shared_ptr<sim::SimulatedDevice> box;
	bool ready = false;

	rig() {
		::setenv("SPDLOG_LEVEL", "off", 1);
		::unsetenv("TAPWELL_LOGFILE_PATH");
		::unsetenv("LIBVELNOR_USE_PIVOTD");
		sim::DeviceProfile profile;
		profile.serial = serial;
		box = daemon.addDevice(serial, profile);
		ready = box && daemon.start();
	}
};

rig& shared_rig() {
	static rig instance;
	return instance;
}

// The shared rig, or none (and the benchmark skipped) when the daemon's port
// could not be had.
rig* ready_rig(benchmark::State& state) {
	rig& r = shared_rig();
	if (r.ready)
		return &r;
	state.SkipWithError("the daemon port 127.0.0.1:26741 is taken");
	return nullptr;
}

// tapwell started and online, capturing into `reader`; empty on failure.
std::optional<child> start_tapwell(rig& r, const fifo_reader& reader) {
	const size_t enables_before = enables(*r.box);
	child tapwell = spawn({TAPWELL_BINARY, "--capture", "--extcap-interface", serial, "--fifo", reader.path()});
	const auto online_by = std::chrono::steady_clock::now() + 20s;
	// Online once this run enabled network communication: the state may
	// still show the last run's, whose offline command may not have arrived
	// yet.
	const auto online = [&] { return enables(*r.box) > enables_before && r.box->state().networkEnabled; };
	while (!online()) {
		if (std::chrono::steady_clock::now() > online_by || waitpid(tapwell.pid, &tapwell.status, WNOHANG) == tapwell.pid) {
			kill(tapwell.pid, SIGKILL);
			reap(tapwell);
			return std::nullopt;
		}
		std::this_thread::sleep_for(1ms);
	}
	return tapwell;
}

// Until no byte came for a while.
void wait_until_quiet(const fifo_reader& reader) {
	size_t seen = reader.byte_count();
	while (true) {
		std::this_thread::sleep_for(300ms);
		if (reader.byte_count() == seen)
			return;
		seen = reader.byte_count();
	}
}

// The stream of the last fastest tapwell run, for cat to copy.
std::vector<uint8_t> last_stream;

void tapwell_capture(benchmark::State& state) {
	const size_t frames = size_t(state.range(0));
	const double rate = double(state.range(1));
	rig* ready = ready_rig(state);
	if (!ready)
		return;
	rig& r = *ready;
	const prebuilt_stream stream = build_stream(frames);

	double seconds = 0, cpu = 0, cat = 0;
	size_t read = 0, lost = 0, garbled = 0, runs = 0;
	long peak_kib = 0;
	for (auto _ : state) {
		fifo_reader reader;
		// A plain reader: it takes each byte as it comes, never stopping to
		// move what it holds into more memory.
		reader.reserve(stream_bytes_upper_bound(frames));
		auto tapwell = start_tapwell(r, reader);
		if (!tapwell) {
			state.SkipWithError("tapwell did not bring the device online");
			break;
		}
		const auto started = std::chrono::steady_clock::now();
		send_stream(*r.box, stream, rate);
		wait_until_quiet(reader);
		const double run_seconds = std::chrono::duration<double>(reader.last_arrival() - started).count();
		// The high-water mark of the resident set, read while tapwell runs;
		// the rusage of a spawned child also counts its parent's pages from
		// before the exec.
		peak_kib = std::max(peak_kib, peak_resident_kib(tapwell->pid));
		kill(tapwell->pid, SIGTERM);
		reap(*tapwell);
		auto bytes = reader.finish();
		const auto parsed = pcapng_test::parse(bytes);
		state.SetIterationTime(run_seconds);
		seconds += run_seconds;
		cpu += cpu_seconds(tapwell->usage);
		read += parsed.packets.size();
		lost += frames - std::min(frames, parsed.packets.size());
		garbled += garbled_frames(parsed);
		runs++;
		if (rate == 0) {
			// cat of the very bytes tapwell wrote, right after it, so that both
			// see the machine as it is now.
			cat += cat_seconds(bytes);
			last_stream = std::move(bytes);
		}
	}
	if (runs == 0)
		return;
	const double frames_per_second = double(read) / seconds;
	state.counters["frames/s"] = frames_per_second;
	state.counters["frames_lost"] = double(lost);
	state.counters["frames_garbled"] = double(garbled);
	state.counters["peak_rss_MiB"] = double(peak_kib) / 1024;
	state.counters["peak_rss_reference"] = reference_peak_rss_mib;
	// The whole run's CPU time, the opening and closing included.
	state.counters["cpu_us/frame"] = cpu * 1e6 / double(frames * runs);
	state.counters["cpu_reference"] = reference_cpu_us_per_frame;
	if (rate == 0 && cat > 0) {
		const double cat_frames_per_second = double(read) / cat;
		state.counters["reference_frames/s"] = reference_frames_per_second;
		state.counters["cat_frames/s"] = cat_frames_per_second;
		state.counters["share_of_cat"] = frames_per_second / cat_frames_per_second;
		state.counters["share_reference"] = reference_share_of_cat;
	}
}

// tapwell_rss_over_time/<seconds>/<rate>: a long capture at a steady rate,
// its resident memory sampled every tenth of the run. The records are made
// as they are sent and the reader only counts blocks, so neither side holds
// the capture in memory.
void tapwell_rss_over_time(benchmark::State& state) {
	const auto duration = std::chrono::seconds(state.range(0));
	const double rate = double(state.range(1));
	constexpr int samples = 10;
	rig* ready = ready_rig(state);
	if (!ready)
		return;
	rig& r = *ready;
	const auto records = mixed_records();
	for (auto _ : state) {
		fifo_reader reader{fifo_reader::counting_only{}};
		auto tapwell = start_tapwell(r, reader);
		if (!tapwell) {
			state.SkipWithError("tapwell did not bring the device online");
			break;
		}
		const auto start = std::chrono::steady_clock::now();
		const auto sample_every = duration / samples;
		auto next_sample = start + sample_every;
		std::vector<long> rss_kib;
		uint64_t sent = 0;
		for (int slice = 1; std::chrono::steady_clock::now() < start + duration; slice++) {
			std::this_thread::sleep_until(start + std::chrono::milliseconds(slice));
			const uint64_t due = uint64_t(rate * slice / 1000);
			std::vector<uint8_t> bytes;
			for (; sent < due; sent++) {
				sim::BusRecord record = records[sent % records.size()];
				sim::setRecordTicks(record, sent * ticks_per_record);
				const auto frame = sim::buildDeviceFrame(sim::recordNetId(record), sim::buildRecord(record));
				bytes.insert(bytes.end(), frame.begin(), frame.end());
			}
			if (!bytes.empty())
				r.box->sendRawBytes(bytes);
			if (std::chrono::steady_clock::now() >= next_sample) {
				rss_kib.push_back(resident_kib(tapwell->pid));
				next_sample += sample_every;
			}
		}
		wait_until_quiet(reader);
		kill(tapwell->pid, SIGTERM);
		reap(*tapwell);
		reader.finish();
		const double seconds = std::chrono::duration<double>(reader.last_arrival() - start).count();
		state.SetIterationTime(seconds);
		state.counters["frames/s"] = double(reader.packet_blocks()) / seconds;
		state.counters["frames_lost"] = double(sent - std::min<uint64_t>(sent, reader.packet_blocks()));
		for (size_t i = 0; i < rss_kib.size(); i++) {
			const auto at = std::chrono::duration_cast<std::chrono::seconds>(sample_every * (i + 1)).count();
			char name[32];
			std::snprintf(name, sizeof(name), "rss_MiB_at_%03llds", static_cast<long long>(at));
			state.counters[name] = double(rss_kib[i]) / 1024;
		}
		if (rss_kib.size() >= 2)
			state.counters["rss_growth_MiB_after_first"] = double(rss_kib.back() - rss_kib.front()) / 1024;
	}
}

// The source alone: the same prebuilt bytes from the daemon into a plain
// socket reader that only counts them.
void source_rate(benchmark::State& state) {
	const size_t frames = size_t(state.range(0));
	rig* ready = ready_rig(state);
	if (!ready)
		return;
	rig& r = *ready;
	const prebuilt_stream stream = build_stream(frames);
	double seconds = 0;
	size_t runs = 0;
	for (auto _ : state) {
		const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_port = htons(r.daemon.dataPort(serial));
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
		    !r.daemon.waitForConnections(serial, 1, 5s)) {
			::close(fd);
			state.SkipWithError("cannot connect to the daemon's data port");
			break;
		}
		const auto started = std::chrono::steady_clock::now();
		std::thread sender([&] { send_stream(*r.box, stream, 0); });
		std::vector<uint8_t> chunk(1 << 20);
		size_t got = 0;
		while (got < stream.bytes.size()) {
			const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
			if (n <= 0)
				break;
			got += size_t(n);
		}
		const double run_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
		sender.join();
		::close(fd);
		r.daemon.waitForConnections(serial, 0, 5s);
		state.SetIterationTime(run_seconds);
		seconds += run_seconds;
		runs++;
	}
	if (runs != 0)
		state.counters["frames/s"] = double(frames * runs) / seconds;
}

// The same bytes, copied by cat from a file into a FIFO that the same reader
// drains.
void cat_copy(benchmark::State& state) {
	if (last_stream.empty()) {
		state.SkipWithError("runs after tapwell_capture, whose stream it copies");
		return;
	}
	const size_t packets = pcapng_test::parse(last_stream).packets.size();
	double seconds = 0;
	size_t runs = 0;
	for (auto _ : state) {
		const double run_seconds = cat_seconds(last_stream);
		state.SetIterationTime(run_seconds);
		seconds += run_seconds;
		runs++;
	}
	if (runs != 0)
		state.counters["frames/s"] = double(packets * runs) / seconds;
}

#if defined(TSHARK_EXECUTABLE) && defined(DUMPCAP_EXECUTABLE)
// A folder of its own for one dumpcap run: tapwell as a personal extcap
// program, the FIFO and the capture file.
struct dumpcap_folder {
	std::filesystem::path dir;

	dumpcap_folder() {
		std::string pattern = (std::filesystem::temp_directory_path() / "tapwell_dumpcap_XXXXXX").string();
		if (!::mkdtemp(pattern.data()))
			throw std::runtime_error("cannot make a temporary folder");
		dir = pattern;
		const auto extcap = dir / "config" / "wireshark" / "extcap";
		std::filesystem::create_directories(extcap);
		std::filesystem::copy_file(TAPWELL_BINARY, extcap / "tapwell");
	}
	~dumpcap_folder() { std::filesystem::remove_all(dir); }
	std::filesystem::path capture() const { return dir / "capture.pcapng"; }
};

// Waits for `process` to end by itself, or stops it once `file` has not grown
// for a second: frames that never arrive must not hold the run up.
void reap_when_quiet(child& process, const std::filesystem::path& file) {
	std::error_code error;
	uintmax_t size = 0;
	auto grew = std::chrono::steady_clock::now();
	while (waitpid(process.pid, &process.status, WNOHANG) != process.pid) {
		std::this_thread::sleep_for(10ms);
		const uintmax_t now_size = std::filesystem::file_size(file, error);
		if (!error && now_size != size) {
			size = now_size;
			grew = std::chrono::steady_clock::now();
		} else if (std::chrono::steady_clock::now() - grew > 1s) {
			kill(process.pid, SIGINT);
			reap(process);
			return;
		}
	}
}

// Seconds from `start` to the capture file's last write, and its frames.
std::pair<double, size_t> written(const std::filesystem::path& file,
                                  std::filesystem::file_time_type start) {
	const double seconds = std::chrono::duration<double>(std::filesystem::last_write_time(file) - start).count();
	std::ifstream in(file, std::ios::binary);
	const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	return {seconds, pcapng_test::parse(bytes).packets.size()};
}

// tshark runs tapwell as its extcap program and its dumpcap writes the file,
// as Wireshark captures: <frames> records at <rate> a second (0: as fast as
// they go), timed from the first byte sent to the file's last write.
void tapwell_through_dumpcap(benchmark::State& state) {
	const size_t frames = size_t(state.range(0));
	const double rate = double(state.range(1));
	rig* ready = ready_rig(state);
	if (!ready)
		return;
	rig& r = *ready;
	const prebuilt_stream stream = build_stream(frames);
	double seconds = 0;
	size_t read = 0, lost = 0, runs = 0;
	for (auto _ : state) {
		dumpcap_folder folder;
		::setenv("XDG_CONFIG_HOME", (folder.dir / "config").c_str(), 1);
		const size_t enables_before = enables(*r.box);
		child tshark = spawn({TSHARK_EXECUTABLE, "-i", serial, "-c", std::to_string(frames), "-w",
		                      folder.capture().string()},
		                     "/dev/null", "/dev/null");
		const auto online_by = std::chrono::steady_clock::now() + 20s;
		bool online = true;
		while (!(enables(*r.box) > enables_before && r.box->state().networkEnabled)) {
			if (std::chrono::steady_clock::now() > online_by) {
				online = false;
				break;
			}
			std::this_thread::sleep_for(1ms);
		}
		if (!online) {
			kill(tshark.pid, SIGKILL);
			reap(tshark);
			state.SkipWithError("tshark did not bring the device online through tapwell");
			break;
		}
		// dumpcap opens its file once tapwell's section header arrives.
		std::this_thread::sleep_for(500ms);
		const auto start = std::filesystem::file_time_type::clock::now();
		send_stream(*r.box, stream, rate);
		reap_when_quiet(tshark, folder.capture());
		const auto [run_seconds, captured] = written(folder.capture(), start);
		state.SetIterationTime(run_seconds);
		seconds += run_seconds;
		read += captured;
		lost += frames - std::min(frames, captured);
		runs++;
	}
	if (runs == 0)
		return;
	state.counters["frames/s"] = double(read) / seconds;
	state.counters["frames_lost"] = double(lost);
}

// The bytes tapwell wrote in its last fastest run, fed by cat through a FIFO
// into the same dumpcap, timed the same way.
void cat_into_dumpcap(benchmark::State& state) {
	if (last_stream.empty()) {
		state.SkipWithError("runs after tapwell_capture, whose stream it copies");
		return;
	}
	const size_t frames = pcapng_test::parse(last_stream).packets.size();
	double seconds = 0;
	size_t read = 0, runs = 0;
	for (auto _ : state) {
		dumpcap_folder folder;
		const auto source = folder.dir / "stream.pcapng";
		{
			std::ofstream out(source, std::ios::binary);
			out.write(reinterpret_cast<const char*>(last_stream.data()), std::streamsize(last_stream.size()));
		}
		const auto fifo = folder.dir / "fifo";
		if (::mkfifo(fifo.c_str(), 0600) != 0) {
			state.SkipWithError("cannot make a FIFO");
			break;
		}
		child dumpcap = spawn({DUMPCAP_EXECUTABLE, "-q", "-i", fifo.string(), "-c", std::to_string(frames), "-w",
		                       folder.capture().string()},
		                      "/dev/null", "/dev/null");
		const auto start = std::filesystem::file_time_type::clock::now();
		child cat = spawn({"/bin/cat", source.string()}, fifo.c_str());
		reap(cat);
		reap_when_quiet(dumpcap, folder.capture());
		const auto [run_seconds, captured] = written(folder.capture(), start);
		state.SetIterationTime(run_seconds);
		seconds += run_seconds;
		read += captured;
		runs++;
	}
	if (runs != 0)
		state.counters["frames/s"] = double(read) / seconds;
}
#endif

// 100 frames a second through the whole road; each block's latency is the
// time from its record's send to the read that brought the block's end.
void tapwell_latency(benchmark::State& state) {
	constexpr double rate = 100;
	constexpr size_t frames = 300;
	rig* ready = ready_rig(state);
	if (!ready)
		return;
	rig& r = *ready;
	const prebuilt_stream stream = build_stream(frames);
	std::vector<double> latencies;
	for (auto _ : state) {
		fifo_reader reader;
		auto tapwell = start_tapwell(r, reader);
		if (!tapwell) {
			state.SkipWithError("tapwell did not bring the device online");
			break;
		}
		// The device's record i goes out at `start` + i / rate.
		const auto start = std::chrono::steady_clock::now();
		std::thread sender([&] { send_stream(*r.box, stream, rate); });
		std::vector<std::chrono::steady_clock::time_point> arrivals;
		size_t packets_seen = 0;
		size_t bytes_seen = 0;
		while (packets_seen < frames && std::chrono::steady_clock::now() < start + 30s) {
			if (reader.byte_count() == bytes_seen) {
				std::this_thread::yield();
				continue;
			}
			const auto now = std::chrono::steady_clock::now();
			bytes_seen = reader.byte_count();
			const size_t packets = pcapng_test::parse(reader.bytes()).packets.size();
			for (; packets_seen < packets; packets_seen++)
				arrivals.push_back(now);
		}
		sender.join();
		kill(tapwell->pid, SIGTERM);
		reap(*tapwell);
		const auto parsed = pcapng_test::parse(reader.finish());
		for (size_t i = 0; i < std::min(arrivals.size(), parsed.packets.size()); i++) {
			const uint64_t index = (parsed.packets[i].timestamp - 1167609600000000000ull) / ns_per_tick / ticks_per_record;
			// Sent in the slice that made it due, at most 1 ms after its time.
			const auto sent = start + std::chrono::milliseconds(int64_t(std::ceil(double(index + 1) * 1000 / rate)));
			latencies.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - sent).count());
		}
		state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
	}
	if (latencies.empty())
		return;
	std::sort(latencies.begin(), latencies.end());
	state.counters["p50_ms"] = latencies[latencies.size() / 2];
	state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
	state.counters["p99_reference"] = reference_p99_ms;
}

} // namespace

BENCHMARK(source_rate)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(tapwell_capture)
    ->Args({1000000, 0})
    ->Args({200000, 100000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(cat_copy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
#if defined(TSHARK_EXECUTABLE) && defined(DUMPCAP_EXECUTABLE)
// Wireshark's own capture path; both need the fastest run's stream above.
BENCHMARK(tapwell_through_dumpcap)
    ->Args({1000000, 0})
    ->Args({200000, 100000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(cat_into_dumpcap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
#endif
// A burst of 3 M frames: memory stays bounded while tapwell keeps up. Three
// bursts, since one run's rate moves with whatever else the machine does.
BENCHMARK(tapwell_capture)->Args({3000000, 0})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(tapwell_latency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
// Five minutes at 100 k frames a second: memory stays flat.
BENCHMARK(tapwell_rss_over_time)->Args({300, 100000})->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
