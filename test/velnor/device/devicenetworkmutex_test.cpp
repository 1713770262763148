/*
 * Locks, unlocks and queries network mutexes, which travel as protobuf requests to a simulated
 * device. A capable model with a client id takes a shared lock by itself when it goes online and
 * releases it when it goes offline. The tests parse the received requests to see what was asked,
 * and count the registered callbacks to see what a lock leaves behind. Replies are steered by the
 * return code in the device profile, by a behaviour or by a handler, and these settings last until
 * a test changes them.
 */
#include "test/velnor/device/onlinedevice.h"
#include "velnor/communication/message/canmessage.h"

#include <string>

namespace velnor::test {
namespace {

using namespace std::chrono_literals;
using NetID = Network::NetID;
using sim::CommandKey;

const CommandKey protobufRequest = CommandKey::Extended(sim::extended::ProtobufAPI);

class DeviceNetworkMutexTest : public OnlineDeviceTest {
protected:
	std::shared_ptr<TestModel> sharedDevice(bool online = true) {
		TestModelOptions options;
		options.txNetworks = {NetID::DWCAN_01, NetID::LIN_01};
		auto device = openDevice(options);
		// Has to be set before goOnline, which is where the shared lock is requested.
		device->networkMutexCapable = true;
		// The internal handler's only: the heartbeat has none of its own.
		EXPECT_EQ(callbackCount(*device), 1u);
		// With false a test can call goOnline itself and look at its effects.
		if (online) {
			EXPECT_TRUE(device->goOnline());
		}
		return device;
	}

	// The NetworkMutex bodies the device was sent, as it read them.
	std::vector<sim::proto::NetworkMutexFields> mutexRequests() {
		std::vector<sim::proto::NetworkMutexFields> requests;
		// Goes through what arrived since the last clearReceived, oldest first. Requests that are
		// not about mutexes or do not parse are skipped, so a malformed one shows up as a missing
		// entry.
		for (const auto& message : simulated->received()) {
			if (CommandKey::For(message) != protobufRequest)
				continue;
			const auto request = sim::proto::parseRequest(message.payload);
			if (request && request->protoId == sim::proto::ProtoIdNetworkMutex)
				if (const auto fields = sim::proto::parseNetworkMutex(request->body))
					requests.push_back(*fields);
		}
		return requests;
	}

	static size_t callbackCount(TestModel& device) {
		// Callbacks can be used from another thread while the device is open, so the size is read
		// under their mutex.
		std::lock_guard lock(device.com->callbackMutex);
		return device.com->callbacks.size();
	}

	// Does nothing but is not empty, which matters: the lock calls treat an empty function as no
	// callback.
	static MessageCallback::Function ignore() {
		return [](std::shared_ptr<Message>) {};
	}
};

TEST_F(DeviceNetworkMutexTest, AModelWithoutMutexesSendsNothing) {
	auto device = onlineDevice();
	// Set by hand so that the missing capability is the reason for the refusals. A capable model
	// without an id reports RequiredParameterNull instead.
	device->setClientId(1);
	EXPECT_FALSE(device->lockNetworks({NetID::DWCAN_01}, 0, 0, NetworkMutexType::Shared, ignore()));
	EXPECT_EQ(lastError(), APIEvent::Type::NotSupported);
	EXPECT_FALSE(device->unlockNetworks({NetID::DWCAN_01}));
	EXPECT_EQ(lastError(), APIEvent::Type::NotSupported);
	EXPECT_FALSE(device->getNetworkMutexStatus(NetID::DWCAN_01));
	EXPECT_EQ(lastError(), APIEvent::Type::NotSupported);
	EXPECT_FALSE(device->lockAllNetworks(0, 0, NetworkMutexType::Shared, ignore()));
	EXPECT_EQ(lastError(), APIEvent::Type::NotSupported);
	EXPECT_FALSE(device->unlockAllNetworks());
	EXPECT_EQ(lastError(), APIEvent::Type::NotSupported);
	std::this_thread::sleep_for(50ms);
	EXPECT_EQ(simulated->count(protobufRequest), 0u);
	device->setClientId(std::nullopt);
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceNetworkMutexTest, OnlineHoldsASharedLockOnTheTransmitNetworks) {
	auto device = sharedDevice(false);
	ASSERT_TRUE(device->goOnline());
	EXPECT_EQ(device->transmitClientId(), std::optional<uint32_t>(1));
	const auto requests = mutexRequests();
	ASSERT_EQ(requests.size(), 1u);
	// 1 and 16 are the two networks from the options. 0 is ARVEX, which the model has without
	// being told.
	EXPECT_EQ(requests[0].networks, (std::vector<uint16_t>{0, 1, 16}));
	EXPECT_EQ(requests[0].clientId, std::optional<uint32_t>(1));
	EXPECT_EQ(requests[0].type, std::optional<uint32_t>(0));
	EXPECT_EQ(requests[0].priority, std::optional<uint32_t>(0xFFFFFFFF));
	EXPECT_EQ(requests[0].ttl, std::optional<uint32_t>(0xFFFFFFFF));
	ASSERT_TRUE(device->networkMutexCallbackId);
	// The acquired event names the networks; the first of them is noted.
	ASSERT_TRUE(eventually([&] { return !device->getLockedNetworks().empty(); }));
	EXPECT_EQ(device->getLockedNetworks(), std::unordered_set<NetID>{NetID::ARVEX});

	// With the client id, frames go out as transmit-message records.
	auto frame = std::make_shared<CANMessage>();
	frame->network = Network(NetID::DWCAN_01);
	ASSERT_TRUE(device->transmit(frame));
	ASSERT_TRUE(simulated->transmitted().waitForFrames(1, 2s));
	EXPECT_TRUE(simulated->transmitted().frames()[0].asTransmitMessage);

	// Leaves the requests made by goOffline as the ones found below.
	simulated->clearReceived();
	const size_t callbacks = callbackCount(*device);
	ASSERT_TRUE(device->goOffline());
	const auto releases = mutexRequests();
	ASSERT_EQ(releases.size(), 1u);
	// The lock named its networks one by one, but a single global release gives them back.
	EXPECT_TRUE(releases[0].global);
	EXPECT_TRUE(releases[0].release);
	EXPECT_EQ(releases[0].clientId, std::optional<uint32_t>(1));
	EXPECT_FALSE(device->transmitClientId());
	EXPECT_FALSE(device->networkMutexCallbackId);
	// The callback that goOnline registered for the lock is gone again. A count that stayed the
	// same would mean one more left behind with every trip online.
	EXPECT_EQ(callbackCount(*device), callbacks - 1);
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceNetworkMutexTest, WithoutAClientIdOnlyTheStatusIsAsked) {
	// Changed before the device is opened and brought online, so that it does not get an id on the
	// way.
	simulated->updateProfile([](sim::DeviceProfile& profile) { profile.clientId = std::nullopt; });
	auto device = sharedDevice();
	EXPECT_FALSE(device->transmitClientId());
	// Going online still succeeded without an id. It just skips the lock.
	EXPECT_TRUE(mutexRequests().empty());
	EXPECT_FALSE(device->lockNetworks({NetID::DWCAN_01}, 0, 0, NetworkMutexType::Shared, ignore()));
	EXPECT_EQ(lastError(), APIEvent::Type::RequiredParameterNull);
	EXPECT_FALSE(device->unlockAllNetworks());
	EXPECT_EQ(lastError(), APIEvent::Type::RequiredParameterNull);

	// Reading the state needs no client id, unlike locking and unlocking.
	const auto status = device->getNetworkMutexStatus(NetID::DWCAN_01);
	ASSERT_TRUE(status);
	EXPECT_EQ(status->networks, std::set<NetID>{NetID::DWCAN_01});
	EXPECT_FALSE(status->clientId);
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceNetworkMutexTest, LockOutcomes) {
	struct Case {
		std::string name;
		int32_t returnCode;
		bool answered;
		bool withCallback;
		// Whether an id comes back. It is the id of the callback, so an accepted lock without a
		// callback returns none.
		bool locked;
		APIEvent::Type error;
	};
	// A lock treats -4 as success, because the networks are already held. A refusal by the device
	// sets no error, so the caller learns of it from the empty result alone. A missing answer does
	// set one.
	const std::vector<Case> cases = {
	    {"accepted", 0, true, true, true, APIEvent::Type::NoErrorFound},
	    {"already held", -4, true, true, true, APIEvent::Type::NoErrorFound},
	    {"refused", -1, true, true, false, APIEvent::Type::NoErrorFound},
	    {"no answer", 0, false, true, false, APIEvent::Type::NoDeviceResponse},
	    {"accepted, no callback", 0, true, false, false, APIEvent::Type::NoErrorFound},
	};
	auto device = sharedDevice();
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		simulated->updateProfile([&](sim::DeviceProfile& profile) { profile.mutexReturnCode = c.returnCode; });
		simulated->setBehaviour(protobufRequest, c.answered ? sim::Behaviour::Normal() : sim::Behaviour::Silent());
		// Counted anew for each row, so the comparison below shows what this one call added.
		const size_t callbacks = callbackCount(*device);
		const auto start = std::chrono::steady_clock::now();
		const auto id = device->lockNetworks({NetID::DWCAN_01}, 1, 2, NetworkMutexType::TxExclusive,
		                                     c.withCallback ? ignore() : MessageCallback::Function{});
		EXPECT_EQ(id.has_value(), c.locked);
		EXPECT_EQ(lastError(), c.error);
		// A lock that failed leaves no callback behind.
		EXPECT_EQ(callbackCount(*device), callbacks + (c.locked ? 1 : 0));

		if (!c.answered) {
			// Bounds the wait for the missing answer.
			EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
		}
		// After a successful lock the callback stays registered until the caller removes it by its
		// id.
		if (id)
			device->com->removeMessageCallback(*id);
	}
	simulated->clearBehaviours();
	simulated->updateProfile([](sim::DeviceProfile& profile) { profile.mutexReturnCode = 0; });
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceNetworkMutexTest, UnlockOutcomes) {
	auto device = sharedDevice();
	EXPECT_TRUE(device->unlockNetworks({NetID::DWCAN_01}));
	// The same -4 that a lock accepts is a failure for an unlock.
	simulated->updateProfile([](sim::DeviceProfile& profile) { profile.mutexReturnCode = -4; });
	EXPECT_FALSE(device->unlockNetworks({NetID::DWCAN_01}));
	EXPECT_FALSE(device->unlockAllNetworks());
	simulated->updateProfile([](sim::DeviceProfile& profile) { profile.mutexReturnCode = 0; });
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceNetworkMutexTest, LockAllNeedsACallbackAndDeliversTheEvents) {
	auto device = sharedDevice();
	// Drops the shared lock request from going online, so that the count below must be zero.
	simulated->clearReceived();
	// An empty callback is an error here and nothing is sent, whereas lockNetworks reports no
	// error for one.
	EXPECT_FALSE(device->lockAllNetworks(0, 0, NetworkMutexType::Shared, MessageCallback::Function{}));
	EXPECT_EQ(lastError(), APIEvent::Type::RequiredParameterNull);
	std::this_thread::sleep_for(50ms);
	EXPECT_EQ(simulated->count(protobufRequest), 0u);

	// Atomic, because the callback runs on another thread than the check below.
	std::atomic<int> events{0};
	const auto id = device->lockAllNetworks(0, 0, NetworkMutexType::Shared, [&](std::shared_ptr<Message> message) {
		if (std::dynamic_pointer_cast<NetworkMutexMessage>(message))
			events++;
	});
	ASSERT_TRUE(id);
	ASSERT_TRUE(mutexRequests().back().global);
	EXPECT_TRUE(eventually([&] { return events > 0; }));
	// The callback refers to the local counter, so it has to be removed before the test returns.
	device->com->removeMessageCallback(*id);
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceNetworkMutexTest, TheStatusIsTheAnswerThatNamesTheNetwork) {
	auto device = sharedDevice();
	// Another network's mutex event comes before or after the answer; the answer is taken either way.
	for (const bool answerFirst : {false, true}) {
		SCOPED_TRACE(answerFirst ? "answer first" : "another network's event first");
		// Takes over the answers to protobuf requests. Both messages are well-formed mutex
		// replies, so they can be told apart by the network they name.
		simulated->setHandler(protobufRequest, [answerFirst](const sim::HostMessage&) {
			sim::proto::NetworkMutexFields other;
			other.networks = {42};
			other.event = 4;
			sim::proto::NetworkMutexFields asked;
			asked.networks = {1};
			// Differs from the device's own id 1 and is absent from the other message, so a status
			// with 3 can only stem from this answer.
			asked.clientId = 3;
			const sim::DeviceReply event{sim::netid::ExtendedCommand, sim::proto::networkMutexReply(other)};
			const sim::DeviceReply answer{sim::netid::ExtendedCommand, sim::proto::networkMutexReply(asked)};
			return answerFirst ? std::vector<sim::DeviceReply>{answer, event}
			                   : std::vector<sim::DeviceReply>{event, answer};
		});
		const auto status = device->getNetworkMutexStatus(NetID::DWCAN_01);
		ASSERT_TRUE(status);
		EXPECT_EQ(status->networks, std::set<NetID>{NetID::DWCAN_01});
		EXPECT_EQ(status->clientId, std::optional<uint32_t>(3));
	}

	// An empty list means that the device stays silent. The query must then give up within the
	// bound checked below.
	simulated->setHandler(protobufRequest, [](const sim::HostMessage&) { return std::vector<sim::DeviceReply>{}; });
	const auto start = std::chrono::steady_clock::now();
	EXPECT_FALSE(device->getNetworkMutexStatus(NetID::DWCAN_01));
	EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
	// The silent handler is still set, so closing must succeed without an answer to a protobuf
	// request.
	EXPECT_TRUE(device->close());
}

} // namespace
} // namespace velnor::test
