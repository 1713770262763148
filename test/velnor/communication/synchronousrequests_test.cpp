/*
 * Tests the blocking request calls of Communication against a simulated device. Each call sends a
 * command, waits for a message that passes a filter, and turns it into a result or, on time-out,
 * into a failure. A table of requests runs the common cases of reply, silence and wrong network;
 * later tests cover the contents of single replies and then waitForMessageSync itself. For odd
 * replies the tests bypass the decoder and hand messages straight to the dispatch. Calls on one
 * Communication object take turns, which the last two tests check with several threads.
 */
#include "test/velnor/communication/communicationfixture.h"
#include "velnor/communication/main51messagefilter.h"
#include "velnor/communication/message/main51message.h"
#include "velnor/communication/message/readsettingsmessage.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace velnor::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Type = APIEvent::Type;
using Severity = APIEvent::Severity;
using sim::Behaviour;
using sim::CommandKey;

// Generous: a loaded machine or a sanitizer slows the reply, not the clock.
constexpr auto Slack = 2s;

class SynchronousRequestTest : public CommunicationTest {
protected:
	static inline const std::vector<uint8_t> Structure = {0x10, 0x11, 0,    0,    0x14, 0x15, 0x16, 0x17,
	                                                      0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};

	void SetUp() override {
		// An image of a realistic size: the host reads the image's own length
		// field at bytes 8-9, so a bare header would not decode.
		device->updateProfile(
		    [](sim::DeviceProfile& profile) { profile.settingsImage = sim::makeSettingsImage(Structure); });
		ASSERT_TRUE(com->open());
	}
	void TearDown() override {
		// Checked before close, so that the count shows what the requests cleaned up themselves,
		// also after a time-out or a refused reply.
		EXPECT_EQ(registeredCallbacks(), 0u) << "a temporary callback was left behind";
		com->close();
	}

	// Answers `key` by handing `reply` straight to the dispatch, as if the
	// decoder had made it: a class the real decoder never makes there.
	void answerWith(const CommandKey& key, std::shared_ptr<Message> reply) {
		// The handler keeps its own shared pointer, so the message outlives the caller's and the
		// same object is dispatched each time the command arrives. The empty list means that the
		// device sends nothing of its own.
		device->setHandler(key, [this, reply](const sim::HostMessage&) {
			com->dispatchMessage(reply);
			return std::vector<sim::DeviceReply>{};
		});
	}
};

// One request as the table below runs it: true when it produced a result.
struct Request {
	const char* name;
	CommandKey key;
	// Takes the time-out as an argument so that one table serves both the success and the silence
	// tests.
	std::function<bool(Communication&, std::chrono::milliseconds)> run;
	// Time-outs a silent device costs.
	int waits = 1;
	// getClientIDSync has a fixed time-out of its own.
	std::optional<std::chrono::milliseconds> fixedTimeout;
	// What the request reports when no reply comes.
	std::vector<ReportedEvent> silentEvents;
};

// Builds the usual entry: one wait, the caller's time-out, and no event reported when the device
// stays silent.
Request Plain(const char* name, CommandKey key, std::function<bool(Communication&, std::chrono::milliseconds)> run) {
	return {name, key, std::move(run), 1, std::nullopt, {}};
}

// The calls return a bool, a pointer or an optional; each lambda reduces that to whether there was
// a result. Every entry has its own command key, so a behaviour set for one request does not
// disturb the next.
std::vector<Request> Requests() {
	std::vector<Request> requests;
	requests.push_back(Plain("settings", CommandKey::Of(sim::command::ReadSettings),
	                         [](Communication& com, std::chrono::milliseconds timeout) {
		                         std::vector<uint8_t> data;
		                         return com.getSettingsSync(data, timeout);
	                         }));
	requests.push_back(Plain("serial number", CommandKey::Of(sim::command::RequestSerialNumber),
	                         [](Communication& com, std::chrono::milliseconds timeout) {
		                         return com.getSerialNumberSync(timeout) != nullptr;
	                         }));
	requests.push_back(Plain("versions", CommandKey::Of(sim::command::GetMainVersion),
	                         [](Communication& com, std::chrono::milliseconds timeout) {
		                         return com.getVersionsSync(timeout).has_value();
	                         }));
	requests.push_back(Plain("logical disk", CommandKey::Of(sim::command::GetLogicalDiskInfo),
	                         [](Communication& com, std::chrono::milliseconds timeout) {
		                         return com.getLogicalDiskInfoSync(timeout) != nullptr;
	                         }));
	requests.push_back(Plain("component versions", CommandKey::Extended(sim::extended::GetComponentVersions),
	                         [](Communication& com, std::chrono::milliseconds timeout) {
		                         return com.getComponentVersionsSync(timeout).has_value();
	                         }));
	// The lambda ignores the time-out passed in, because getClientIDSync takes none. It is also
	// the one entry that reports an event on silence, so it is written out in full instead of
	// going through Plain.
	requests.push_back({"client id",
	                    CommandKey::Extended(sim::extended::ProtobufAPI),
	                    [](Communication& com, std::chrono::milliseconds) { return com.getClientIDSync().has_value(); },
	                    1,
	                    250ms,
	                    {{Type::NoDeviceResponse, Severity::Error}}});
	return requests;
}

TEST_F(SynchronousRequestTest, EveryRequestReturnsTheReply) {
	for (const auto& request : Requests()) {
		EXPECT_TRUE(request.run(*com, 2s)) << request.name;
		EXPECT_EQ(reports.taken(), std::vector<ReportedEvent>{}) << request.name;
	}
}

TEST_F(SynchronousRequestTest, EveryRequestTimesOutOnSilence) {
	constexpr auto Timeout = 150ms;
	for (const auto& request : Requests()) {
		device->setBehaviour(request.key, Behaviour::Silent());
		const auto start = Clock::now();
		EXPECT_FALSE(request.run(*com, Timeout)) << request.name;
		const auto elapsed = Clock::now() - start;
		// The client id entry is expected to take 250 ms whatever Timeout says, the others 150 ms.
		// The lower bound shows that the call really waited; the upper one only catches a call
		// that hangs.
		const auto expected = request.fixedTimeout.value_or(Timeout) * request.waits;
		EXPECT_GE(elapsed, expected) << request.name;
		EXPECT_LT(elapsed, expected + Slack) << request.name;
		EXPECT_EQ(reports.taken(), request.silentEvents) << request.name;
		// One command received means that a time-out does not trigger a second attempt.
		EXPECT_EQ(device->count(request.key), 1u) << request.name;
		device->clearReceived();
	}
}

TEST_F(SynchronousRequestTest, EveryRequestIgnoresAReplyOfTheWrongClass) {
	// The reply comes back on the status network, where it decodes as
	// something else entirely.
	for (const auto& request : Requests()) {
		device->setBehaviour(request.key, Behaviour::WrongNetwork());
		// The stray reply must not end the wait with a result, and the events are the same as for
		// no reply at all.
		EXPECT_FALSE(request.run(*com, 150ms)) << request.name;
		EXPECT_EQ(reports.taken(), request.silentEvents) << request.name;
	}
}

TEST_F(SynchronousRequestTest, RequestsThatMatchTheFilterButNotTheClass) {
	// These replies are built to get past the filter, so it is the check of the message class
	// after the wait that has to refuse them. Here the command matches, but the object is a plain
	// Main51Message.
	auto notSerial = std::make_shared<Main51Message>();
	notSerial->command = sim::command::RequestSerialNumber;
	answerWith(CommandKey::Of(sim::command::RequestSerialNumber), notSerial);
	EXPECT_EQ(com->getSerialNumberSync(1s), nullptr);

	auto raw = std::make_shared<RawMessage>();
	raw->network = Network(Network::NetID::READ_SETTINGS);
	answerWith(CommandKey::Of(sim::command::ReadSettings), raw);
	// The 9 is a marker: a failed read must leave the caller's vector as it was.
	std::vector<uint8_t> data = {9};
	EXPECT_FALSE(com->getSettingsSync(data, 1s));
	EXPECT_EQ(data, std::vector<uint8_t>{9});

	answerWith(CommandKey::Extended(sim::extended::ProtobufAPI), std::make_shared<Message>(Message::Type::ClientId));
	EXPECT_FALSE(com->getClientIDSync().has_value());

	// Three requests failed but only two events are expected, so one of the failures is reported
	// by its return value alone.
	EXPECT_EQ(reports.taken(), (std::vector<ReportedEvent>{{Type::Unknown, Severity::Error},
	                                                       {Type::UnexpectedResponse, Severity::Error}}));
}

TEST_F(SynchronousRequestTest, SettingsResultCodes) {
	const std::vector<uint8_t> image = sim::makeSettingsImage(Structure);
	const struct {
		uint8_t resultCode;
		bool succeeds;
		std::vector<ReportedEvent> events;
	} cases[] = {
	    {0, true, {}},
	    {7, true, {{Type::SettingsDefaultsUsed, Severity::Info}}},
	    {3, false, {{Type::SettingsReadError, Severity::Error}}},
	};
	// Code 7 still delivers the image and adds an Info event, so success cannot be judged by the
	// absence of events. Code 3 fails and must leave the 0xEE marker in place.
	for (const auto& c : cases) {
		device->updateProfile([&](sim::DeviceProfile& profile) {
			profile.settingsResult = c.resultCode;
			profile.settingsImage = image;
		});
		std::vector<uint8_t> data = {0xEE};
		EXPECT_EQ(com->getSettingsSync(data, 2s), c.succeeds) << int(c.resultCode);
		EXPECT_EQ(data, c.succeeds ? image : std::vector<uint8_t>{0xEE}) << int(c.resultCode);
		// Taking the events also has to remove them, or the event of code 7 would turn up again in
		// the case of code 3.
		EXPECT_EQ(reports.taken(), c.events) << int(c.resultCode);
	}
}

TEST_F(SynchronousRequestTest, SerialNumberReply) {
	device->updateProfile([](sim::DeviceProfile& profile) { profile.serial = "CY1234"; });
	const auto reply = com->getSerialNumberSync(2s);
	ASSERT_NE(reply, nullptr);
	EXPECT_EQ(reply->serial, "CY1234");
	// Another command byte is not the serial-number reply.
	device->setBehaviour(CommandKey::Of(sim::command::RequestSerialNumber), Behaviour::WrongCommandByte(0xA3));
	// The altered reply fails the filter, so this call runs into its time-out.
	EXPECT_EQ(com->getSerialNumberSync(150ms), nullptr);
}

TEST_F(SynchronousRequestTest, VersionsListTheMainVersionFirst) {
	device->updateProfile([](sim::DeviceProfile& profile) {
		profile.mainVersion = {3, 14};
		profile.secondaryVersions = {sim::AppVersion{1, 2}, std::nullopt, sim::AppVersion{5, 6}};
	});
	const auto versions = com->getVersionsSync(2s);
	ASSERT_TRUE(versions.has_value());
	// The secondary versions follow in the device's order, and one without a version keeps its
	// place as nullopt, so positions in the list stay meaningful.
	const std::vector<std::optional<DeviceAppVersion>> expected = {DeviceAppVersion{3, 14}, DeviceAppVersion{1, 2},
	                                                               std::nullopt, DeviceAppVersion{5, 6}};
	EXPECT_EQ(*versions, expected);
}

TEST_F(SynchronousRequestTest, VersionsWithoutASecondaryAnswerWaitForIt) {
	device->updateProfile([](sim::DeviceProfile& profile) { profile.mainVersion = {2, 1}; });
	// Reading the versions takes two exchanges, and only the first is essential. With the second
	// one silent, the call still succeeds and returns a list holding just the main version.
	device->setBehaviour(CommandKey::Of(sim::command::GetSecondaryVersion), Behaviour::Silent());
	constexpr auto Timeout = 150ms;
	const auto start = Clock::now();
	const auto versions = com->getVersionsSync(Timeout);
	const auto elapsed = Clock::now() - start;
	ASSERT_TRUE(versions.has_value());
	EXPECT_EQ(*versions, (std::vector<std::optional<DeviceAppVersion>>{DeviceAppVersion{2, 1}}));
	// The main reply ends the first wait early; the second runs out.
	EXPECT_GE(elapsed, Timeout);
	EXPECT_LT(elapsed, 2 * Timeout + Slack);
}

TEST_F(SynchronousRequestTest, VersionsRejectAFirstReplyOfTheWrongShape) {
	// The first reply must be a main version with a single entry. One message breaks the count,
	// the other the kind, and both make the call fail without an event.
	auto twoEntries = std::make_shared<VersionMessage>(false);
	twoEntries->versions = {DeviceAppVersion{1, 0}, DeviceAppVersion{2, 0}};
	auto secondaryFirst = std::make_shared<VersionMessage>(true);
	secondaryFirst->versions = {DeviceAppVersion{1, 0}};
	for (const auto& reply : {twoEntries, secondaryFirst}) {
		answerWith(CommandKey::Of(sim::command::GetMainVersion), reply);
		EXPECT_FALSE(com->getVersionsSync(1s).has_value()) << reply->isSecondary;
	}
	EXPECT_TRUE(reports.taken().empty());
}

TEST_F(SynchronousRequestTest, VersionsKeepTheListWhenTheSecondReplyIsAMainOne) {
	// A main version arriving in place of the secondary ones is dropped: 9.9 must not be appended,
	// and the 4.0 already read is still returned.
	auto mainAgain = std::make_shared<VersionMessage>(false);
	mainAgain->versions = {DeviceAppVersion{9, 9}};
	answerWith(CommandKey::Of(sim::command::GetSecondaryVersion), mainAgain);
	device->updateProfile([](sim::DeviceProfile& profile) { profile.mainVersion = {4, 0}; });
	const auto versions = com->getVersionsSync(1s);
	ASSERT_TRUE(versions.has_value());
	EXPECT_EQ(*versions, (std::vector<std::optional<DeviceAppVersion>>{DeviceAppVersion{4, 0}}));
}

TEST_F(SynchronousRequestTest, LogicalDiskAndComponentVersionReplies) {
	device->updateProfile([](sim::DeviceProfile& profile) {
		// Three of the four values are read back below: 1 as connected, 512 as replyWord2 and 1000
		// as replyWord10.
		profile.logicalDisk = {1, 512, 7, 1000};
		sim::ComponentVersionEntry entry;
		entry.identifier = 0x1234;
		profile.componentVersions = {entry, entry};
	});
	const auto disk = com->getLogicalDiskInfoSync(2s);
	ASSERT_NE(disk, nullptr);
	EXPECT_TRUE(disk->connected);
	EXPECT_EQ(disk->replyWord2, 512u);
	EXPECT_EQ(disk->replyWord10, 1000u);

	const auto components = com->getComponentVersionsSync(2s);
	ASSERT_TRUE(components.has_value());
	ASSERT_EQ(components->size(), 2u);
	// Looking at the second entry shows that the decoder moved on correctly past the first.
	EXPECT_EQ((*components)[1].identifier, 0x1234u);
}

TEST_F(SynchronousRequestTest, ClientIdReplies) {
	// An empty result has two meanings: the device has no id, or it did not answer. The return
	// value is the same for both, and only the NoDeviceResponse event of the silent case tells
	// them apart.
	const struct { std::optional<uint32_t> deviceId; } cases[] = {{77}, {std::nullopt}};
	for (const auto& c : cases) {
		device->updateProfile([&](sim::DeviceProfile& profile) { profile.clientId = c.deviceId; });
		EXPECT_EQ(com->getClientIDSync(), c.deviceId);
		// A reply without an id is an answer, not a failure.
		EXPECT_TRUE(reports.taken().empty());
	}
}

TEST_F(SynchronousRequestTest, WaitReturnsAtOnceWhenTheRequestIsNotSent) {
	std::atomic<int> sends{0};
	const auto start = Clock::now();
	// The time-out of 10 s is far above Slack, so the elapsed-time check below fails if the call
	// waits despite the false return.
	const auto reply = com->waitForMessageSync(
	    [&] {
		    sends++;
		    return false;
	    },
	    std::make_shared<MessageFilter>(), 10s);
	EXPECT_EQ(reply, nullptr);
	EXPECT_EQ(sends.load(), 1);
	EXPECT_LT(Clock::now() - start, Slack);
}

TEST_F(SynchronousRequestTest, WaitDiscardsAReplyWhenTheRequestIsReportedUnsent) {
	// The device answered although the sender said it failed: no result.
	const auto reply = com->waitForMessageSync(
	    [this] {
		    // The command really goes out, and the sender holds on until the device has received
		    // it, so a matching reply can arrive before false is returned.
		    com->sendCommand(Command::RequestSerialNumber);
		    device->waitFor(CommandKey::Of(sim::command::RequestSerialNumber), 5s);
		    return false;
	    },
	    std::make_shared<Main51MessageFilter>(Command::RequestSerialNumber), 1s);
	EXPECT_EQ(reply, nullptr);
}

TEST_F(SynchronousRequestTest, EmptyFilterMatchesNoInternalReply) {
	const auto send = [this] { return com->sendCommand(Command::RequestSerialNumber); };
	// A null filter lets nothing through, so this call waits its full 200 ms even though the
	// device answers. The filter made from 0xFF accepts the serial number reply without naming its
	// command.
	EXPECT_EQ(com->waitForMessageSync(send, nullptr, 200ms), nullptr);
	const auto reply =
	    com->waitForMessageSync(send, std::make_shared<Main51MessageFilter>(static_cast<Command>(0xFF)), 2s);
	EXPECT_NE(std::dynamic_pointer_cast<SerialNumberMessage>(reply), nullptr);
}

TEST_F(SynchronousRequestTest, WaitCatchesAReplyFasterThanTheSender) {
	// The reply is in the dispatch before sendRequest has even returned.
	auto fast = std::make_shared<Main51Message>();
	fast->command = 0x42;
	// Declared outside the lambda because the thread may still be running when the sender returns;
	// it has to be joined before it goes out of scope.
	std::thread early;
	const auto reply = com->waitForMessageSync(
	    [&] {
		    early = std::thread([&] { com->dispatchMessage(fast); });
		    // The pause gives the other thread time to dispatch while the sender is still busy.
		    // The callback must therefore be registered before sending, and an early match must be
		    // kept until the wait begins.
		    std::this_thread::sleep_for(50ms);
		    return true;
	    },
	    std::make_shared<Main51MessageFilter>(static_cast<Command>(0x42)), 2s);
	early.join();
	EXPECT_EQ(reply, fast);
}

TEST_F(SynchronousRequestTest, LaterMatchReplacesAnEarlierOne) {
	auto first = std::make_shared<Main51Message>();
	first->command = 0x42;
	auto second = std::make_shared<Main51Message>();
	second->command = 0x42;
	// Both are stored before the waiter ever waits.
	const auto reply = com->waitForMessageSync(
	    [&] {
		    // Both messages are dispatched on the thread that runs the sender. A non-recursive
		    // lock held during the send and taken again when a match is stored would deadlock
		    // here.
		    com->dispatchMessage(first);
		    com->dispatchMessage(second);
		    return true;
	    },
	    std::make_shared<Main51MessageFilter>(static_cast<Command>(0x42)), 2s);
	EXPECT_EQ(reply, second);
}

TEST_F(SynchronousRequestTest, ConcurrentCallersQueue) {
	// Silent requests each hold the object for their whole time-out, so the
	// sends of three callers lie at least one time-out apart.
	constexpr auto Timeout = 150ms;
	std::mutex sendsMutex;
	std::vector<Clock::time_point> sends;
	std::vector<std::thread> callers;
	for (int i = 0; i < 3; i++) {
		callers.emplace_back([&] {
			// The null filter matches nothing, so no caller finishes early. The second send can
			// come no sooner than 150 ms after the first, and the third no sooner than 300 ms.
			com->waitForMessageSync(
			    [&] {
				    std::lock_guard lock(sendsMutex);
				    sends.push_back(Clock::now());
				    return true;
			    },
			    nullptr, Timeout);
		});
	}
	for (auto& caller : callers)
		caller.join();
	ASSERT_EQ(sends.size(), 3u);
	std::sort(sends.begin(), sends.end());
	for (size_t i = 1; i < sends.size(); i++)
		EXPECT_GE(sends[i] - sends[i - 1], Timeout) << "callers " << i - 1 << " and " << i << " overlapped";
}

TEST_F(SynchronousRequestTest, ConcurrentCallersEachGetTheirReply) {
	constexpr int Callers = 4;
	constexpr int Each = 15;
	std::atomic<int> serials{0};
	std::atomic<int> versions{0};
	std::vector<std::thread> callers;
	for (int i = 0; i < Callers; i++) {
		// The index is captured by value because the loop changes it while the threads run. Even
		// callers ask for the serial number and odd ones for the versions, so replies of both
		// kinds are mixed.
		callers.emplace_back([&, i] {
			for (int n = 0; n < Each; n++) {
				if (i % 2 == 0) {
					if (com->getSerialNumberSync(5s))
						serials++;
				} else if (com->getVersionsSync(5s)) {
					versions++;
				}
			}
		});
	}
	for (auto& caller : callers)
		caller.join();
	// Two callers of each kind with 15 rounds give 30 results. The device must also have counted
	// exactly 30 serial number commands, so no request was lost or sent twice.
	EXPECT_EQ(serials.load(), Callers / 2 * Each);
	EXPECT_EQ(versions.load(), Callers / 2 * Each);
	EXPECT_EQ(device->count(CommandKey::Of(sim::command::RequestSerialNumber)), size_t(Callers / 2 * Each));
}

} // namespace
} // namespace velnor::testing
