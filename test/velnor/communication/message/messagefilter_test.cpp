/*
 * Checks which criteria the filter constructors set and which messages the filters then accept.
 * The helpers build messages that differ in type, in class and in network, because matching looks
 * at each of these. Passing a bare NetID to a helper converts it to a Network in the VNET reading,
 * while the constants below use the plain reading; for some identifiers this decides between an
 * internal and a bus network. Two tables then pair filters with messages, first for the base
 * filter and then for the extended response filter.
 */
#include "velnor/communication/message/extendedresponsefilter.h"
#include "velnor/communication/message/extendedresponsemessage.h"
#include "velnor/communication/message/message.h"
#include "velnor/communication/message/messagefilter.h"
#include "velnor/communication/message/network.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace velnor;
using NetID = Network::NetID;

namespace {

// A RawMessage of any kind, as the decoder's subclasses make them.
struct TypedRawMessage : RawMessage {
	// The network is a member of a base class, so it has to be assigned in the body and cannot
	// stand in the initializer list.
	TypedRawMessage(Type messageType, Network net) : RawMessage(messageType) { network = net; }
};

std::shared_ptr<Message> FrameOn(Network network) {
	auto frame = std::make_shared<Frame>();
	frame->network = network;
	return frame;
}

std::shared_ptr<Message> RawOn(Message::Type type, Network network) {
	return std::make_shared<TypedRawMessage>(type, network);
}

// Makes a plain Message whatever the type says, so type and class can disagree. Matching must cope
// with that and not cast on the type alone.
std::shared_ptr<Message> Bare(Message::Type type) {
	return std::make_shared<Message>(type);
}

std::shared_ptr<Message> ExtendedResponse(uint16_t command, int32_t returnCode) {
	auto response = std::make_shared<ExtendedResponseMessage>();
	response->command = static_cast<ExtendedCommand>(command);
	response->returnCode = returnCode;
	return response;
}

// Sets each criterion directly, which allows combinations that the constructors do not derive,
// such as any network of type CAN without a fixed identifier.
MessageFilter Filter(bool includeInternal, Message::Type type, Network::Type networkType, NetID netid) {
	MessageFilter filter;
	filter.includeInternalInAny = includeInternal;
	filter.messageType = type;
	filter.networkType = networkType;
	filter.netid = netid;
	return filter;
}

// Networks the way the packetizer builds them: plain reading.
const Network ReadSettingsNet(NetID::READ_SETTINGS, false);
const Network Main51Net(NetID::MAIN51, false);
const Network ExtendedDataNet(NetID::EXTENDED_DATA, false);

struct FilterCase {
	std::string name;
	MessageFilter filter;
	std::shared_ptr<Message> message;
	bool expected;
};

} // namespace

// The criteria depend on each other: naming an internal network or the types used here also turns
// on includeInternalInAny, while naming a CAN network leaves it off.
TEST(MessageFilterTest, ConstructorsSetTheirCriteria) {
	const MessageFilter any;
	EXPECT_FALSE(any.includeInternalInAny);
	EXPECT_EQ(any.messageType, Message::Type::Invalid);
	EXPECT_EQ(any.networkType, Network::Type::Any);
	EXPECT_EQ(any.netid, NetID::ANY);

	// The plain reading keeps EXTENDED_COMMAND internal; the VNET reading would make it FlexRay.
	const MessageFilter extendedCommand(NetID::EXTENDED_COMMAND);
	EXPECT_TRUE(extendedCommand.includeInternalInAny);
	EXPECT_EQ(extendedCommand.messageType, Message::Type::Invalid);
	EXPECT_EQ(extendedCommand.networkType, Network::Type::Internal);
	EXPECT_EQ(extendedCommand.netid, NetID::EXTENDED_COMMAND);

	const MessageFilter can(NetID::DWCAN_01);
	EXPECT_FALSE(can.includeInternalInAny);
	EXPECT_EQ(can.networkType, Network::Type::CAN);

	const MessageFilter mutex(Message::Type::NetworkMutex);
	EXPECT_TRUE(mutex.includeInternalInAny);
	EXPECT_EQ(mutex.messageType, Message::Type::NetworkMutex);
	EXPECT_EQ(mutex.networkType, Network::Type::Any);
	EXPECT_EQ(mutex.netid, NetID::ANY);

	const ExtendedResponseFilter extended(static_cast<ExtendedCommand>(0x41));
	EXPECT_TRUE(extended.includeInternalInAny);
	EXPECT_EQ(extended.messageType, Message::Type::ExtendedResponse);
	EXPECT_EQ(extended.networkType, Network::Type::Any);
	EXPECT_EQ(extended.netid, NetID::ANY);
	// The command is set from the argument, but no return code is required until a caller sets
	// one.
	EXPECT_EQ(extended.command, 0x41);
	EXPECT_EQ(extended.responseCode, std::nullopt);
}

TEST(MessageFilterTest, Matching) {
	const MessageFilter any;
	// Differs from the default filter just in includeInternalInAny, so the rows using both show
	// what that flag does.
	const MessageFilter everything = Filter(true, Message::Type::Invalid, Network::Type::Any, NetID::ANY);
	// READ_SETTINGS is an internal network, so this constructor accepts internal messages without
	// further setup.
	const MessageFilter readSettings(NetID::READ_SETTINGS);
	const MessageFilter dwcan1(NetID::DWCAN_01);
	const MessageFilter mutex(Message::Type::NetworkMutex);
	const MessageFilter anyCan = Filter(false, Message::Type::Invalid, Network::Type::CAN, NetID::ANY);
	// Asks for type and network at once; the last Main51 rows each break one of the two and must
	// fail.
	const MessageFilter main51 = Filter(false, Message::Type::Main51, Network::Type::Internal, NetID::MAIN51);

	// The identifier is compared as it stands: 101 is the VNET A form of DWCAN_01 but does not
	// match it, whereas the network type is taken after expansion, so 0x2200 + 534 counts as CAN.
	// Identifier 240 passes the default filter as a frame because its VNET reading is FlexRay and
	// not internal. Types that carry no network, such as CANError and NetworkMutex, are judged as
	// having none even when the field is filled: a filter for a certain network refuses them and
	// one for any network ignores the field.
	const FilterCase cases[] = {
	    {"default: CAN frame", any, FrameOn(NetID::DWCAN_01), true},
	    {"default: CAN error", any, RawOn(Message::Type::CANError, NetID::DWCAN_01), true},
	    {"default: reset status", any, Bare(Message::Type::ResetStatus), false},
	    {"default: raw on internal network", any, RawOn(Message::Type::RawMessage, ReadSettingsNet), false},
	    {"default: frame on internal network", any, FrameOn(ExtendedDataNet), false},
	    {"default: frame on VNET reading of 240", any, FrameOn(NetID::EXTENDED_COMMAND), true},
	    {"default: the wildcard type itself", any, Bare(Message::Type::Invalid), true},

	    {"everything: reset status", everything, Bare(Message::Type::ResetStatus), true},
	    {"everything: raw on internal network", everything, RawOn(Message::Type::RawMessage, ReadSettingsNet), true},
	    {"everything: CAN frame", everything, FrameOn(NetID::DWCAN_01), true},

	    {"READ_SETTINGS: its reply", readSettings, RawOn(Message::Type::ReadSettings, ReadSettingsNet), true},
	    {"READ_SETTINGS: reply on another network", readSettings, RawOn(Message::Type::ReadSettings, Main51Net), false},
	    {"READ_SETTINGS: CAN frame", readSettings, FrameOn(NetID::DWCAN_01), false},
	    {"READ_SETTINGS: message without network", readSettings, Bare(Message::Type::ResetStatus), false},

	    {"DWCAN_01: its frame", dwcan1, FrameOn(NetID::DWCAN_01), true},
	    {"DWCAN_01: frame on DWCAN_02", dwcan1, FrameOn(NetID::DWCAN_02), false},
	    {"DWCAN_01: frame on its VNET A form", dwcan1, FrameOn(static_cast<NetID>(101)), false},
	    {"DWCAN_01: CAN error carries no network", dwcan1, RawOn(Message::Type::CANError, NetID::DWCAN_01), false},

	    {"NetworkMutex: bare", mutex, Bare(Message::Type::NetworkMutex), true},
	    {"NetworkMutex: network field ignored", mutex, RawOn(Message::Type::NetworkMutex, ReadSettingsNet), true},
	    {"NetworkMutex: other internal kind", mutex, Bare(Message::Type::ResetStatus), false},
	    {"NetworkMutex: frame", mutex, FrameOn(NetID::DWCAN_01), false},

	    {"any CAN: frame on DWCAN_02", anyCan, FrameOn(NetID::DWCAN_02), true},
	    {"any CAN: frame on VNET B of DWCAN_09", anyCan, FrameOn(static_cast<NetID>(0x2200 + 534)), true},
	    {"any CAN: frame on LIN_01", anyCan, FrameOn(NetID::LIN_01), false},

	    {"Main51 type: reply on MAIN51", main51, RawOn(Message::Type::Main51, Main51Net), true},
	    {"Main51 type: reply on READ_SETTINGS", main51, RawOn(Message::Type::Main51, ReadSettingsNet), false},
	    {"Main51 type: raw on MAIN51", main51, RawOn(Message::Type::RawMessage, Main51Net), false},

	    // A message built with a network-carrying type but without a network is judged as having none.
	    {"default: bare Frame-typed message", any, Bare(Message::Type::Frame), true},
	    {"DWCAN_01: bare Frame-typed message", dwcan1, Bare(Message::Type::Frame), false},
	    {"default: no message", any, nullptr, false},
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.filter.match(c.message), c.expected) << c.name;
}

TEST(MessageFilterTest, ExtendedResponseMatching) {
	const ExtendedResponseFilter protobuf(static_cast<ExtendedCommand>(0x41));
	ExtendedResponseFilter succeeded(static_cast<ExtendedCommand>(0x41));
	// Zero is a real requirement here and differs from an unset code, which accepts any return
	// code.
	succeeded.responseCode = 0;
	ExtendedResponseFilter anyCommand(static_cast<ExtendedCommand>(0x41));
	// Without a command the filter still demands an extended response but takes any command.
	anyCommand.command.reset();

	struct Case {
		std::string name;
		// A reference to the full subclass. A MessageFilter held by value would slice off the
		// command and return code, and the rows would test the base filter.
		const ExtendedResponseFilter& filter;
		std::shared_ptr<Message> message;
		bool expected;
	};
	// The row with the right type but another class guards the cast: a plain Message has no
	// command to read, so the filter must refuse it rather than trust the type. A return code of
	// -4 passes while no code is required and fails once 0 is.
	const Case cases[] = {
	    {"its command", protobuf, ExtendedResponse(0x41, 0), true},
	    {"its command, any return code", protobuf, ExtendedResponse(0x41, -4), true},
	    {"another command", protobuf, ExtendedResponse(0x10, 0), false},
	    {"another kind", protobuf, Bare(Message::Type::ResetStatus), false},
	    {"ExtendedResponse type but another class", protobuf, Bare(Message::Type::ExtendedResponse), false},
	    {"no message", protobuf, nullptr, false},
	    {"return code required: equal", succeeded, ExtendedResponse(0x41, 0), true},
	    {"return code required: different", succeeded, ExtendedResponse(0x41, -4), false},
	    {"no command: any command", anyCommand, ExtendedResponse(0x10, 7), true},
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.filter.match(c.message), c.expected) << c.name;
}
