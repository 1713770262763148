/*
 * Pins which messages a Main51MessageFilter accepts: a Main51Message, or an object of a class
 * derived from it, whose command equals the filter's, with 0xFF accepting any command. Small
 * helpers build the candidates, a table runs them through match, and a second test repeats the
 * check through a MessageFilter pointer.
 */
#include "velnor/communication/main51messagefilter.h"
#include "velnor/communication/message/main51message.h"
#include "velnor/communication/message/serialnumbermessage.h"
#include "velnor/communication/message/versionmessage.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

std::shared_ptr<Message> Main51Reply(uint8_t command) {
	auto reply = std::make_shared<Main51Message>();
	reply->command = command;
	return reply;
}

std::shared_ptr<Message> SerialReply() {
	auto reply = std::make_shared<SerialNumberMessage>();
	reply->command = 0xA1;
	return reply;
}

// The network and the first data byte are those of a wanted reply, but the object is not a
// Main51Message, so match has to refuse it.
std::shared_ptr<Message> RawOnMain51() {
	auto raw = std::make_shared<RawMessage>();
	raw->network = Network(Network::NetID::MAIN51);
	raw->data = {0xA1};
	return raw;
}

struct Case {
	const char* name;
	uint8_t filterCommand;
	std::shared_ptr<Message> message;
	bool matches;
};

TEST(Main51MessageFilter, MatchesByClassAndCommandByte) {
	const Case cases[] = {
	    {"any command, Main51", 0xFF, Main51Reply(0xA3), true},
	    {"any command, subclass", 0xFF, SerialReply(), true},
	    {"same command", 0xA1, Main51Reply(0xA1), true},
	    {"same command, subclass", 0xA1, SerialReply(), true},
	    {"other command", 0xA1, Main51Reply(0xA3), false},
	    {"raw message on MAIN51", 0xA1, RawOnMain51(), false},
	    {"another class", 0xFF, std::make_shared<VersionMessage>(false), false},
	    {"no message", 0xFF, nullptr, false},
	};
	for (const auto& c : cases) {
		// The cast lets a row pass 0xFF, with which a reply of command 0xA3 matches.
		const Main51MessageFilter filter(static_cast<Command>(c.filterCommand));
		EXPECT_EQ(filter.match(c.message), c.matches) << c.name;
	}
}

TEST(Main51MessageFilter, MatchesThroughABasePointer) {
	// The reply filters are handed around as MessageFilter pointers.
	const std::shared_ptr<MessageFilter> filter = std::make_shared<Main51MessageFilter>(Command::RequestSerialNumber);
	EXPECT_TRUE(filter->match(SerialReply()));
	EXPECT_FALSE(filter->match(Main51Reply(0xA3)));
}

} // namespace
} // namespace velnor
