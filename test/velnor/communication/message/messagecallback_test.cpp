/*
 * Checks how a callback ties a filter to a function: the function runs and true is returned when
 * the filter accepts the message, otherwise nothing is called. The fixture's function stores what
 * it receives, so the tests can count calls and compare pointers. Much depends on how the filter
 * is handed over, since a filter passed by value loses its subclass part and a shared one keeps
 * it.
 */
#include "velnor/communication/message/extendedresponsefilter.h"
#include "velnor/communication/message/extendedresponsemessage.h"
#include "velnor/communication/message/message.h"
#include "velnor/communication/message/messagecallback.h"
#include "velnor/communication/message/messagefilter.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace velnor;
using NetID = Network::NetID;

namespace {

std::shared_ptr<Message> FrameOn(NetID netid) {
	auto frame = std::make_shared<Frame>();
	frame->network = Network(netid);
	return frame;
}

// The command is cast from a plain number, so tests can use values without needing a named
// enumerator.
std::shared_ptr<Message> ExtendedResponse(uint16_t command) {
	auto response = std::make_shared<ExtendedResponseMessage>();
	response->command = static_cast<ExtendedCommand>(command);
	return response;
}

class MessageCallbackTest : public testing::Test {
protected:
	MessageCallback::Function record() {
		// The lambda holds a plain pointer to the fixture, so a callback made from it must not
		// outlive the test. The callbacks here are locals of the test bodies.
		return [this](std::shared_ptr<Message> message) { received.push_back(std::move(message)); };
	}

	std::vector<std::shared_ptr<Message>> received;
};

} // namespace

// An empty function is refused on construction in each of the three argument forms, not at the
// first matching message.
TEST_F(MessageCallbackTest, EmptyFunctionIsRefused) {
	EXPECT_THROW(MessageCallback(MessageFilter(), MessageCallback::Function()), std::bad_function_call);
	EXPECT_THROW(MessageCallback(MessageCallback::Function(), std::make_shared<MessageFilter>()),
	             std::bad_function_call);
	EXPECT_THROW(MessageCallback(std::make_shared<MessageFilter>(), MessageCallback::Function()),
	             std::bad_function_call);
}

TEST_F(MessageCallbackTest, CallsOnlyOnMatch) {
	const MessageCallback callback(MessageFilter(NetID::DWCAN_01), record());

	EXPECT_FALSE(callback.callIfMatch(FrameOn(NetID::DWCAN_02)));
	EXPECT_TRUE(received.empty());

	const auto frame = FrameOn(NetID::DWCAN_01);
	EXPECT_TRUE(callback.callIfMatch(frame));
	ASSERT_EQ(received.size(), 1u);
	EXPECT_EQ(received[0], frame);

	EXPECT_FALSE(callback.callIfMatch(nullptr));
	EXPECT_EQ(received.size(), 1u);
}

// Copying into a MessageFilter slices off the command test. The message type set by the subclass
// constructor lives in the base and remains, so a response to command 0x10 passes a filter that
// was made for 0x41.
TEST_F(MessageCallbackTest, FilterByValueKeepsTheBaseTestOnly) {
	const ExtendedResponseFilter filter(static_cast<ExtendedCommand>(0x41));
	const MessageCallback callback(filter, record());

	EXPECT_EQ(typeid(*callback.getFilter()), typeid(MessageFilter));
	EXPECT_TRUE(callback.callIfMatch(ExtendedResponse(0x10)));
	EXPECT_EQ(received.size(), 1u);
}

TEST_F(MessageCallbackTest, SharedFilterKeepsTheSubclassTest) {
	const auto filter = std::make_shared<ExtendedResponseFilter>(static_cast<ExtendedCommand>(0x41));
	const MessageCallback callback(record(), filter);

	EXPECT_EQ(callback.getFilter(), filter);
	EXPECT_FALSE(callback.callIfMatch(ExtendedResponse(0x10)));
	EXPECT_TRUE(callback.callIfMatch(ExtendedResponse(0x41)));
	EXPECT_EQ(received.size(), 1u);

	// The stored function is the one given.
	callback.getCallback()(FrameOn(NetID::DWCAN_01));
	// The direct call went past the filter: a CAN frame is no extended response, yet it was
	// recorded.
	EXPECT_EQ(received.size(), 2u);
}

// A null filter pointer is replaced by a default MessageFilter, which lets the CAN frame through
// and holds back the internal reset status.
TEST_F(MessageCallbackTest, NullSharedFilterActsAsDefault) {
	const MessageCallback callback(record(), std::shared_ptr<MessageFilter>());

	ASSERT_NE(callback.getFilter(), nullptr);
	EXPECT_TRUE(callback.callIfMatch(FrameOn(NetID::DWCAN_01)));
	EXPECT_FALSE(callback.callIfMatch(std::make_shared<Message>(Message::Type::ResetStatus)));
	EXPECT_EQ(received.size(), 1u);
}
