/*
 * Sends live data requests to a simulated device and checks the bytes sent, the values that come
 * back and the error reported. A request succeeds or fails by the status the device answers with,
 * which the tests shape through the device profile or through a behaviour set on liveDataRequest.
 * LiveDataModel has the support switched on, while openDevice() gives a model without it for
 * comparison. Value records come from a thread started by streamValues, so they mix with the
 * status replies as they would on a busy link.
 */
#include "test/doubles/simlivedata.h"
#include "test/doubles/simreplies.h"
#include "test/velnor/device/onlinedevice.h"
#include "velnor/communication/message/livedatamessage.h"
#include "velnor/communication/message/livedatautil.h"

#include <functional>
#include <string>

namespace velnor::test {
namespace {

using namespace std::chrono_literals;
using sim::CommandKey;
using Messages = std::vector<std::shared_ptr<Message>>;

const CommandKey liveDataRequest = CommandKey::Extended(sim::extended::LiveData);

class LiveDataModel : public TestModel {
public:
	using TestModel::TestModel;
	// Without this, opening sends no clear request and the live data calls end in
	// LiveDataNotSupported.
	bool supportsLiveData() const override { return true; }
};

// Fills the signal with consecutive bytes from first on, so the same argument gives an equal
// signal. The set-value test relies on that to look up its results.
std::shared_ptr<LiveDataSignal> Signal(uint8_t first) {
	auto signal = std::make_shared<LiveDataSignal>();
	for (size_t i = 0; i < signal->bytes.size(); i++)
		signal->bytes[i] = uint8_t(first + i);
	return signal;
}

std::shared_ptr<LiveDataCommandMessage> Subscription(size_t signals) {
	auto message = std::make_shared<LiveDataCommandMessage>();
	message->command = LiveDataCommand::Subscribe;
	// The start byte wraps at 256, so signal 16 has the same bytes as signal 0. A subscription of
	// 20 therefore repeats its first four signals, and the device is expected to take it.
	for (size_t i = 0; i < signals; i++)
		message->signals.push_back(Signal(uint8_t(16 * i)));
	return message;
}

class DeviceLiveDataTest : public OnlineDeviceTest {
protected:
	std::shared_ptr<LiveDataModel> liveDataDevice() {
		auto device = std::make_shared<LiveDataModel>(teskdevice_t(makeFoundDevice(serial), DeviceType::ArvexKIRO3),
		                                              simulatedDriverFactory(simulated));
		// EXPECT, because an ASSERT cannot be used in a function that returns a value.
		EXPECT_TRUE(device->open());
		return device;
	}

	void answerWith(uint32_t status) {
		// Stays in force until it is changed, so a test that needs success again has to set 0.
		simulated->updateProfile([status](sim::DeviceProfile& profile) { profile.liveDataStatus = status; });
	}

	// Value records of every subscription, every few milliseconds, until
	// the returned stop is called.
	std::function<void()> streamValues(int64_t value) {
		// The flag and the thread are held by shared pointers because std::function needs a
		// callable it can copy, and a std::thread cannot be copied. The returned stop must be
		// called exactly once: a second join would throw.
		auto stop = std::make_shared<std::atomic<bool>>(false);
		auto thread = std::make_shared<std::thread>([this, stop, value] {
			while (!*stop) {
				simulated->sendLiveDataValues(value);
				std::this_thread::sleep_for(5ms);
			}
		});
		return [stop, thread] {
			*stop = true;
			// Once this returns, the thread sends no further record and no longer uses the
			// fixture.
			thread->join();
		};
	}

	static std::vector<std::shared_ptr<LiveDataValueMessage>> valuesIn(const Messages& messages) {
		std::vector<std::shared_ptr<LiveDataValueMessage>> values;
		// Other kinds of message are skipped, and the order of arrival is kept.
		for (const auto& message : messages)
			if (auto value = std::dynamic_pointer_cast<LiveDataValueMessage>(message))
				values.push_back(value);
		return values;
	}
};

TEST_F(DeviceLiveDataTest, OpenClearsEverySubscriptionOfAModelWithLiveData) {
	// Cleared before the device exists, because the request under test is sent while it opens.
	simulated->clearReceived();
	auto device = liveDataDevice();
	const auto request = simulated->waitFor(liveDataRequest, 1s);
	ASSERT_TRUE(request);
	EXPECT_EQ(request->payload, (std::vector<uint8_t>{1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}));
	EXPECT_TRUE(device->close());

	// A model without live data sends nothing of it.
	simulated->clearReceived();
	auto plain = openDevice();
	EXPECT_EQ(simulated->count(liveDataRequest), 0u);
	EXPECT_TRUE(plain->close());
}

TEST_F(DeviceLiveDataTest, ValuesArriveWhileSubscribedAndStopAfterUnsubscribing) {
	auto device = liveDataDevice();
	ASSERT_TRUE(device->goOnline());
	// Values are fetched with getMessages below, and the filter keeps the polling to live data.
	ASSERT_TRUE(device->enableMessagePolling(MessageFilter(Message::Type::LiveData)));
	const auto subscription = Subscription(2);
	ASSERT_TRUE(device->subscribeLiveData(subscription));
	// The subscribe call writes the handle it took into the message. Zero stands for no handle and
	// is refused by unsubscribeLiveData.
	ASSERT_NE(subscription->handle, 0u);

	const auto value = LiveDataUtil::liveDataDoubleToValue(1.5);
	ASSERT_TRUE(value);
	auto stopStreaming = streamValues(value->value);
	Messages taken;
	std::vector<std::shared_ptr<LiveDataValueMessage>> values;
	// A batch may be empty or hold no value record, so polling goes on until one arrives, for
	// about ten seconds at most.
	for (int i = 0; i < 100 && values.empty(); i++) {
		ASSERT_TRUE(device->getMessages(taken, 0, 100ms));
		values = valuesIn(taken);
	}
	ASSERT_FALSE(values.empty());
	EXPECT_EQ(values[0]->handle, subscription->handle);
	ASSERT_EQ(values[0]->values.size(), 2u);
	// 1.5 has an exact form both as a double and as a live data value, so comparing for equality
	// is sound.
	EXPECT_EQ(LiveDataUtil::liveDataValueToDouble(*values[0]->values[1]), 1.5);

	ASSERT_TRUE(device->unsubscribeLiveData(subscription->handle));
	// What was on its way before the unsubscribe is taken, then nothing comes.
	std::this_thread::sleep_for(50ms);
	device->getMessages();
	// The streaming thread is still running here. The silence therefore comes from the
	// subscription being gone, not from a sender that has stopped.
	std::this_thread::sleep_for(100ms);
	ASSERT_TRUE(device->getMessages(taken, 0, 0ms));
	EXPECT_TRUE(valuesIn(taken).empty());
	stopStreaming();
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceLiveDataTest, ASetRequestIsConfirmedByItsStatusWhileValuesStream) {
	auto device = liveDataDevice();
	// Needed for the stream: sendLiveDataValues sends records for existing subscriptions.
	ASSERT_TRUE(device->subscribeLiveData(Subscription(1)));
	auto stopStreaming = streamValues(7);
	// Lets the stream get going, so that value records surround the first set request too.
	std::this_thread::sleep_for(30ms);

	auto set = std::make_shared<LiveDataSetValueMessage>();
	set->command = LiveDataCommand::SetValue;
	set->signals = {Signal(0x40), Signal(0x50)};
	for (const double number : {2.25, -3.0}) {
		const auto value = LiveDataUtil::liveDataDoubleToValue(number);
		ASSERT_TRUE(value);
		set->values.push_back(std::make_shared<LiveDataValue>(*value));
	}
	// Repeated to give value records several chances to arrive between a request and its status.
	for (int round = 0; round < 5; round++)
		EXPECT_TRUE(device->setValueLiveData(set));
	stopStreaming();
	const auto setValues = simulated->liveDataSetValues();
	// Five rounds leave two entries, since the device keeps one value for a given signal.
	ASSERT_EQ(setValues.size(), 2u);
	// Values are fixed point with 32 fraction bits: 2.25 times 2^32 is 0x240000000, and -3.0
	// becomes -0x300000000.
	EXPECT_EQ(setValues.at(Signal(0x40)->bytes), int64_t(0x240000000));
	EXPECT_EQ(setValues.at(Signal(0x50)->bytes), -int64_t(0x300000000));
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceLiveDataTest, TheDevicesStatusDecides) {
	struct Case {
		std::string name;
		uint32_t status;
		APIEvent::Type subscribeError;
		APIEvent::Type unsubscribeError;
	};
	// Subscribing tells the statuses apart, while unsubscribing and clearing report a plain
	// failure for each of these. Status 9 counts as no response when subscribing, although the
	// device did answer.
	const std::vector<Case> cases = {
	    {"failure", 1, APIEvent::Type::LiveDataCommandFailed, APIEvent::Type::LiveDataCommandFailed},
	    {"invalid handle", 2, APIEvent::Type::LiveDataInvalidHandle, APIEvent::Type::LiveDataCommandFailed},
	    {"invalid handle too", 3, APIEvent::Type::LiveDataInvalidHandle, APIEvent::Type::LiveDataCommandFailed},
	    {"too many signals", 4, APIEvent::Type::LiveDataMaxSignalsReached, APIEvent::Type::LiveDataCommandFailed},
	    {"a status without a meaning", 9, APIEvent::Type::LiveDataNoDeviceResponse,
	     APIEvent::Type::LiveDataCommandFailed},
	};
	auto device = liveDataDevice();
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		answerWith(c.status);
		const auto subscription = Subscription(1);
		EXPECT_FALSE(device->subscribeLiveData(subscription));
		EXPECT_EQ(lastError(), c.subscribeError);
		// The handle taken for the request stays with the message.
		EXPECT_NE(subscription->handle, 0u);
		// The handle of the refused subscription is not zero, so this request passes the argument
		// check and reaches the device.
		EXPECT_FALSE(device->unsubscribeLiveData(subscription->handle));
		EXPECT_EQ(lastError(), c.unsubscribeError);
		EXPECT_FALSE(device->clearAllLiveData());
		EXPECT_EQ(lastError(), c.unsubscribeError);
	}
	// Back to success, so that the silence alone can make the next call fail.
	answerWith(0);
	simulated->setBehaviour(liveDataRequest, sim::Behaviour::Silent());
	const auto start = std::chrono::steady_clock::now();
	EXPECT_FALSE(device->clearAllLiveData());
	EXPECT_EQ(lastError(), APIEvent::Type::LiveDataNoDeviceResponse);
	// Bounds the wait for an answer that does not come.
	EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
	simulated->clearBehaviours();
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceLiveDataTest, TheStatusOfAnotherCommandIsNoAnswer) {
	struct Case {
		const char* name;
		uint32_t answered; // the command the device's status names instead
		std::function<bool(Device&)> request;
	};
	const Case cases[] = {
	    {"subscribe", sim::LiveDataTable::Unsubscribe, [](Device& d) { return d.subscribeLiveData(Subscription(1)); }},
	    {"unsubscribe", sim::LiveDataTable::Subscribe, [](Device& d) { return d.unsubscribeLiveData(7); }},
	    {"clear all", sim::LiveDataTable::SetValue, [](Device& d) { return d.clearAllLiveData(); }},
	    {"set value", sim::LiveDataTable::ClearAll,
	     [](Device& d) {
		     auto set = std::make_shared<LiveDataSetValueMessage>();
		     set->command = LiveDataCommand::SetValue;
		     set->signals = {Signal(0x40)};
		     // One value for the one signal. With unequal counts the request would be refused
		     // before it is sent and would not meet the wrong answer.
		     set->values = {std::make_shared<LiveDataValue>()};
		     return d.setValueLiveData(set);
	     }},
	};
	auto device = liveDataDevice();
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// A failure status, so that taking it for the answer would report the failure instead.
		sim::Behaviour otherStatus;
		// Replaces the payload of the device's normal reply. The command is copied into the
		// lambda, which runs later, when the request is being answered.
		otherStatus.mutate = [answered = c.answered](sim::DeviceReply& reply) {
			reply.payload = sim::liveDataResultReply(0, answered, 1);
		};
		simulated->setBehaviour(liveDataRequest, otherStatus);
		EXPECT_FALSE(c.request(*device));
		EXPECT_EQ(lastError(), APIEvent::Type::LiveDataNoDeviceResponse);
	}
	simulated->clearBehaviours();
	EXPECT_TRUE(device->close());
}

TEST_F(DeviceLiveDataTest, RequestsTheDeviceCannotTakeAreNotSent) {
	auto device = liveDataDevice();
	// Drops the clear request sent by open, so the count below can be expected to be zero.
	simulated->clearReceived();
	// One above the limit. The 20 signals subscribed further down are accepted, which pins the
	// limit from both sides.
	EXPECT_FALSE(device->subscribeLiveData(Subscription(21)));
	EXPECT_EQ(lastError(), APIEvent::Type::LiveDataInvalidArgument);
	EXPECT_FALSE(device->subscribeLiveData(Subscription(0)));
	EXPECT_EQ(lastError(), APIEvent::Type::LiveDataInvalidArgument);
	EXPECT_FALSE(device->subscribeLiveData(nullptr));
	EXPECT_EQ(lastError(), APIEvent::Type::RequiredParameterNull);
	EXPECT_FALSE(device->unsubscribeLiveData(0));
	EXPECT_EQ(lastError(), APIEvent::Type::RequiredParameterNull);
	auto set = std::make_shared<LiveDataSetValueMessage>();
	set->command = LiveDataCommand::SetValue;
	// One signal and no value: the counts differ, which is an invalid argument.
	set->signals = {Signal(1)};
	EXPECT_FALSE(device->setValueLiveData(set));
	EXPECT_EQ(lastError(), APIEvent::Type::LiveDataInvalidArgument);
	// Now the counts match, and the null value is found when the request is encoded, hence the
	// different error.
	set->values = {nullptr};
	EXPECT_FALSE(device->setValueLiveData(set));
	EXPECT_EQ(lastError(), APIEvent::Type::LiveDataEncoderError);
	// One wait covers the refused calls above, since a request from one of them would show up in
	// the count.
	std::this_thread::sleep_for(50ms);
	EXPECT_EQ(simulated->count(liveDataRequest), 0u);
	EXPECT_TRUE(device->subscribeLiveData(Subscription(20)));

	ASSERT_TRUE(device->close());
	// This model supports live data, so being closed is the reason here. The next device is open
	// and lacks the support.
	EXPECT_FALSE(device->clearAllLiveData());
	EXPECT_EQ(lastError(), APIEvent::Type::DeviceCurrentlyClosed);
	auto plain = openDevice();
	EXPECT_FALSE(plain->clearAllLiveData());
	EXPECT_EQ(lastError(), APIEvent::Type::LiveDataNotSupported);
	EXPECT_TRUE(plain->close());
}

} // namespace
} // namespace velnor::test
