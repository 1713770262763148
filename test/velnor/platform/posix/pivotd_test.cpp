#include "test/doubles/fakepivotd.h"
#include "test/velnor/platform/posix/drivertesting.h"
#include "test/velnor/platform/posix/pivotdtesting.h"
#include "velnor/communication/communication.h"
#include "velnor/communication/decoder.h"
#include "velnor/communication/encoder.h"
#include "velnor/communication/packetizer.h"
#include "velnor/platform/posix/pivotd.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <numeric>
#include <optional>
#include <thread>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using velnor::testing::ReadFromRing;
using velnor::testing::ResetEvents;
using velnor::testing::TakeEventTypes;
using velnor::testing::WaitUntil;
using Bytes = std::vector<uint8_t>;
using Type = APIEvent::Type;
using Clock = std::chrono::steady_clock;

constexpr const char* Serial = "AB1234";

Bytes pattern(size_t size) {
	Bytes bytes(size);
	for (size_t i = 0; i < size; ++i)
		bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 13));
	return bytes;
}

// A port on 127.0.0.1 that nothing listens on (bound, read and let go).
uint16_t deadPort(int type = SOCK_DGRAM) {
	const int fd = ::socket(AF_INET, type, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
	socklen_t length = sizeof(address);
	::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
	::close(fd);
	return ntohs(address.sin_port);
}

double processCpuSeconds() {
	timespec now{};
	::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
	return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The descriptor of this process's TCP socket connected to the port, or -1.
int socketConnectedTo(uint16_t port) {
	for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
		const int fd = std::stoi(entry.path().filename().string());
		sockaddr_in peer{};
		socklen_t length = sizeof(peer);
		int type = 0;
		socklen_t typeLength = sizeof(type);
		if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_STREAM &&
		    ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
		    ntohs(peer.sin_port) == port)
			return fd;
	}
	return -1;
}

// What the kernel makes of a buffer size asked for with setsockopt: it keeps
// twice the size, capped at the system's limit for that buffer.
std::optional<int> keptBufferSize(int asked, const char* limitFile) {
	std::ifstream file(limitFile);
	int limit = 0;
	if (!(file >> limit) || limit < asked)
		return std::nullopt;
	return 2 * asked;
}

class PivotdTest : public ::testing::Test {
protected:
	// No discovery endpoint: these tests reach the control endpoint directly
	// and need no fixed port.
	sim::FakePivotd daemon{0};
	std::shared_ptr<sim::SimulatedDevice> simulated;
	teskdevice_t record;

	void SetUp() override {
		ResetEvents();
		ASSERT_TRUE(daemon.start());
		simulated = daemon.addDevice(Serial);
		ASSERT_TRUE(simulated);
	}

	Address control() const { return Address("127.0.0.1", daemon.controlPort(Serial)); }

	std::unique_ptr<Pivotd> makeDriver() {
		return std::make_unique<Pivotd>([](APIEvent::Type, APIEvent::Severity) {}, record, control());
	}

	std::vector<std::string> words() const {
		std::vector<std::string> result;
		for (const auto& request : daemon.requests())
			result.push_back(request.word);
		return result;
	}
};

TEST_F(PivotdTest, OpenConnectsAndCloseNamesTheConnectionTheDaemonAccepted) {
	auto driver = makeDriver();
	ASSERT_TRUE(driver->open());
	EXPECT_TRUE(driver->isOpen());
	ASSERT_TRUE(daemon.waitForConnections(Serial, 1, 2s));
	EXPECT_EQ(daemon.requests("open").at(0).datagram, "2 open");

	ASSERT_TRUE(driver->close());
	EXPECT_FALSE(driver->isOpen());
	const auto closes = daemon.requests("close");
	ASSERT_EQ(closes.size(), 1u);
	ASSERT_EQ(daemon.acceptedPeers(Serial).size(), 1u);
	EXPECT_EQ(closes[0].rest, daemon.acceptedPeers(Serial)[0]);
	EXPECT_EQ(closes[0].datagram, "2 close " + closes[0].rest);
	EXPECT_TRUE(daemon.waitForConnections(Serial, 0, 2s));
	EXPECT_TRUE(TakeEventTypes().empty());
	EXPECT_FALSE(driver->write({1, 2, 3}));
}

TEST_F(PivotdTest, DataConnectionHasFourMebibyteBuffers) {
	constexpr int fourMebibytes = 4194304;
	const auto receive = keptBufferSize(fourMebibytes, "/proc/sys/net/core/rmem_max");
	const auto send = keptBufferSize(fourMebibytes, "/proc/sys/net/core/wmem_max");
	if (!receive || !send)
		GTEST_SKIP() << "the system caps socket buffers below 4 MiB, so their size cannot be told apart";
	auto driver = makeDriver();
	ASSERT_TRUE(driver->open());
	const int fd = socketConnectedTo(daemon.dataPort(Serial));
	ASSERT_GE(fd, 0);
	int size = 0;
	socklen_t length = sizeof(size);
	ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length), 0);
	EXPECT_EQ(size, *receive);
	ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length), 0);
	EXPECT_EQ(size, *send);
	EXPECT_TRUE(driver->close());
}

TEST_F(PivotdTest, OpenRefusesRepliesThatAreNotALoopbackAddressAndAPort) {
	const std::string port = std::to_string(daemon.dataPort(Serial));
	const std::vector<std::pair<const char*, std::string>> cases = {
	    {"one token", "127.0.0.1"},
	    {"three tokens", "127.0.0.1 " + port + " extra"},
	    {"empty", ""},
	    {"port without digits", "127.0.0.1 port"},
	    {"port 0", "127.0.0.1 0"},
	    {"port above 65535", "127.0.0.1 " + std::to_string(65536 + std::stoi(port))},
	    {"another host", "192.0.2.1 " + port},
	    {"not an address", "daemon " + port},
	};
	for (const auto& [name, reply] : cases) {
		SCOPED_TRACE(name);
		ResetEvents();
		daemon.clearRequests();
		daemon.setReply("open", sim::PivotdReply::Text(reply));
		auto driver = makeDriver();
		EXPECT_FALSE(driver->open());
		EXPECT_FALSE(driver->isOpen());
		EXPECT_EQ(TakeEventTypes(), std::vector<Type>{Type::PivotdInvalidResponseError});
		// Nothing was started, so there is nothing to tell the daemon.
		EXPECT_TRUE(driver->close());
		EXPECT_EQ(words(), std::vector<std::string>{"open"});
	}
	EXPECT_TRUE(daemon.acceptedPeers(Serial).empty());
}

TEST_F(PivotdTest, UnreachableControlEndpointFailsOpenAtOnce) {
	auto driver =
	    std::make_unique<Pivotd>([](APIEvent::Type, APIEvent::Severity) {}, record, Address("127.0.0.1", deadPort()));
	const auto start = Clock::now();
	EXPECT_FALSE(driver->open());
	EXPECT_LT(Clock::now() - start, 1s);
	EXPECT_EQ(TakeEventTypes(), std::vector<Type>{Type::PivotdTransceiveError});
}

TEST_F(PivotdTest, DataConnectionThatCannotBeMadeFailsOpen) {
	daemon.setReply("open", sim::PivotdReply::Text("127.0.0.1 " + std::to_string(deadPort(SOCK_STREAM))));
	auto driver = makeDriver();
	EXPECT_FALSE(driver->open());
	EXPECT_FALSE(driver->isOpen());
	EXPECT_EQ(TakeEventTypes(), std::vector<Type>{Type::DriverFailedToOpen});
	EXPECT_TRUE(driver->close());
	EXPECT_EQ(words(), std::vector<std::string>{"open"});
}

TEST_F(PivotdTest, CloseOfANeverOpenedDriverSendsNothing) {
	auto driver = makeDriver();
	EXPECT_TRUE(driver->close());
	driver.reset();
	EXPECT_TRUE(daemon.requests().empty());
	EXPECT_TRUE(TakeEventTypes().empty());
}

TEST_F(PivotdTest, DestroyingAnOpenDriverClosesIt) {
	auto driver = makeDriver();
	ASSERT_TRUE(driver->open());
	ASSERT_TRUE(daemon.waitForConnections(Serial, 1, 2s));
	driver.reset();
	EXPECT_EQ(daemon.requests("close").size(), 1u);
	EXPECT_TRUE(daemon.waitForConnections(Serial, 0, 2s));
}

TEST_F(PivotdTest, BytesPassBothWaysUnchanged) {
	// What the host sends here is no command, but could be read as one; the
	// device must not answer into the bytes that come back.
	simulated->setDefaultBehaviour(sim::Behaviour::Silent());
	auto driver = makeDriver();
	ASSERT_TRUE(driver->open());
	ASSERT_TRUE(daemon.waitForConnections(Serial, 1, 2s));

	// Host to device: each write as it was given, in order, among them
	// every byte value, an empty write and one larger than a socket buffer
	// takes in one go.
	const std::vector<Bytes> writes = {pattern(256), {}, {0xAA}, pattern(3 * 1024 * 1024), {0x00, 0xFF}};
	Bytes expected;
	for (const auto& bytes : writes) {
		ASSERT_TRUE(driver->write(bytes));
		expected.insert(expected.end(), bytes.begin(), bytes.end());
	}
	ASSERT_TRUE(daemon.waitForBytesFromHost(Serial, expected.size(), 20s));
	EXPECT_EQ(daemon.bytesFromHost(Serial), expected);

	// Device to host.
	const Bytes fromDevice = pattern(100000);
	simulated->sendRawBytes(fromDevice);
	EXPECT_EQ(ReadFromRing(*driver, fromDevice.size(), 30s), fromDevice);
	EXPECT_TRUE(TakeEventTypes().empty());
}

TEST_F(PivotdTest, TheSimulatedDeviceAnswersThroughTheDaemon) {
	auto driver = makeDriver();
	ASSERT_TRUE(driver->open());
	ASSERT_TRUE(daemon.waitForConnections(Serial, 1, 2s));
	// The serial-number request in the short form, checksum included.
	ASSERT_TRUE(driver->write({0xAA, 0x1B, 0xA1, 0x44}));
	const auto request = simulated->waitFor(sim::CommandKey::Of(0xA1), 5s);
	ASSERT_TRUE(request);
	EXPECT_EQ(request->command, 0xA1);
	const Bytes reply = ReadFromRing(*driver, 1, 5s);
	ASSERT_FALSE(reply.empty());
	EXPECT_EQ(reply[0], 0xAA);
}

TEST_F(PivotdTest, CarriesTheLibrarysPipelineToTheDeviceAndNoticesTheLoss) {
	const std::vector<uint8_t> image = sim::makeSettingsImage(pattern(300));
	simulated->updateProfile([&](sim::DeviceProfile& profile) { profile.settingsImage = image; });
	const EventReporter reporter = [](APIEvent::Type, APIEvent::Severity) {};
	Communication com(
	    reporter, makeDriver(), [reporter] { return std::make_unique<Packetizer>(reporter); },
	    std::make_unique<Encoder>(reporter), std::make_unique<Decoder>(reporter));
	com.packetizer = com.packetizerFactory();
	ASSERT_TRUE(com.open());

	std::vector<uint8_t> settings;
	ASSERT_TRUE(com.getSettingsSync(settings, 5s));
	EXPECT_EQ(settings, image);

	daemon.dropConnections(Serial);
	EXPECT_TRUE(WaitUntil([&] { return com.isDisconnected(); }, 2s));
	EXPECT_TRUE(com.close());
}

TEST_F(PivotdTest, EightMebibytesFromTheDeviceArriveCompleteAndInOrder) {
	auto driver = makeDriver();
	ASSERT_TRUE(driver->open());
	ASSERT_TRUE(daemon.waitForConnections(Serial, 1, 2s));

	// Sixteen times the receive ring, read slower than the daemon sends, so
	// that the ring is full again and again and single receives are larger
	// than the ring: only flow control keeps the stream whole.
	const Bytes stream = pattern(8 * 1024 * 1024);
	std::thread device([&] {
		constexpr size_t chunk = 256 * 1024;
		for (size_t at = 0; at < stream.size(); at += chunk)
			simulated->sendRawBytes(Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + chunk)));
	});
	const Bytes received = ReadFromRing(*driver, stream.size(), 60s, 2ms);
	device.join();
	ASSERT_EQ(received.size(), stream.size());
	EXPECT_TRUE(received == stream);
	EXPECT_EQ(driver->droppedRxBytes(), 0u);
	EXPECT_TRUE(TakeEventTypes().empty());
}

TEST_F(PivotdTest, DaemonClosingTheConnectionMarksTheDriverDisconnected) {
	auto driver = makeDriver();
	ASSERT_TRUE(driver->open());
	ASSERT_TRUE(daemon.waitForConnections(Serial, 1, 2s));

	daemon.dropConnections(Serial);
	ASSERT_TRUE(WaitUntil([&] { return driver->disconnected.load(); }, 2s));
	// Writes after the loss fail or go nowhere; none of them ends the
	// process with SIGPIPE.
	for (int i = 0; i < 20; ++i)
		driver->write(pattern(1000));

	// The read thread has ended rather than spinning on a socket that reads
	// as end of stream for ever.
	const double cpuBefore = processCpuSeconds();
	std::this_thread::sleep_for(300ms);
	EXPECT_LT(processCpuSeconds() - cpuBefore, 0.15);

	ASSERT_TRUE(driver->close());
	EXPECT_FALSE(driver->disconnected);

	// And the driver can be opened again.
	ASSERT_TRUE(driver->open());
	ASSERT_TRUE(daemon.waitForConnections(Serial, 1, 2s));
	const Bytes bytes = pattern(5000);
	simulated->sendRawBytes(bytes);
	EXPECT_EQ(ReadFromRing(*driver, bytes.size(), 30s), bytes);
}

TEST_F(PivotdTest, FailedCloseStillReleasesTheConnection) {
	auto driver = makeDriver();
	ASSERT_TRUE(driver->open());
	ASSERT_TRUE(daemon.waitForConnections(Serial, 1, 2s));
	daemon.setReply("close", sim::PivotdReply::Silent());

	EXPECT_FALSE(driver->close());
	EXPECT_EQ(TakeEventTypes(), std::vector<Type>{Type::PivotdTransceiveError});
	EXPECT_FALSE(driver->isOpen());
	EXPECT_TRUE(daemon.waitForConnections(Serial, 0, 2s));

	// A write does not wait on a queue that nobody drains.
	const auto start = Clock::now();
	EXPECT_FALSE(driver->write({1}));
	EXPECT_LT(Clock::now() - start, 1s);
}

// One row of the daemon-wide count of clients with communication enabled.
struct ComCase {
	const char* name;
	bool enable;
	bool counted; // this client enabled communication before
	uint64_t stored;
	bool sendMsg;
	std::optional<uint64_t> store;
};

// What going offline sends right before the close (the disable, the LED
// state) must reach the daemon, not die in the queue.
TEST_F(PivotdTest, CloseSendsWhatWasQueuedBeforeIt) {
	for (int round = 0; round < 20; ++round) {
		SCOPED_TRACE(round);
		auto driver = makeDriver();
		ASSERT_TRUE(driver->open());
		ASSERT_TRUE(daemon.waitForConnections(Serial, 1, 2s));
		const size_t before = daemon.bytesFromHost(Serial).size();
		Bytes sent;
		for (uint8_t i = 0; i < 10; ++i) {
			const Bytes command = {0xAA, 0x1B, uint8_t(0xA0 + i), 0x44};
			ASSERT_TRUE(driver->write(command));
			sent.insert(sent.end(), command.begin(), command.end());
		}
		ASSERT_TRUE(driver->close());
		ASSERT_TRUE(daemon.waitForBytesFromHost(Serial, before + sent.size(), 2s))
		    << daemon.bytesFromHost(Serial).size() - before;
		const Bytes received = daemon.bytesFromHost(Serial);
		EXPECT_EQ(Bytes(received.begin() + long(before), received.end()), sent);
	}
}

// A client whose data connection was lost could not disable its networks;
// its close still takes it out of the daemon's count, so that the next
// client that disables them turns them off.
TEST_F(PivotdTest, CloseAfterALossReleasesTheCount) {
	daemon.setComCount(Serial, 0);
	auto driver = makeDriver();
	bool sendMsg = false;
	ASSERT_TRUE(driver->enableCommunication(true, sendMsg));
	ASSERT_EQ(daemon.comCount(Serial), 1u);
	ASSERT_TRUE(driver->open());
	ASSERT_TRUE(daemon.waitForConnections(Serial, 1, 2s));
	daemon.dropConnections(Serial);
	ASSERT_TRUE(WaitUntil([&] { return driver->disconnected.load(); }, 2s));
	EXPECT_TRUE(driver->close());
	EXPECT_EQ(daemon.comCount(Serial), 0u);

	// Disabled the ordinary way, the count is not released twice.
	daemon.setComCount(Serial, 1);
	auto other = makeDriver();
	ASSERT_TRUE(other->enableCommunication(true, sendMsg));
	ASSERT_TRUE(other->open());
	ASSERT_TRUE(other->enableCommunication(false, sendMsg));
	EXPECT_TRUE(other->close());
	EXPECT_EQ(daemon.comCount(Serial), 1u);
}

TEST_F(PivotdTest, EnableCommunicationKeepsTheDaemonsClientCount) {
	const std::vector<ComCase> cases = {
	    {"enable, counted already", true, true, 3, true, std::nullopt},
	    {"enable as the second client", true, false, 1, true, 2},
	    {"disable, count 0, counted", false, true, 0, true, 0},
	    {"disable, count 0, not counted", false, false, 0, true, std::nullopt},
	    {"disable as the last client", false, true, 1, true, 0},
	    {"disable, count 1, not counted", false, false, 1, false, std::nullopt},
	    {"disable as one of two", false, true, 2, false, 1},
	    {"disable, count 2, not counted", false, false, 2, false, std::nullopt},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		auto driver = makeDriver();
		bool sendMsg = false;
		if (c.counted) {
			daemon.setComCount(Serial, 0);
			ASSERT_TRUE(driver->enableCommunication(true, sendMsg));
		}
		daemon.setComCount(Serial, c.stored);
		daemon.clearRequests();
		ResetEvents();

		sendMsg = !c.sendMsg;
		ASSERT_TRUE(driver->enableCommunication(c.enable, sendMsg));
		EXPECT_EQ(sendMsg, c.sendMsg);
		EXPECT_EQ(daemon.comCount(Serial), c.store.value_or(c.stored));
		std::vector<std::string> expected = {"2 lock com 1000", "2 load com"};
		if (c.store)
			expected.push_back("2 store com " + std::to_string(*c.store));
		expected.push_back("2 unlock com");
		std::vector<std::string> sent;
		for (const auto& request : daemon.requests())
			sent.push_back(request.datagram);
		EXPECT_EQ(sent, expected);
		EXPECT_TRUE(TakeEventTypes().empty());
	}
}

TEST_F(PivotdTest, EmptyCountReplyCountsAsZero) {
	auto driver = makeDriver();
	daemon.setComCount(Serial, 5);
	daemon.setReply("load", sim::PivotdReply::Text(""));
	bool sendMsg = false;
	ASSERT_TRUE(driver->enableCommunication(true, sendMsg));
	EXPECT_TRUE(sendMsg);
	EXPECT_EQ(daemon.comCount(Serial), 1u);
}

TEST_F(PivotdTest, RefusedLockFailsAfterAboutOneSecond) {
	auto driver = makeDriver();
	daemon.setReply("lock", sim::PivotdReply::Text("0"));
	bool sendMsg = false;
	const auto start = Clock::now();
	EXPECT_FALSE(driver->enableCommunication(true, sendMsg));
	const auto waited = Clock::now() - start;
	EXPECT_GE(waited, 900ms);
	EXPECT_LT(waited, 3s);
	EXPECT_EQ(TakeEventTypes(), std::vector<Type>{Type::PivotdLockError});
	const size_t attempts = daemon.requests("lock").size();
	EXPECT_GE(attempts, 8u);
	EXPECT_LE(attempts, 12u);
	// Never held, so neither used nor released.
	EXPECT_EQ(words(), std::vector<std::string>(attempts, "lock"));
}

TEST_F(PivotdTest, LockGrantedAfterARefusalGoesOn) {
	auto driver = makeDriver();
	daemon.setReply("lock", {std::string("0"), 0ms, 2});
	bool sendMsg = false;
	EXPECT_TRUE(driver->enableCommunication(true, sendMsg));
	EXPECT_EQ(daemon.requests("lock").size(), 3u);
	EXPECT_EQ(daemon.comCount(Serial), 1u);
}

TEST_F(PivotdTest, UnansweredLockFailsWithoutAnEvent) {
	auto driver =
	    std::make_unique<Pivotd>([](APIEvent::Type, APIEvent::Severity) {}, record, Address("127.0.0.1", deadPort()));
	bool sendMsg = false;
	EXPECT_FALSE(driver->enableCommunication(true, sendMsg));
	EXPECT_TRUE(TakeEventTypes().empty());
}

// A failure while the com lock is held: the lock is still given back.
struct HeldLockFailure {
	const char* name;
	const char* word;
	sim::PivotdReply reply;
	Type event;
};

void PrintTo(const HeldLockFailure& failure, std::ostream* to) {
	*to << failure.name;
}

class PivotdHeldLockTest : public PivotdTest, public ::testing::WithParamInterface<HeldLockFailure> {};

TEST_P(PivotdHeldLockTest, FailureReleasesTheLock) {
	const auto& c = GetParam();
	auto driver = makeDriver();
	daemon.setReply(c.word, c.reply);
	bool sendMsg = false;
	EXPECT_FALSE(driver->enableCommunication(true, sendMsg));
	EXPECT_EQ(TakeEventTypes(), std::vector<Type>{c.event});
	const auto sent = words();
	ASSERT_FALSE(sent.empty());
	EXPECT_EQ(sent.back(), "unlock");
	// Nothing half-done is kept: a second try starts from the same count.
	daemon.clearReplies();
	EXPECT_TRUE(driver->enableCommunication(true, sendMsg));
	EXPECT_EQ(daemon.comCount(Serial), 1u);
}

INSTANTIATE_TEST_SUITE_P(Failures, PivotdHeldLockTest,
                         ::testing::Values(HeldLockFailure{"LoadUnanswered", "load", sim::PivotdReply::Silent(),
                                                           Type::PivotdTransceiveError},
                                           HeldLockFailure{"LoadNotANumber", "load", sim::PivotdReply::Text("many"),
                                                           Type::PivotdInvalidResponseError},
                                           HeldLockFailure{"StoreUnanswered", "store", sim::PivotdReply::Silent(),
                                                           Type::PivotdSendError}),
                         [](const auto& info) { return std::string(info.param.name); });

// A disable is what a stop waits for: whatever exchange the daemon stops
// answering (or refuses), the disable is let through within about a second,
// with the reason reported, and the close that follows does not wait on the
// count again.
TEST_F(PivotdTest, DisableTheDaemonCannotCountStillReachesTheDevice) {
	const struct {
		const char* word;
		sim::PivotdReply reply;
		Type event;
		std::vector<std::string> sent;
	} cases[] = {
	    {"lock", sim::PivotdReply::Silent(), Type::PivotdTransceiveError, {"lock"}},
	    {"lock", sim::PivotdReply::Text("0"), Type::PivotdLockError, {}},
	    {"load", sim::PivotdReply::Silent(), Type::PivotdTransceiveError, {"lock", "load", "unlock"}},
	    {"store", sim::PivotdReply::Silent(), Type::PivotdSendError, {"lock", "load", "store", "unlock"}},
	    {"unlock", sim::PivotdReply::Silent(), Type::PivotdSendError, {"lock", "load", "store", "unlock"}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::string(c.word) + (c.reply.text ? " refused" : " unanswered"));
		daemon.clearReplies();
		daemon.setComCount(Serial, 0);
		auto driver = makeDriver();
		bool sendMsg = false;
		ASSERT_TRUE(driver->enableCommunication(true, sendMsg));
		ASSERT_TRUE(driver->open());
		daemon.setReply(c.word, c.reply);
		daemon.clearRequests();
		ResetEvents();

		const auto start = Clock::now();
		sendMsg = false;
		EXPECT_TRUE(driver->enableCommunication(false, sendMsg));
		// Not the 5 s an exchange otherwise waits, which would outlast a stop.
		EXPECT_LT(Clock::now() - start, 3s);
		EXPECT_TRUE(sendMsg);
		EXPECT_EQ(TakeEventTypes(), std::vector<Type>{c.event});
		// The last request may have gone without a wait for its answer.
		if (!c.sent.empty()) {
			EXPECT_TRUE(daemon.waitForRequests("", c.sent.size(), 2s));
			EXPECT_EQ(words(), c.sent);
		}

		daemon.clearRequests();
		EXPECT_TRUE(driver->close());
		EXPECT_EQ(words(), std::vector<std::string>{"close"});
	}
}

TEST_F(PivotdTest, LateReplyIsNotTakenForTheAnswerToTheNextRequest) {
	PivotdSocket socket(control());
	ASSERT_EQ(socket.setup(), PivotdSocket::Setup::Ready);
	daemon.setComCount(Serial, 8);
	daemon.setReply("load", {std::string("7"), 300ms, 1});
	EXPECT_EQ(socket.exchange(PivotdProtocol::LoadRequest, PivotdProtocol::CountReplySize, 100ms), std::nullopt);
	// The late "7" arrives while nobody waits for it.
	std::this_thread::sleep_for(500ms);
	EXPECT_EQ(socket.exchange(PivotdProtocol::LoadRequest, PivotdProtocol::CountReplySize), "8");
}

TEST_F(PivotdTest, LongRepliesAreCutToTheReplyBuffer) {
	PivotdSocket socket(control());
	daemon.setReply("lock", sim::PivotdReply::Text("1 and more"));
	EXPECT_EQ(socket.exchange(PivotdProtocol::LockRequest, PivotdProtocol::AckReplySize), "1");
	daemon.setReply("load", sim::PivotdReply::Text(std::string(30, '9')));
	EXPECT_EQ(socket.exchange(PivotdProtocol::LoadRequest, PivotdProtocol::CountReplySize), std::string(20, '9'));
}

TEST(PivotdEnabledTest, OnlyAValueBeginningWith1TurnsTheDaemonClientOn) {
	const char* name = "LIBVELNOR_USE_PIVOTD";
	const std::optional<std::string> saved =
	    std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt;
	const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
	    {std::nullopt, true}, {"1", true},     {"10", true},   {"1x", true},  {"0", false},
	    {"", false},          {"true", false}, {"yes", false}, {" 1", false},
	};
	for (const auto& [value, enabled] : cases) {
		SCOPED_TRACE(value.value_or("(unset)"));
		if (value)
			::setenv(name, value->c_str(), 1);
		else
			::unsetenv(name);
		EXPECT_EQ(Pivotd::Enabled(), enabled);
	}
	if (saved)
		::setenv(name, saved->c_str(), 1);
	else
		::unsetenv(name);
}

} // namespace
} // namespace velnor
