/*
 * Checks how live data requests become device bytes, how replies are read back, and the helpers
 * that hand out handles and convert doubles to 32.32 fixed point. Requests and replies share a
 * body of little-endian 32-bit words that begins with version, command and handle. Errors take two
 * routes: the codec reports to the handler passed in, collected by a ReportLog, while the helpers
 * report to the global EventManager. That instance and LiveDataUtil::currentHandle outlive a
 * single test, so the fixture resets the first, and tests that depend on the second set it
 * themselves.
 */
#include "test/velnor/communication/message/codectesting.h"
#include "velnor/api/eventmanager.h"
#include "velnor/communication/message/hardwarelivedatapacket.h"
#include "velnor/communication/message/livedatautil.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace velnor {
namespace {

using testing::AppendLittleEndian;
using testing::Bytes;
using testing::Concat;
using testing::Counting;
using testing::ReportLog;

// Counting bytes make a signal that is misplaced or shifted visible in the expected output.
std::shared_ptr<LiveDataSignal> Signal(uint8_t first) {
	auto signal = std::make_shared<LiveDataSignal>();
	for (size_t i = 0; i < signal->bytes.size(); i++)
		signal->bytes[i] = uint8_t(first + i);
	return signal;
}

// Takes the raw fixed-point number, not a double: 0x0000000180000000 stands for 1.5.
std::shared_ptr<LiveDataValue> Value(int64_t raw) {
	auto value = std::make_shared<LiveDataValue>();
	value->value = raw;
	return value;
}

// Writes each word low byte first, so 7 becomes 07 00 00 00. Width 8 serves the fixed-point
// values.
Bytes Words(std::initializer_list<uint64_t> words, size_t width = 4) {
	Bytes out;
	for (const auto word : words)
		AppendLittleEndian(out, word, width);
	return out;
}

class LiveDataTest : public ::testing::Test {
protected:
	// The EventManager is shared by all tests; events left from an earlier one would show up in
	// count() and getLastError().
	void SetUp() override { EventManager::ResetInstance(); }
};

// Eight bytes of head hold an outer length after 0x0B, then 0xF0, the id 0x0035 and the body
// length. Subscribe has six words and one 14-byte signal, 24 + 14 = 38 = 0x26, and the outer
// length is 10 more, 0x30. A set-value entry is a signal, a word holding 8 and the 8-byte value,
// 26 bytes, so two entries after four words give 16 + 52 = 68 = 0x44.
TEST_F(LiveDataTest, Requests) {
	LiveDataCommandMessage subscribe;
	subscribe.command = LiveDataCommand::Subscribe;
	subscribe.handle = 7;
	subscribe.parameterA = 100;
	subscribe.parameterB = 2000;
	subscribe.signals = {Signal(1)};

	// No handle is set, and the request goes out with 0: unlike a subscribe request, clear all is
	// not given a new handle.
	LiveDataMessage clearAll;
	clearAll.command = LiveDataCommand::ClearAll;
	LiveDataMessage unsubscribe;
	unsubscribe.command = LiveDataCommand::Unsubscribe;
	unsubscribe.handle = 9;

	LiveDataSetValueMessage setValue;
	setValue.command = LiveDataCommand::SetValue;
	setValue.handle = 3;
	setValue.signals = {Signal(0x10), Signal(0x20)};
	// The first value needs more than 32 bits and the second is negative, so a value cut to 32
	// bits or widened without its sign would fail.
	setValue.values = {Value(0x0000000180000000), Value(-1)};

	struct Case {
		std::string name;
		// Points to the locals above through their base type, so the encoder has to find the
		// signals and values of the derived messages itself.
		LiveDataMessage* message;
		Bytes expected;
	};
	const std::vector<Case> cases = {
	    {"subscribe", &subscribe,
	     Concat({{0x0B, 0x30, 0x00, 0xF0, 0x35, 0x00, 0x26, 0x00},
	             {0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x07, 0, 0, 0, 0x01, 0, 0, 0, 0x64, 0, 0, 0, 0xD0, 0x07, 0, 0},
	             Counting(14, 1)})},
	    {"clear all", &clearAll, {0x0B, 0x16, 0x00, 0xF0, 0x35, 0x00, 0x0C, 0x00, 0x01, 0,
	                              0,    0,    0x04, 0,    0,    0,    0,    0,    0,    0}},
	    {"unsubscribe", &unsubscribe, {0x0B, 0x16, 0x00, 0xF0, 0x35, 0x00, 0x0C, 0x00, 0x01, 0,
	                                   0,    0,    0x02, 0,    0,    0,    0x09, 0,    0,    0}},
	    {"set value", &setValue,
	     Concat({{0x0B, 0x4E, 0x00, 0xF0, 0x35, 0x00, 0x44, 0x00},
	             Words({1, 5, 3, 2}),
	             Counting(14, 0x10),
	             {0x08, 0x00, 0x00, 0x00},
	             Words({0x0000000180000000}, 8),
	             Counting(14, 0x20),
	             {0x08, 0x00, 0x00, 0x00},
	             Bytes(8, 0xFF)})},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		ReportLog log;
		Bytes bytes;
		ASSERT_TRUE(HardwareLiveDataPacket::EncodeFromMessage(*c.message, bytes, log.reporter()));
		EXPECT_EQ(bytes, c.expected);
		EXPECT_TRUE(log.events.empty());
	}
}

// The counter moves from 41 to 42, and the new handle is stored in the message as well as sent, so
// the caller can read it there. It is the third word of the body: 8 bytes of head plus version and
// command put it at byte 16.
TEST_F(LiveDataTest, RequestsWithoutAHandleGetANewOne) {
	LiveDataUtil::currentHandle = 41;
	LiveDataCommandMessage subscribe;
	subscribe.command = LiveDataCommand::Subscribe;
	subscribe.signals = {Signal(1)};
	Bytes bytes;
	ASSERT_TRUE(HardwareLiveDataPacket::EncodeFromMessage(subscribe, bytes, {}));
	EXPECT_EQ(subscribe.handle, 42u);
	EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.begin() + 20), Words({42}));
}

// Each refused request must report exactly one event. The two oversized messages are cut by one
// entry afterwards to show that the limit lies exactly there.
TEST_F(LiveDataTest, RefusedRequests) {
	struct Case {
		std::string name;
		std::shared_ptr<LiveDataMessage> message;
		APIEvent::Type event;
	};
	auto noSignals = std::make_shared<LiveDataCommandMessage>();
	noSignals->command = LiveDataCommand::Subscribe;
	auto nullSignal = std::make_shared<LiveDataCommandMessage>();
	nullSignal->command = LiveDataCommand::Subscribe;
	nullSignal->signals = {Signal(1), nullptr};
	auto fewValues = std::make_shared<LiveDataSetValueMessage>();
	fewValues->command = LiveDataCommand::SetValue;
	fewValues->signals = {Signal(1), Signal(2)};
	fewValues->values = {Value(1)};
	auto nullValue = std::make_shared<LiveDataSetValueMessage>();
	nullValue->command = LiveDataCommand::SetValue;
	nullValue->signals = {Signal(1)};
	nullValue->values = {nullptr};
	// 16 + 26n must fit the u16 length fields.
	auto tooMany = std::make_shared<LiveDataSetValueMessage>();
	// 16 + 26 * 2520 = 65536 is one more than a u16 can hold. With 2519 entries the body is 65510
	// bytes and the outer length 65520.
	tooMany->command = LiveDataCommand::SetValue;
	tooMany->signals.assign(2520, Signal(1));
	tooMany->values.assign(2520, Value(1));
	// 24 + 14n likewise.
	auto tooManySignals = std::make_shared<LiveDataCommandMessage>();
	// Here the outer length sets the limit, being 10 more than the body: 24 + 14 * 4679 = 65530
	// would fit by itself, but 65540 does not. With 4678 signals the two are 65516 and 65526.
	tooManySignals->command = LiveDataCommand::Subscribe;
	tooManySignals->signals.assign(4679, Signal(1));
	auto values = std::make_shared<LiveDataMessage>();
	values->command = LiveDataCommand::Response;
	const std::vector<Case> cases = {
	    {"subscribe without signals", noSignals, APIEvent::Type::LiveDataInvalidArgument},
	    {"a null signal", nullSignal, APIEvent::Type::RequiredParameterNull},
	    {"fewer values than signals", fewValues, APIEvent::Type::LiveDataInvalidArgument},
	    {"a null value", nullValue, APIEvent::Type::RequiredParameterNull},
	    {"more values than the lengths hold", tooMany, APIEvent::Type::MessageMaxLengthExceeded},
	    {"more signals than the lengths hold", tooManySignals, APIEvent::Type::MessageMaxLengthExceeded},
	    {"a command the host does not send", values, APIEvent::Type::LiveDataInvalidCommand},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		ReportLog log;
		Bytes bytes;
		EXPECT_FALSE(HardwareLiveDataPacket::EncodeFromMessage(*c.message, bytes, log.reporter()));
		ASSERT_EQ(log.events.size(), 1u);
		EXPECT_EQ(log.events[0].first, c.event);
	}
	// The largest set-value request that fits.
	tooMany->signals.resize(2519);
	tooMany->values.resize(2519);
	Bytes bytes;
	ASSERT_TRUE(HardwareLiveDataPacket::EncodeFromMessage(*tooMany, bytes, {}));
	EXPECT_EQ(bytes.size(), 8u + 16 + 26 * 2519);
	tooManySignals->signals.resize(4678);
	// bytes still holds the previous request, and the size expected next is that of this one
	// alone, so encoding replaces the content instead of appending.
	ASSERT_TRUE(HardwareLiveDataPacket::EncodeFromMessage(*tooManySignals, bytes, {}));
	EXPECT_EQ(bytes.size(), 8u + 24 + 14 * 4678);
}

// A reply has four bytes of head, id and length, before its words. A status carries the command it
// answers and a result after the handle. A value reply carries a count and then 12 bytes for each
// value, a header word and 8 bytes of fixed point: 16 + 2 * 12 = 40 = 0x28.
TEST_F(LiveDataTest, Replies) {
	const Bytes status = Concat({{0x35, 0x00, 0x14, 0x00}, Words({1, 0, 7, 1, 4})});
	ReportLog log;
	// The cast gives null if the decoder built another type of message, which the assertion then
	// catches before a field is read.
	const auto decodedStatus = std::dynamic_pointer_cast<LiveDataStatusMessage>(
	    HardwareLiveDataPacket::DecodeToMessage(status, log.reporter()));
	ASSERT_TRUE(decodedStatus);
	EXPECT_EQ(decodedStatus->type, Message::Type::LiveData);
	EXPECT_EQ(decodedStatus->network.getNetID(), Network::NetID::EXTENDED_COMMAND);
	EXPECT_EQ(decodedStatus->handle, 7u);
	EXPECT_EQ(decodedStatus->requestedCommand, 1u);
	EXPECT_EQ(decodedStatus->status, LiveDataStatus::MaxSignalsReached);

	const Bytes values = Concat({{0x35, 0x00, 0x28, 0x00},
	                             Words({1, 3, 9, 2}),
	                             Words({0xA}),
	                             Words({0x100000000}, 8),
	                             Words({0xB}),
	                             Words({uint64_t(-1)}, 8)});
	const auto decodedValues = std::dynamic_pointer_cast<LiveDataValueMessage>(
	    HardwareLiveDataPacket::DecodeToMessage(values, log.reporter()));
	ASSERT_TRUE(decodedValues);
	EXPECT_EQ(decodedValues->handle, 9u);
	EXPECT_EQ(decodedValues->count, 2u);
	ASSERT_EQ(decodedValues->values.size(), 2u);
	EXPECT_EQ(decodedValues->values[0]->header, 0xAu);
	EXPECT_EQ(decodedValues->values[0]->value, int64_t(0x100000000));
	EXPECT_EQ(decodedValues->values[1]->value, -1);
	EXPECT_TRUE(log.events.empty());
}

// Fifteen zero bytes have a wrong id and version too, yet the event is the one for missing bytes,
// so the size is judged first. The status without its last word and the value replies show that
// the size is checked again for what each command needs.
TEST_F(LiveDataTest, BrokenReplies) {
	struct Case {
		std::string name;
		Bytes reply;
		APIEvent::Type event;
	};
	// Ends right before the count so that rows can append their own. A count of 2 needs 20 + 24 =
	// 44 bytes, while the row with 12 bytes of values has only 32.
	const Bytes valuesHead = Concat({{0x35, 0x00, 0x00, 0x00}, Words({1, 3, 9})});
	const std::vector<Case> cases = {
	    {"15 bytes", Bytes(15, 0), APIEvent::Type::RequiredParameterNull},
	    {"another command id", Concat({{0x36, 0x00, 0x14, 0x00}, Words({1, 0, 7, 1, 0})}),
	     APIEvent::Type::LiveDataInvalidCommand},
	    {"version 2", Concat({{0x35, 0x00, 0x14, 0x00}, Words({2, 0, 7, 1, 0})}),
	     APIEvent::Type::LiveDataVersionMismatch},
	    {"a status without its words", Concat({{0x35, 0x00, 0x14, 0x00}, Words({1, 0, 7, 1})}),
	     APIEvent::Type::RequiredParameterNull},
	    {"values without their count", valuesHead, APIEvent::Type::RequiredParameterNull},
	    {"fewer values than counted", Concat({valuesHead, Words({2}), Bytes(12, 0)}),
	     APIEvent::Type::RequiredParameterNull},
	    // 20 + 12n is 20 again in 32 bits for this n.
	    {"a count that would wrap the length", Concat({valuesHead, Words({0x40000000})}),
	     APIEvent::Type::RequiredParameterNull},
	    {"a command the device does not send", Concat({{0x35, 0x00, 0x14, 0x00}, Words({1, 1, 7, 1, 0})}),
	     APIEvent::Type::LiveDataInvalidCommand},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		ReportLog log;
		EXPECT_FALSE(HardwareLiveDataPacket::DecodeToMessage(c.reply, log.reporter()));
		ASSERT_EQ(log.events.size(), 1u);
		EXPECT_EQ(log.events[0].first, c.event);
	}
}

// The handle after 0xFFFFFFFE is 1, so neither 0xFFFFFFFF nor 0 is handed out, and the wrap
// reports an event. The calls build on each other through currentHandle, and the count of 0 has to
// be checked before the wrapping call.
TEST_F(LiveDataTest, HandlesWrapPastTheLastAndSkipZero) {
	LiveDataUtil::currentHandle = 0xFFFFFFFD;
	EXPECT_EQ(LiveDataUtil::getNewHandle(), 0xFFFFFFFEu);
	EXPECT_EQ(EventManager::GetInstance().count(), 0u);
	EXPECT_EQ(LiveDataUtil::getNewHandle(), 1u);
	EXPECT_EQ(EventManager::GetInstance().getLastError().getType(), APIEvent::Type::LiveDataInvalidHandle);
	EXPECT_EQ(LiveDataUtil::getNewHandle(), 2u);
}

// The raw number is the double times 2^32, rounded: -1.25 becomes -0x140000000, which is
// 0xFFFFFFFEC0000000. The integer part must fit a signed 32-bit number, so -2^31 converts and 2^31
// does not. 2^-33 is half a step and floor(x + 0.5) would make it 1, but a non-zero number this
// small is refused with a precision error instead.
TEST_F(LiveDataTest, FixedPoint) {
	struct Case {
		std::string name;
		double number;
		// Empty when the conversion must be refused.
		std::optional<uint64_t> raw;
		APIEvent::Type error = APIEvent::Type::NoErrorFound;
		// False in rows where rounding changes the number, so converting back cannot return it.
		bool exact = true; // the value converts back to the number
	};
	const double tiny = std::ldexp(1.0, -33);
	const double step = std::ldexp(1.0, -32);
	const std::vector<Case> cases = {
	    {"zero", 0.0, 0},
	    {"one and a half", 1.5, 0x0000000180000000},
	    {"minus one and a quarter", -1.25, 0xFFFFFFFEC0000000},
	    {"largest integer part", 2147483647.75, 0x7FFFFFFFC0000000},
	    {"smallest integer part", -2147483648.0, 0x8000000000000000},
	    {"the rounding carries into the integer", 0.99999999999, 0x0000000100000000, APIEvent::Type::NoErrorFound, false},
	    // floor(x + 0.5): an exact half rounds up, also below zero.
	    {"an exact half step", 2.5 * step, 0x0000000000000003, APIEvent::Type::NoErrorFound, false},
	    {"an exact half step above an integer", 5 + 0.5 * step, 0x0000000500000001, APIEvent::Type::NoErrorFound, false},
	    {"minus an exact half step", -2.5 * step, 0xFFFFFFFFFFFFFFFE, APIEvent::Type::NoErrorFound, false},
	    {"the smallest step", std::ldexp(1.0, -32), 0x0000000000000001},
	    {"2^31", 2147483648.0, std::nullopt, APIEvent::Type::FixedPointOverflow},
	    {"rounds up to 2^31", 2147483647.9999999999, std::nullopt, APIEvent::Type::FixedPointOverflow},
	    {"below -2^31", -2147483649.0, std::nullopt, APIEvent::Type::FixedPointOverflow},
	    {"not a number", std::numeric_limits<double>::quiet_NaN(), std::nullopt, APIEvent::Type::FixedPointOverflow},
	    {"infinity", std::numeric_limits<double>::infinity(), std::nullopt, APIEvent::Type::FixedPointOverflow},
	    {"2^-33", tiny, std::nullopt, APIEvent::Type::FixedPointPrecision},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		const auto value = LiveDataUtil::liveDataDoubleToValue(c.number);
		// The EventManager is not reset between rows. Rows that convert come before those that
		// fail, so NoErrorFound is checked while no error has been reported yet.
		EXPECT_EQ(EventManager::GetInstance().getLastError().getType(), c.error);
		ASSERT_EQ(value.has_value(), c.raw.has_value());
		if (value) {
			// Compared as unsigned so that negative results match the two's complement patterns in
			// the table.
			EXPECT_EQ(uint64_t(value->value), *c.raw);
			// Numbers of 1e9 and more are checked by their raw value alone, as are rows marked as
			// not exact.
			if (std::fabs(c.number) < 1e9 && c.exact) {
				EXPECT_DOUBLE_EQ(LiveDataUtil::liveDataValueToDouble(*value), c.number);
			}
		}
	}
}

} // namespace
} // namespace velnor
